// What a client can make the server do before and after it authenticates: error replies
// and log lines stay short whatever the input; the token comes before anything else and
// a client without it is cut off after a small first frame; decoding and frames in
// flight are bounded; connections are capped and time out; a client that does not read
// its replies stops being read; a request followed by a half-close is still answered.
// The transport does not depend on the database engine, so these cases run on SQLite.
#include "ConfigTestKit.h"
#include "RawClient.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QtEndian>
#include <QtTest>

#include <sys/socket.h>

using namespace kit;

namespace {

// This is the token the server is started with in the token cases.
const QString kToken = QStringLiteral("s3cret");
// This is the exact refusal text for a missing or wrong token.
const QString kDenied = QStringLiteral("Acesso negado ao servidor de aplicação: token de acesso ausente ou inválido.");

QVariantList marchArgs()
{
    return {kBranch, kService, QDateTime(kMarch, QTime(0, 0))};
}

// The request map is built by hand so tests can add or replace fields, including values
// NetConnection would never send.
QCborMap request(const QString& method, const QCborArray& args)
{
    return QCborMap{{QStringLiteral("server"), server::kServerObjectName},
                    {QStringLiteral("method"), method},
                    {QStringLiteral("args"), args}};
}

QCborArray marchCborArgs()
{
    return QCborArray{kBranch, kService, QCborValue(QDateTime(kMarch, QTime(0, 0), Qt::UTC))};
}

// This builds the 4-byte big-endian length prefix of a frame; header(100) gives the bytes 00 00 00
// 64.
QByteArray header(quint32 length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(length, bytes.data());
    return bytes;
}

// A sound request still gets its answer on the given connection.
void expectServed(RawClient& client)
{
    client.sendRequest(QStringLiteral("GetConfig"), marchArgs());
    // expectServed waits up to 20 s and requires a success whose result is the two-element
    // GetConfig list.
    const auto reply = client.reply(20000);
    QVERIFY(reply);
    QVERIFY2(!reply->isError, qPrintable(reply->error));
    QCOMPARE(reply->result.toList().size(), 2);
}

} // namespace

class TestServerLimits : public QObject {
    Q_OBJECT

private slots:
    void hugeInputGetsAShortReplyAndLogLine_data();
    void hugeInputGetsAShortReplyAndLogLine();
    void logLinesCannotBeForged();
    void tokenComesFirst_data();
    void tokenComesFirst();
    void clientPresentsTheTokenFirst();
    void decodingIsBounded();
    void framesInFlightShareABudget();
    void connectionsAreCapped();
    void idleAndStalledConnectionsAreClosed_data();
    void idleAndStalledConnectionsAreClosed();
    void unreadRepliesStopTheReading();
    void halfCloseIsAnswered_data();
    void halfCloseIsAnswered();
    void limitOptionsAreChecked_data();
    void limitOptionsAreChecked();
};

void TestServerLimits::hugeInputGetsAShortReplyAndLogLine_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("served");
    // Each fills the frame almost to its limit; an echo of it would not fit a reply.
    QTest::newRow("server object name") << QStringLiteral("server") << false;
    QTest::newRow("method name") << QStringLiteral("method") << false;
    QTest::newRow("user name") << QStringLiteral("user") << true;
}

void TestServerLimits::hugeInputGetsAShortReplyAndLogLine()
{
    QFETCH(QString, field);
    QFETCH(bool, served);
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    RawClient client;
    QVERIFY(client.connectTo(r.server.host(), r.server.port()));

    QCborMap big = request(QStringLiteral("GetConfig"), marchCborArgs());
    // 300 bytes are left for the rest of the map so the encoded frame still fits the limit, which
    // the next check confirms.
    big.insert(field, QString(qsizetype(host::wire::kMaxFrameBytes - 300), QLatin1Char('x')));
    const QByteArray payload = big.toCborValue().toCbor();
    QVERIFY(quint64(payload.size()) <= host::wire::kMaxFrameBytes);
    // The log size is taken before the request so only the growth this request causes is measured.
    const qsizetype logBefore = r.server.standardError().size();
    client.sendFrame(payload);
    // The long wait allows for a frame of nearly 64 MiB to be sent and decoded.
    const auto reply = client.reply(120000);
    QVERIFY2(reply, qPrintable(r.server.standardError().right(2000)));
    QCOMPARE(!reply->isError, served);
    if (!served)
        QVERIFY2(reply->error.size() < 400, qPrintable(reply->error.left(400)));
    QVERIFY(r.server.isRunning());
    // One short line for the request, however large its fields.
    QVERIFY2(r.server.standardError().size() - logBefore < 2000, qPrintable(r.server.standardError().right(2000)));
    // The same connection still serves a sound request afterwards.
    expectServed(client);
}

