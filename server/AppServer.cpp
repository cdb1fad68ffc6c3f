#include "server/AppServer.h"

#include "host/net/ServerResult.h"
#include "host/util/Errors.h"
#include "server/ConfigFields.h"
#include "server/ConfigHistory.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <deque>

namespace server {

namespace {

QString peerOf(const QTcpSocket* socket)
{
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

// Compares without leaking the length of the matching prefix through timing.
bool sameToken(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    unsigned diff = unsigned(x.size() ^ y.size());
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= unsigned(char(x[i] ^ (i < y.size() ? y[i] : 0)));
    return diff == 0;
}

QString outcomeOf(const QString& method, const QVariant& result)
{
    if (host::isServerError(result))
        return QStringLiteral("error in result: ") + host::serverErrorText(result);
    if (method.compare(QLatin1String("GravaConfig"), Qt::CaseInsensitive) == 0 && !result.toString().isEmpty())
        return QStringLiteral("refused: ") + result.toString();
    return QStringLiteral("ok");
}

} // namespace

AppServer::AppServer(const RequestPool::OpenConnection& open, ServerOptions options, QObject* parent)
    : QObject(parent)
    , m_listener(new QTcpServer(this))
    , m_options(std::move(options))
    , m_pool(m_options.workers, open, m_options.write)
{
    connect(m_listener, &QTcpServer::newConnection, this, &AppServer::onNewConnection);
}

AppServer::~AppServer()
{
    // Clients first: no reply may reach a connection that is being taken down.
    m_listener->close();
    const QList<Connection*> connections = m_connections.values(); // each leaves the table as it goes
    qDeleteAll(connections);
}

void AppServer::listen(const QHostAddress& address, quint16 port)
{
    if (!m_listener->listen(address, port))
        throw host::Error(QStringLiteral("Não foi possível escutar em %1:%2: %3")
                              .arg(address.toString()).arg(port).arg(m_listener->errorString()));
}

QHostAddress AppServer::address() const { return m_listener->serverAddress(); }
quint16 AppServer::port() const { return m_listener->serverPort(); }

// One client: its socket, the bytes of a frame not yet complete, and the requests waiting
// for the one in progress to be answered.
class AppServer::Connection : public QObject {
public:
    Connection(QTcpSocket* socket, AppServer* server)
        : QObject(server), m_socket(socket), m_owner(server), m_peer(peerOf(socket)), m_id(++server->m_lastConnectionId)
    {
        m_owner->m_connections.insert(m_id, this);
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
    }
    ~Connection() override { m_owner->m_connections.remove(m_id); }

    void answered(const QByteArray& reply)
    {
        m_inProgress = false;
        m_socket->write(reply);
        if (m_closing)
            closeWhenIdle();
        else
            dispatchNext();
    }

private:
    void onReadyRead()
    {
        if (m_closing) {
            m_socket->readAll(); // the stream is already given up
            return;
        }
        m_reader.append(m_socket->readAll());
        for (;;) {
            std::optional<QByteArray> payload;
            try {
                payload = m_reader.next();
            } catch (const host::Error& e) {
                // The frame boundaries are lost: answer what came before, say why, then close.
                logLine(QStringLiteral("%1 frame refused, closing: %2").arg(m_peer, e.message()));
                m_closing = true;
                m_closingReply = host::wire::frame(host::wire::encodeError(e.message()));
                closeWhenIdle();
                return;
            }
            if (!payload)
                return;
            m_waiting.push_back(std::move(*payload));
            dispatchNext();
        }
    }

    void dispatchNext()
    {
        if (m_inProgress || m_waiting.empty())
            return;
        m_inProgress = true;
        const QByteArray payload = std::move(m_waiting.front());
        m_waiting.pop_front();
        // The reply comes back to the main thread by the connection's number: a client
        // that has gone meanwhile is no longer found and its reply is dropped.
        AppServer* owner = m_owner;
        const quint64 id = m_id;
        const QString peer = m_peer;
        m_owner->m_pool.submit([owner, id, peer, payload](RdmConfigMes& object) {
            const QByteArray reply = host::wire::frame(owner->handle(payload, peer, object));
            QMetaObject::invokeMethod(owner, [owner, id, reply] {
                if (Connection* connection = owner->m_connections.value(id))
                    connection->answered(reply);
            }, Qt::QueuedConnection);
        });
    }

    void closeWhenIdle()
    {
        if (m_inProgress || !m_waiting.empty()) {
            dispatchNext();
            return;
        }
        m_socket->write(m_closingReply);
        m_socket->disconnectFromHost();
    }

    QTcpSocket* m_socket;
    AppServer* m_owner;
    QString m_peer;
    quint64 m_id;
    host::wire::FrameReader m_reader;
    std::deque<QByteArray> m_waiting;
    bool m_inProgress = false;
    bool m_closing = false;
    QByteArray m_closingReply;
};

void AppServer::onNewConnection()
{
    while (QTcpSocket* socket = m_listener->nextPendingConnection())
        new Connection(socket, this);
}

QByteArray AppServer::handle(const QByteArray& payload, const QString& peer, RdmConfigMes& object) const
{
    QElapsedTimer timer;
    timer.start();
    QString method = QStringLiteral("?");
    const auto failed = [&](const QString& message) {
        logLine(QStringLiteral("%1 %2 %3 ms error: %4").arg(peer, method).arg(timer.elapsed()).arg(message));
        return host::wire::encodeError(message);
    };
    try {
        const host::wire::Request request = host::wire::decodeRequest(payload);
        method = request.method;
        if (request.server.compare(kServerObjectName, Qt::CaseInsensitive) != 0)
            return failed(QStringLiteral("Objeto de servidor desconhecido: \"%1\".").arg(request.server));
        if (!m_options.token.isEmpty() && !(request.token && sameToken(*request.token, m_options.token)))
            return failed(QStringLiteral("Acesso negado ao servidor de aplicação: token de acesso ausente ou inválido."));
        QVariantList args = request.args;
        object.setCaller(request.user.value_or(QString()));
        const QVariant result = object.invoke(request.method, args);
        const QByteArray reply = host::wire::encodeResult(result, args);
        if (quint64(reply.size()) > host::wire::kMaxFrameBytes)
            return failed(QStringLiteral("A resposta excede o limite de 64 MiB."));
        logLine(QStringLiteral("%1 %2 %3 ms %4%5").arg(peer, method).arg(timer.elapsed()).arg(outcomeOf(method, result))
                    .arg(request.user ? QStringLiteral(" user=") + historyUser(*request.user) : QString()));
        return reply;
    } catch (const host::Error& e) {
        return failed(e.message());
    } catch (const std::exception& e) {
        return failed(QStringLiteral("Erro interno do servidor de aplicação: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

} // namespace server
