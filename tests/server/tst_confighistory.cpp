// The history of the month configuration against the real server program, on SQLite and
// on PostgreSQL: one entry per accepted write with its user, time and changed rows; none
// for a refused write or a write cut off by a crash; pages newest first; the newest entry
// of another user; the months that have a configuration.
#include "ConfigTestKit.h"
#include "RawClient.h"

#include "host/net/ServerResult.h"
#include "server/ConfigWriter.h"

#include <QtTest>

using namespace kit;
using host::Packet;
using host::PacketRow;

namespace {

// Builds a one-field map of column name to value, handed to modified() and inserted() as the
// fields a change sets.
QVariantMap set(const char* field, const QVariant& v)
{
    return {{QLatin1String(field), v}};
}

// Asks GetHistorico for one page of a month's history, sending the month as midnight and the
// cursor and page size as doubles. A server-error result is thrown as host::Error with its text,
// so a failing page stops the test instead of looking like an empty page. Callers read "entries"
// and "more" from the returned map; a cursor of 0 asks for the newest page, and any other cursor
// is the id of the last entry already seen.
QVariantMap historyPage(host::NetConnection& c, const QDate& month, qint64 before, int pageSize)
{
    const QVariant result = call(c, QStringLiteral("GetHistorico"),
                                 {kBranch, kService, QDateTime(month, QTime(0, 0)), double(before), double(pageSize)});
    if (host::isServerError(result))
        throw host::Error(host::serverErrorText(result));
    return result.toMap();
}

// Only the first page is read; with 50 per page that covers each test here, since none records
// more than five entries for a month.
QVariantList entries(host::NetConnection& c, const QDate& month, qint64 before = 0, int pageSize = 50)
{
    return historyPage(c, month, before, pageSize).value(QStringLiteral("entries")).toList();
}

// The entry id travels as a double; the result is taken as a list without a server-error check,
// and an unknown id yields an empty list, as the entry test asserts.
QVariantList changesOf(host::NetConnection& c, qint64 id)
{
    return call(c, QStringLiteral("GetAlteracoesHistorico"), {double(id)}).toList();
}

// Returns the raw result; the tests read an invalid QVariant as "no entry by another user".
QVariant newest(host::NetConnection& c, const QDate& month)
{
    return call(c, QStringLiteral("GetUltimaAlteracao"), {kBranch, kService, QDateTime(month, QTime(0, 0))});
}

// Counts history rows straight in the database rather than through the server, so it still works
// after the server is killed.
int storedEntries(QSqlDatabase db)
{
    return count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMESHIST"));
}

// Keeps the list's order so it can be compared with the expected newest-first sequence of users.
QStringList usersOf(const QVariantList& list)
{
    QStringList users;
    for (const QVariant& e : list)
        users << e.toMap().value(QStringLiteral("user")).toString();
    return users;
}

} // namespace

// Every test except the bad-argument one runs once per engine from engineRows, starts its own
// Running server and expects no April history at first.
class TestConfigHistory : public QObject {
    Q_OBJECT

private slots:
    void entryHoldsEveryChange_data() { engineRows(); }
    void entryHoldsEveryChange();
    void refusedWriteLeavesNoEntry_data() { engineRows(); }
    void refusedWriteLeavesNoEntry();
    void usersInOrderAndPaging_data() { engineRows(); }
    void usersInOrderAndPaging();
    void newestEntryOfAnotherUser_data() { engineRows(); }
    void newestEntryOfAnotherUser();
    void monthsWithConfiguration_data() { engineRows(); }
    void monthsWithConfiguration();
    // Has its own rows, each naming the engine itself, instead of engineRows.
    void badArgumentsAreRefused_data();
    void badArgumentsAreRefused();
    void userNameIsCleanedAndLogged_data() { engineRows(); }
    void userNameIsCleanedAndLogged();
    void crashLeavesNeitherWriteNorEntry_data() { engineRows(); }
    void crashLeavesNeitherWriteNorEntry();
};

