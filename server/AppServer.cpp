#include "server/AppServer.h"

#include "host/net/ServerResult.h"
#include "host/util/Errors.h"
#include "server/ConfigFields.h"
#include "server/ConfigHistory.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <deque>
#include <limits>

#include <sys/socket.h>
#include <unistd.h>

namespace server {

namespace {

// Requests of one connection read ahead of the one being answered.
constexpr int kMaxWaiting = 32;
// Qt's own read buffer per socket: small, so that a paused connection stops reading from
// the network instead of piling bytes up in the server.
constexpr qint64 kSocketReadBuffer = 256 * 1024;
// Longest name or method echoed in an error reply or a log line.
constexpr int kEchoChars = 40;

const QString kAccessDenied = QStringLiteral("Acesso negado ao servidor de aplicação: token de acesso ausente ou inválido.");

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

QByteArray errorFrame(const QString& message)
{
    return host::wire::frame(host::wire::encodeError(clipped(message, 400)));
}

// One log line about a connection; every part that came from outside is cut short.
void logConnection(const QString& peer, const QString& text)
{
    logLine(QStringLiteral("%1 %2").arg(peer, clipped(text, 300)));
}

} // namespace

// Accepts sockets itself so that each connection can be wrapped (TLS) and counted before
// Qt's own bookkeeping sees it.
class AppServer::Listener : public QTcpServer {
public:
    explicit Listener(AppServer* owner) : QTcpServer(owner), m_owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_owner->accept(descriptor); }

private:
    AppServer* m_owner;
};

// One client: its socket, the frame being read, and the requests waiting for the one in
// progress to be answered.
class AppServer::Connection : public QObject {
public:
    // `writer`: a duplicate of a plaintext socket's descriptor that replies are written
    // through (-1 for TLS, whose replies go through the socket).
    Connection(QTcpSocket* socket, int writer, AppServer* server)
        : QObject(server), m_socket(socket), m_owner(server), m_peer(peerOf(socket)), m_id(++server->m_lastConnectionId)
        , m_authenticated(server->m_options.token.isEmpty()), m_encrypted(!server->m_options.tls)
    {
        m_owner->m_connections.insert(m_id, this);
        socket->setParent(this);
        socket->setReadBufferSize(kSocketReadBuffer);
        // Qt closes a socket, unsent data and all, as soon as the client shuts down its
        // sending side. Replies therefore go out through a descriptor of our own, which
        // keeps the connection, so requests already received are still answered.
        m_writer = writer;
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { guarded([this] { onTimeout(); }); });
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { guarded([this] { readFrames(); }); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this] { guarded([this] { wroteSome(); }); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { guarded([this] { onDisconnected(); }); });
        if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
            QObject::connect(tls, &QSslSocket::encrypted, this, [this] {
                m_encrypted = true;
                guarded([this] { readFrames(); });
            });
            QObject::connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
                logConnection(m_peer, QStringLiteral("TLS refused: %1").arg(errors.value(0).errorString()));
            });
            QObject::connect(tls, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
                if (!m_encrypted)
                    logConnection(m_peer, QStringLiteral("TLS handshake failed: %1").arg(m_socket->errorString()));
            });
        }
        m_lastActivity.start();
        updateTimer();
    }

    ~Connection() override
    {
        m_owner->m_connections.remove(m_id);
        m_owner->release(m_frameReserved);
        for (const Item& item : m_waiting)
            m_owner->release(item.reserved);
        closeWriter();
    }

    // The answer to the request in progress, back on the main thread.
    void answered(const Answer& answer)
    {
        guarded([&] {
            m_inProgress = false;
            m_lastActivity.restart();
            send(answer.frame);
            if (answer.close)
                refuseAndClose(QByteArray(), QString());
            else
                dispatchNext();
            resumeReading();
        });
    }