void TestServerLimits::logLinesCannotBeForged()
{
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    RawClient client;
    QVERIFY(client.connectTo(r.server.host(), r.server.port()));
    // Both the method and the user name embed line breaks followed by text that would look like a
    // log line of its own.
    QCborMap forged = request(QStringLiteral("Apaga\nFORJADO tudo ok\r\n"), marchCborArgs());
    forged.insert(QStringLiteral("user"), QStringLiteral("ana\nFORJADO também"));
    client.sendFrame(forged.toCborValue().toCbor());
    const auto reply = client.reply(20000);
    QVERIFY(reply && reply->isError);
    expectServed(client);
    const QStringList lines = r.server.standardError().split(QLatin1Char('\n'));
    // FORJADO must reach the log somewhere, yet no line may begin with it, so the embedded breaks
    // are not written raw.
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString& l) { return l.contains(QLatin1String("FORJADO")); }));
    for (const QString& line : lines)
        QVERIFY2(!line.startsWith(QLatin1String("FORJADO")), qPrintable(line));
}

void TestServerLimits::tokenComesFirst_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");

    QCborMap wrongTokenUnknownServer = request(QStringLiteral("GetConfig"), marchCborArgs());
    wrongTokenUnknownServer.insert(QStringLiteral("server"), QStringLiteral("Pla00120.rdmOutro"));
    wrongTokenUnknownServer.insert(QStringLiteral("token"), QStringLiteral("errado"));
    QCborMap rightToken = request(QStringLiteral("GetConfig"), marchCborArgs());
    rightToken.insert(QStringLiteral("token"), kToken);

    // Only the header of a large frame: the refusal must come without the rest.
    QTest::newRow("large frame without the token") << header(1024 * 1024) << false;
    // The header declares 16381 bytes, which makes a 16385-byte frame, one byte over 16 KiB. Only
    // 100 body bytes follow.
    QTest::newRow("frame just over 16 KiB") << header(16 * 1024 - 3) + QByteArray(100, 'x') << false;
    QTest::newRow("request without the token")
        << host::wire::frame(request(QStringLiteral("GetConfig"), marchCborArgs()).toCborValue().toCbor()) << false;
    // Because the denial is expected rather than the unknown-server error, the token is checked
    // before the server name.
    QTest::newRow("wrong token, checked before the server name")
        << host::wire::frame(wrongTokenUnknownServer.toCborValue().toCbor()) << false;
    // Even an undecodable payload gets the denial when no token has been given yet.
    QTest::newRow("broken frame before the token") << host::wire::frame(QByteArray("\xff\x00", 2)) << false;
    // A token can come as a field of the first request, or in its own authentication frame.
    QTest::newRow("token in the first request") << host::wire::frame(rightToken.toCborValue().toCbor()) << true;
    QTest::newRow("authentication frame") << host::wire::frame(host::wire::encodeAuthentication(kToken)) << true;
}

void TestServerLimits::tokenComesFirst()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    Running r;
    QVERIFY(r.start(Engine::Sqlite, {QStringLiteral("--token"), kToken}));
    RawClient client;
    QVERIFY(client.connectTo(r.server.host(), r.server.port()));
    // The bytes are sent exactly as built, so headers and partial frames reach the server
    // unframed.
    client.send(bytes);
    const auto reply = client.reply(20000);
    QVERIFY(reply);
    if (!accepted) {
        QVERIFY(reply->isError);
        QCOMPARE(reply->error, kDenied);
        // After a denial the server closes the connection.
        QVERIFY(client.closedByServer());
        return;
    }
    QVERIFY2(!reply->isError, qPrintable(reply->error));
    // Authenticated: a request well over 16 KiB is read and answered.
    QCborMap large = request(QStringLiteral("getEmbalagem"),
                             QCborArray{QString(40000, QLatin1Char('D')), QString(40000, QLatin1Char('R'))});
    client.sendFrame(large.toCborValue().toCbor());
    const auto second = client.reply(20000);
    QVERIFY(second);
    QVERIFY2(!second->isError, qPrintable(second->error));
    QCOMPARE(second->result.typeId(), QMetaType::QByteArray);
}

