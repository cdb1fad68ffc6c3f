// What the server stores is checked against its own definition of the configuration,
// never against the field list a client declares: sizes, codes, numbers, months, NUL in
// texts, on SQLite and PostgreSQL alike; months keyed by their first day; database
// failures reported without the driver's text; and writers over several services that
// never deadlock (PostgreSQL).
#include "support/ErrorText.h"
#include "ConfigTestKit.h"
#include "RawClient.h"

#include "host/data/ConfigMesFields.h"

#include <QtTest>

#include <functional>

using namespace kit;
using host::Packet;
using host::PacketRow;

using DeltaBuilder = std::function<Packet(const Packet& april)>;
// Registering the builder type lets a QTest data column hold it, so that each row builds its delta
// only when the test runs, from the April packet just read from the server.
Q_DECLARE_METATYPE(DeltaBuilder)

namespace {

// A one-entry map of a field name and its new value, in the form that modified() and inserted()
// take as the values to change.
QVariantMap set(const char* field, const QVariant& v)
{
    return {{QLatin1String(field), v}};
}

// The delta a client could send that declares its own sizes and types for some fields.
Packet declaring(Packet d, const QMap<QString, std::pair<host::FieldType, int>>& declared)
{
    // Only fields named in declared get the client's type and size. The rest keep the definition
    // from the delta. The tests expect the server's own limits whatever is declared, such as 15
    // characters for DSCOMPLTPMES when it is declared with size 0 or 40.
    for (host::FieldDef& f : d.fields) {
        const auto found = declared.constFind(f.name);
        if (found != declared.constEnd()) {
            f.type = found->first;
            f.size = found->second;
        }
    }
    return d;
}

// A sound first change, so that a refusal must also undo it.
PacketRow goodChange(const Packet& april)
{
    // Sets sequence 1 to INTEGRAL. It is listed first in each refused delta, so the bad change is
    // always "Alteração 2", and comparing April afterwards shows this change was rolled back too.
    return modified(rowBySeq(april, 1), set("DSCOMPLTPMES", QStringLiteral("INTEGRAL")));
}

using testsupport::errorOf;

// QFAIL returns from this function only, so callers go on after a failed statement; the failure is
// still recorded with the SQL text and the driver's message.
void exec(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        QFAIL(qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
}

// Waits until a backend of the database waits for a lock (PostgreSQL). Asked on a
// connection of its own: inside a transaction the activity view does not change.
bool someoneWaitsForALock(const QSqlDatabase& db, int timeoutMs = 20000)
{
    // The result stays false if the clone cannot be opened or no lock wait shows up within
    // timeoutMs; otherwise the view is polled every 20 ms.
    bool waiting = false;
    {
        // The inner scope ends the poller handle before removeDatabase, which Qt expects for a
        // connection name that is no longer in use. The fixed name allows only one poller at a
        // time.
        QSqlDatabase poller = QSqlDatabase::cloneDatabase(db, QStringLiteral("lock-poller"));
        if (!poller.open())
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!waiting && timer.elapsed() < timeoutMs) {
            // Any backend of this database waiting on a lock counts, including the writer's; the
            // holder itself is not waiting.
            waiting = count(poller, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                                                   "AND wait_event_type = 'Lock'")) > 0;
            if (!waiting)
                QTest::qWait(20);
        }
        poller.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock-poller"));
    return waiting;
}

} // namespace

// Each test starts its own server through Running and START, and reads and writes only through its
// connection. r.db is used to count rows or to take locks behind the server's back.
class TestStorageRules : public QObject {
    Q_OBJECT

private slots:
    void valuesRefused_data();
    void valuesRefused();
    void monthEdgesStored_data();
    void monthEdgesStored();
    void getConfigArguments_data();
    void getConfigArguments();
    void monthKeyedByFirstDay_data() { engineRows(); }
    void monthKeyedByFirstDay();
    void databaseFailureWhileWriting_data() { engineRows(); }
    void databaseFailureWhileWriting();
    void servicesLockedInKeyOrder();
    void deadlockRetried();
};

