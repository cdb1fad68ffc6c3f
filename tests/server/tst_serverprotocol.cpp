// The server program's side of the wire protocol: broken frames and requests get a clear
// error reply (or, when the frame boundaries are lost, an error and a closed connection)
// and the server keeps serving; the access token; argument types. The protocol does not
// depend on the database engine, so these cases run on SQLite.
#include "ConfigTestKit.h"
#include "RawClient.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QtEndian>
#include <QtTest>

using namespace kit;

namespace {

// Serializes any CBOR value to raw bytes, so a data row can carry a payload the normal client
// would never produce.
QByteArray cbor(const QCborValue& v)
{
    return v.toCbor();
}

// Builds a sound request map with the "server", "method" and "args" keys; the broken-request rows
// start from this and then change exactly one key, so only that key can cause the error.
QCborMap request(const QString& method, const QCborArray& args)
{
    return QCborMap{{QStringLiteral("server"), server::kServerObjectName},
                    {QStringLiteral("method"), method},
                    {QStringLiteral("args"), args}};
}

// The three GetConfig arguments: branch, service and a date-time at midnight on kMarch.
QVariantList marchArgs()
{
    return {kBranch, kService, QDateTime(kMarch, QTime(0, 0))};
}

// A sound request still gets its answer on the given connection.
void expectServed(RawClient& client)
{
    // Any sound GetConfig answer is a two-element list; reaching it proves the connection still
    // serves after whatever the caller sent before.
    client.sendRequest(QStringLiteral("GetConfig"), marchArgs());
    const auto reply = client.reply();
    QVERIFY(reply);
    QVERIFY2(!reply->isError, qPrintable(reply->error));
    QCOMPARE(reply->result.toList().size(), 2);
}

} // namespace

// Each private slot is a QtTest case; a slot with a matching _data slot runs once per row added
// there.
class TestServerProtocol : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void badRequest_data();
    void badRequest();
    void frameOverTheLimit();
    void connectionDroppedMidFrame();
    void pipelinedRequestsAnsweredInOrder();
    void monthArgumentForms_data();
    void monthArgumentForms();
    void outArgumentsComeBack();
    void token_data();
    void token();
    void listenAddressErrors_data();
    void listenAddressErrors();

private:
    std::unique_ptr<Running> m_shared; // one server for the cases that do not write
};

void TestServerProtocol::initTestCase()
{
    // If starting fails here, QtTest skips every case, since all but token and listenAddressErrors
    // use this server.
    m_shared = std::make_unique<Running>();
    QVERIFY(m_shared->start(Engine::Sqlite));
}

void TestServerProtocol::cleanupTestCase()
{
    // Resetting here ends the shared server's lifetime after the last case instead of when the
    // test object is destroyed.
    m_shared.reset();
}

