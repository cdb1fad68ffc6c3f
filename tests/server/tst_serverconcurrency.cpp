// Two users writing the same month: the first write wins, the second is refused with
// the conflict message and nothing of it is stored; writes that do not collide both go
// through. Also with two server processes on one database, while the first write is
// still inside its transaction.
#include "ConfigTestKit.h"
#include "RawClient.h"

#include "server/ConfigWriter.h"

#include <QtTest>

#include <functional>

using namespace kit;
using host::Packet;
using host::PacketRow;

using DeltaBuilder = std::function<Packet(const Packet& april)>;
using Check = std::function<void(const Packet& aprilAfter)>;
// These declarations let the two std::function types be QTest data columns.
Q_DECLARE_METATYPE(DeltaBuilder)
Q_DECLARE_METATYPE(Check)

namespace {

// This returns a one-field change map for modified(), keyed by the column name.
QVariantMap set(const char* field, const QVariant& v)
{
    return {{QLatin1String(field), v}};
}

// This reads the DSCOMPLTPMES column of the row with sequence seq.
QString complement(const Packet& p, int seq)
{
    return value(rowBySeq(p, seq), QStringLiteral("DSCOMPLTPMES")).toString();
}

} // namespace

class TestServerConcurrency : public QObject {
    Q_OBJECT

private slots:
    void twoUsers_data();
    void twoUsers();
    void secondWriterWaitsForTheFirst_data();
    void secondWriterWaitsForTheFirst();
    void readWhileAnotherClientWrites_data();
    void readWhileAnotherClientWrites();
    void manyClientsAtOnce_data();
    void manyClientsAtOnce();
};

// Each case gives the first user's delta, the second user's delta, the second write's expected
// result (empty means stored), and a check on the month afterwards. Both builders receive the
// month as that user loaded it, so the second delta is built on rows the first write may have
// changed.
void TestServerConcurrency::twoUsers_data()
{
    engineColumn();
    QTest::addColumn<DeltaBuilder>("first");
    QTest::addColumn<DeltaBuilder>("second");
    QTest::addColumn<QString>("secondResult");
    QTest::addColumn<Check>("check");

    struct Case {
        const char* name;
        DeltaBuilder first, second;
        QString secondResult;
        Check check;
    };
    const QList<Case> cases = {
        {"both change one row",
         [](const Packet& a) { return delta({modified(rowBySeq(a, 1), set("DSCOMPLTPMES", QStringLiteral("DO PRIMEIRO")))}); },
         [](const Packet& a) { return delta({modified(rowBySeq(a, 1), set("DSCOMPLTPMES", QStringLiteral("DO SEGUNDO")))}); },
         server::kConflictMessage,
         [](const Packet& after) { QCOMPARE(complement(after, 1), QStringLiteral("DO PRIMEIRO")); }},
        {"one deletes the row the other changes",
         [](const Packet& a) { return delta({deleted(rowBySeq(a, 7))}); },
         [](const Packet& a) { return delta({modified(rowBySeq(a, 7), set("IDIMPCNFMES", QStringLiteral("N")))}); },
         server::kConflictMessage,
         [](const Packet& after) { QVERIFY(!seqsInOrder(after).contains(7)); }},
        {"one changes the row the other deletes",
         [](const Packet& a) { return delta({modified(rowBySeq(a, 7), set("IDIMPCNFMES", QStringLiteral("N")))}); },
         [](const Packet& a) { return delta({deleted(rowBySeq(a, 7))}); },
         server::kConflictMessage,
         [](const Packet& after) { QCOMPARE(value(rowBySeq(after, 7), QStringLiteral("IDIMPCNFMES")).toString(), QStringLiteral("N")); }},
        {"both add the next row",
         [](const Packet&) { return delta({inserted(kApril, 10, 10, QStringLiteral("09"))}); },
         [](const Packet&) { return delta({inserted(kApril, 10, 10, QStringLiteral("10"))}); },
         server::kConflictMessage,
         [](const Packet& after) { QCOMPARE(value(rowBySeq(after, 10), QStringLiteral("CDTIPOPRAT")).toString(), QStringLiteral("09")); }},
        {"second write mixes a sound change with a stale one",
         [](const Packet& a) { return delta({modified(rowBySeq(a, 2), set("DSCOMPLTPMES", QStringLiteral("PRETO")))}); },
         [](const Packet& a) {
             // Row 1 is untouched by the first write, but row 2 is stale because the first user
             // set it to PRETO.
             return delta({modified(rowBySeq(a, 1), set("DSCOMPLTPMES", QStringLiteral("DO SEGUNDO"))),
                           modified(rowBySeq(a, 2), set("DSCOMPLTPMES", QStringLiteral("RAJADO")))});
         },
         server::kConflictMessage,
         [](const Packet& after) {
             // Row 1 keeps its loaded value, so the sound half of the refused write was not stored
             // either: the whole delta is refused as one.
             QCOMPARE(complement(after, 1), QStringLiteral("TIPO 1"));
             QCOMPARE(complement(after, 2), QStringLiteral("PRETO"));
         }},
        {"different rows do not collide",
         [](const Packet& a) { return delta({modified(rowBySeq(a, 1), set("DSCOMPLTPMES", QStringLiteral("DO PRIMEIRO")))}); },
         [](const Packet& a) { return delta({modified(rowBySeq(a, 2), set("DSCOMPLTPMES", QStringLiteral("DO SEGUNDO")))}); },
         QString(),
         [](const Packet& after) {
             // Both writes touch different rows, so both are stored.
             QCOMPARE(complement(after, 1), QStringLiteral("DO PRIMEIRO"));
             QCOMPARE(complement(after, 2), QStringLiteral("DO SEGUNDO"));
         }},
        {"a new row next to another user's reorder",
         [](const Packet& a) {
             // The first user swaps the order numbers of rows 1 and 2. The expected order shows
             // rows 2 and 1 swapped and the new row 10 last, so an insert does not clash with a
             // reorder.
             return delta({modified(rowBySeq(a, 1), set("NRORDCNFMES", 2.0)), modified(rowBySeq(a, 2), set("NRORDCNFMES", 1.0))});
         },
         [](const Packet&) { return delta({inserted(kApril, 10, 10, QStringLiteral("11"))}); },
         QString(),
         [](const Packet& after) { QCOMPARE(seqsInOrder(after), (QList<int>{2, 1, 5, 3, 4, 6, 7, 8, 9, 10})); }},
    };
    // Every case runs on every engine, tagged with the engine name and the case name.
    for (Engine e : kEngines)
        for (const Case& c : cases)
            QTest::newRow(qPrintable(tag(e, c.name))) << e << c.first << c.second << c.secondResult << c.check;
}