// Every case is added once for each engine in kEngines, under a tag that joins the engine and the
// case name.
void TestStorageRules::valuesRefused_data()
{
    engineColumn();
    QTest::addColumn<DeltaBuilder>("build");
    QTest::addColumn<QString>("message");

    // Builds goodChange plus a change of the row with sequence seq. declared is applied to the
    // field list of the whole delta, so it also applies to the good change.
    const auto change = [](int seq, const QVariantMap& values, const QMap<QString, std::pair<host::FieldType, int>>& declared = {}) {
        return DeltaBuilder([=](const Packet& april) {
            return declaring(delta({goodChange(april), modified(rowBySeq(april, seq), values)}), declared);
        });
    };
    // Inserts a new row in the given month after the good change, with no declared types; used to
    // probe the month's allowed range.
    const auto insertIn = [](const QDate& month, const QVariantMap& values = {}) {
        return DeltaBuilder([=](const Packet& april) {
            return delta({goodChange(april), inserted(month, 10, 10, QStringLiteral("09"), values)});
        });
    };
    // Holds only the new row, with no good change, because a changed field type would also apply
    // to the good change. Its errors therefore read "Alteração 1".
    const auto insertOnly = [](const QVariantMap& values, const QMap<QString, std::pair<host::FieldType, int>>& declared) {
        return DeltaBuilder([=](const Packet&) {
            return declaring(delta({inserted(kApril, 10, 10, QStringLiteral("09"), values)}), declared);
        });
    };
    // Forty characters. The expected message quotes only the first 30 ("COMPLEMENTO DE QUARENTA
    // CARACT") followed by an ellipsis, and reports the full length, 40.
    const QString forty = QStringLiteral("COMPLEMENTO DE QUARENTA CARACTERES .....");
    using T = host::FieldType;
    // Prefix naming the refused change by its position in the delta. The good change is the first,
    // so this is the second.
    const QString where = QStringLiteral("Alteração 2: ");
    // %1 is the month and year as received. The year is not zero-padded, so year 1 appears as
    // "01/1".
    const QString monthRange = QStringLiteral("o mês de referência deve estar entre 01/1900 e 12/2999 (recebido %1).");

    struct Case {
        const char* name;
        DeltaBuilder build;
        QString message;
    };
    const QList<Case> cases = {
        {"complement longer than its column, declared without size",
         change(2, set("DSCOMPLTPMES", forty), {{QStringLiteral("DSCOMPLTPMES"), {T::String, 0}}}),
         where + QStringLiteral("o campo DSCOMPLTPMES aceita no máximo 15 caracteres (recebido \"COMPLEMENTO DE QUARENTA CARACT…\", com 40).")},
        {"complement longer than its column, declared larger",
         change(2, set("DSCOMPLTPMES", QStringLiteral("DEZESSEIS LETRAS")), {{QStringLiteral("DSCOMPLTPMES"), {T::String, 40}}}),
         where + QStringLiteral("o campo DSCOMPLTPMES aceita no máximo 15 caracteres (recebido \"DEZESSEIS LETRAS\", com 16).")},
        {"purpose of two letters, declared without size",
         change(3, set("IDPROPOSITO", QStringLiteral("CC")), {{QStringLiteral("IDPROPOSITO"), {T::String, 0}}}),
         where + QStringLiteral("o campo IDPROPOSITO deve ser \"A\", \"C\" ou \"I\" (recebido \"CC\").")},
        {"unknown purpose code", change(3, set("IDPROPOSITO", QStringLiteral("Q"))),
         where + QStringLiteral("o campo IDPROPOSITO deve ser \"A\", \"C\" ou \"I\" (recebido \"Q\").")},
        {"lower-case flag", change(2, set("IDIMPCNFMES", QStringLiteral("s"))),
         where + QStringLiteral("o campo IDIMPCNFMES deve ser \"S\" ou \"N\" (recebido \"s\").")},
        {"NUL inside a complement", change(2, set("DSCOMPLTPMES", QStringLiteral("ARROZ%1INTEGRAL").arg(QChar(0)))),
         where + QStringLiteral("o campo DSCOMPLTPMES contém um caractere nulo, que não pode ser gravado.")},
        {"dish type longer than its column",
         change(2, set("CDTIPOPRAT", QStringLiteral("011")), {{QStringLiteral("CDTIPOPRAT"), {T::String, 0}}}),
         where + QStringLiteral("o campo CDTIPOPRAT aceita no máximo 2 caracteres (recebido \"011\", com 3).")},
        // A field declared with another type changes every row of the delta, so these
        // deltas hold the one new row.
        {"complement declared as a number",
         insertOnly(set("DSCOMPLTPMES", 7.0), {{QStringLiteral("DSCOMPLTPMES"), {T::Float, 0}}}),
         QStringLiteral("Alteração 1: o campo DSCOMPLTPMES deve ser texto (recebido \"7\").")},
        {"order number declared as text",
         insertOnly({}, {{QStringLiteral("NRORDCNFMES"), {T::String, 0}}}),
         QStringLiteral("Alteração 1: o campo NRORDCNFMES deve ser um número inteiro de 1 a 999 (recebido \"10\").")},
        {"grouping number over the range",
         change(3, set("NRGRUPOEMB", 1000000.0)),
         where + QStringLiteral("o campo NRGRUPOEMB deve ser um número inteiro de 0 a 999999 (recebido \"1e+06\").")},
        {"month in the year 1", insertIn(QDate(1, 1, 1)), where + monthRange.arg(QStringLiteral("01/1"))},
        {"month in 1899", insertIn(QDate(1899, 12, 1)), where + monthRange.arg(QStringLiteral("12/1899"))},
        {"month in 3000", insertIn(QDate(3000, 1, 1)), where + monthRange.arg(QStringLiteral("01/3000"))},
        {"month in 9999", insertIn(QDate(9999, 12, 1)), where + monthRange.arg(QStringLiteral("12/9999"))},
        {"day number far outside any calendar", insertIn(kApril, set("DTREFECNFMES", 1e12)),
         where + QStringLiteral("mês de referência inválido (recebido \"1e+12\").")},
        {"change of a row whose original month is out of range",
         DeltaBuilder([](const Packet& april) {
             // Both the old and the new month are set to April 1899. The key that would find the
             // row is already out of range, and the refusal quotes 04/1899 rather than a missing
             // row.
             PacketRow row = modified(rowBySeq(april, 2), set("DSCOMPLTPMES", QStringLiteral("X")));
             // oldValues is the original the server uses to find the stored row.
             row.oldValues[column(QStringLiteral("DTREFECNFMES"))] = host::dateToDays(QDate(1899, 4, 1));
             row.values[column(QStringLiteral("DTREFECNFMES"))] = host::dateToDays(QDate(1899, 4, 1));
             return delta({goodChange(april), row});
         }),
         where + monthRange.arg(QStringLiteral("04/1899"))},
    };
    // The same builder and message are used on each engine, so both must answer with the exact
    // same text.
    for (Engine e : kEngines)
        for (const Case& c : cases)
            QTest::newRow(qPrintable(tag(e, c.name))) << e << c.build << c.message;
}