void TestServerProtocol::badRequest_data()
{
    // "payload" is the frame body sent as is; "error" only has to appear somewhere in the error
    // reply, since badRequest checks with contains().
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("error");

    // Each map below starts from a sound request and breaks one key: an integer token, no method,
    // an unknown server object, and text in place of the argument list.
    QCborMap withToken = request(QStringLiteral("GetConfig"), QCborArray{});
    withToken.insert(QStringLiteral("token"), 42);
    QCborMap noMethod = request(QStringLiteral("x"), QCborArray{});
    noMethod.remove(QStringLiteral("method"));
    QCborMap otherServer = request(QStringLiteral("GetConfig"), QCborArray{});
    otherServer.insert(QStringLiteral("server"), QStringLiteral("Pla00120.rdmOutro"));
    QCborMap argsNotList = request(QStringLiteral("GetConfig"), QCborArray{});
    argsNotList.insert(QStringLiteral("args"), QStringLiteral("0001"));
    // A tagged CBOR value that stands for the month, so the "branch not text" row has a third
    // argument of a usable type and only the branch is wrong.
    const QCborValue march(QCborKnownTags::UnixTime_t, QCborValue(qint64(1740787200)));

    // Three bytes that do not form a complete CBOR value.
    QTest::newRow("broken CBOR") << QByteArray("\xa1\x63k", 3) << QStringLiteral("Mensagem CBOR corrompida");
    // A sound request followed by one zero byte, so the value decodes but data remains after it.
    QTest::newRow("bytes after the value") << (cbor(request(QStringLiteral("GetConfig"), {})) + '\0')
                                          << QStringLiteral("bytes sobrando");
    QTest::newRow("empty frame") << QByteArray() << QStringLiteral("Mensagem vazia");
    QTest::newRow("not a map") << cbor(QCborArray{1, 2}) << QStringLiteral("Requisição inválida: esperado um mapa.");
    QTest::newRow("no method") << cbor(noMethod) << QStringLiteral("Requisição inválida: \"method\" deve ser texto.");
    QTest::newRow("arguments not a list") << cbor(argsNotList) << QStringLiteral("\"args\" deve ser uma lista");
    QTest::newRow("token not text") << cbor(withToken) << QStringLiteral("\"token\" deve ser texto");
    // A map whose only key is an integer.
    QTest::newRow("map key not text") << cbor(QCborMap{{1, 2}}) << QStringLiteral("Chave de mapa CBOR que não é texto");
    // A URL is encoded with a CBOR tag that the server rejects as an argument type.
    QTest::newRow("unsupported tag")
        << cbor(request(QStringLiteral("GetConfig"), QCborArray{QCborValue(QUrl(QStringLiteral("http://x")))}))
        << QStringLiteral("Tipo CBOR não suportado");
    QTest::newRow("unknown server object") << cbor(otherServer) << QStringLiteral("Objeto de servidor desconhecido: \"Pla00120.rdmOutro\".");
    QTest::newRow("unknown method") << cbor(request(QStringLiteral("ApagaTudo"), {})) << QStringLiteral("Método desconhecido: ApagaTudo.");
    // GetConfig takes 3 arguments and gets 2, so the count check fails before any type check runs.
    QTest::newRow("too few arguments")
        << cbor(request(QStringLiteral("GetConfig"), QCborArray{kBranch, kService}))
        << QStringLiteral("GetConfig espera 3 argumentos, recebeu 2.");
    QTest::newRow("branch not text")
        << cbor(request(QStringLiteral("GetConfig"), QCborArray{1, kService, march}))
        << QStringLiteral("GetConfig: o argumento 1 (filial) deve ser texto.");
    // The month as text instead of a date; the expected message also names the accepted range,
    // 01/1900 to 12/2999.
    QTest::newRow("month not a date")
        << cbor(request(QStringLiteral("GetConfig"), QCborArray{kBranch, kService, QStringLiteral("março")}))
        << QStringLiteral("GetConfig: o argumento 3 (mês) deve ser uma data entre 01/1900 e 12/2999.");
    QTest::newRow("changes not a packet")
        << cbor(request(QStringLiteral("GravaConfig"), QCborArray{QStringLiteral("delta"), QString()}))
        << QStringLiteral("GravaConfig: o argumento 1 (alterações) deve ser um pacote de dados.");
    // A byte array passes the first argument's check, so the integer in the second position is the
    // one reported.
    QTest::newRow("note not text")
        << cbor(request(QStringLiteral("GravaConfig"), QCborArray{QByteArray("x"), 1}))
        << QStringLiteral("GravaConfig: o argumento 2 (campo de agrupamento) deve ser texto.");
    // A null first argument to getEmbalagem must be refused as not text.
    QTest::newRow("packaging texts not text")
        << cbor(request(QStringLiteral("getEmbalagem"), QCborArray{QCborValue(nullptr), QStringLiteral("x")}))
        << QStringLiteral("getEmbalagem: o argumento 1 (distribuição automática) deve ser texto.");
}

void TestServerProtocol::badRequest()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, error);
    RawClient client;
    // Each row gets its own connection, so a failure in one row cannot leave bytes behind for the
    // next.
    QVERIFY(client.connectTo(m_shared->server.host(), m_shared->server.port()));
    // The payload goes out as one complete frame; the error is in the content, not in the framing.
    client.sendFrame(payload);
    const auto reply = client.reply();
    QVERIFY(reply);
    QVERIFY(reply->isError);
    QVERIFY2(reply->error.contains(error), qPrintable(reply->error));
    // The frame was whole, so the same connection goes on, and so does everyone else's.
    expectServed(client);
    // A different connection on the same server still reads the 8 rows of March.
    QCOMPARE(readMonth(m_shared->connection, kMarch).rows.size(), 8);
    // The server also writes the same error to its standard error.
    QVERIFY(m_shared->server.standardError().contains(error));
}

void TestServerProtocol::frameOverTheLimit()
{
    RawClient client;
    QVERIFY(client.connectTo(m_shared->server.host(), m_shared->server.port()));
    // A 4-byte big-endian length header claiming one byte more than host::wire::kMaxFrameBytes;
    // only 1024 bytes follow, so the server has to refuse on the header alone.
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian(quint32(host::wire::kMaxFrameBytes + 1), header.data());
    client.send(header + QByteArray(1024, 'x'));
    const auto reply = client.reply();
    QVERIFY(reply && reply->isError);
    QVERIFY2(reply->error.contains(QStringLiteral("excede o limite de 64 MiB")), qPrintable(reply->error));
    // After this error the server cannot tell where the next frame starts, so it closes the
    // connection.
    QVERIFY(client.closedByServer());
    QCOMPARE(readMonth(m_shared->connection, kMarch).rows.size(), 8);
}