void TestServerConcurrency::twoUsers()
{
    QFETCH(Engine, engine);
    QFETCH(DeltaBuilder, first);
    QFETCH(DeltaBuilder, second);
    QFETCH(QString, secondResult);
    QFETCH(Check, check);
    if (engine == Engine::Postgres)
        PLA_REQUIRE_POSTGRES();
    Running r;
    QVERIFY(r.start(engine));
    // r.aim points the second connection at the same server, so there are two users of one
    // process.
    host::NetConnection other;
    r.aim(other);

    // Both users load the month before either writes.
    const Packet seenByFirst = readMonth(r.connection, kApril);
    const Packet seenBySecond = readMonth(other, kApril);
    // An empty result means the first write was stored.
    QCOMPARE(gravaConfig(r.connection, first(seenByFirst)), QString());
    // This snapshot lets the test prove that a refused second write changed nothing.
    const Packet afterFirst = readMonth(r.connection, kApril);

    // The second delta is built from seenBySecond, which predates the first write.
    QCOMPARE(gravaConfig(other, second(seenBySecond)), secondResult);
    const Packet after = readMonth(other, kApril);
    if (!secondResult.isEmpty())
        QCOMPARE(after, afterFirst); // the refused write stored nothing
    // The case's own check runs on the month as the second user reads it.
    check(after);
}

void TestServerConcurrency::secondWriterWaitsForTheFirst_data()
{
    engineColumn();
    for (Engine e : kEngines)
        QTest::newRow(qPrintable(testsupport::DemoDatabase::engineName(e))) << e;
}

void TestServerConcurrency::secondWriterWaitsForTheFirst()
{
    QFETCH(Engine, engine);
    if (engine == Engine::Postgres)
        PLA_REQUIRE_POSTGRES();
    // Server A pauses inside its writes; server B works on the same database.
    Running a;
    // The pause flag holds server A inside its write so the test can act while A's transaction is
    // open.
    QVERIFY(a.start(engine, {QStringLiteral("--fault-pause-ms"), QStringLiteral("300")}));
    // B is a second server process on the same database URL, so the two writes meet only in the
    // database.
    testsupport::ServerProcess b;
    QVERIFY2(b.start(a.db->url()), qPrintable(b.errorString()));
    host::NetConnection userOfB;
    userOfB.setServerName(server::kServerObjectName);
    userOfB.setHost(b.host());
    userOfB.setPort(b.port());

    const Packet april = readMonth(a.connection, kApril);
    // A RawClient sends the request without waiting for the reply; a NetConnection call would
    // block the test until A had finished.
    RawClient userOfA;
    QVERIFY(userOfA.connectTo(a.server.host(), a.server.port()));
    userOfA.sendRequest(QStringLiteral("GravaConfig"),
                        {delta({modified(rowBySeq(april, 1), set("DSCOMPLTPMES", QStringLiteral("DE A"))),
                                modified(rowBySeq(april, 3), set("DSCOMPLTPMES", QStringLiteral("DE A")))})
                             .toVariant(),
                         QString()});
    // The log line "1/2" shows A is inside its transaction after the first of its two rows, so B's
    // write starts only while A's write is open.
    QVERIFY2(a.server.waitForStandardError(QStringLiteral("write in progress: 1/2")), qPrintable(a.server.standardError()));

    // A's transaction is open: B's conflicting write waits for it and then sees A's change.
    QCOMPARE(gravaConfig(userOfB, delta({modified(rowBySeq(april, 3), set("DSCOMPLTPMES", QStringLiteral("DE B")))})),
             server::kConflictMessage);
    // A's reply is read only after B's write has returned. Its empty result shows A's write was
    // stored.
    const auto replyOfA = userOfA.reply();
    QVERIFY(replyOfA && !replyOfA->isError);
    QCOMPARE(replyOfA->result.toString(), QString());

    // Reading through B shows A's values on both rows.
    const Packet after = readMonth(userOfB, kApril);
    QCOMPARE(complement(after, 1), QStringLiteral("DE A"));
    QCOMPARE(complement(after, 3), QStringLiteral("DE A"));
}