// The same exact answer on both engines, and nothing stored.
void TestStorageRules::valuesRefused()
{
    // The answer must equal the message exactly, the month must read back unchanged, and the table
    // must not gain rows.
    QFETCH(Engine, engine);
    QFETCH(DeltaBuilder, build);
    QFETCH(QString, message);
    Running r;
    START(r, engine);
    // Read before the write; the builder gets this packet to pick its rows and originals.
    const Packet april = readMonth(r.connection, kApril);
    // Counts the whole table, not just April. An out-of-range insert stored under another month
    // would not show in readMonth but would show here.
    const int rowsBefore = count(r.db->connection(), QStringLiteral("SELECT COUNT(*) FROM CNFCAMES"));

    // gravaConfig returns the server's answer text; an empty text means the write was accepted.
    QCOMPARE(gravaConfig(r.connection, build(april)), message);
    QCOMPARE(readMonth(r.connection, kApril), april);
    // A changed count would mean part of the refused write stayed stored.
    QCOMPARE(count(r.db->connection(), QStringLiteral("SELECT COUNT(*) FROM CNFCAMES")), rowsBefore);
}

// Both edges of the range are accepted. A day sent later in the month is stored under its first
// day, so 31/12/2999 becomes 1/12/2999.
void TestStorageRules::monthEdgesStored_data()
{
    engineColumn();
    QTest::addColumn<QDate>("sent");
    QTest::addColumn<QDate>("stored");
    for (Engine e : kEngines) {
        QTest::newRow(qPrintable(tag(e, "first month of the range"))) << e << QDate(1900, 1, 1) << QDate(1900, 1, 1);
        QTest::newRow(qPrintable(tag(e, "last day of the range"))) << e << QDate(2999, 12, 31) << QDate(2999, 12, 1);
    }
}

