// The client's connection to the application server (host::NetConnection) against the
// real server program: the before-connect handler, connect failures, the one reconnect
// after the server dropped the connection, error replies, errors inside results, and the
// call time-out.
#include "support/ErrorText.h"
#include "ConfigTestKit.h"

#include "host/net/ServerResult.h"

#include "host/net/Wire.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <future>
#include <thread>

using namespace kit;

namespace {

// A loopback port nobody listens on.
quint16 closedPort()
{
    // Listening on port 0 lets the system pick a free loopback port; closing the probe right away
    // leaves that port with no listener, so a connect to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// These are the GetConfig arguments used throughout: branch, service, and kMarch at midnight. A
// successful reply to them is a two-element list.
QVariantList marchArgs()
{
    return {kBranch, kService, QDateTime(kMarch, QTime(0, 0))};
}

using testsupport::errorOf;

// A stand-in server on its own thread that treats each incoming connection as scripted:
// it reads one request and then drops the connection, answers, or sends a broken reply.
enum class Act { DropAfterRequest, Answer, AnswerOversized, AnswerGarbage };

// Each entry of the script serves exactly one connection. The constructor starts the thread,
// port() blocks until the thread is listening, and the destructor joins the thread. The join
// returns once every act has run, or once no client has connected for 10 s.
class ScriptedServer {
public:
    explicit ScriptedServer(QList<Act> script)
    {
        // The promise and future hand the chosen port from the server thread to the test thread,
        // so the test never connects before the server listens.
        std::promise<quint16> port;
        m_port = port.get_future();
        // The lambda takes the script by copy and moves the promise in. It must be mutable because
        // set_value is not a const member.
        m_thread = std::thread([script, promise = std::move(port)]() mutable {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            promise.set_value(server.serverPort());
            for (Act act : script) {
                // If no client arrives within 10 s the thread ends and the remaining acts are
                // skipped, so the destructor's join cannot hang.
                if (!server.waitForNewConnection(10000))
                    return;
                // The unique_ptr deletes the accepted socket at the end of each loop pass, before
                // the next connection is taken.
                std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
                host::wire::FrameReader reader;
                std::optional<QByteArray> request;
                // Bytes are gathered until FrameReader yields one whole frame. The request itself
                // is never inspected, only awaited. If the peer closes or 10 s pass first, the act
                // still runs.
                while (!request && socket->waitForReadyRead(10000)) {
                    reader.append(socket->readAll());
                    request = reader.next();
                }
                QByteArray reply;
                switch (act) {
                case Act::DropAfterRequest:
                    break;
                case Act::Answer:
                    // The result string is the value lostReply compares against when the call
                    // succeeds.
                    reply = host::wire::frame(host::wire::encodeResult(QStringLiteral("respondido"), {}));
                    break;
                case Act::AnswerOversized:
                    // Only a 4-byte big-endian length header is sent, with no body, so the client
                    // must refuse on the header alone. The length is kMaxFrameBytes + 1, which is
                    // the 67108865 in the expected message.
                    reply = QByteArray(4, Qt::Uninitialized);
                    qToBigEndian(quint32(host::wire::kMaxFrameBytes + 1), reply.data());
                    break;
                case Act::AnswerGarbage:
                    // This is a correctly framed payload whose two bytes the client's CBOR decoder
                    // rejects.
                    reply = host::wire::frame(QByteArray("\xff\xff", 2));
                    break;
                }
                // For DropAfterRequest the reply is empty, so nothing is written and the
                // connection just closes after the request was read.
                socket->write(reply);
                socket->waitForBytesWritten(10000);
                if (act != Act::DropAfterRequest)
                    socket->waitForDisconnected(3000); // until the client has read it and let go
                // For DropAfterRequest this closes the connection right after the request was
                // read, so the client sees the connection end with no reply.
                socket->disconnectFromHost();
            }
        });
    }
    // The destructor blocks until the server thread has finished its script or given up waiting.
    ~ScriptedServer() { m_thread.join(); }
    // This can be called only once, since std::future::get leaves the future without a shared
    // state.
    quint16 port() { return m_port.get(); }

private:
    std::future<quint16> m_port;
    std::thread m_thread;
};

} // namespace

// The declaration lets QList<Act> be a QTest data column.
Q_DECLARE_METATYPE(QList<Act>)

class TestNetConnection : public QObject {
    Q_OBJECT

private slots:
    void beforeConnectRunsOnConnect();
    void connectFailureNamesTheServer_data();
    void connectFailureNamesTheServer();
    void callConnectsWhenNeeded();
    void reconnectsOnceAfterTheServerDropped_data();
    void reconnectsOnceAfterTheServerDropped();
    void lostReply_data();
    void lostReply();
    void errorReplyRaisesWithTheServersText();
    void errorInsideResult_data();
    void errorInsideResult();
    void callTimeOut();
    void disconnect();
};

void TestNetConnection::beforeConnectRunsOnConnect()
{
    // Running starts the real server on an SQLite demo database; r.server reports its host and
    // port.
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    host::NetConnection c;
    c.setServerName(server::kServerObjectName);
    c.setHost(QStringLiteral("192.0.2.1")); // wrong on purpose: the handler sets the address
    c.setPort(1);
    int runs = 0;
    // The handler runs before each connection attempt and redirects the connection to the running
    // server, so the host and port set above are never used.
    c.beforeConnect = [&](host::NetConnection* sender) {
        ++runs;
        QCOMPARE(sender, &c);
        sender->setHost(r.server.host());
        sender->setPort(r.server.port());
    };
    c.setConnected(true);
    QVERIFY(c.connected());
    // A value of one shows the handler ran exactly once for the single connect.
    QCOMPARE(runs, 1);
    c.setConnected(true); // already connected: nothing happens
    QCOMPARE(runs, 1);
    // A call on an already open connection does not reconnect, so the handler count stays at one.
    QCOMPARE(call(c, QStringLiteral("GetConfig"), marchArgs()).toList().size(), 2);
    QCOMPARE(runs, 1);
}

void TestNetConnection::connectFailureNamesTheServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("error");
    // The closed port is taken once here because the expected message must name it.
    const int port = closedPort();
    // Only the prefix up to the colon is fixed; the text after it comes from the system's socket
    // error, so the test compares with startsWith.
    QTest::newRow("nobody listening") << QStringLiteral("127.0.0.1") << port
                                      << QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1: ").arg(port);
    // 70000 is outside the quint16 range of TCP ports, so the failure is decided before any socket
    // is opened.
    QTest::newRow("port out of range") << QStringLiteral("127.0.0.1") << 70000
                                       << QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:70000: porta inválida.");
    // With a null host the message names no address at all.
    QTest::newRow("no host") << QString() << 8119
                             << QStringLiteral("Não foi possível conectar ao servidor de aplicação: servidor não informado.");
}

