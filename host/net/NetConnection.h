#pragma once
// The screen's connection to the application server (TNetConnection): host, port, a
// connected switch that runs the before-connect handler first, the server object's name,
// and a late-bound call by method name whose by-reference arguments come back.
//
// A call returns when the reply arrives, a time-out passes or the user cancels the wait
// (host/net/CallWait.h: the windows keep painting meanwhile, user input is held off). A connection the server dropped since the last call
// is re-opened once, running the before-connect handler again; a write whose reply was
// lost that way is sent again, which the server's lost-update check turns into a refusal
// rather than a second application.
//
// With a token, every new connection presents it first, in a frame of its own, so the
// server reads nothing else from a client that has not authenticated. With TLS on, the
// server's certificate must verify against the system's authorities or the one given;
// a certificate that cannot be verified is refused.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

class QTcpSocket;

namespace host {

class NetConnection : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(NetConnection*)>;

    explicit NetConnection(QObject* parent = nullptr);
    ~NetConnection() override;

    QString host() const { return m_host; }
    void setHost(const QString& host) { m_host = host; }
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }

    // The server object addressed by every call, e.g. "Pla00119.rdmConfigMes".
    QString serverName() const { return m_serverName; }
    void setServerName(const QString& name) { m_serverName = name; }

    // Off (the default): a result that reports an error inside it (host/net/ServerResult.h)
    // is returned to the caller, who checks it. On: call() raises such a result as
    // host::Error. An error reply of the server always raises.
    bool raiseOnError() const { return m_raiseOnError; }
    void setRaiseOnError(bool on) { m_raiseOnError = on; }

    // Access token sent with every request when not empty.
    QString token() const { return m_token; }
    void setToken(const QString& token) { m_token = token; }

    // The user name sent with every request when not empty.
    QString user() const { return m_user; }
    void setUser(const QString& user) { m_user = user; }

    // Write identifier sent with the following calls while not empty (see wire::Request).
    QString writeId() const { return m_writeId; }
    void setWriteId(const QString& id) { m_writeId = id; }

    // TLS; defaults from the host settings (host/util/Corvane.h).
    bool tls() const { return m_tls; }
    void setTls(bool on) { m_tls = on; }
    // A PEM file with the certificate of a private authority to trust besides the system's.
    QString tlsCaFile() const { return m_tlsCaFile; }
    void setTlsCaFile(const QString& path) { m_tlsCaFile = path; }

    int connectTimeoutMs() const { return m_connectTimeoutMs; }
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    int callTimeoutMs() const { return m_callTimeoutMs; }
    void setCallTimeoutMs(int ms) { m_callTimeoutMs = ms; }

    // Runs before every connection attempt (typically sets host and port).
    Handler beforeConnect;

    bool connected() const;
    // true: runs beforeConnect, then connects; throws host::Error naming host and port on
    // failure or time-out. false: closes the socket. Setting the current state does nothing.
    void setConnected(bool connected);

    // Calls a method of the server object. Connects first when not connected. After a
    // successful call every element of args holds the server's final value of that
    // argument. Throws host::NetError when the server could not be reached, the connection
    // broke or no answer came in time; host::Error for a broken reply or an error reply
    // (with the server's text).
    QVariant call(const QString& method, QVariantList& args);

private:
    void open();
    void close();
    bool peerHasClosed();
    enum class Attempt { Done, Dropped };
    Attempt attemptCall(const QString& method, QVariantList& args, QVariant& result);
    // Sends one frame and waits for the reply's payload; Dropped when the connection was
    // found closed before anything came back.
    Attempt exchange(const QByteArray& frame, const QString& method, QByteArray& payload);
    void authenticate();
    QString address() const;

    QString m_host = QStringLiteral("127.0.0.1");
    int m_port = 8119;
    QString m_serverName;
    QString m_token;
    QString m_user;
    QString m_writeId;
    bool m_raiseOnError = false;
    int m_callTimeoutMs; // from the host settings (30 s unless the host program says otherwise)
    bool m_tls = false;
    QString m_tlsCaFile;
    int m_connectTimeoutMs = 10000;
    std::unique_ptr<QTcpSocket> m_socket;
};

} // namespace host