private:
    // A waiting request, or an answer already decided on this thread that must keep its
    // place in the order of replies.
    struct Item {
        QByteArray payload;
        qint64 reserved = 0;
        std::optional<QByteArray> reply;
        bool closeAfter = false;
    };

    // Whatever goes wrong with one connection ends that connection only.
    template <typename F> void guarded(F&& f)
    {
        try {
            f();
        } catch (const std::exception& e) {
            logConnection(m_peer, QStringLiteral("connection closed on an internal failure: %1")
                                      .arg(QString::fromLocal8Bit(e.what())));
            abortNow();
        } catch (...) {
            logConnection(m_peer, QStringLiteral("connection closed on an internal failure"));
            abortNow();
        }
    }

    bool paused() const
    {
        return m_closing || !m_encrypted || m_waiting.size() >= size_t(kMaxWaiting)
            || unsent() > m_owner->m_options.maxUnsentBytes;
    }

    void readFrames()
    {
        if (m_closing) {
            m_socket->skip(m_socket->bytesAvailable()); // the stream is already given up
            return;
        }
        if (!m_encrypted)
            return;
        while (m_socket->bytesAvailable() > 0 && !paused()) {
            m_lastActivity.restart();
            if (m_length < 0) {
                if (m_header.isEmpty())
                    m_frameStart.start();
                m_header += m_socket->read(host::wire::kHeaderBytes - m_header.size());
                if (m_header.size() < host::wire::kHeaderBytes)
                    break;
                if (!startFrame(qFromBigEndian<quint32>(m_header.constData())))
                    return;
            }
            const qint64 wanted = m_length - m_received;
            if (wanted > 0) {
                const QByteArray chunk = m_socket->read(qMin<qint64>(wanted, kSocketReadBuffer));
                m_received += chunk.size();
                if (!m_skipping)
                    m_payload += chunk;
            }
            if (m_received == m_length && !finishFrame())
                return;
        }
        if (holding())
            m_held = true;
        dispatchNext();
        updateTimer();
    }

    // A frame's header has arrived: decide whether its payload is read, skipped or refused.
    bool startFrame(quint32 length)
    {
        if (length > host::wire::kMaxFrameBytes) {
            // The frame boundaries are lost: answer what came before, say why, then close.
            refuseAndClose(errorFrame(QStringLiteral("Mensagem de %1 bytes excede o limite de 64 MiB.").arg(length)),
                           QStringLiteral("frame of %1 bytes refused, closing").arg(length));
            return false;
        }
        if (!m_authenticated && quint64(length) + host::wire::kHeaderBytes > host::wire::kMaxUnauthenticatedBytes) {
            refuseAndClose(errorFrame(kAccessDenied),
                           QStringLiteral("frame of %1 bytes before the token refused, closing").arg(length));
            return false;
        }
        m_length = length;
        m_received = 0;
        m_skipping = false;
        m_payload.clear();
        if (m_owner->reserve(length)) {
            m_frameReserved = length;
            m_payload.reserve(length);
        } else {
            // The frame is read past, so the connection stays usable, and answered in turn.
            m_skipping = true;
            logConnection(m_peer, QStringLiteral("frame of %1 bytes refused: in-flight budget of %2 MiB exhausted")
                                      .arg(length).arg(m_owner->m_options.maxInflightBytes / (1024 * 1024)));
            Item item;
            item.reply = errorFrame(QStringLiteral("O servidor de aplicação está ocupado com outras requisições grandes "
                                                   "e não pôde aceitar esta (%1 MiB). Tente novamente em instantes.")
                                        .arg(QString::number(double(length) / (1024 * 1024), 'f', 1)));
            m_waiting.push_back(std::move(item));
        }
        return true;
    }

    bool finishFrame()
    {
        Item item;
        item.payload = std::move(m_payload);
        item.reserved = m_frameReserved;
        const bool skipped = m_skipping;
        m_payload = QByteArray();
        m_frameReserved = 0;
        m_length = -1;
        m_received = 0;
        m_skipping = false;
        m_header.clear();
        if (skipped)
            return true;
        if (!m_authenticated) {
            // The first frame must present the token; it is looked at before anything else.
            std::optional<host::wire::Request> request;
            try {
                request = host::wire::decodeRequest(item.payload);
            } catch (const host::Error&) {
            }
            const bool presented = request && request->token && sameToken(*request->token, m_owner->m_options.token);
            if (!presented) {
                m_owner->release(item.reserved);
                refuseAndClose(errorFrame(kAccessDenied), QStringLiteral("access denied: token missing or wrong, closing"));
                return false;
            }
            m_authenticated = true;
            if (request->authenticationOnly) {
                m_owner->release(item.reserved);
                logConnection(m_peer, QStringLiteral("authenticated"));
                item.payload.clear();
                item.reserved = 0;
                item.reply = host::wire::frame(host::wire::encodeResult(true, {}));
            }
        }
        m_waiting.push_back(std::move(item));
        return true;
    }

    void dispatchNext()
    {
        while (!m_inProgress && !m_waiting.empty()) {
            Item item = std::move(m_waiting.front());
            m_waiting.pop_front();
            if (item.reply) {
                send(*item.reply);
                if (item.closeAfter) {
                    // Whatever was read after the refusal is not answered.
                    for (const Item& dropped : m_waiting)
                        m_owner->release(dropped.reserved);
                    m_waiting.clear();
                }
                continue;
            }
            m_inProgress = true;
            // The reply comes back to the main thread by the connection's number: a client
            // that has gone meanwhile is no longer found and its reply is dropped. The
            // frame's share of the budget is given back either way, once the work is done.
            AppServer* owner = m_owner;
            const quint64 id = m_id;
            const QString peer = m_peer;
            const qint64 reserved = item.reserved;
            m_owner->m_pool.submit([owner, id, peer, reserved, payload = std::move(item.payload)](RdmConfigMes& object) {
                Answer answer;
                try {
                    answer = owner->handle(payload, peer, object);
                } catch (...) {
                    answer.frame = QByteArray(); // nothing sound to send; close instead
                    answer.close = true;
                }
                QMetaObject::invokeMethod(owner, [owner, id, reserved, answer] {
                    owner->release(reserved);
                    if (Connection* connection = owner->m_connections.value(id))
                        connection->answered(answer);
                }, Qt::QueuedConnection);
            });
        }
        if (m_closing && !m_inProgress && m_waiting.empty())
            finishClosing();
        updateTimer();
    }

    qint64 unsent() const
    {
        return m_writer >= 0 ? m_out.size() - m_outOffset : m_socket->bytesToWrite();
    }

    void send(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return;
        if (m_writer < 0)
            m_socket->write(bytes);
        else {
            m_out += bytes;
            flushOut();
        }
        if (unsent() > m_owner->m_options.maxUnsentBytes && !m_pausedLogged && !m_closing) {
            m_pausedLogged = true;
            logConnection(m_peer, QStringLiteral("reading paused: over %1 MiB of replies unsent")
                                      .arg(m_owner->m_options.maxUnsentBytes / (1024 * 1024)));
        }
    }

    void refuseAndClose(const QByteArray& reply, const QString& why)
    {
        if (!why.isEmpty())
            logConnection(m_peer, why);
        if (!m_closing)
            m_closingSince.start();
        m_closing = true;
        Item item;
        item.reply = reply;
        item.closeAfter = true;
        m_waiting.push_back(std::move(item));
        // Requests read before the refusal are still answered, in order.
        dispatchNext();
    }

    void finishClosing()
    {
        updateTimer();
        if (m_writer < 0) {
            m_socket->disconnectFromHost(); // after what is still to be written
            return;
        }
        if (unsent() > 0)
            return; // flushOut comes back here
        ::shutdown(m_writer, SHUT_WR);
        closeWriter();
        m_socket->abort();
        deleteLater();
    }

    void abortNow()
    {
        if (!m_closing)
            m_closingSince.start();
        m_closing = true;
        m_timer.stop();
        closeWriter();
        m_socket->abort();
        deleteLater();
    }

    void wroteSome()
    {
        if (unsent() <= m_owner->m_options.maxUnsentBytes) {
            m_pausedLogged = false;
            resumeReading();
        }
        updateTimer();
    }

    // Reading was paused with bytes left in Qt's buffer: no new signal would come for them.
    void resumeReading()
    {
        if (paused())
            return;
        if (m_held && frameStarted())
            m_frameStart.restart(); // the frame's time runs again from here
        m_held = false;
        if (m_socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, [this] { guarded([this] { readFrames(); }); });
    }

    bool busy() const { return m_inProgress || !m_waiting.empty() || unsent() > 0; }

    void onDisconnected()
    {
        if (m_writer >= 0 && !m_closing && busy()) {
            m_peerGone = true; // a half-close: answer what was asked, then close
            logConnection(m_peer, QStringLiteral("client closed its side; answering %1 pending request(s)")
                                      .arg(int(m_waiting.size()) + (m_inProgress ? 1 : 0)));
            updateTimer();
            return;
        }
        if (m_writer >= 0 && m_closing && unsent() > 0)
            return; // the refusal is still on its way out
        m_timer.stop();
        closeWriter();
        deleteLater();
    }

    void flushOut()
    {
        while (m_writer >= 0 && unsent() > 0) {
            const ssize_t n = ::send(m_writer, m_out.constData() + m_outOffset, size_t(unsent()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                m_outOffset += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!m_writeNotifier) {
                    m_writeNotifier = new QSocketNotifier(m_writer, QSocketNotifier::Write, this);
                    QObject::connect(m_writeNotifier, &QSocketNotifier::activated, this,
                                     [this] { guarded([this] { flushOut(); }); });
                }
                m_writeNotifier->setEnabled(true);
                wroteSome();
                return;
            }
            // The client is gone altogether.
            logConnection(m_peer, QStringLiteral("connection lost while replying"));
            abortNow();
            return;
        }
        m_out.clear();
        m_outOffset = 0;
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(false);
        wroteSome();
        if (m_closing && !m_inProgress && m_waiting.empty())
            finishClosing();
        else if (m_peerGone && !busy()) {
            closeWriter();
            deleteLater();
        }
    }

    void closeWriter()
    {
        delete m_writeNotifier;
        m_writeNotifier = nullptr;
        if (m_writer >= 0) {
            ::close(m_writer);
            m_writer = -1;
        }
    }

    // One timer: a TLS handshake or a started frame must finish within the frame time-out;
    // a connection with nothing asked, nothing being read and nothing answered closes
    // after the idle time-out.
    void updateTimer()
    {
        const ServerOptions& o = m_owner->m_options;
        qint64 remaining = 0;
        if (m_closing)
            remaining = o.frameTimeoutMs - m_closingSince.elapsed();
        else if (!m_encrypted)
            remaining = o.frameTimeoutMs - m_lastActivity.elapsed();
        else if (frameStarted() && !holding())
            remaining = o.frameTimeoutMs - m_frameStart.elapsed();
        else if (m_inProgress || !m_waiting.empty()) {
            m_timer.stop();
            return;
        } else {
            remaining = o.idleTimeoutMs - m_lastActivity.elapsed();
        }
        m_timer.start(int(qBound(qint64(0), remaining, qint64(std::numeric_limits<int>::max()))));
    }

    bool frameStarted() const { return m_length >= 0 || !m_header.isEmpty(); }

    // Reading stopped by the server itself (requests queued, replies unread): a frame
    // left half-read meanwhile is not the client's delay.
    bool holding() const
    {
        return m_waiting.size() >= size_t(kMaxWaiting) || unsent() > m_owner->m_options.maxUnsentBytes;
    }

    void onTimeout()
    {
        const ServerOptions& o = m_owner->m_options;
        QString why;
        if (m_closing) {
            if (m_closingSince.elapsed() >= o.frameTimeoutMs)
                why = QStringLiteral("closing: the client did not take its last reply in %1 s").arg(o.frameTimeoutMs / 1000.0);
        } else if (!m_encrypted) {
            if (m_lastActivity.elapsed() >= o.frameTimeoutMs)
                why = QStringLiteral("TLS handshake not finished in %1 s, closing").arg(o.frameTimeoutMs / 1000.0);
        } else if (frameStarted() && !holding()) {
            if (m_frameStart.elapsed() >= o.frameTimeoutMs)
                why = QStringLiteral("frame not completed in %1 s, closing").arg(o.frameTimeoutMs / 1000.0);
        } else if (!m_inProgress && m_waiting.empty() && m_lastActivity.elapsed() >= o.idleTimeoutMs) {
            why = QStringLiteral("idle for %1 s, closing").arg(o.idleTimeoutMs / 1000.0);
        }
        if (why.isEmpty()) {
            updateTimer();
            return;
        }
        logConnection(m_peer, why);
        abortNow();
    }

    QTcpSocket* m_socket;
    AppServer* m_owner;
    QString m_peer;
    quint64 m_id;
    bool m_authenticated;
    bool m_encrypted;

    // The frame being read.
    QByteArray m_header;
    qint64 m_length = -1; // -1: reading a header
    qint64 m_received = 0;
    QByteArray m_payload;
    qint64 m_frameReserved = 0;
    bool m_skipping = false;
    QElapsedTimer m_frameStart;
    QElapsedTimer m_lastActivity;
    QElapsedTimer m_closingSince;
    QTimer m_timer;

    std::deque<Item> m_waiting;
    bool m_inProgress = false;
    bool m_closing = false;
    bool m_pausedLogged = false;
    bool m_held = false; // reading was stopped by holding()

    int m_writer = -1;
    bool m_peerGone = false;
    QByteArray m_out; // plaintext replies not yet taken by the network, from m_outOffset on
    qint64 m_outOffset = 0;
    QSocketNotifier* m_writeNotifier = nullptr;
};

