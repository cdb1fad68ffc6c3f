#pragma once
// The wire protocol between the screen and the application server.
//
// A frame is a 4-byte big-endian unsigned length followed by that many bytes holding
// exactly one CBOR value; frames larger than 64 MiB are refused.
//   request: {"server": NAME, "method": NAME, "args": [ ... ], "token": TEXT (optional),
//             "user": TEXT (optional), "writeId": TEXT (optional)}; other keys are ignored
//   reply:   {"result": VALUE, "out": [ ... ]}   out = final values of all arguments
//            {"error": TEXT}
//
// Values map to CBOR as: invalid QVariant <-> null, bool <-> true/false, whole numbers
// <-> integers (decoded as qlonglong), floating-point <-> double, QString <-> text,
// QByteArray (data packets) <-> byte string, QVariantList <-> array, QVariantMap <->
// map with text keys, QDate/QDateTime <-> tag 1 (seconds since the Unix epoch). Date-times
// carry no time zone: the wall-clock fields are encoded as if they were UTC and decoded
// as a UTC QDateTime with the same fields, so a date never shifts between machines.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace host::wire {

inline constexpr quint32 kMaxFrameBytes = 64u * 1024u * 1024u;
inline constexpr int kHeaderBytes = 4;

// Encodes one value as CBOR bytes; throws host::Error for a type that has no mapping.
QByteArray encodeValue(const QVariant& value);

// Decodes exactly one CBOR value (no bytes may follow it); throws host::Error for broken
// CBOR, trailing bytes, map keys that are not text, or tags other than date-times.
QVariant decodeValue(const QByteArray& cbor);

// Length header + payload. Throws host::Error when the payload exceeds the limit.
QByteArray frame(const QByteArray& payload);

// Collects bytes from a stream and cuts them into frames.
class FrameReader {
public:
    void append(const QByteArray& bytes);
    // The next complete frame's payload, or nothing while incomplete. Throws host::Error
    // when the announced length exceeds the limit: the stream is then unusable.
    std::optional<QByteArray> next();
    qsizetype buffered() const { return m_buffer.size() - m_offset; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
};

struct Request {
    QString server;
    QString method;
    QVariantList args;
    std::optional<QString> token;
    // Who is asking (the host's user name), for the server's log and history.
    std::optional<QString> user = std::nullopt;
    // Chosen by the client for a write; a write repeated with an identifier the server
    // already stored answers with its first outcome instead of being applied again.
    std::optional<QString> writeId = std::nullopt;
};

struct Reply {
    bool isError = false;
    QString error;    // when isError
    QVariant result;  // otherwise
    QVariantList out; // otherwise
};

QByteArray encodeRequest(const Request& request);
// Throws host::Error with a message fit for an error reply.
Request decodeRequest(const QByteArray& payload);

QByteArray encodeResult(const QVariant& result, const QVariantList& out);
QByteArray encodeError(const QString& message);
// Throws host::Error when the reply is not one of the two shapes.
Reply decodeReply(const QByteArray& payload);

} // namespace host::wire