// One write with one modification, one deletion and one insertion, then the entry's counters, time
// and change list are checked.
void TestConfigHistory::entryHoldsEveryChange()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    // The user is set before the write, so the entry records "maria".
    r.connection.setUser(QStringLiteral("maria"));
    QVERIFY(entries(r.connection, kApril).isEmpty());

    const Packet april = readMonth(r.connection, kApril);
    const PacketRow first = rowBySeq(april, 1);
    const PacketRow fifth = rowBySeq(april, 5);
    // The window opens two seconds before and closes two seconds after the write, absorbing
    // rounding and the time the call takes; a write at 10:00:05 must show a time between about
    // 10:00:03 and 10:00:07.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    QCOMPARE(gravaConfig(r.connection,
                         delta({modified(first, set("DSCOMPLTPMES", QStringLiteral("INTEGRAL"))), deleted(fifth),
                                inserted(kApril, 10, 10, QStringLiteral("07"), set("IDOPCCNFMES", QStringLiteral("S")))})),
             QString());
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);

    const QVariantList list = entries(r.connection, kApril);
    QCOMPARE(list.size(), 1);
    const QVariantMap entry = list.first().toMap();
    QCOMPARE(entry.value(QStringLiteral("user")).toString(), QStringLiteral("maria"));
    QCOMPARE(entry.value(QStringLiteral("inserted")).toInt(), 1);
    QCOMPARE(entry.value(QStringLiteral("modified")).toInt(), 1);
    QCOMPARE(entry.value(QStringLiteral("deleted")).toInt(), 1);
    // Server time, as wall-clock fields (date-times travel without a zone).
    const QDateTime time = entry.value(QStringLiteral("time")).toDateTime();
    // Rebuilding from date and time drops the zone, so the comparison is field by field; before
    // and after are rebuilt the same way.
    const QDateTime wall(time.date(), time.time());
    QVERIFY2(wall >= QDateTime(before.date(), before.time()) && wall <= QDateTime(after.date(), after.time()),
             qPrintable(time.toString(Qt::ISODate)));

    // The write applies deletions, then modifications, then insertions.
    const QVariantList changes = changesOf(r.connection, entry.value(QStringLiteral("id")).toLongLong());
    // Three changes, in the order the comment above gives: "E" for the deleted row, "A" for the
    // modified one, "I" for the inserted one.
    QCOMPARE(changes.size(), 3);
    const QVariantMap removed = changes[0].toMap(), changed = changes[1].toMap(), added = changes[2].toMap();
    QCOMPARE(removed.value(QStringLiteral("kind")).toString(), QStringLiteral("E"));
    QCOMPARE(removed.value(QStringLiteral("sequence")).toInt(), 5);
    QCOMPARE(removed.value(QStringLiteral("dishType")).toString(), value(fifth, QStringLiteral("CDTIPOPRAT")).toString());
    // A deleted row has an empty "after"; an inserted one has an empty "before".
    QVERIFY(removed.value(QStringLiteral("after")).toMap().isEmpty());
    QCOMPARE(removed.value(QStringLiteral("before")).toMap().value(QStringLiteral("NRORDCNFMES")).toInt(),
             value(fifth, QStringLiteral("NRORDCNFMES")).toInt());

    QCOMPARE(changed.value(QStringLiteral("kind")).toString(), QStringLiteral("A"));
    QCOMPARE(changed.value(QStringLiteral("sequence")).toInt(), 1);
    // The original complement may be null, and a null column is expected to come back as an
    // invalid QVariant in "before".
    QCOMPARE(changed.value(QStringLiteral("before")).toMap().value(QStringLiteral("DSCOMPLTPMES")),
             value(first, QStringLiteral("DSCOMPLTPMES")).isNull() ? QVariant()
                                                                    : value(first, QStringLiteral("DSCOMPLTPMES")));
    QCOMPARE(changed.value(QStringLiteral("after")).toMap().value(QStringLiteral("DSCOMPLTPMES")).toString(),
             QStringLiteral("INTEGRAL"));
    // A column the write left alone appears with the same value in both "before" and "after".
    QCOMPARE(changed.value(QStringLiteral("after")).toMap().value(QStringLiteral("CDTIPOPRAT")),
             changed.value(QStringLiteral("before")).toMap().value(QStringLiteral("CDTIPOPRAT")));

    QCOMPARE(added.value(QStringLiteral("kind")).toString(), QStringLiteral("I"));
    QCOMPARE(added.value(QStringLiteral("sequence")).toInt(), 10);
    QCOMPARE(added.value(QStringLiteral("dishType")).toString(), QStringLiteral("07"));
    // The server fills the dish type's name for the inserted row; only that it is not empty is
    // checked.
    QVERIFY(!added.value(QStringLiteral("dishTypeName")).toString().isEmpty());
    QVERIFY(added.value(QStringLiteral("before")).toMap().isEmpty());
    QCOMPARE(added.value(QStringLiteral("after")).toMap().value(QStringLiteral("IDOPCCNFMES")).toString(), QStringLiteral("S"));
    QCOMPARE(added.value(QStringLiteral("after")).toMap().value(QStringLiteral("NRORDCNFMES")).toInt(), 10);

    // Other months have no entry; an unknown entry has no changes.
    QVERIFY(entries(r.connection, kMarch).isEmpty());
    // 999999 is taken as an id that no entry in this test has.
    QVERIFY(changesOf(r.connection, 999999).isEmpty());
}