void TestServerProtocol::connectionDroppedMidFrame()
{
    {
        // The client lives in its own block so that it is destroyed right after the abort, before
        // the shared server is checked.
        RawClient client;
        QVERIFY(client.connectTo(m_shared->server.host(), m_shared->server.port()));
        const QByteArray frame = host::wire::frame(host::wire::encodeRequest(
            {server::kServerObjectName, QStringLiteral("GetConfig"), marchArgs(), std::nullopt}));
        // Half a frame followed by an abort leaves the server with a connection that ends in the
        // middle of a frame.
        client.send(frame.left(frame.size() / 2));
        client.socket().abort();
    }
    // The dropped connection must not stall or crash the server for other clients.
    QCOMPARE(readMonth(m_shared->connection, kMarch).rows.size(), 8);
}

void TestServerProtocol::pipelinedRequestsAnsweredInOrder()
{
    RawClient client;
    QVERIFY(client.connectTo(m_shared->server.host(), m_shared->server.port()));
    // Three requests in one write, the middle one broken.
    const QByteArray first = host::wire::frame(host::wire::encodeRequest(
        {server::kServerObjectName, QStringLiteral("getEmbalagem"), {kDist, kDistr}, std::nullopt}));
    // A one-byte payload inside valid framing: the frame boundary stays intact, so only this
    // request fails.
    const QByteArray broken = host::wire::frame(QByteArray("\xff", 1));
    const QByteArray third = host::wire::frame(host::wire::encodeRequest(
        {server::kServerObjectName, QStringLiteral("GetConfig"), marchArgs(), std::nullopt}));
    client.send(first + broken + third);
    // Replies are read in sending order: a belongs to getEmbalagem, b to the broken frame and c to
    // GetConfig.
    const auto a = client.reply(), b = client.reply(), c = client.reply();
    QVERIFY(a && b && c);
    // getEmbalagem answers with a byte array.
    QCOMPARE(a->result.typeId(), QMetaType::QByteArray);
    QVERIFY(b->isError);
    QCOMPARE(c->result.toList().size(), 2);
}

void TestServerProtocol::monthArgumentForms_data()
{
    QTest::addColumn<QVariant>("month");
    QTest::addColumn<int>("rows");
    // Each row gives the month argument in a different form and the number of rows that month's
    // configuration has: 9 for April, 8 for March.
    QTest::newRow("date-time, first day") << QVariant(QDateTime(kApril, QTime(0, 0))) << 9;
    // The last second of April still selects April, so the time of day is dropped rather than
    // rounded.
    QTest::newRow("date-time with a time of day") << QVariant(QDateTime(QDate(2025, 4, 30), QTime(23, 59, 59))) << 9;
    QTest::newRow("date") << QVariant(QDate(2025, 4, 12)) << 9;
    // A fractional day count (the day plus 0.75) still means 12 April, so the fraction is ignored.
    QTest::newRow("days since 1899-12-30") << QVariant(host::dateToDays(QDate(2025, 4, 12)) + 0.75) << 9;
    // An integer day count is accepted as well and selects March.
    QTest::newRow("whole number of days") << QVariant(qlonglong(host::dateToDays(kMarch))) << 8;
}

void TestServerProtocol::monthArgumentForms()
{
    QFETCH(QVariant, month);
    QFETCH(int, rows);
    const QVariant result = call(m_shared->connection, QStringLiteral("GetConfig"), {kBranch, kService, month});
    // The first element of the GetConfig result is the data packet whose rows are counted.
    QCOMPARE(host::Packet::fromVariant(result.toList().value(0)).rows.size(), rows);
}

void TestServerProtocol::outArgumentsComeBack()
{
    // An empty set of changes stores nothing and succeeds; every argument comes back.
    QVariantList args{delta({}).toVariant(), QStringLiteral("NRGRUPOEMB")};
    // args goes in by reference, and the values the server returns replace its contents.
    const QVariant result = m_shared->connection.call(QStringLiteral("GravaConfig"), args);
    QCOMPARE(result.toString(), QString());
    // Both arguments come back: the packet unchanged and the text argument emptied.
    QCOMPARE(args.size(), 2);
    QCOMPARE(args[0], delta({}).toVariant());
    QCOMPARE(args[1].toString(), QString());
}

