#pragma once
// The application server's socket side: accepts connections, cuts the byte stream into
// frames, checks each request (server object, access token) and hands it to a server
// object of the request pool, then writes the reply. The sockets live on the main thread;
// the requests run on the pool's threads, each with its own database connection, so a
// long write does not hold up the other clients. Each client's requests are answered one
// after the other, in the order they came.
#include "host/net/Wire.h"
#include "server/RequestPool.h"
#include "server/ServerLog.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace server {

struct ServerOptions {
    QString token; // empty: no token required
    WriteOptions write;
    int workers = 4; // database connections answering requests side by side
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

private:
    // Answers one request frame's payload; runs on a pool thread.
    QByteArray handle(const QByteArray& payload, const QString& peer, RdmConfigMes& object) const;

    class Connection;
    void onNewConnection();

    QTcpServer* m_listener = nullptr;
    QHash<quint64, Connection*> m_connections; // the clients, by a number never reused
    quint64 m_lastConnectionId = 0;
    ServerOptions m_options;
    RequestPool m_pool;
};

} // namespace server
