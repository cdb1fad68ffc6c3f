// The demo database tool (build/bin/demo-db) and the constraints of the schema, on
// SQLite and on PostgreSQL.
#include "ConfigTestKit.h"

#include "host/util/DatabaseUrl.h"

#include <QProcess>
#include <QtTest>
#include <QUuid>

using namespace kit;

namespace {

// Runs the demo-db tool as a child process and checks what it leaves behind, on SQLite and on
// PostgreSQL: the rows it builds around a given day, which a second run restores, its defaults
// when given no arguments, its creation of a missing PostgreSQL database, its refusals with exit
// code 1, and which statements the schema's constraints accept. runDemoDb hands every test a
// ToolRun holding the exit code and both output streams. The schema cases are built from one
// INSERT template, and each case runs on a freshly created demo database for each engine.
struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

// An empty workingDir leaves the child in the test's own directory. The defaults test relies on a
// temporary directory here to see where demo.sqlite lands.
ToolRun runDemoDb(const QStringList& args, const QString& workingDir = QString())
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    // PLA_DB is removed from the inherited environment, so the database the tool uses comes only
    // from --db or from its own default, whatever the test runner has set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PLA_DB"));
    p.setProcessEnvironment(env);
    p.start(testsupport::binDir() + QStringLiteral("/demo-db"), args);
    // After two minutes without finishing, the result is a default ToolRun with exitCode -1 and
    // empty output, which fails every exit-code check below.
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Gives yyyy-MM-dd, the form passed to --today and compared against the date columns in the
// queries.
QString iso(const QDate& d)
{
    return d.toString(Qt::ISODate);
}

} // namespace

class TestDemoDb : public QObject {
    Q_OBJECT

private slots:
    void toolCreatesAndResets_data();
    void toolCreatesAndResets();
    void toolDefaultsToTodayAndCurrentDirectory();
    void toolCreatesMissingPostgresDatabase();
    void toolRefusesBadArguments_data();
    void toolRefusesBadArguments();
    void schemaKeepsDataSound_data();
    void schemaKeepsDataSound();
};

// One row per engine in kEngines, tagged with the engine's name.
void TestDemoDb::toolCreatesAndResets_data()
{
    engineColumn();
    for (Engine e : kEngines)
        QTest::newRow(qPrintable(testsupport::DemoDatabase::engineName(e))) << e;
}

void TestDemoDb::toolCreatesAndResets()
{
    QFETCH(Engine, engine);
    if (engine == Engine::Postgres)
        PLA_REQUIRE_POSTGRES();
    // An empty database of the engine to point the tool at.
    auto target = testsupport::DemoDatabase::createEmpty(engine);
    // The same arguments are kept for the second run, so the reset acts on the same target and the
    // same day.
    const QStringList args{QStringLiteral("--db"), target->url(), QStringLiteral("--today"), iso(kToday)};
    ToolRun run = runDemoDb(args);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(run.out.contains(QStringLiteral("demo database ready: ")));

    QSqlDatabase db = target->connection();
    // Months around the given day: last month, this month, next month (reordered), the one after.
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMES WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' AND DTREFECNFMES = '2025-02-01'")), 5);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMES WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' AND DTREFECNFMES = '2025-03-01'")), 8);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMES WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' AND DTREFECNFMES = '2025-04-01'")), 9);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMES WHERE DTREFECNFMES = '2025-05-01'")), 2);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM TIPOPRAT")), 15);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM FILIAL WHERE CDFILCENTPME = '0001'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM SERVICO WHERE IDCARDDESCENTR = 'S'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFDISTEMBSERV WHERE IDPROPOSITO = 'C'")), 2);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM PARAMGERAL WHERE IDUTCARDPADR = 'N'")), 1);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM FILIAL WHERE DTPROCFILI = '2025-03-20'")), 4);
    // Branch 0001 blocks 5 days from its processing date (20 March): March is blocked, April open.
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM PARAMCARD WHERE CDFILIAL = '0001' AND QTDIABLOQCAR = 5")), 1);

    // A second run resets what users changed.
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM CARDAPIOPRATO")));
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("UPDATE CNFCAMES SET DSCOMPLTPMES = 'ALTERADO'")));
    // Undoes the two changes above: no row keeps ALTERADO, and the deleted dishes come back.
    run = runDemoDb(args);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMES WHERE DSCOMPLTPMES = 'ALTERADO'")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CARDAPIOPRATO")), 19);
    // 32 counts every branch, service and month, more than the 24 rows counted by the earlier
    // queries.
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMES")), 32);
}