void TestStorageRules::monthEdgesStored()
{
    QFETCH(Engine, engine);
    QFETCH(QDate, sent);
    QFETCH(QDate, stored);
    Running r;
    START(r, engine);
    // The new row goes into a month with no other rows. readMonth finds it by the day that was
    // sent, so lookup also works from any day of the month.
    QCOMPARE(gravaConfig(r.connection, delta({inserted(sent, 1, 1, QStringLiteral("09"))})), QString());
    const Packet month = readMonth(r.connection, sent);
    // The month holds only the inserted row.
    QCOMPARE(seqsInOrder(month), QList<int>{1});
    // The stored month must be the day number of the first day, not of the day that was sent.
    QCOMPARE(value(month.rows[0], QStringLiteral("DTREFECNFMES")).toDouble(), host::dateToDays(stored));
}

// The arguments are branch, service and month. The month is given either as a day number or as a
// date-time. rows is the expected row count: 9 for April, 0 for the empty edge months.
void TestStorageRules::getConfigArguments_data()
{
    engineColumn();
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("error"); // empty: answered with the month's rows
    QTest::addColumn<int>("rows");
    const QString range = QStringLiteral("GetConfig: o argumento 3 (mês) deve ser uma data entre 01/1900 e 12/2999.");
    // Wraps a date as a QDateTime at midnight, the other form the month argument may take.
    const auto at = [](const QDate& d) { return QVariant(QDateTime(d, QTime(0, 0))); };
    for (Engine e : kEngines) {
        QTest::newRow(qPrintable(tag(e, "April as a day number"))) << e
            << QVariantList{kBranch, kService, host::dateToDays(QDate(2025, 4, 15))} << QString() << 9;
        QTest::newRow(qPrintable(tag(e, "first day number of the range"))) << e
            << QVariantList{kBranch, kService, host::dateToDays(QDate(1900, 1, 1))} << QString() << 0;
        QTest::newRow(qPrintable(tag(e, "last day of the range"))) << e
            << QVariantList{kBranch, kService, at(QDate(2999, 12, 31))} << QString() << 0;
        // The out-of-range cases test day numbers and dates. Each must get the same range message,
        // with argument 3 named.
        QTest::newRow(qPrintable(tag(e, "day number in 1899"))) << e
            << QVariantList{kBranch, kService, 1.0} << range << 0;
        QTest::newRow(qPrintable(tag(e, "day number just under three million"))) << e
            << QVariantList{kBranch, kService, 2999999.0} << range << 0;
        QTest::newRow(qPrintable(tag(e, "negative day number"))) << e
            << QVariantList{kBranch, kService, -5.0e6} << range << 0;
        QTest::newRow(qPrintable(tag(e, "date in the year 3000"))) << e
            << QVariantList{kBranch, kService, at(QDate(3000, 1, 1))} << range << 0;
        // A branch of five characters is refused, which shows the limit of four.
        QTest::newRow(qPrintable(tag(e, "branch longer than its column"))) << e
            << QVariantList{QStringLiteral("00001"), kService, at(kApril)}
            << QStringLiteral("GetConfig: o argumento 1 (filial) deve ser um código de até 4 caracteres.") << 0;
        // The service has only two characters but holds a NUL, and it gets the same code message.
        QTest::newRow(qPrintable(tag(e, "NUL in the service"))) << e
            << QVariantList{kBranch, QStringLiteral("0%1").arg(QChar(0)), at(kApril)}
            << QStringLiteral("GetConfig: o argumento 2 (serviço) deve ser um código de até 5 caracteres.") << 0;
    }
}