void TestConfigHistory::refusedWriteLeavesNoEntry()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    const Packet april = readMonth(r.connection, kApril);
    const PacketRow first = rowBySeq(april, 1);
    QCOMPARE(gravaConfig(r.connection, delta({modified(first, set("DSCOMPLTPMES", QStringLiteral("A")))})), QString());
    // The accepted write leaves exactly one entry.
    QCOMPARE(storedEntries(r.db->connection()), 1);

    // Stale original values: a conflict. An unknown dish type: a validation refusal.
    QCOMPARE(gravaConfig(r.connection, delta({modified(first, set("DSCOMPLTPMES", QStringLiteral("B")))})),
             server::kConflictMessage);
    // The refusal's wording is not compared, only that a message came back.
    QVERIFY(!gravaConfig(r.connection, delta({inserted(kApril, 11, 11, QStringLiteral("ZZ"))})).isEmpty());
    // A write without changes stores nothing and records nothing.
    QCOMPARE(gravaConfig(r.connection, delta({})), QString());
    // The conflict, the refusal and the empty write added no entry.
    QCOMPARE(storedEntries(r.db->connection()), 1);
    // One history item, the single modification of the accepted write.
    QCOMPARE(count(r.db->connection(), QStringLiteral("SELECT COUNT(*) FROM CNFCAMESHISTITEM")), 1);
}

void TestConfigHistory::usersInOrderAndPaging()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    // A second connection to the same server, with its own user.
    host::NetConnection other;
    r.aim(other);
    r.connection.setUser(QStringLiteral("ana"));
    other.setUser(QStringLiteral("bruno"));

    // Five writes, alternating users, each changing the complement of row 1.
    QStringList expected;
    // Each write rereads row 1 through the connection about to write, so its originals include the
    // previous write and no conflict arises: ana V0, bruno V1, ana V2, bruno V3, ana V4.
    for (int i = 0; i < 5; ++i) {
        host::NetConnection& c = i % 2 == 0 ? r.connection : other;
        const PacketRow row = rowBySeq(readMonth(c, kApril), 1);
        QCOMPARE(gravaConfig(c, delta({modified(row, set("DSCOMPLTPMES", QStringLiteral("V%1").arg(i)))})), QString());
        // Prepending leaves the list newest first: ana, bruno, ana, bruno, ana.
        expected.prepend(c.user());
    }

    // Five entries at two per page give pages of 2, 2 and 1, with "more" true, true and false;
    // each next page starts from the id of the last entry already seen.
    const QVariantMap page1 = historyPage(r.connection, kApril, 0, 2);
    QVERIFY(page1.value(QStringLiteral("more")).toBool());
    const QVariantList first = page1.value(QStringLiteral("entries")).toList();
    const qint64 last1 = first.last().toMap().value(QStringLiteral("id")).toLongLong();
    const QVariantMap page2 = historyPage(r.connection, kApril, last1, 2);
    QVERIFY(page2.value(QStringLiteral("more")).toBool());
    const QVariantList second = page2.value(QStringLiteral("entries")).toList();
    const QVariantMap page3 = historyPage(r.connection, kApril, second.last().toMap().value(QStringLiteral("id")).toLongLong(), 2);
    QVERIFY(!page3.value(QStringLiteral("more")).toBool());
    const QVariantList third = page3.value(QStringLiteral("entries")).toList();
    QCOMPARE(third.size(), 1);
    QCOMPARE(usersOf(first + second + third), expected);

    // Newest first, each entry with the value its write stored.
    const QVariantList all = entries(r.connection, kApril);
    QCOMPARE(usersOf(all), expected);
    // Entry i holds V(4-i), since entry 0 is the fifth write, V4.
    for (int i = 0; i < all.size(); ++i) {
        const QVariantList changes = changesOf(r.connection, all[i].toMap().value(QStringLiteral("id")).toLongLong());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].toMap().value(QStringLiteral("after")).toMap().value(QStringLiteral("DSCOMPLTPMES")).toString(),
                 QStringLiteral("V%1").arg(4 - i));
        if (i + 1 < all.size())
            QVERIFY(all[i].toMap().value(QStringLiteral("id")).toLongLong()
                    > all[i + 1].toMap().value(QStringLiteral("id")).toLongLong());
    }
}

