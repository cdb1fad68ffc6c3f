#pragma once
// The wire protocol between the screen and the application server.
//
// A frame is a 4-byte big-endian unsigned length followed by that many bytes holding
// exactly one CBOR value; frames larger than 64 MiB are refused.
//   request: {"server": NAME, "method": NAME, "args": [ ... ], "token": TEXT (optional),
//             "user": TEXT (optional), "writeId": TEXT (optional)}; other keys are ignored
//   reply:   {"result": VALUE, "out": [ ... ]}   out = final values of all arguments
//            {"error": TEXT}
//   authentication: {"token": TEXT} alone, sent first on a new connection to a server that
//            requires a token; answered {"result": true, "out": []}, or refused and closed.
//   A server that requires a token reads at most 16 KiB of a connection before the right
//   token has been presented (in an authentication frame or in the first request).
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
// What a connection may send before it has presented the right token (frame included).
inline constexpr quint32 kMaxUnauthenticatedBytes = 16u * 1024u;
// Decoding refuses a value whose decoded form would take more than this many bytes per
// byte of input (plus a small allowance): memory stays a small multiple of the frame.
inline constexpr qint64 kDecodeBudgetFactor = 8;
inline constexpr qint64 kDecodeBudgetFloor = 64 * 1024;

// Encodes one value as CBOR bytes; throws host::Error for a type that has no mapping.
QByteArray encodeValue(const QVariant& value);

// Decodes exactly one CBOR value (no bytes may follow it); throws host::Error for broken
// CBOR, trailing bytes, map keys that are not text, tags other than date-times, or values
// that would take more memory than the decoding budget allows.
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
    // Only a token, no call: the connection's authentication frame.
    bool authenticationOnly = false;
};

struct Reply {
    bool isError = false;
    QString error;    // when isError
    QVariant result;  // otherwise
    QVariantList out; // otherwise
};

QByteArray encodeRequest(const Request& request);
QByteArray encodeAuthentication(const QString& token);
// Throws host::Error with a message fit for an error reply. The token is read first, so a
// server can refuse a wrong one before looking at anything else.
Request decodeRequest(const QByteArray& payload);

QByteArray encodeResult(const QVariant& result, const QVariantList& out);
QByteArray encodeError(const QString& message);
// Throws host::Error when the reply is not one of the two shapes.
Reply decodeReply(const QByteArray& payload);

} // namespace host::wire
