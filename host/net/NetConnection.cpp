/*
 * Client side of a call to the application server over a TCP or TLS socket. call() makes sure a
 * connection is open. open() runs the before-connect handler, validates, connects, does the TLS
 * handshake and then authenticate() when a token is set. attemptCall() encodes the request, and
 * exchange() writes one frame and reads one reply frame through CallWait. A connection found
 * closed before any reply byte came back is reported as Dropped, and call() reopens once and
 * resends. A second drop, a time-out or a cancel throws NetError after closing the socket;
 * malformed or error replies throw Error.
 */
#include "host/net/NetConnection.h"

#include "host/net/CallWait.h"
#include "host/net/ServerResult.h"
#include "host/net/Wire.h"
#include "host/util/Corvane.h"
#include "host/util/Errors.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace host {

// The call time-out and the TLS settings are read from the host settings once, here. Later changes
// to those settings do not reach an existing object.
NetConnection::NetConnection(QObject* parent)
    : QObject(parent)
    , m_callTimeoutMs(hostSettings().callTimeoutSeconds * 1000)
    , m_tls(hostSettings().tls)
    , m_tlsCaFile(hostSettings().tlsCaFile)
{
}

NetConnection::~NetConnection() = default;

namespace {

// What went wrong with the socket, as a sentence for the user instead of the system's text.
QString socketErrorReason(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("o servidor recusou a conexão (o programa do servidor não está no ar nesse endereço).");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("o nome do servidor não foi encontrado.");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("o servidor encerrou a conexão.");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("o servidor não atendeu a tempo.");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("a rede até o servidor não está disponível.");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("o sistema não permitiu a conexão.");
    default:
        return QStringLiteral("falha de comunicação.");
    }
}

} // namespace

QString NetConnection::address() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

bool NetConnection::connected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// A socket that exists but is no longer connected counts as off, so setConnected(true) reopens it.
void NetConnection::setConnected(bool on)
{
    if (on == connected())
        return;
    if (on)
        open();
    else
        close();
}

void NetConnection::close()
{
    if (!m_socket)
        return;
    // abort() drops unsent data at once instead of waiting for it to drain, and the socket is then
    // destroyed.
    m_socket->abort();
    m_socket.reset();
}

void NetConnection::open()
{
    // Any previous socket goes first. beforeConnect runs before validation, so the handler can
    // still set host and port.
    close();
    if (beforeConnect)
        beforeConnect(this);
    if (m_host.trimmed().isEmpty())
        throw Error(QStringLiteral("Não foi possível conectar ao servidor de aplicação: servidor não informado."));
    // This range check must come before the quint16 casts below; for example, 70000 would
    // otherwise wrap to 4464.
    if (m_port < 1 || m_port > 65535)
        throw Error(QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1: porta inválida.")
                        .arg(address()));

    std::unique_ptr<QTcpSocket> socket;
    if (m_tls) {
        if (!QSslSocket::supportsSsl())
            throw Error(QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1: "
                                       "esta instalação não oferece TLS.").arg(address()));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // An empty path keeps only the system authorities. A file that cannot be opened, or that
        // holds no PEM certificate, is an Error rather than a silent fallback.
        if (!m_tlsCaFile.isEmpty()) {
            QFile file(m_tlsCaFile);
            const QList<QSslCertificate> authorities = file.open(QIODevice::ReadOnly)
                ? QSslCertificate::fromData(file.readAll(), QSsl::Pem) : QList<QSslCertificate>();
            if (authorities.isEmpty())
                throw Error(QStringLiteral("Não foi possível ler o certificado de autoridade %1.").arg(m_tlsCaFile));
            config.addCaCertificates(authorities);
        }
        // The peer must present a certificate that verifies, over TLS 1.2 or later.
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        config.setProtocol(QSsl::TlsV1_2OrLater);
        auto tls = std::make_unique<QSslSocket>();
        tls->setSslConfiguration(config);
        tls->connectToHostEncrypted(m_host, quint16(m_port));
        socket = std::move(tls);
    } else {
        socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(m_host, quint16(m_port));
    }
    // One deadline covers both the TCP connect and the TLS handshake below. The handshake gets
    // only the time left, and at least 1 ms.
    const QDeadlineTimer deadline(m_connectTimeoutMs);
    const WaitResult waited = CallWait::instance().waitConnected(*socket, deadline);
    // Success is decided by the state, not by the wait result, because a wait can end Ready on a
    // failed socket. The reason prefers cancel, then deadline, then the socket's error; with 10000
    // ms the time-out is reported as 10 s.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        const QString reason = waited == WaitResult::Cancelled ? QStringLiteral("conexão cancelada pelo usuário.")
            : waited == WaitResult::Deadline
            ? QStringLiteral("tempo de conexão esgotado (%1 s).").arg(m_connectTimeoutMs / 1000.0)
            : socketErrorReason(socket->error());
        socket->abort();
        throw NetError(QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1: %2")
                        .arg(address(), reason));
    }
    // qobject_cast tells a TLS socket from a plain one, so only the TLS path waits for encryption.
    if (auto* tls = qobject_cast<QSslSocket*>(socket.get())) {
        if (!tls->waitForEncrypted(int(qMax<qint64>(1, deadline.remainingTime())))) {
            const QList<QSslError> errors = tls->sslHandshakeErrors();
            const QString reason = errors.isEmpty() ? tls->errorString() : errors.first().errorString();
            tls->abort();
            // An unverifiable certificate is a refusal, not a passing network failure.
            if (!errors.isEmpty())
                throw Error(QStringLiteral("Conexão segura recusada com o servidor de aplicação em %1: "
                                           "o certificado não pôde ser verificado (%2).").arg(address(), reason));
            // Handshake failures that report no certificate error are NetError, the class used for
            // a server that cannot be reached.
            throw NetError(QStringLiteral("Não foi possível estabelecer a conexão segura (TLS) com o servidor "
                                          "de aplicação em %1: %2").arg(address(), reason));
        }
    }
    // LowDelayOption turns off Nagle's algorithm, so a small request frame is sent without delay.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The socket is stored only after the connect and the handshake succeed, so connected() never
    // reports a half-made connection. authenticate() runs after this because exchange() uses
    // m_socket.
    m_socket = std::move(socket);
    if (!m_token.isEmpty())
        authenticate();
}