void TestServerConcurrency::readWhileAnotherClientWrites_data()
{
    engineColumn();
    for (Engine e : kEngines)
        QTest::newRow(qPrintable(testsupport::DemoDatabase::engineName(e))) << e;
}

// One server, one slow write in progress: another client's read is answered meanwhile,
// with the month as it was before the write, and the write then completes.
void TestServerConcurrency::readWhileAnotherClientWrites()
{
    QFETCH(Engine, engine);
    if (engine == Engine::Postgres)
        PLA_REQUIRE_POSTGRES();
    Running r;
    // The one-second pause keeps the write open long enough for the read below to run inside it.
    QVERIFY(r.start(engine, {QStringLiteral("--fault-pause-ms"), QStringLiteral("1000")}));
    const Packet april = readMonth(r.connection, kApril);
    RawClient writer;
    QVERIFY(writer.connectTo(r.server.host(), r.server.port()));
    writer.sendRequest(QStringLiteral("GravaConfig"),
                       {delta({modified(rowBySeq(april, 1), set("DSCOMPLTPMES", QStringLiteral("LENTO"))),
                               modified(rowBySeq(april, 2), set("DSCOMPLTPMES", QStringLiteral("LENTO"))),
                               modified(rowBySeq(april, 3), set("DSCOMPLTPMES", QStringLiteral("LENTO")))})
                            .toVariant(),
                        QString()});
    // Once "1/3" is logged, the write has begun and not yet committed.
    QVERIFY2(r.server.waitForStandardError(QStringLiteral("write in progress: 1/3")), qPrintable(r.server.standardError()));

    // Served by another database connection, before the write has committed.
    QCOMPARE(readMonth(r.connection, kApril), april);

    // The writer's reply is collected only after the other client's read has been answered.
    const auto written = writer.reply();
    QVERIFY(written && !written->isError);
    QCOMPARE(written->result.toString(), QString());
    const Packet after = readMonth(r.connection, kApril);
    for (int seq : {1, 2, 3})
        QCOMPARE(complement(after, seq), QStringLiteral("LENTO"));
}

void TestServerConcurrency::manyClientsAtOnce_data()
{
    engineColumn();
    for (Engine e : kEngines)
        QTest::newRow(qPrintable(testsupport::DemoDatabase::engineName(e))) << e;
}

void TestServerConcurrency::manyClientsAtOnce()
{
    QFETCH(Engine, engine);
    if (engine == Engine::Postgres)
        PLA_REQUIRE_POSTGRES();
    Running r;
    QVERIFY(r.start(engine));
    // This is the row count before the race, used at the end.
    const Packet april = readMonth(r.connection, kApril);

    // Every client sends before any reads: each of them tries to add row 10.
    constexpr int kClients = 12;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        QVERIFY(clients.back()->connectTo(r.server.host(), r.server.port()));
    }
    for (int i = 0; i < kClients; ++i) {
        // The number is padded to two digits: i = 0 gives "01", and i = 11 gives "12".
        const QString dishType = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        clients[i]->sendRequest(QStringLiteral("GravaConfig"),
                                {delta({inserted(kApril, 10, 10, dishType)}).toVariant(), QString()});
        // Each client pipelines a read after its write on the same connection.
        clients[i]->sendRequest(QStringLiteral("GetConfig"), {kBranch, kService, QDateTime(kApril, QTime(0, 0))});
    }
    int stored = 0, refused = 0;
    for (auto& client : clients) {
        // Replies come in request order on each connection, so the write's reply is read first.
        const auto write = client->reply();
        const auto read = client->reply();
        QVERIFY(write && !write->isError);
        QVERIFY(read && !read->isError);
        // A result that is neither empty nor the conflict message counts as neither, so the totals
        // below would fail.
        if (write->result.toString().isEmpty())
            ++stored;
        else if (write->result.toString() == server::kConflictMessage)
            ++refused;
        QCOMPARE(read->out.size(), 3); // answers in request order on each connection
    }
    // Exactly one of the twelve inserts of row 10 is stored, and the other eleven are refused.
    QCOMPARE(stored, 1);
    QCOMPARE(refused, kClients - 1);
    QCOMPARE(readMonth(r.connection, kApril).rows.size(), april.rows.size() + 1);
}

QTEST_GUILESS_MAIN(TestServerConcurrency)
#include "tst_serverconcurrency.moc"