void TestConfigHistory::newestEntryOfAnotherUser()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    host::NetConnection other;
    r.aim(other);
    r.connection.setUser(QStringLiteral("ana"));
    other.setUser(QStringLiteral("bruno"));

    // No write yet, so no entry for anyone.
    QVERIFY(!newest(r.connection, kApril).isValid());
    // Own writes are left out.
    PacketRow row = rowBySeq(readMonth(r.connection, kApril), 1);
    QCOMPARE(gravaConfig(r.connection, delta({modified(row, set("DSCOMPLTPMES", QStringLiteral("A")))})), QString());
    // Ana's own write is hidden from ana but visible to bruno.
    QVERIFY(!newest(r.connection, kApril).isValid());
    QVERIFY(newest(other, kApril).isValid());

    // Reread through bruno's connection, so the originals include ana's "A".
    row = rowBySeq(readMonth(other, kApril), 1);
    QCOMPARE(gravaConfig(other, delta({modified(row, set("DSCOMPLTPMES", QStringLiteral("B")))})), QString());
    const QVariantMap seen = newest(r.connection, kApril).toMap();
    QCOMPARE(seen.value(QStringLiteral("user")).toString(), QStringLiteral("bruno"));
    const qint64 brunoId = seen.value(QStringLiteral("id")).toLongLong();
    // Bruno's entry is also the newest one overall at this point.
    QCOMPARE(brunoId, entries(r.connection, kApril).first().toMap().value(QStringLiteral("id")).toLongLong());

    // A later own write does not hide the other user's entry; another month has none.
    row = rowBySeq(readMonth(r.connection, kApril), 1);
    QCOMPARE(gravaConfig(r.connection, delta({modified(row, set("DSCOMPLTPMES", QStringLiteral("C")))})), QString());
    // Ana's later write leaves bruno's entry as the one she sees.
    QCOMPARE(newest(r.connection, kApril).toMap().value(QStringLiteral("id")).toLongLong(), brunoId);
    QVERIFY(!newest(r.connection, kMarch).isValid());
}

void TestConfigHistory::monthsWithConfiguration()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    const QVariant result = call(r.connection, QStringLiteral("GetMesesConfig"), {kBranch, kService});
    QVERIFY(!host::isServerError(result));
    const QVariantList months = result.toList();
    // The seeded data is expected to configure at least three months.
    QVERIFY(months.size() >= 3);
    QDate previous;
    for (const QVariant& m : months) {
        const QDate month = m.toMap().value(QStringLiteral("month")).toDate();
        // Each month is its first day, and the list falls strictly, newest first.
        QCOMPARE(month.day(), 1);
        if (previous.isValid())
            QVERIFY(month < previous);
        previous = month;
        // Each month's row count matches what reading that month returns.
        QCOMPARE(m.toMap().value(QStringLiteral("rows")).toInt(), int(readMonth(r.connection, month).rows.size()));
    }
    // The newest listed month is at least April.
    QCOMPARE(months.first().toMap().value(QStringLiteral("month")).toDate() >= kApril, true);

    // A service without any month, and an unknown branch: an empty list.
    QVERIFY(call(r.connection, QStringLiteral("GetMesesConfig"), {QStringLiteral("9999"), kService}).toList().isEmpty());
}

void TestConfigHistory::badArgumentsAreRefused_data()
{
    engineColumn();
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    const QVariant month = QDateTime(kApril, QTime(0, 0));
    // Covers an out-of-range page size (0 and 100000), a fractional cursor, text where a number is
    // due, a missing argument, a negative entry id and a number as branch.
    QTest::newRow("sqlite/page size zero") << Engine::Sqlite << QStringLiteral("GetHistorico")
                                           << QVariantList{kBranch, kService, month, 0.0, 0.0};
    QTest::newRow("sqlite/page size too large") << Engine::Sqlite << QStringLiteral("GetHistorico")
                                                << QVariantList{kBranch, kService, month, 0.0, 100000.0};
    QTest::newRow("sqlite/fractional cursor") << Engine::Sqlite << QStringLiteral("GetHistorico")
                                              << QVariantList{kBranch, kService, month, 1.5, 10.0};
    QTest::newRow("sqlite/text as page size") << Engine::Sqlite << QStringLiteral("GetHistorico")
                                              << QVariantList{kBranch, kService, month, 0.0, QStringLiteral("10")};
    QTest::newRow("sqlite/missing argument") << Engine::Sqlite << QStringLiteral("GetUltimaAlteracao")
                                             << QVariantList{kBranch, kService};
    QTest::newRow("sqlite/negative entry") << Engine::Sqlite << QStringLiteral("GetAlteracoesHistorico")
                                           << QVariantList{-1.0};
    QTest::newRow("sqlite/number as branch") << Engine::Sqlite << QStringLiteral("GetMesesConfig")
                                             << QVariantList{1.0, kService};
}