void TestServerLimits::clientPresentsTheTokenFirst()
{
    Running r;
    QVERIFY(r.start(Engine::Sqlite, {QStringLiteral("--token"), kToken}));
    r.connection.setToken(kToken);
    // A 40000-character first argument makes the first call on each connection far over 16 KiB, so
    // it is accepted only if the token went first.
    const QString big(40000, QLatin1Char('D'));
    // A first call far over 16 KiB, on the first connection and again on a new one.
    for (int round = 0; round < 2; ++round) {
        // Closing before each round makes the call open a fresh connection, so the token is
        // presented first on a reconnect too.
        r.connection.setConnected(false);
        const QVariant result = call(r.connection, QStringLiteral("getEmbalagem"), {big, kDistr});
        QVERIFY(host::Packet::fromVariant(result).rows.size() > 2);
    }
    host::NetConnection wrong;
    r.aim(wrong);
    wrong.setToken(QStringLiteral("errado"));
    // A call with the wrong token must throw host::Error carrying the denial text.
    try {
        call(wrong, QStringLiteral("getEmbalagem"), {big, kDistr});
        QFAIL("a connection with the wrong token was served");
    } catch (const host::Error& e) {
        QCOMPARE(e.message(), kDenied);
    }
}

void TestServerLimits::decodingIsBounded()
{
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    RawClient client;
    QVERIFY(client.connectTo(r.server.host(), r.server.port()));
    // Four million one-byte integers: cheap to send, costly to hold once decoded.
    QByteArray payload;
    payload += '\x9a'; // array, 32-bit length
    // The header helper writes the array count big-endian: 4194304 elements, each one byte, for a
    // frame of about 4 MiB.
    payload += header(4 * 1024 * 1024);
    payload += QByteArray(4 * 1024 * 1024, '\x01');
    client.sendFrame(payload);
    const auto reply = client.reply(60000);
    QVERIFY(reply && reply->isError);
    // The refusal comes from the decoder's value count, not from the frame size, and the
    // connection goes on.
    QVERIFY2(reply->error.contains(QStringLiteral("valores demais")), qPrintable(reply->error));
    expectServed(client);
}

void TestServerLimits::framesInFlightShareABudget()
{
    Running r;
    // The server is given a 1 MiB budget for frames in flight.
    QVERIFY(r.start(Engine::Sqlite, {QStringLiteral("--max-inflight-mb"), QStringLiteral("1")}));
    RawClient client;
    QVERIFY(client.connectTo(r.server.host(), r.server.port()));
    QCborMap large = request(QStringLiteral("GetConfig"), marchCborArgs());
    // Two million characters make a frame of over 2 MiB, more than the 1 MiB budget, so it is
    // refused as busy.
    large.insert(QStringLiteral("user"), QString(2 * 1024 * 1024, QLatin1Char('u')));
    client.sendFrame(large.toCborValue().toCbor());
    const auto reply = client.reply(60000);
    QVERIFY(reply && reply->isError);
    QVERIFY2(reply->error.contains(QStringLiteral("ocupado")), qPrintable(reply->error));
    // The frame was read past: the same connection goes on.
    expectServed(client);
}