AppServer::AppServer(const RequestPool::OpenConnection& open, ServerOptions options, QObject* parent)
    : QObject(parent)
    , m_listener(new Listener(this))
    , m_options(std::move(options))
    , m_pool(m_options.workers, open, m_options.write)
{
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

bool AppServer::reserve(qint64 bytes)
{
    if (m_inflight + bytes > m_options.maxInflightBytes)
        return false;
    m_inflight += bytes;
    return true;
}

void AppServer::release(qint64 bytes)
{
    m_inflight -= bytes;
}

void AppServer::accept(qintptr descriptor)
{
    if (m_connections.size() >= m_options.maxClients) {
        // Refused at once and cheaply, with a reason a plaintext client can read.
        if (!m_options.tls) {
            const QByteArray reply = errorFrame(
                QStringLiteral("O servidor de aplicação atingiu o limite de %1 conexões. Tente novamente em instantes.")
                    .arg(m_options.maxClients));
            [[maybe_unused]] const ssize_t sent = ::send(int(descriptor), reply.constData(), size_t(reply.size()),
                                                         MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ::close(int(descriptor));
        logLine(QStringLiteral("connection refused: limit of %1 clients reached").arg(m_options.maxClients));
        return;
    }
    QTcpSocket* socket = nullptr;
    if (m_options.tls) {
        auto* tls = new QSslSocket(this);
        tls->setSslConfiguration(*m_options.tls);
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
    }
    if (!socket->setSocketDescriptor(descriptor)) {
        logLine(QStringLiteral("connection dropped: %1").arg(socket->errorString()));
        delete socket;
        ::close(int(descriptor));
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    int writer = -1;
    if (!m_options.tls && (writer = ::dup(int(descriptor))) < 0) {
        logLine(QStringLiteral("connection dropped: no descriptor left for its replies"));
        socket->abort();
        delete socket;
        return;
    }
    new Connection(socket, writer, this);
    if (auto* tls = qobject_cast<QSslSocket*>(socket))
        tls->startServerEncryption();
}

AppServer::Answer AppServer::handle(const QByteArray& payload, const QString& peer, RdmConfigMes& object) const
{
    QElapsedTimer timer;
    timer.start();
    QString method = QStringLiteral("?");
    QString user = QStringLiteral("-");
    QString outcome;
    Answer answer;
    try {
        const host::wire::Request request = host::wire::decodeRequest(payload);
        if (request.user) // control characters would break the log line
            user = historyUser(*request.user);
        // The token before anything else; a connection that presented it already may leave it out.
        if (request.token && !m_options.token.isEmpty() && !sameToken(*request.token, m_options.token)) {
            outcome = QStringLiteral("access denied: wrong token, closing");
            answer = {errorFrame(kAccessDenied), true};
        } else if (request.authenticationOnly) {
            method = QStringLiteral("(token)");
            outcome = QStringLiteral("authenticated");
            answer.frame = host::wire::frame(host::wire::encodeResult(true, {}));
        } else if (request.server.compare(kServerObjectName, Qt::CaseInsensitive) != 0) {
            method = request.method;
            const QString message = QStringLiteral("Objeto de servidor desconhecido: \"%1\".").arg(clipped(request.server, kEchoChars));
            outcome = QStringLiteral("error: ") + message;
            answer.frame = errorFrame(message);
        } else if (method = request.method; method.size() > 64) {
            const QString message = QStringLiteral("Método desconhecido: %1.").arg(clipped(method, kEchoChars));
            outcome = QStringLiteral("error: ") + message;
            answer.frame = errorFrame(message);
        } else {
            QVariantList args = request.args;
            const QVariant result = object.invoke(request.method, args, {request.user, request.writeId});
            const QByteArray reply = host::wire::encodeResult(result, args);
            if (quint64(reply.size()) > host::wire::kMaxFrameBytes) {
                const QString message = QStringLiteral("A resposta excede o limite de 64 MiB.");
                outcome = QStringLiteral("error: ") + message;
                answer.frame = errorFrame(message);
            } else {
                outcome = outcomeOf(method, result);
                answer.frame = host::wire::frame(reply);
            }
        }
    } catch (const host::Error& e) {
        outcome = QStringLiteral("error: ") + e.message();
        answer = {errorFrame(e.message()), false};
    } catch (const std::exception& e) {
        const QString message = reportIncident(QStringLiteral("Erro interno do servidor de aplicação."),
                                               QStringLiteral("%1 %2: %3").arg(peer, clipped(method, kEchoChars),
                                                                                QString::fromLocal8Bit(e.what())));
        outcome = QStringLiteral("error: ") + message;
        answer = {errorFrame(message), false};
    }
    logLine(QStringLiteral("%1 %2 %3 %4 bytes %5 ms %6")
                .arg(peer, clipped(user, kEchoChars), clipped(method, kEchoChars))
                .arg(payload.size())
                .arg(timer.elapsed())
                .arg(clipped(outcome, 300)));
    return answer;
}

} // namespace server