void TestConfigHistory::badArgumentsAreRefused()
{
    QFETCH(Engine, engine);
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    Running r;
    START(r, engine);
    // The refusal reaches the client as a host::Error thrown by call.
    QVERIFY_THROWS_EXCEPTION(host::Error, r.connection.call(method, args));
    // The connection stays usable.
    QVERIFY(entries(r.connection, kApril).isEmpty());
}

void TestConfigHistory::userNameIsCleanedAndLogged()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    // Leading spaces, a newline, a tab, a double space and 100 x's around the name.
    r.connection.setUser(QStringLiteral("  jo\nao\tsilva  ") + QString(100, QLatin1Char('x')));
    const PacketRow row = rowBySeq(readMonth(r.connection, kApril), 1);
    QCOMPARE(gravaConfig(r.connection, delta({modified(row, set("DSCOMPLTPMES", QStringLiteral("A")))})), QString());
    const QString user = entries(r.connection, kApril).first().toMap().value(QStringLiteral("user")).toString();
    // Whitespace runs become single spaces, the ends are trimmed and the result is cut to 60
    // characters: "jo ao silva " (12) plus 48 x's.
    QCOMPARE(user.size(), 60);
    QVERIFY(user.startsWith(QStringLiteral("jo ao silva xxx")));
    // Waits for the server's log line of the write before reading standard error.
    QVERIFY2(r.server.waitForStandardError(QStringLiteral("GravaConfig")), qPrintable(r.server.standardError()));
    // One line per request, the name cleaned the same way.
    QVERIFY2(r.server.standardError().contains(QStringLiteral(" jo ao silva xxx")), qPrintable(r.server.standardError()));
    // No raw newline from the name reaches the log.
    QVERIFY2(!r.server.standardError().contains(QStringLiteral("\nao")), qPrintable(r.server.standardError()));
}

void TestConfigHistory::crashLeavesNeitherWriteNorEntry()
{
    QFETCH(Engine, engine);
    Running r;
    // The extra start option and the log line awaited below are what let the kill land inside the
    // write.
    START(r, engine, QStringList{QStringLiteral("--fault-pause-ms"), QStringLiteral("100")});
    const QDate june(2025, 6, 1);
    QList<PacketRow> rows;
    // Eight new June rows, with sequences 1 to 8 and dish types "01" to "08", padded to two
    // digits.
    for (int seq = 1; seq <= 8; ++seq)
        rows << inserted(june, seq, seq, QStringLiteral("%1").arg(seq, 2, 10, QLatin1Char('0')));

    // Killed after the last change was applied, right before the history and the commit.
    RawClient writer;
    QVERIFY(writer.connectTo(r.server.host(), r.server.port()));
    writer.sendRequest(QStringLiteral("GravaConfig"), {delta(rows).toVariant(), QString()});
    QVERIFY2(r.server.waitForStandardError(QStringLiteral("write in progress: 8/8")), qPrintable(r.server.standardError()));
    r.server.kill();
    // The killed server sends no reply within two seconds.
    QVERIFY(!writer.reply(2000));

    // Checked straight in the database, since the server is gone: no June rows and no entry.
    QSqlDatabase db = r.db->connection();
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMES WHERE DTREFECNFMES = '2025-06-01'")), 0);
    QCOMPARE(storedEntries(db), 0);

    // After a restart the same write is stored together with its entry.
    testsupport::ServerProcess restarted;
    // A new server process on the same database, reached by a connection set up by hand.
    QVERIFY2(restarted.start(r.db->url()), qPrintable(restarted.errorString()));
    host::NetConnection again;
    again.setServerName(server::kServerObjectName);
    again.setHost(restarted.host());
    again.setPort(restarted.port());
    again.setUser(QStringLiteral("ana"));
    // The same write now succeeds, since the killed attempt left no June rows behind.
    QCOMPARE(gravaConfig(again, delta(rows)), QString());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMES WHERE DTREFECNFMES = '2025-06-01'")), 8);
    const QVariantList list = entries(again, june);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().toMap().value(QStringLiteral("inserted")).toInt(), 8);
    // Eight history items, one per inserted row.
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMESHISTITEM")), 8);
}

QTEST_GUILESS_MAIN(TestConfigHistory)
#include "tst_confighistory.moc"
