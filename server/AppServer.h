#pragma once
// The application server's socket side: accepts connections, cuts the byte stream into
// frames, checks each request (server object, access token) and hands it to the server
// object, then writes the reply. One thread and one database connection serve every
// client in turn; each connection's requests are answered in order.
#include "host/net/Wire.h"
#include "server/RdmConfigMes.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace server {

struct ServerOptions {
    QString token; // empty: no token required
    WriteOptions write;
};

class AppServer : public QObject {
    Q_OBJECT
public:
    AppServer(QSqlDatabase db, ServerOptions options, QObject* parent = nullptr);
    ~AppServer() override;

    // Throws host::Error naming the address when the port cannot be opened.
    void listen(const QHostAddress& address, quint16 port);
    QHostAddress address() const;
    quint16 port() const;

private:
    // Answers one request frame's payload.
    QByteArray handle(const QByteArray& payload, const QString& peer);

    class Connection;
    void onNewConnection();

    QTcpServer* m_listener = nullptr;
    ServerOptions m_options;
    RdmConfigMes m_object;
};

// Writes one line to stderr with a time stamp.
void logLine(const QString& text);

} // namespace server