void TestServerLimits::connectionsAreCapped()
{
    Running r;
    // The server is capped at three connections.
    QVERIFY(r.start(Engine::Sqlite, {QStringLiteral("--max-clients"), QStringLiteral("3")}));
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        QVERIFY(clients.back()->connectTo(r.server.host(), r.server.port()));
        // Each of the three is served before the next connects, so all three hold a place when the
        // fourth arrives.
        expectServed(*clients.back());
    }
    RawClient extra;
    QVERIFY(extra.connectTo(r.server.host(), r.server.port()));
    // The fourth client sends nothing; the server refuses it unprompted with an error reply and
    // then closes.
    const auto refusal = extra.reply(20000);
    QVERIFY(refusal && refusal->isError);
    QVERIFY2(refusal->error.contains(QStringLiteral("limite de 3 conexões")), qPrintable(refusal->error));
    QVERIFY(extra.closedByServer());
    for (auto& client : clients)
        expectServed(*client);

    // A place given up is a place for the next client.
    clients.front()->socket().disconnectFromHost();
    clients.erase(clients.begin());
    bool served = false;
    // The server may notice the freed place only later, so new connections are tried up to 100
    // times, 50 ms apart.
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        RawClient next;
        QVERIFY(next.connectTo(r.server.host(), r.server.port()));
        next.sendRequest(QStringLiteral("GetConfig"), marchArgs());
        const auto reply = next.reply(20000);
        served = reply && !reply->isError;
        if (!served)
            QTest::qWait(50);
    }
    QVERIFY(served);
}

void TestServerLimits::idleAndStalledConnectionsAreClosed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logged");
    // With a 2 s idle time-out and a 1 s frame time-out, a silent connection is closed as idle.
    // Any partial header or frame is closed by the frame time-out.
    QTest::newRow("silent connection") << QByteArray() << QStringLiteral("idle for 2 s, closing");
    QTest::newRow("only a length header") << header(100) << QStringLiteral("frame not completed in 1 s, closing");
    QTest::newRow("half a header") << QByteArray(2, '\0') << QStringLiteral("frame not completed in 1 s, closing");
    // A full request cut to its first 30 bytes leaves a started but incomplete frame.
    QTest::newRow("frame cut short")
        << host::wire::frame(host::wire::encodeRequest({server::kServerObjectName, QStringLiteral("GetConfig"), marchArgs(),
                                                        std::nullopt})).left(30)
        << QStringLiteral("frame not completed in 1 s, closing");
}

void TestServerLimits::idleAndStalledConnectionsAreClosed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logged);
    Running r;
    QVERIFY(r.start(Engine::Sqlite, {QStringLiteral("--idle-timeout"), QStringLiteral("2"),
                                     QStringLiteral("--frame-timeout"), QStringLiteral("1")}));
    RawClient client;
    QVERIFY(client.connectTo(r.server.host(), r.server.port()));
    if (!bytes.isEmpty())
        client.send(bytes);
    // The server has up to 30 s to close the connection.
    QVERIFY(client.closedByServer(30000));
    QVERIFY2(r.server.waitForStandardError(logged, 5000), qPrintable(r.server.standardError()));
    // A connection in use is not idle: served again and again past the idle time.
    RawClient busy;
    QVERIFY(busy.connectTo(r.server.host(), r.server.port()));
    for (int i = 0; i < 5; ++i) {
        expectServed(busy);
        // Each 700 ms gap stays under the 2 s idle time, while the loop as a whole runs past it.
        QTest::qWait(700);
    }
    expectServed(busy);
}

void TestServerLimits::unreadRepliesStopTheReading()
{
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    RawClient client;
    QVERIFY(client.connectTo(r.server.host(), r.server.port()));
    // One framed GetConfig request is reused for every send below.
    const QByteArray one = host::wire::frame(host::wire::encodeRequest(
        {server::kServerObjectName, QStringLiteral("GetConfig"), marchArgs(), std::nullopt}));
    client.send(one);
    const qsizetype logBefore = r.server.standardError().size();
    QVERIFY(client.reply());

    // Requests whose replies add up to several times the 8 MiB allowance, none read yet.
    const int replyBytes = int(host::wire::encodeResult(
        call(r.connection, QStringLiteral("GetConfig"), marchArgs()), marchArgs()).size());
    // The count is enough replies for 48 MiB, six times the 8 MiB allowance, plus one, capped at
    // 20000. For 4096-byte replies that is 50331648 / 4096 + 1 = 12289.
    const int count = qMin(20000, 48 * 1024 * 1024 / replyBytes + 1);
    // All requests go out at once and no reply is read, so unsent replies pile up on the server.
    client.send(one.repeated(count));
    // The log line shows the server stopped reading once unsent replies passed 8 MiB.
    QVERIFY2(r.server.waitForStandardError(QStringLiteral("reading paused: over 8 MiB of replies unsent"), 60000),
             qPrintable(r.server.standardError().mid(logBefore).right(2000)));

    // Read at last: every reply comes, in order, and the connection goes on.
    for (int i = 0; i < count; ++i) {
        const auto reply = client.reply(60000);
        QVERIFY2(reply, qPrintable(QStringLiteral("reply %1 of %2 missing").arg(i + 1).arg(count)));
        QVERIFY2(!reply->isError, qPrintable(reply->error));
    }
    expectServed(client);
}