// With no arguments, the tool must write demo.sqlite into its working directory and use the real
// current date in place of --today.
void TestDemoDb::toolDefaultsToTodayAndCurrentDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ToolRun run = runDemoDb({}, dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("demo.sqlite"))));
    {
        QSqlDatabase db = host::openDatabase(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("demo.sqlite")),
                                             QStringLiteral("tst_demodb"));
        // The first day of the current month is "this month", which must get the same 8 rows that
        // March got when kToday was given.
        const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMES WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' "
                                          "AND DTREFECNFMES = '%1'").arg(iso(first))), 8);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM FILIAL WHERE DTPROCFILI = '%1'").arg(iso(QDate::currentDate()))), 4);
        db.close();
    }
    // The handle is closed and destroyed inside the block before removeDatabase. Removing a named
    // connection while a QSqlDatabase copy is still alive makes Qt warn that it is still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("tst_demodb"));
}

void TestDemoDb::toolCreatesMissingPostgresDatabase()
{
    PLA_REQUIRE_POSTGRES();
    QUrl url(testsupport::postgresUrl());
    // A random name of pla_tool_ plus 12 hex digits of a UUID gives a database that surely does
    // not exist yet, so the tool has to create it.
    const QString name = QStringLiteral("pla_tool_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    url.setPath(QLatin1Char('/') + name);
    const ToolRun run = runDemoDb({QStringLiteral("--db"), url.toString(), QStringLiteral("--today"), iso(kToday)});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Output to stderr on success would mean notices, such as drops of tables that were never
    // there.
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err)); // no notices about tables that were not there
    {
        QSqlDatabase db = host::openDatabase(url.toString(), QStringLiteral("tst_demodb_pg"));
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMES")), 32);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_demodb_pg"));
    {
        QSqlDatabase admin = host::openDatabase(testsupport::postgresUrl(), QStringLiteral("tst_demodb_admin"));
        // WITH (FORCE) ends any session still attached, so the drop can succeed even if the tool
        // or the check above left a connection open.
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_demodb_admin"));
}

// Each row must end with exit code 1 and a stderr containing the given text. "bad day" passes a
// date that is not ISO, and the last row passes a directory SQLite cannot create a file in.
void TestDemoDb::toolRefusesBadArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown engine") << QStringList{"--db", "oracle://x/y"} << QStringLiteral("tipo de banco desconhecido");
    QTest::newRow("bad day") << QStringList{"--db", "sqlite:/tmp/never.sqlite", "--today", "20/03/2025"}
                             << QStringLiteral("Data inválida em --today: \"20/03/2025\"");
    QTest::newRow("directory that does not exist") << QStringList{"--db", "sqlite:/nonexistent/dir/demo.sqlite"}
                                                   << QStringLiteral("Não foi possível abrir o banco de dados sqlite:/nonexistent/dir/demo.sqlite");
}

void TestDemoDb::toolRefusesBadArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const ToolRun run = runDemoDb(args);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(error), qPrintable(run.err));
}