void TestNetConnection::connectFailureNamesTheServer()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, error);
    host::NetConnection c;
    c.setHost(host);
    c.setPort(port);
    // errorOf runs the lambda and returns the text it raised, or an empty string if it raised
    // nothing.
    const QString message = errorOf([&] { c.setConnected(true); });
    QVERIFY2(message.startsWith(error), qPrintable(message));
    QVERIFY(!c.connected());
    // A call on the connection fails the same way.
    QVERIFY(errorOf([&] { call(c, QStringLiteral("GetConfig"), marchArgs()); }).startsWith(error));
}

void TestNetConnection::callConnectsWhenNeeded()
{
    // Here r.connection is already aimed at the server but not yet connected, so the call itself
    // must open it and run the handler once.
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    int runs = 0;
    r.connection.beforeConnect = [&](host::NetConnection*) { ++runs; };
    QVERIFY(!r.connection.connected());
    QCOMPARE(call(r.connection, QStringLiteral("GetConfig"), marchArgs()).toList().size(), 2);
    QVERIFY(r.connection.connected());
    QCOMPARE(runs, 1);
}

void TestNetConnection::reconnectsOnceAfterTheServerDropped_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("server restarted on the same port") << true;
    QTest::newRow("server gone for good") << false;
}

// The first call connects (one handler run). After the server is killed the next call finds the
// connection dropped and makes exactly one new attempt (two runs). That attempt succeeds only when
// the server was restarted at the same address.
void TestNetConnection::reconnectsOnceAfterTheServerDropped()
{
    QFETCH(bool, restart);
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    int runs = 0;
    r.connection.beforeConnect = [&](host::NetConnection*) { ++runs; };
    r.connection.setConnected(true);
    QCOMPARE(call(r.connection, QStringLiteral("GetConfig"), marchArgs()).toList().size(), 2);
    QCOMPARE(runs, 1);

    // The address is saved before kill so the restart binds the same host:port and the failure
    // message can be checked against it.
    const QString address = r.server.address();
    r.server.kill();
    if (restart)
        QVERIFY2(r.server.start(r.db->url(), {}, address), qPrintable(r.server.errorString()));

    // In the server-gone case the call throws before QCOMPARE is reached, and errorOf captures the
    // connect error.
    const QString error = errorOf([&] {
        QCOMPARE(call(r.connection, QStringLiteral("GetConfig"), marchArgs()).toList().size(), 2);
    });
    QCOMPARE(runs, 2); // the handler ran again for the one new attempt
    if (restart) {
        QCOMPARE(error, QString());
        QVERIFY(r.connection.connected());
    } else {
        QVERIFY2(error.startsWith(QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1: ").arg(address)),
                 qPrintable(error));
        QVERIFY(!r.connection.connected());
    }
}

void TestNetConnection::lostReply_data()
{
    // The connects column is the expected number of beforeConnect runs, which is the number of
    // connections opened.
    QTest::addColumn<QList<Act>>("script");
    QTest::addColumn<QString>("error"); // "" = the call succeeds
    QTest::addColumn<int>("connects");
    QTest::newRow("dropped once: sent again on a new connection")
        << QList<Act>{Act::DropAfterRequest, Act::Answer} << QString() << 2;
    // After two drops the call fails. Two connections show that only one reconnect is tried.
    QTest::newRow("dropped twice: fails")
        << QList<Act>{Act::DropAfterRequest, Act::DropAfterRequest}
        << QStringLiteral("A conexão com o servidor de aplicação em 127.0.0.1:%1 foi encerrada pelo servidor (método GetConfig).") << 2;
    // A reply that arrives but is invalid is not retried, so only one connection is made. The %1
    // is filled with the scripted port in lostReply.
    QTest::newRow("reply over the frame limit")
        << QList<Act>{Act::AnswerOversized}
        << QStringLiteral("Resposta inválida do servidor de aplicação em 127.0.0.1:%1: Mensagem de 67108865 bytes excede o limite de 64 MiB.") << 1;
    QTest::newRow("reply that is not CBOR")
        << QList<Act>{Act::AnswerGarbage}
        << QStringLiteral("Resposta inválida do servidor de aplicação em 127.0.0.1:%1: Mensagem CBOR corrompida") << 1;
}

void TestNetConnection::lostReply()
{
    // The script runs on its own thread; the test's NetConnection is the only client.
    QFETCH(QList<Act>, script);
    QFETCH(QString, error);
    QFETCH(int, connects);
    ScriptedServer scripted(script);
    // port() blocks until the scripted server is listening.
    const quint16 port = scripted.port();
    host::NetConnection c;
    int runs = 0;
    c.beforeConnect = [&](host::NetConnection* sender) {
        ++runs;
        sender->setHost(QStringLiteral("127.0.0.1"));
        sender->setPort(port);
    };
    // Connecting before the call makes the first connection count in runs, alongside any reconnect
    // inside the call.
    c.setConnected(true);
    QVariant result;
    const QString message = errorOf([&] { result = call(c, QStringLiteral("GetConfig"), marchArgs()); });
    QCOMPARE(runs, connects);
    if (error.isEmpty()) {
        QCOMPARE(message, QString());
        QCOMPARE(result.toString(), QStringLiteral("respondido"));
    } else {
        // After any failure the connection must be left closed.
        QVERIFY2(message.startsWith(error.arg(port)), qPrintable(message));
        QVERIFY(!c.connected());
    }
    // Closing the connection lets the server thread's waitForDisconnected return at once instead
    // of after 3 s, before ScriptedServer's destructor joins it.
    c.setConnected(false);
}

void TestNetConnection::errorReplyRaisesWithTheServersText()
{
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    // The server's own error text is raised unchanged, so the compare is exact.
    QCOMPARE(errorOf([&] { call(r.connection, QStringLiteral("ApagaTudo"), {}); }),
             QStringLiteral("Método desconhecido: ApagaTudo."));
    // Now the method is known but the server object name is not, so the second error comes from
    // the name check.
    r.connection.setServerName(QStringLiteral("Pla00119.rdmOutro"));
    QCOMPARE(errorOf([&] { call(r.connection, QStringLiteral("GetConfig"), marchArgs()); }),
             QStringLiteral("Objeto de servidor desconhecido: \"Pla00119.rdmOutro\"."));
    // The connection stays usable.
    r.connection.setServerName(server::kServerObjectName);
    // After the two error replies the same connection still serves a sound call.
    QCOMPARE(call(r.connection, QStringLiteral("GetConfig"), marchArgs()).toList().size(), 2);
}

void TestNetConnection::errorInsideResult_data()
{
    QTest::addColumn<bool>("raiseOnError");
    QTest::newRow("raise-on-error off: the caller checks the result") << false;
    QTest::newRow("raise-on-error on: the call raises") << true;
}

void TestNetConnection::errorInsideResult()
{
    QFETCH(bool, raiseOnError);
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    // Dropping the table the method reads makes getEmbalagem fail on the server, and the error is
    // carried inside the result rather than as an error reply.
    QVERIFY(QSqlQuery(r.db->connection()).exec(QStringLiteral("DROP TABLE CNFDISTEMBSERV")));
    // With raise-on-error off, the call returns the error result for host::isServerError to
    // detect. With it on, the call throws with that text.
    r.connection.setRaiseOnError(raiseOnError);
    QVariant result;
    const QString error = errorOf([&] { result = call(r.connection, QStringLiteral("getEmbalagem"), {kDist, kDistr}); });
    if (raiseOnError) {
        QVERIFY2(error.startsWith(QStringLiteral("Erro ao ler as embalagens: ")), qPrintable(error));
    } else {
        QCOMPARE(error, QString());
        QVERIFY(host::isServerError(result));
        QVERIFY(host::serverErrorText(result).startsWith(QStringLiteral("Erro ao ler as embalagens: ")));
    }
}

void TestNetConnection::callTimeOut()
{
    // A server that accepts connections and never answers (the listening socket's backlog
    // completes the connection without an event loop).
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    host::NetConnection c;
    c.setServerName(server::kServerObjectName);
    c.setHost(QStringLiteral("127.0.0.1"));
    c.setPort(silent.serverPort());
    // 300 ms appears in the message as 0.3 s.
    c.setCallTimeoutMs(300);
    // No beforeConnect is set, so the call connects with the host and port set above, then waits
    // for a reply that never comes.
    const QString error = errorOf([&] { call(c, QStringLiteral("GetConfig"), marchArgs()); });
    QCOMPARE(error, QStringLiteral("O servidor de aplicação em 127.0.0.1:%1 não respondeu em 0.3 s (método GetConfig).")
                        .arg(silent.serverPort()));
    QVERIFY(!c.connected()); // a late reply must not be taken for the next call's
}

void TestNetConnection::disconnect()
{
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    // setConnected(false) closes an open connection. The call afterwards reopens it on its own.
    r.connection.setConnected(true);
    QVERIFY(r.connection.connected());
    r.connection.setConnected(false);
    QVERIFY(!r.connection.connected());
    QCOMPARE(call(r.connection, QStringLiteral("GetConfig"), marchArgs()).toList().size(), 2);
}

QTEST_GUILESS_MAIN(TestNetConnection)
#include "tst_netconnection.moc"