void TestServerLimits::halfCloseIsAnswered_data()
{
    QTest::addColumn<int>("requests");
    QTest::newRow("one request") << 1;
    QTest::newRow("three pipelined requests") << 3;
}

void TestServerLimits::halfCloseIsAnswered()
{
    QFETCH(int, requests);
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    // Ten rounds on fresh connections repeat the half-close each time.
    for (int round = 0; round < 10; ++round) {
        RawClient client;
        QVERIFY(client.connectTo(r.server.host(), r.server.port()));
        const QByteArray one = host::wire::frame(host::wire::encodeRequest(
            {server::kServerObjectName, QStringLiteral("GetConfig"), marchArgs(), std::nullopt}));
        client.send(one.repeated(requests));
        // SHUT_WR ends the client's sending side while its receiving side stays open, so the
        // replies can still arrive.
        QCOMPARE(::shutdown(int(client.socket().socketDescriptor()), SHUT_WR), 0);
        for (int i = 0; i < requests; ++i) {
            const auto reply = client.reply(20000);
            QVERIFY2(reply, qPrintable(QStringLiteral("round %1: reply %2 missing\n%3").arg(round).arg(i + 1)
                                           .arg(r.server.standardError().right(1500))));
            QVERIFY2(!reply->isError, qPrintable(reply->error));
            QCOMPARE(reply->result.toList().size(), 2);
        }
        // After answering every request, the server closes its side too.
        QVERIFY(client.closedByServer());
    }
    QVERIFY(r.server.isRunning());
}

void TestServerLimits::limitOptionsAreChecked_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("openFiles"); // a hard limit on open files for the server, or 0
    QTest::addColumn<QString>("error");
    QTest::newRow("clients not a number") << QStringList{"--max-clients", "muitos"} << 0 << QStringLiteral("Limite de clientes inválido");
    QTest::newRow("no clients") << QStringList{"--max-clients", "0"} << 0 << QStringLiteral("Limite de clientes inválido \"0\"");
    // A hard limit of 300 open files with the default client cap must make the server refuse to
    // start and ask for a lower --max-clients.
    QTest::newRow("more clients than descriptors (default cap)") << QStringList{} << 300
                                                                 << QStringLiteral("reduza --max-clients");
    QTest::newRow("budget of nothing") << QStringList{"--max-inflight-mb", "0"} << 0 << QStringLiteral("Limite de MiB em andamento inválido");
    QTest::newRow("idle time-out negative") << QStringList{"--idle-timeout", "-1"} << 0 << QStringLiteral("Tempo de inatividade inválido");
    QTest::newRow("frame time-out not a number") << QStringList{"--frame-timeout", "x"} << 0 << QStringLiteral("Tempo por mensagem inválido");
}

void TestServerLimits::limitOptionsAreChecked()
{
    QFETCH(QStringList, args);
    QFETCH(int, openFiles);
    QFETCH(QString, error);
    // The server is started directly with QProcess rather than through Running, because it is
    // expected to exit at start-up.
    auto db = testsupport::DemoDatabase::create(Engine::Sqlite, kToday);
    // Listening on port 0 avoids a fixed port in case the options were accepted.
    const QStringList serverArgs =
        QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), db->url()} + args;
    QProcess p;
    if (openFiles > 0)
        p.start(QStringLiteral("prlimit"), QStringList{QStringLiteral("--nofile=%1:%1").arg(openFiles),
                                                      testsupport::ServerProcess::appServerPath()} + serverArgs);
    else
        p.start(testsupport::ServerProcess::appServerPath(), serverArgs);
    QVERIFY(p.waitForFinished(30000));
    // Exit code 1 with the expected text on standard error shows the option was rejected at
    // start-up.
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(error), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_serverlimits.moc"