void TestDemoDb::schemaKeepsDataSound_data()
{
    engineColumn();
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("accepted");
    // The chained arg calls fill %1 to %3 with branch, service and month, then %4 with seq, %5
    // with order, and %6 and %7 with dish type and IDOPCCNFMES. For example, row("0001", "00001",
    // "2025-04-01", 10, 10, "09", "N") inserts ('0001', '00001', '2025-04-01', 10, 10, '09', 'N',
    // 'S', 'N', ...).
    const QString insert = QStringLiteral(
        "INSERT INTO CNFCAMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, CDTIPOPRAT, IDOPCCNFMES, "
        "IDIMPCNFMES, IDCONCNFMES, IDTPPRATSEGM, IDTPPRATTERM, IDTPPRATQUAM, IDTPPRATQUIM, IDTPPRATSEXM, IDTPPRATSABM, "
        "IDTPPRATDOMM, IDTPPRATFERM) VALUES ('%1', '%2', '%3', %4, %5, '%6', '%7', 'S', 'N', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S')");
    const auto row = [&](const char* branch, const char* service, const char* month, int seq, int order,
                         const char* dishType, const char* flag) {
        return insert.arg(QLatin1String(branch), QLatin1String(service), QLatin1String(month)).arg(seq).arg(order)
            .arg(QLatin1String(dishType), QLatin1String(flag));
    };
    struct Case {
        const char* name;
        QString sql;
        bool accepted;
    };
    // Sequence 10 is free in April for 0001/00001 while 9 is taken, matching the 9 April rows.
    // Sequence and order numbers are rejected at 0 and at 1000, but a repeated order number is
    // accepted.
    const QList<Case> cases = {
        {"a sound row", row("0001", "00001", "2025-04-01", 10, 10, "09", "N"), true},
        {"a repeated order number (reorders pass through them)", row("0001", "00001", "2025-04-01", 10, 1, "09", "N"), true},
        {"an existing sequence number", row("0001", "00001", "2025-04-01", 9, 10, "09", "N"), false},
        {"a flag other than S or N", row("0001", "00001", "2025-04-01", 10, 10, "09", "X"), false},
        {"sequence number 0", row("0001", "00001", "2025-04-01", 0, 10, "09", "N"), false},
        {"sequence number 1000", row("0001", "00001", "2025-04-01", 1000, 10, "09", "N"), false},
        {"order number 1000", row("0001", "00001", "2025-04-01", 10, 1000, "09", "N"), false},
        {"a month not on its first day", row("0001", "00001", "2025-04-02", 10, 10, "09", "N"), false},
        {"an unknown dish type", row("0001", "00001", "2025-04-01", 10, 10, "99", "N"), false},
        {"an unknown service", row("0001", "00009", "2025-04-01", 10, 10, "09", "N"), false},
        {"a dish registered outside its month",
         QStringLiteral("INSERT INTO CARDAPIOPRATO (CDFILIAL, CDSERVFILI, DTREFECNFMES, CDTIPOPRAT, DTCARDAPIO, CDPRATO) "
                        "VALUES ('0001', '00001', '2025-04-01', '01', '2025-05-02', '000001')"),
         false},
        {"a branch that is its own central branch",
         QStringLiteral("UPDATE FILIAL SET CDFILCENTPME = '0001' WHERE CDFILIAL = '0001'"), false},
        {"a negative grouping number", QStringLiteral("UPDATE CNFCAMES SET NRGRUPOEMB = -1"), false},
    };
    // Each case is crossed with each engine, giving 26 rows whose tags come from tag(e, c.name).
    for (Engine e : kEngines)
        for (const Case& c : cases)
            QTest::newRow(qPrintable(tag(e, c.name))) << e << c.sql << c.accepted;
}

void TestDemoDb::schemaKeepsDataSound()
{
    QFETCH(Engine, engine);
    QFETCH(QString, statement);
    QFETCH(bool, accepted);
    if (engine == Engine::Postgres)
        PLA_REQUIRE_POSTGRES();
    // A new demo database per row keeps an accepted statement from changing what the next case
    // sees.
    auto demo = testsupport::DemoDatabase::create(engine, kToday);
    QSqlQuery q(demo->connection());
    // Comparing the exec result both ways makes an accepted case fail if the engine refuses it,
    // and a rejected case fail if the engine stores it.
    QCOMPARE(q.exec(statement), accepted);
}

QTEST_GUILESS_MAIN(TestDemoDb)
#include "tst_demodb.moc"