// The token goes first, alone: the server reads little from a connection until then.
void NetConnection::authenticate()
{
    // Dropped here means the server closed before any byte of the reply. Every failure path closes
    // the socket, so a refused token does not leave a connection that looks connected.
    QByteArray payload;
    if (exchange(wire::frame(wire::encodeAuthentication(m_token)), QStringLiteral("(token)"), payload) == Attempt::Dropped) {
        close();
        throw NetError(QStringLiteral("A conexão com o servidor de aplicação em %1 foi encerrada pelo servidor "
                                      "durante a autenticação.").arg(address()));
    }
    wire::Reply reply;
    try {
        reply = wire::decodeReply(payload);
    } catch (const Error& e) {
        close();
        throw Error(QStringLiteral("Resposta inválida do servidor de aplicação em %1: %2").arg(address(), e.message()));
    }
    if (reply.isError) {
        close();
        throw Error(reply.error);
    }
}

// Looks at the socket without waiting: a server that went away since the last call has
// left an end-of-stream (or a reset) behind.
bool NetConnection::peerHasClosed()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return true;
    // A zero-timeout wait lets the socket take in whatever the system already holds, data or a
    // close, without blocking. The checks below then see current state.
    m_socket->waitForReadyRead(0);
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return true;
    // Nothing may arrive between calls; stray bytes mean the stream lost its framing.
    return m_socket->bytesAvailable() > 0;
}