void TestServerProtocol::token_data()
{
    QTest::addColumn<bool>("fromEnvironment");
    QTest::addColumn<QString>("clientToken");
    QTest::addColumn<bool>("accepted");
    // Each row exists twice: with the server's token taken from PLA_TOKEN and with it taken from
    // --token.
    for (bool env : {false, true}) {
        const QString source = env ? QStringLiteral("PLA_TOKEN") : QStringLiteral("--token");
        QTest::newRow(qPrintable(source + ", no token")) << env << QString() << false;
        // A token that is longer than the right one and a prefix of it must both be refused, so
        // the comparison has to be exact.
        QTest::newRow(qPrintable(source + ", wrong token")) << env << QStringLiteral("s3cret!") << false;
        QTest::newRow(qPrintable(source + ", prefix of the token")) << env << QStringLiteral("s3cr") << false;
        QTest::newRow(qPrintable(source + ", right token")) << env << QStringLiteral("s3cret") << true;
    }
}

void TestServerProtocol::token()
{
    QFETCH(bool, fromEnvironment);
    QFETCH(QString, clientToken);
    QFETCH(bool, accepted);
    // The token is fixed when the server starts, so each row starts its own database and server
    // process instead of using the shared one.
    auto db = testsupport::DemoDatabase::create(Engine::Sqlite, kToday);
    testsupport::ServerProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), db->url()};
    if (fromEnvironment)
        env.insert(QStringLiteral("PLA_TOKEN"), QStringLiteral("s3cret"));
    else
        args << QStringLiteral("--token") << QStringLiteral("s3cret");
    // Port 0 in --listen lets the system choose a free port, which ServerProcess then reports
    // through port().
    QVERIFY2(server.startProgram(testsupport::ServerProcess::appServerPath(), args, env), qPrintable(server.errorString()));

    host::NetConnection c;
    c.setServerName(server::kServerObjectName);
    c.setHost(server.host());
    c.setPort(server.port());
    c.setToken(clientToken);
    // Not const, because call() may write returned argument values back into it.
    QVariantList callArgs = marchArgs();
    try {
        const QVariant result = c.call(QStringLiteral("GetConfig"), callArgs);
        // Reaching this line means the server served the request, which is only right for the
        // accepting rows.
        QVERIFY2(accepted, "a request without the right token was served");
        QCOMPARE(result.toList().size(), 2);
    } catch (const host::Error& e) {
        QVERIFY2(!accepted, qPrintable(e.message()));
        // A refused token must produce exactly this message and no other kind of failure.
        QCOMPARE(e.message(), QStringLiteral("Acesso negado ao servidor de aplicação: token de acesso ausente ou inválido."));
    }
}

void TestServerProtocol::listenAddressErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("no port") << QStringList{"--listen", "127.0.0.1"} << QStringLiteral("Endereço de escuta inválido \"127.0.0.1\"");
    // 70000 is above the highest TCP port, 65535.
    QTest::newRow("port out of range") << QStringList{"--listen", "127.0.0.1:70000"} << QStringLiteral("use HOST:PORTA");
    QTest::newRow("host name") << QStringList{"--listen", "servidor:8119"} << QStringLiteral("não é um endereço IP");
    QTest::newRow("database missing") << QStringList{"--listen", "127.0.0.1:0", "--db", "sqlite:/nonexistent/x.sqlite"}
                                      << QStringLiteral("O banco de dados sqlite:/nonexistent/x.sqlite não existe.");
    QTest::newRow("database of another kind") << QStringList{"--listen", "127.0.0.1:0", "--db", "mysql://x/y"}
                                              << QStringLiteral("tipo de banco desconhecido");
    // --workers takes a count from 1 to 64; 0 lies below the range.
    QTest::newRow("no database connections") << QStringList{"--listen", "127.0.0.1:0", "--workers", "0"}
                                             << QStringLiteral("Número de conexões inválido \"0\": use de 1 a 64.");
    QTest::newRow("connections not a number") << QStringList{"--listen", "127.0.0.1:0", "--workers", "muitas"}
                                              << QStringLiteral("Número de conexões inválido \"muitas\"");
}

void TestServerProtocol::listenAddressErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QProcess p;
    p.start(testsupport::ServerProcess::appServerPath(), args);
    // Every row must make the server exit with code 1 within 30 seconds instead of starting to
    // serve.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(error), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestServerProtocol)
#include "tst_serverprotocol.moc"
