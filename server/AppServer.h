#pragma once
// The application server's socket side: accepts connections, cuts the byte stream into
// frames, checks each request (access token first, then the server object) and hands it
// to a server object of the request pool, then writes the reply. The sockets live on the
// main thread; the requests run on the pool's threads, each with its own database
// connection, so a long write does not hold up the other clients. Each client's requests
// are answered one after the other, in the order they came.
//
// What one client can make the server hold is bounded: before the token only a small
// first frame is read; frames in flight share one budget; reading stops while a client
// leaves its replies unread; connections are capped and closed when idle or when a frame
// stalls. Nothing a request does can end the process.
#include "host/net/Wire.h"
#include "server/RequestPool.h"
#include "server/ServerLog.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <optional>

class QTcpServer;

namespace server {

struct ServerOptions {
    QString token; // empty: no token required
    WriteOptions write;
    int workers = 4;            // database connections answering requests side by side
    int maxClients = 256;       // open connections; further ones are refused
    qint64 maxInflightBytes = 256ll * 1024 * 1024; // frames being read or answered, all clients
    qint64 maxUnsentBytes = 8ll * 1024 * 1024;     // a client's unread replies before reading stops
    int idleTimeoutMs = 10 * 60 * 1000;            // no request for this long: closed
    int frameTimeoutMs = 30 * 1000;                // a started frame (or a TLS handshake) must finish
    std::optional<QSslConfiguration> tls;          // set: every connection is TLS, plaintext refused
};

class AppServer : public QObject {
    Q_OBJECT
public:
    // Opens the pool's connections; throws host::Error when one cannot be opened.
    AppServer(const RequestPool::OpenConnection& open, ServerOptions options, QObject* parent = nullptr);
    ~AppServer() override;

    // Throws host::Error naming the address when the port cannot be opened.
    void listen(const QHostAddress& address, quint16 port);
    QHostAddress address() const;
    quint16 port() const;

    class Connection;

private:
    // One request's answer, made on a pool thread.
    struct Answer {
        QByteArray frame;
        bool close = false; // a refusal that ends the connection
    };
    Answer handle(const QByteArray& payload, const QString& peer, RdmConfigMes& object) const;

    void accept(qintptr descriptor);
    bool reserve(qint64 bytes);
    void release(qint64 bytes);

    class Listener;
    Listener* m_listener = nullptr;
    QHash<quint64, Connection*> m_connections; // the clients, by a number never reused
    quint64 m_lastConnectionId = 0;
    qint64 m_inflight = 0; // bytes of frames reserved by all clients
    ServerOptions m_options;
    RequestPool m_pool;
};

} // namespace server