NetConnection::Attempt NetConnection::exchange(const QByteArray& bytes, const QString& method, QByteArray& out)
{
    // One deadline spans both writing and reading, so a slow write leaves less time for the reply.
    // Both helpers close the socket before building the exception, so no half-read reply is left
    // for the next call.
    const QDeadlineTimer deadline(m_callTimeoutMs);
    const auto timedOut = [&] {
        close();
        return NetError(QStringLiteral("O servidor de aplicação em %1 não respondeu em %2 s (método %3).")
                         .arg(address()).arg(m_callTimeoutMs / 1000.0).arg(method));
    };
    // The user gave up waiting: the call is abandoned as a time-out would abandon it.
    const auto cancelled = [&] {
        close();
        return NetError(QStringLiteral("A espera pelo servidor de aplicação em %1 foi cancelada (método %2).")
                         .arg(address(), method));
    };

    // A short write is treated as a dropped connection, so call() can reopen and send again.
    if (m_socket->write(bytes) != bytes.size())
        return Attempt::Dropped;
    while (m_socket->bytesToWrite() > 0) {
        // Cancel is checked before the state, so a user's cancel is reported as such even when the
        // socket also dropped. The state is checked before the deadline, so a drop is retried
        // rather than reported as a time-out.
        const WaitResult waited = CallWait::instance().waitWritten(*m_socket, deadline);
        if (waited == WaitResult::Cancelled)
            throw cancelled();
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return Attempt::Dropped;
        if (waited == WaitResult::Deadline)
            throw timedOut();
    }

    wire::FrameReader reader;
    // received records whether any reply byte arrived. A drop before that is Dropped and is
    // retried; a drop after it is an error, because part of a reply was already seen.
    bool received = false;
    std::optional<QByteArray> payload;
    for (;;) {
        if (m_socket->bytesAvailable() > 0) {
            received = true;
            reader.append(m_socket->readAll());
            try {
                payload = reader.next();
            } catch (const Error& e) {
                close();
                throw Error(QStringLiteral("Resposta inválida do servidor de aplicação em %1: %2")
                                .arg(address(), e.message()));
            }
            if (payload)
                break;
        }
        const WaitResult waited = CallWait::instance().waitReadable(*m_socket, deadline);
        if (waited == WaitResult::Cancelled)
            throw cancelled();
        // Bytes that arrived during the wait are read before the state is checked, so a server
        // that sends its reply and then closes still delivers it.
        if (m_socket->bytesAvailable() > 0)
            continue;
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            if (!received)
                return Attempt::Dropped;
            close();
            throw NetError(QStringLiteral("A conexão com o servidor de aplicação em %1 caiu no meio da resposta (método %2).")
                            .arg(address(), method));
        }
        if (waited == WaitResult::Deadline)
            throw timedOut();
    }
    // Exactly one reply frame is expected per request, so any bytes left over mean the stream lost
    // its framing.
    if (reader.buffered() > 0) {
        close();
        throw Error(QStringLiteral("Resposta inválida do servidor de aplicação em %1: bytes a mais após a resposta.")
                        .arg(address()));
    }
    out = std::move(*payload);
    return Attempt::Done;
}

NetConnection::Attempt NetConnection::attemptCall(const QString& method, QVariantList& args, QVariant& result)
{
    // The token was presented when the connection opened.
    wire::Request request{m_serverName, method, args, std::nullopt};
    // user and writeId are sent only when set, so an empty value leaves the key out of the request
    // entirely.
    if (!m_user.isEmpty())
        request.user = m_user;
    if (!m_writeId.isEmpty())
        request.writeId = m_writeId;
    QByteArray payload;
    if (exchange(wire::frame(wire::encodeRequest(request)), method, payload) == Attempt::Dropped)
        return Attempt::Dropped;

    wire::Reply reply;
    try {
        reply = wire::decodeReply(payload);
    } catch (const Error& e) {
        close();
        throw Error(QStringLiteral("Resposta inválida do servidor de aplicação em %1: %2").arg(address(), e.message()));
    }
    // An error reply leaves the connection open, unlike a malformed one, because the reply was
    // read whole.
    if (reply.isError)
        throw Error(reply.error);
    // Only positions both sides have are copied back. With 3 args and 2 out values, args[0] and
    // args[1] are updated and args[2] stays as it was sent.
    for (qsizetype i = 0; i < args.size() && i < reply.out.size(); ++i)
        args[i] = reply.out[i];
    result = reply.result;
    return Attempt::Done;
}

QVariant NetConnection::call(const QString& method, QVariantList& args)
{
    // reopened marks that this call already opened a fresh connection, so a drop on it is final
    // rather than retried. For example, a stale connection that peerHasClosed detects is reopened,
    // and a drop on that new one throws.
    bool reopened = false;
    if (!connected()) {
        open();
        reopened = true;
    } else if (peerHasClosed()) {
        open();
        reopened = true;
    }
    QVariant result;
    while (attemptCall(method, args, result) == Attempt::Dropped) {
        if (reopened) {
            close();
            throw NetError(QStringLiteral("A conexão com o servidor de aplicação em %1 foi encerrada pelo servidor (método %2).")
                            .arg(address(), method));
        }
        open();
        reopened = true;
    }
    // An error carried inside a successful reply is raised only when raiseOnError is on; otherwise
    // the caller receives the map.
    if (m_raiseOnError && isServerError(result))
        throw Error(serverErrorText(result));
    return result;
}

} // namespace host