// errorOf runs the call and yields its error text, or an empty text when it succeeds. Only a
// successful call is checked for its row count, taken from the first element of the result list.
void TestStorageRules::getConfigArguments()
{
    QFETCH(Engine, engine);
    QFETCH(QVariantList, args);
    QFETCH(QString, error);
    QFETCH(int, rows);
    Running r;
    START(r, engine);
    QVariant result;
    QCOMPARE(errorOf([&] { result = r.connection.call(QStringLiteral("GetConfig"), args); }), error);
    if (error.isEmpty())
        QCOMPARE(Packet::fromVariant(result.toList().value(0)).rows.size(), rows);
    // A refused argument must not stop the server.
    QVERIFY(r.server.isRunning());
}

// Rows the screen holds may carry any day of their month: originals dated the 15th still
// find the rows stored under the 1st, and a new row sent with the 30th joins them.
void TestStorageRules::monthKeyedByFirstDay()
{
    // dated moves the month of a row's old and new values, whichever are present, to 15 April. A
    // deletion carries only old values and an insertion only new ones.
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    const Packet april = readMonth(r.connection, kApril);
    const double midApril = host::dateToDays(QDate(2025, 4, 15));
    const auto dated = [&](PacketRow row) {
        const int i = column(QStringLiteral("DTREFECNFMES"));
        if (!row.oldValues.isEmpty())
            row.oldValues[i] = midApril;
        if (!row.values.isEmpty())
            row.values[i] = midApril;
        return row;
    };
    // A change and a deletion identified by mid-April originals, and a new row sent with the 30th;
    // all three must be accepted.
    QCOMPARE(gravaConfig(r.connection, delta({dated(modified(rowBySeq(april, 1), set("DSCOMPLTPMES", QStringLiteral("MEIO DO MES")))),
                                              dated(deleted(rowBySeq(april, 8))),
                                              inserted(QDate(2025, 4, 30), 10, 10, QStringLiteral("09"))})),
             QString());

    // Read by the 20th, so the lookup again goes through a day that is not the first.
    const Packet after = readMonth(r.connection, QDate(2025, 4, 20));
    // Sequence 8 is gone and the new row 10 comes last; the rest keep their stored order.
    QCOMPARE(seqsInOrder(after), (QList<int>{1, 2, 5, 3, 4, 6, 7, 9, 10}));
    QCOMPARE(value(rowBySeq(after, 1), QStringLiteral("DSCOMPLTPMES")).toString(), QStringLiteral("MEIO DO MES"));
    // Every row, the new one included, is stored under 1 April.
    for (const PacketRow& row : after.rows)
        QCOMPARE(value(row, QStringLiteral("DTREFECNFMES")).toDouble(), host::dateToDays(kApril));
    // No row may be stored under the day that was sent.
    QCOMPARE(count(r.db->connection(), QStringLiteral("SELECT COUNT(*) FROM CNFCAMES WHERE DTREFECNFMES = '2025-04-15' "
                                                      "OR DTREFECNFMES = '2025-04-30'")),
             0);
}

