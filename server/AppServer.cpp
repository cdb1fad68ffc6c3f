#include "server/AppServer.h"

#include "host/net/ServerResult.h"
#include "host/util/Errors.h"
#include "server/ConfigFields.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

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

void logLine(const QString& text)
{
    const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + text
                             + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

AppServer::AppServer(QSqlDatabase db, ServerOptions options, QObject* parent)
    : QObject(parent)
    , m_listener(new QTcpServer(this))
    , m_options(std::move(options))
    , m_object(std::move(db), m_options.write)
{
    connect(m_listener, &QTcpServer::newConnection, this, &AppServer::onNewConnection);
}

AppServer::~AppServer() = default;

void AppServer::listen(const QHostAddress& address, quint16 port)
{
    if (!m_listener->listen(address, port))
        throw host::Error(QStringLiteral("Não foi possível escutar em %1:%2: %3")
                              .arg(address.toString()).arg(port).arg(m_listener->errorString()));
}

QHostAddress AppServer::address() const { return m_listener->serverAddress(); }
quint16 AppServer::port() const { return m_listener->serverPort(); }

// One client: its socket and the bytes of a frame not yet complete.
class AppServer::Connection : public QObject {
public:
    Connection(QTcpSocket* socket, AppServer* server)
        : QObject(server), m_socket(socket), m_owner(server), m_peer(peerOf(socket))
    {
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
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
                // The frame boundaries are lost: say why, then close.
                logLine(QStringLiteral("%1 frame refused, closing: %2").arg(m_peer, e.message()));
                m_closing = true;
                m_socket->write(host::wire::frame(host::wire::encodeError(e.message())));
                m_socket->disconnectFromHost();
                return;
            }
            if (!payload)
                return;
            m_socket->write(host::wire::frame(m_owner->handle(*payload, m_peer)));
        }
    }

    QTcpSocket* m_socket;
    AppServer* m_owner;
    QString m_peer;
    host::wire::FrameReader m_reader;
    bool m_closing = false;
};

void AppServer::onNewConnection()
{
    while (QTcpSocket* socket = m_listener->nextPendingConnection())
        new Connection(socket, this);
}

QByteArray AppServer::handle(const QByteArray& payload, const QString& peer)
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
        const QVariant result = m_object.invoke(request.method, args);
        const QByteArray reply = host::wire::encodeResult(result, args);
        if (quint64(reply.size()) > host::wire::kMaxFrameBytes)
            return failed(QStringLiteral("A resposta excede o limite de 64 MiB."));
        logLine(QStringLiteral("%1 %2 %3 ms %4").arg(peer, method).arg(timer.elapsed()).arg(outcomeOf(method, result)));
        return reply;
    } catch (const host::Error& e) {
        return failed(e.message());
    } catch (const std::exception& e) {
        return failed(QStringLiteral("Erro interno do servidor de aplicação: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

} // namespace server
