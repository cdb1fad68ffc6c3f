#pragma once
// A bare socket to the server for the tests that send frames the client library never
// would (broken, oversized, pipelined) or that must not block while a reply is pending.
#include "host/net/Wire.h"
#include "server/ConfigFields.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <optional>

namespace kit {

class RawClient {
public:
    bool connectTo(const QString& host, quint16 port)
    {
        m_socket.connectToHost(host, port);
        return m_socket.waitForConnected(10000);
    }

    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        while (m_socket.bytesToWrite() > 0 && m_socket.waitForBytesWritten(10000)) {
        }
    }

    void sendFrame(const QByteArray& payload) { send(host::wire::frame(payload)); }

    void sendRequest(const QString& method, const QVariantList& args, std::optional<QString> token = std::nullopt)
    {
        sendFrame(host::wire::encodeRequest({server::kServerObjectName, method, args, token}));
    }

    // The next reply, or nothing when the connection closed or nothing came in time.
    std::optional<host::wire::Reply> reply(int timeoutMs = 60000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (auto payload = m_reader.next())
                return host::wire::decodeReply(*payload);
            if (m_socket.bytesAvailable() == 0
                && !m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                if (m_socket.bytesAvailable() == 0)
                    return std::nullopt;
            m_reader.append(m_socket.readAll());
            if (deadline.hasExpired() && m_reader.buffered() == 0)
                return std::nullopt;
        }
    }

    // True when the server closed the connection (waits up to the time-out for it).
    bool closedByServer(int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            m_socket.readAll();
        }
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    host::wire::FrameReader m_reader;
};

} // namespace kit