// The real table is dropped on the server's database, so the deletion fails inside the write after
// the good change has been made.
void TestStorageRules::databaseFailureWhileWriting()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    const Packet april = readMonth(r.connection, kApril);
    // Deleting a row removes its dishes; without their table the database refuses.
    exec(r.db->connection(), QStringLiteral("DROP TABLE CARDAPIOPRATO"));

    // goodChange comes first, so the later comparison of April shows that it was rolled back too.
    const QString answer = gravaConfig(r.connection, delta({goodChange(april), deleted(rowBySeq(april, 5))}));
    // The answer must be only the fixed sentence and an incident code of digits and hyphens; no
    // driver text may reach the user.
    const QRegularExpressionMatch incident =
        QRegularExpression(QStringLiteral("^Não foi possível gravar a configuração: o banco de dados recusou a operação\\. "
                                          "\\(ocorrência ([0-9-]+)\\)$"))
            .match(answer);
    QVERIFY2(incident.hasMatch(), qPrintable(answer));
    const QString log = r.server.standardError();
    // The same code must appear in the server's standard error, followed by the detail.
    const qsizetype at = log.indexOf(QStringLiteral("incident %1: ").arg(incident.captured(1)));
    QVERIFY2(at >= 0, qPrintable(log));
    // The log line, up to its newline, must name the missing table; the database's own report goes
    // there and not to the client.
    QVERIFY(log.mid(at, log.indexOf(QLatin1Char('\n'), at) - at).contains(QLatin1String("CARDAPIOPRATO"), Qt::CaseInsensitive));
    QCOMPARE(readMonth(r.connection, kApril), april); // nothing of the write stored
}

// Two services in one write are locked in key order, whatever order the delta lists
// them in: while the first one is held elsewhere, the write holds nothing.
void TestStorageRules::servicesLockedInKeyOrder()
{
    // Runs only when PostgreSQL is available, because it relies on row locks and pg_stat_activity.
    PLA_REQUIRE_POSTGRES();
    Running r;
    QVERIFY(r.start(Engine::Postgres));
    const Packet april = readMonth(r.connection, kApril);
    // The month of the second service, 00002, of the same branch.
    const Packet other = readMonth(r.connection, kApril, kBranch, QStringLiteral("00002"));

    QSqlDatabase holder = r.db->connection();
    // The holder's transaction locks the first service, 00001, so a write that needs it must wait.
    exec(holder, QStringLiteral("BEGIN"));
    exec(holder, QStringLiteral("SELECT 1 FROM SERVICO WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' FOR UPDATE"));

    RawClient writer;
    QVERIFY(writer.connectTo(r.server.host(), r.server.port()));
    // The delta lists the second service first. The write must still lock 00001 before 00002.
    const Packet changes = delta({modified(other.rows[0], set("DSCOMPLTPMES", QStringLiteral("SEGUNDO"))),
                                  modified(rowBySeq(april, 1), set("DSCOMPLTPMES", QStringLiteral("PRIMEIRO")))});
    writer.sendRequest(QStringLiteral("GravaConfig"), {changes.toVariant(), QString()});
    // Goes on only once the writer is blocked, presumably on 00001.
    QVERIFY(someoneWaitsForALock(holder));

    // The second service is free: the waiting write did not take it first.
    QSqlQuery probe(holder);
    // NOWAIT fails at once if the row is locked. Success shows the waiting writer holds no lock on
    // 00002.
    QVERIFY2(probe.exec(QStringLiteral("SELECT 1 FROM SERVICO WHERE CDFILIAL = '0001' AND CDSERVFILI = '00002' FOR UPDATE NOWAIT")),
             qPrintable(probe.lastError().text()));
    // Releasing 00001 lets the waiting write go on and finish.
    exec(holder, QStringLiteral("ROLLBACK"));

    const auto reply = writer.reply();
    QVERIFY(reply && !reply->isError);
    // An empty result is the accepted write.
    QCOMPARE(reply->result.toString(), QString());
    QCOMPARE(value(rowBySeq(readMonth(r.connection, kApril), 1), QStringLiteral("DSCOMPLTPMES")).toString(), QStringLiteral("PRIMEIRO"));
}

// A deadlock that the database breaks by cancelling the write: the write is tried again
// as a whole and succeeds, and the user never sees the database's report.
void TestStorageRules::deadlockRetried()
{
    // Runs only when PostgreSQL is available, because it relies on row locks, deadlock detection
    // and pg_stat_activity.
    PLA_REQUIRE_POSTGRES();
    Running r;
    QVERIFY(r.start(Engine::Postgres));
    const Packet april = readMonth(r.connection, kApril);
    const Packet other = readMonth(r.connection, kApril, kBranch, QStringLiteral("00002"));

    // Another session holds the second service and, once the write holds the first and
    // waits, asks for the first: a deadlock. That session waits longer before looking
    // for deadlocks, so the database cancels the write, not it.
    QSqlDatabase rival = r.db->connection();
    exec(rival, QStringLiteral("BEGIN"));
    // SET LOCAL lasts only until this transaction ends.
    exec(rival, QStringLiteral("SET LOCAL deadlock_timeout = '20s'"));
    exec(rival, QStringLiteral("SELECT 1 FROM SERVICO WHERE CDFILIAL = '0001' AND CDSERVFILI = '00002' FOR UPDATE"));

    RawClient writer;
    QVERIFY(writer.connectTo(r.server.host(), r.server.port()));
    // The first service is listed first, so the writer takes 00001 and then waits for 00002, which
    // the rival holds.
    const Packet changes = delta({modified(rowBySeq(april, 1), set("DSCOMPLTPMES", QStringLiteral("PRIMEIRO"))),
                                  modified(other.rows[0], set("DSCOMPLTPMES", QStringLiteral("SEGUNDO")))});
    writer.sendRequest(QStringLiteral("GravaConfig"), {changes.toVariant(), QString()});
    // Goes on only once the writer is blocked on the rival's lock.
    QVERIFY(someoneWaitsForALock(rival));
    // Asking for 00001 closes the cycle. The writer's backend checks for deadlocks sooner and is
    // cancelled. Its lock on 00001 is released, so this statement returns.
    exec(rival, QStringLiteral("SELECT 1 FROM SERVICO WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' FOR UPDATE"));
    // Ending the rival frees 00002, so the retried write can take both services.
    exec(rival, QStringLiteral("ROLLBACK"));

    const auto reply = writer.reply();
    QVERIFY(reply && !reply->isError);
    QCOMPARE(reply->result.toString(), QString());
    // The server logs the retry; the client's answer stays empty.
    QVERIFY2(r.server.standardError().contains(QLatin1String("trying again")), qPrintable(r.server.standardError()));
    QCOMPARE(value(rowBySeq(readMonth(r.connection, kApril), 1), QStringLiteral("DSCOMPLTPMES")).toString(), QStringLiteral("PRIMEIRO"));
    // Both changes are stored, which shows the whole write was retried, not only the part after
    // the cancellation.
    QCOMPARE(value(readMonth(r.connection, kApril, kBranch, QStringLiteral("00002")).rows[0], QStringLiteral("DSCOMPLTPMES")).toString(),
             QStringLiteral("SEGUNDO"));
}

// The tests run without a GUI application object.
QTEST_GUILESS_MAIN(TestStorageRules)
#include "tst_storagerules.moc"
