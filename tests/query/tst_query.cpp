// The dual-engine query on SQLite (in memory) and on a fresh PostgreSQL database.
#include "host/data/Query.h"
#include "host/util/DatabaseUrl.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

#include <memory>

using host::FieldType;
using host::Query;
using host::SqlEngine;

// Lets SqlEngine be a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(SqlEngine)

namespace {

const QString kSqlite = QStringLiteral("tst_query_sqlite");
const QString kPostgres = QStringLiteral("tst_query_pg");
// Connection to the server's own database, used only to create and drop the per-run database.
const QString kPostgresAdmin = QStringLiteral("tst_query_pg_admin");

// 303 characters, longer than the 255 the SQLite row of derivedFields expects for a column, so it
// shows TEXTO is never cut; the accented tail checks the text survives encoding on both engines.
const QString kLongText = QString(300, QLatin1Char('x')) + QStringLiteral("ção");

// The look-up texts of the month configuration screen, blank runs included.
const QStringList kTipoPrat = {"SELECT", "   CDTIPOPRAT,", "   NMTIPOPRAT", "FROM ", "   TIPOPRAT",
                               "ORDER BY ", "   CDTIPOPRAT"};
// Look-up with no parameters; PARAMGERAL holds a single row.
const QStringList kCardPadr = {"SELECT", "   IDUTCARDPADR", "FROM", "   PARAMGERAL"};
// One parameter; only branches that have a central branch match.
const QStringList kFiliAgreg = {"SELECT", "   CDFILIAL", "FROM", "   FILIAL", "WHERE",
                                "   (CDFILIAL = :P_CDFILIAL) AND", "   (CDFILCENTPME IS NOT NULL)"};
// Two parameters and a join of SERVICO with FILIAL through CDFILIAL.
const QStringList kNomeServFili = {"SELECT", "   S.CDFILIAL,", "   F.NMFILIAL,", "   S.CDSERVFILI,",
                                   "   S.NMSERVICO,", "   S.IDCARDDESCENTR", "FROM", "   SERVICO S,",
                                   "   FILIAL F", "WHERE", "   S.CDFILIAL = :P_CDFILIAL AND",
                                   "   S.CDSERVFILI = :P_CDSERVFILI AND", "   S.CDFILIAL = F.CDFILIAL"};

// Runs SQL directly on a named connection, bypassing Query, to set up or change data; the failure
// text carries both the statement and the driver's error.
void exec(const QString& connection, const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (!q.exec(sql))
        QFAIL(qPrintable(QStringLiteral("%1: %2").arg(sql, q.lastError().text())));
}

// Builds the same tables and rows on both engines, so each row expects the same values: TIPOPRAT
// '04' has a NULL name, FILIAL '0001' has no central branch while '0002' has, and AMOSTRA 'A2' is
// NULL in every column but CODIGO.
void createSample(const QString& connection)
{
    const QStringList statements = {
        "CREATE TABLE FILIAL (CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY, NMFILIAL VARCHAR(30),"
        " CDFILCENTPME VARCHAR(4))",
        "CREATE TABLE SERVICO (CDFILIAL VARCHAR(4) NOT NULL, CDSERVFILI VARCHAR(5) NOT NULL,"
        " NMSERVICO VARCHAR(40), IDCARDDESCENTR VARCHAR(1))",
        "CREATE TABLE PARAMGERAL (IDUTCARDPADR VARCHAR(1))",
        "CREATE TABLE TIPOPRAT (CDTIPOPRAT VARCHAR(2) NOT NULL PRIMARY KEY, NMTIPOPRAT VARCHAR(15))",
        "CREATE TABLE AMOSTRA (CODIGO VARCHAR(4), NOME VARCHAR(30), TEXTO TEXT, QTDE NUMERIC(9,2),"
        " INTEIRO INTEGER, DTREF DATE, DTHORA TIMESTAMP)",
        "INSERT INTO FILIAL VALUES ('0001', 'Matriz São Paulo', NULL)",
        "INSERT INTO FILIAL VALUES ('0002', 'Filial Ribeirão Preto', '0001')",
        "INSERT INTO SERVICO VALUES ('0001', '00001', 'Almoço Executivo', 'N')",
        "INSERT INTO SERVICO VALUES ('0001', '00002', 'Jantar', 'S')",
        "INSERT INTO SERVICO VALUES ('0002', '00001', 'Café da Manhã', 'N')",
        "INSERT INTO PARAMGERAL VALUES ('S')",
        "INSERT INTO TIPOPRAT VALUES ('01', 'Prato Principal')",
        "INSERT INTO TIPOPRAT VALUES ('02', 'Guarnição')",
        "INSERT INTO TIPOPRAT VALUES ('03', 'Sobremesa')",
        "INSERT INTO TIPOPRAT VALUES ('04', NULL)",
        "INSERT INTO AMOSTRA VALUES ('A1', 'Açaí com maçã', '" + kLongText + "', 12.5, 7,"
        " '2024-03-15', '2024-03-15 13:30:00')",
        "INSERT INTO AMOSTRA VALUES ('A2', NULL, NULL, NULL, NULL, NULL, NULL)",
    };
    for (const QString& sql : statements)
        exec(connection, sql);
}

// Declared string field; the size is what values are cut to, and the label may stay empty.
host::FieldDef stringField(const QString& name, int size, const QString& label = QString())
{
    host::FieldDef def;
    def.name = name;
    def.type = FieldType::String;
    def.size = size;
    def.displayLabel = label;
    return def;
}

// Declared field with only a name and type; size and label keep their defaults.
host::FieldDef typedField(const QString& name, FieldType type)
{
    host::FieldDef def;
    def.name = name;
    def.type = type;
    return def;
}

// Every query is named qryTeste so error messages can be checked for its name; only the Generic
// text is set, which is what SQLite and PostgreSQL run.
std::unique_ptr<Query> makeQuery(const QString& connection, const QStringList& generic)
{
    auto query = std::make_unique<Query>();
    query->setObjectName(QStringLiteral("qryTeste"));
    query->setConnectionName(connection);
    query->setSql(SqlEngine::Generic, generic);
    return query;
}

// Returns the message of a host::Error thrown by work, or an empty string if none was thrown;
// other exceptions pass through.
QString errorOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const host::Error& e) {
        return e.message();
    }
    return QString();
}

} // namespace

class tst_Query : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void engineForDriver_data();
    void engineForDriver();
    void engineForConnection_data();
    void engineForConnection();
    void runsTheTextOfItsEngine_data();
    void runsTheTextOfItsEngine();
    void lookupQueries_data();
    void lookupQueries();
    void parameterErrors_data();
    void parameterErrors();
    void declaredFields_data();
    void declaredFields();
    void derivedFields_data();
    void derivedFields();
    void brokenStatementLeavesItClosed_data();
    void brokenStatementLeavesItClosed();
    void locateOnTheResult_data();
    void locateOnTheResult();
    void reopenReadsAfresh_data();
    void reopenReadsAfresh();
    void refusesChanges_data();
    void refusesChanges();

private:
    void addEngines();
    // Stays empty when no PostgreSQL server is configured; cleanup uses that to skip the
    // PostgreSQL part.
    QString m_postgresDatabase;
};

void tst_Query::initTestCase()
{
    {
        // The handle lives only in this block; the connection stays registered and open under
        // kSqlite.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kSqlite);
        // An in-memory database lasts as long as its connection, so each run starts empty and the
        // sample is built right after opening.
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    }
    createSample(kSqlite);

    // Without a server URL only the SQLite rows can run.
    if (testsupport::postgresUrl().isEmpty())
        return;
    // A database of our own on the throwaway server, so that runs never meet.
    host::openDatabase(testsupport::postgresUrl(), kPostgresAdmin);
    m_postgresDatabase = QStringLiteral("tst_query_%1").arg(QCoreApplication::applicationPid());
    // Drops a leftover of the same name before creating it afresh.
    exec(kPostgresAdmin, QStringLiteral("DROP DATABASE IF EXISTS ") + m_postgresDatabase);
    // PostgreSQL only allows an encoding other than its default template's when copying template0;
    // UTF8 keeps the accented sample texts intact.
    exec(kPostgresAdmin, QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(m_postgresDatabase));
    QUrl url(testsupport::postgresUrl());
    // Same server and credentials, only the database in the path changes.
    url.setPath(QLatin1Char('/') + m_postgresDatabase);
    host::openDatabase(url.toString(), kPostgres);
    createSample(kPostgres);
}

void tst_Query::cleanupTestCase()
{
    QSqlDatabase::removeDatabase(kSqlite);
    if (m_postgresDatabase.isEmpty())
        return;
    // The per-run connection is closed and removed before the drop, since PostgreSQL refuses to
    // drop a database that still has connections; the admin connection goes last.
    QSqlDatabase::database(kPostgres, false).close();
    QSqlDatabase::removeDatabase(kPostgres);
    exec(kPostgresAdmin, QStringLiteral("DROP DATABASE IF EXISTS ") + m_postgresDatabase);
    QSqlDatabase::database(kPostgresAdmin, false).close();
    QSqlDatabase::removeDatabase(kPostgresAdmin);
}

// Every behaviour row runs once per engine; the PostgreSQL rows skip without a server.
#define FETCH_CONNECTION()                                                                   \
    QFETCH(QString, connection);                                                             \
    if (connection == kPostgres)                                                             \
        PLA_REQUIRE_POSTGRES();

// One connection column with a row per engine, shared by most behaviour tests.
void tst_Query::addEngines()
{
    QTest::addColumn<QString>("connection");
    QTest::newRow("sqlite") << kSqlite;
    QTest::newRow("postgresql") << kPostgres;
}

// SQLite, PostgreSQL, unknown and empty drivers all map to Generic; the lower-case row shows the
// match ignores case.
void tst_Query::engineForDriver_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<SqlEngine>("engine");
    QTest::newRow("sqlite") << "QSQLITE" << SqlEngine::Generic;
    QTest::newRow("postgresql") << "QPSQL" << SqlEngine::Generic;
    QTest::newRow("oracle") << "QOCI" << SqlEngine::Oracle;
    QTest::newRow("odbc: ms sql") << "QODBC" << SqlEngine::MsSql;
    QTest::newRow("tds: ms sql") << "QTDS" << SqlEngine::MsSql;
    QTest::newRow("interbase") << "QIBASE" << SqlEngine::InterBase;
    QTest::newRow("lower case") << "qoci" << SqlEngine::Oracle;
    QTest::newRow("other driver") << "QMYSQL" << SqlEngine::Generic;
    QTest::newRow("no driver") << "" << SqlEngine::Generic;
}

void tst_Query::engineForDriver()
{
    QFETCH(QString, driver);
    QFETCH(SqlEngine, engine);
    QCOMPARE(Query::engineForDriver(driver), engine);
}

void tst_Query::engineForConnection_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<SqlEngine>("engine");
    for (const QString& driver : {QStringLiteral("QSQLITE"), QStringLiteral("QPSQL"), QStringLiteral("QOCI"),
                                  QStringLiteral("QODBC"), QStringLiteral("QTDS"), QStringLiteral("QIBASE")}) {
        // Expected values come from engineForDriver itself, so this test checks only that a
        // connection's driver is looked up, not the mapping.
        QTest::newRow(qPrintable(driver)) << driver << Query::engineForDriver(driver);
    }
}

void tst_Query::engineForConnection()
{
    QFETCH(QString, driver);
    QFETCH(SqlEngine, engine);
    if (!QSqlDatabase::isDriverAvailable(driver))
        QSKIP("driver not installed here; its mapping is covered by engineForDriver");
    // One name per driver so rows never reuse a connection.
    const QString name = QStringLiteral("tst_query_driver_") + driver;
    {
        // Added but never opened; only its driver name is needed.
        QSqlDatabase::addDatabase(driver, name);
        Query query;
        query.setConnectionName(name);
        QCOMPARE(query.engineForConnection(), engine);
    }
    // Removed after the block, once the query inside it is gone.
    QSqlDatabase::removeDatabase(name);

    Query missing;
    missing.setConnectionName(QStringLiteral("no_such_connection"));
    // An unknown connection is an error that names the connection.
    QVERIFY(errorOf([&] { missing.engineForConnection(); }).contains(QStringLiteral("no_such_connection")));
}

void tst_Query::runsTheTextOfItsEngine_data()
{
    addEngines();
}

void tst_Query::runsTheTextOfItsEngine()
{
    FETCH_CONNECTION();
    // Each engine's text names itself; a comment at the end of a line only works when
    // the lines are joined by newlines.
    auto query = makeQuery(connection, {"SELECT 'genérico' AS QUAL -- o texto", "FROM PARAMGERAL"});
    query->setSql(SqlEngine::Oracle, {"SELECT 'oracle' AS QUAL FROM DUAL"});
    query->setSql(SqlEngine::MsSql, {"SELECT TOP 1 'mssql' AS QUAL FROM PARAMGERAL"});
    query->setSql(SqlEngine::InterBase, {"SELECT FIRST 1 'interbase' AS QUAL FROM RDB$DATABASE"});
    // Lines are joined with a newline; joined with a space, "-- o texto FROM PARAMGERAL" would
    // turn the FROM into comment and break the statement.
    QCOMPARE(query->statement(), QStringLiteral("SELECT 'genérico' AS QUAL -- o texto\nFROM PARAMGERAL"));
    query->open();
    // PARAMGERAL has one row, and both engines run the Generic text, not the others.
    QCOMPARE(query->recordCount(), 1);
    QCOMPARE(query->fieldByName(QStringLiteral("QUAL"))->asString(), QStringLiteral("genérico"));

    auto withoutText = makeQuery(connection, {});
    // A query with no text refuses to open, mentions SQL, and stays inactive.
    const QString error = errorOf([&] { withoutText->open(); });
    QVERIFY2(error.contains(QStringLiteral("SQL")), qPrintable(error));
    QVERIFY(!withoutText->active());
}

void tst_Query::lookupQueries_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QStringList>("paramNames");
    QTest::addColumn<QStringList>("paramValues");
    QTest::addColumn<QString>("field");
    // One row per engine for each case, so both engines must give identical results.
    QTest::addColumn<QStringList>("expected"); // the field's value in each row, in order

    for (const QString& connection : {kSqlite, kPostgres}) {
        const QByteArray engine = connection == kSqlite ? "sqlite" : "postgresql";
        QTest::newRow(engine + ": dish types in code order")
            << connection << kTipoPrat << QStringList() << QStringList() << "NMTIPOPRAT"
            << QStringList{"Prato Principal", "Guarnição", "Sobremesa", ""};
        QTest::newRow(engine + ": standard-menu setting")
            << connection << kCardPadr << QStringList() << QStringList() << "IDUTCARDPADR" << QStringList{"S"};
        QTest::newRow(engine + ": aggregated branch")
            << connection << kFiliAgreg << QStringList{"P_CDFILIAL"} << QStringList{"0002"} << "CDFILIAL"
            << QStringList{"0002"};
        // '0001' has a NULL CDFILCENTPME, so the second condition drops it.
        QTest::newRow(engine + ": branch without a central branch")
            << connection << kFiliAgreg << QStringList{"P_CDFILIAL"} << QStringList{"0001"} << "CDFILIAL"
            << QStringList();
        QTest::newRow(engine + ": unknown branch")
            << connection << kFiliAgreg << QStringList{"P_CDFILIAL"} << QStringList{"9999"} << "CDFILIAL"
            << QStringList();
        // The value is bound, not pasted into the text; pasted, the OR would make every branch
        // match.
        QTest::newRow(engine + ": a quote in a value is data, not SQL")
            << connection << kFiliAgreg << QStringList{"P_CDFILIAL"} << QStringList{"0' OR '1'='1"} << "CDFILIAL"
            << QStringList();
        QTest::newRow(engine + ": branch and service names")
            << connection << kNomeServFili << QStringList{"P_CDFILIAL", "P_CDSERVFILI"}
            << QStringList{"0001", "00001"} << "NMSERVICO" << QStringList{"Almoço Executivo"};
        QTest::newRow(engine + ": branch name, accents kept")
            << connection << kNomeServFili << QStringList{"P_CDFILIAL", "P_CDSERVFILI"}
            << QStringList{"0002", "00001"} << "NMFILIAL" << QStringList{"Filial Ribeirão Preto"};
        // Names given in mixed case and in the other order still reach the right placeholders:
        // '0001' and '00002' pick the 'S' service.
        QTest::newRow(engine + ": parameter names in any case")
            << connection << kNomeServFili << QStringList{"p_cdservfili", "P_CdFilial"}
            << QStringList{"00002", "0001"} << "IDCARDDESCENTR" << QStringList{"S"};
    }
}

void tst_Query::lookupQueries()
{
    FETCH_CONNECTION();
    QFETCH(QStringList, sql);
    QFETCH(QStringList, paramNames);
    QFETCH(QStringList, paramValues);
    QFETCH(QString, field);
    QFETCH(QStringList, expected);

    auto query = makeQuery(connection, sql);
    // All values are set and read back before open, so reading a parameter needs no open query.
    for (qsizetype i = 0; i < paramNames.size(); ++i)
        query->setParamValue(paramNames[i], paramValues[i]);
    for (qsizetype i = 0; i < paramNames.size(); ++i)
        QCOMPARE(query->paramValue(paramNames[i]), paramValues[i]);
    query->open();

    QVERIFY(query->active());
    // isEmpty must agree with whether any row is expected, including the no-match cases.
    QCOMPARE(query->isEmpty(), expected.isEmpty());
    QStringList values;
    // Walks the whole result from the first row until eof.
    for (query->first(); !query->eof(); query->next())
        values << query->fieldByName(field)->asString();
    QCOMPARE(values, expected);
}

void tst_Query::parameterErrors_data()
{
    addEngines();
}

void tst_Query::parameterErrors()
{
    FETCH_CONNECTION();
    auto query = makeQuery(connection, kNomeServFili);
    // Names come in the order they first appear in the text.
    QCOMPARE(query->paramNames(), (QStringList{"P_CDFILIAL", "P_CDSERVFILI"}));

    // Setting or reading an unknown parameter is an error that names it.
    QString error = errorOf([&] { query->setParamValue(QStringLiteral("P_CDSERVICO"), QStringLiteral("1")); });
    QVERIFY2(error.contains(QStringLiteral("P_CDSERVICO")), qPrintable(error));
    error = errorOf([&] { query->paramValue(QStringLiteral("P_NADA")); });
    QVERIFY2(error.contains(QStringLiteral("P_NADA")), qPrintable(error));

    // One of the two parameters never set: nothing runs, the query stays closed.
    query->setParamValue(QStringLiteral("P_CDFILIAL"), QStringLiteral("0001"));
    error = errorOf([&] { query->open(); });
    QVERIFY2(error.contains(QStringLiteral("P_CDSERVFILI")), qPrintable(error));
    QVERIFY(!query->active());

    // Placeholders inside literals and comments, and PostgreSQL casts, are not parameters.
    auto mixed = makeQuery(connection, {"SELECT CDFILIAL::VARCHAR FROM FILIAL WHERE NMFILIAL <> ':P_NAO' -- :P_LINHA",
                                        "AND CDFILIAL = :P_SIM /* :P_BLOCO */ AND CDFILIAL = :P_SIM"});
    QCOMPARE(mixed->paramNames(), QStringList{"P_SIM"});
    auto literal = makeQuery(connection, {"SELECT CDFILIAL FROM FILIAL WHERE NMFILIAL <> ':P_NAO'",
                                          "AND CDFILIAL = :P_CDFILIAL"});
    literal->setParamValue(QStringLiteral("P_CDFILIAL"), QStringLiteral("0002"));
    literal->open();
    // Only P_CDFILIAL needs a value; '0002' is one branch and its name differs from ':P_NAO', so
    // one row comes back.
    QCOMPARE(literal->recordCount(), 1);
}

void tst_Query::declaredFields_data()
{
    addEngines();
}

void tst_Query::declaredFields()
{
    FETCH_CONNECTION();
    auto query = makeQuery(connection, {"SELECT CODIGO, NOME, QTDE, DTREF, DTHORA, TEXTO FROM AMOSTRA ORDER BY CODIGO"});
    // Declared fields give names, order, sizes and labels; a result column that is not
    // declared (TEXTO) is left out, and strings are cut to the declared size.
    host::FieldDefs defs = {stringField(QStringLiteral("NOME"), 6, QStringLiteral("Nome")),
                            stringField(QStringLiteral("CODIGO"), 4, QStringLiteral("Código")),
                            typedField(QStringLiteral("QTDE"), FieldType::Float),
                            typedField(QStringLiteral("DTREF"), FieldType::DateTime),
                            typedField(QStringLiteral("DTHORA"), FieldType::DateTime)};
    query->setFieldDefs(defs);
    query->open();

    QCOMPARE(query->fieldDefs(), defs);
    // Five declared fields; TEXTO is returned but not declared, so it is dropped.
    QCOMPARE(query->fieldCount(), 5);
    QCOMPARE(query->field(1)->displayLabel(), QStringLiteral("Código"));
    QCOMPARE(query->recordCount(), 2);
    query->first();
    // NOME is declared with size 6, so "Açaí com maçã" is cut to its first six characters, "Açaí
    // c".
    QCOMPARE(query->fieldByName(QStringLiteral("NOME"))->asString(), QStringLiteral("Açaí c"));
    QCOMPARE(query->fieldByName(QStringLiteral("CODIGO"))->asString(), QStringLiteral("A1"));
    QCOMPARE(query->fieldByName(QStringLiteral("QTDE"))->asFloat(), 12.5);
    // Dates are day numbers; 13:30 adds 13.5 / 24 of a day.
    QCOMPARE(query->fieldByName(QStringLiteral("DTREF"))->asDateTime(), host::dateToDays(QDate(2024, 3, 15)));
    QCOMPARE(query->fieldByName(QStringLiteral("DTHORA"))->asDateTime(),
             host::dateToDays(QDate(2024, 3, 15)) + 13.5 / 24.0);
    query->next();
    // Row A2 is NULL in every declared column but CODIGO.
    for (const char* name : {"NOME", "QTDE", "DTREF", "DTHORA"})
        QVERIFY2(query->fieldByName(QString::fromLatin1(name))->isNull(), name);

    // Re-opening keeps the declared fields.
    query->close();
    query->open();
    QCOMPARE(query->fieldDefs(), defs);

    // A declared field the statement does not return is an error, not an empty column.
    auto missing = makeQuery(connection, {"SELECT CODIGO FROM AMOSTRA"});
    // NOME is declared but not selected, so open must fail naming it and leave the query closed.
    missing->setFieldDefs({stringField(QStringLiteral("CODIGO"), 4), stringField(QStringLiteral("NOME"), 30)});
    const QString error = errorOf([&] { missing->open(); });
    QVERIFY2(error.contains(QStringLiteral("NOME")), qPrintable(error));
    QVERIFY(!missing->active());
}

void tst_Query::derivedFields_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<int>("nameSize");      // a VARCHAR(30) column
    QTest::addColumn<bool>("typedDates");   // the driver reports date columns as dates
    QTest::newRow("sqlite") << kSqlite << 255 << false;
    // The SQLite row expects 255 for the VARCHAR(30) NAME column, the PostgreSQL row the declared
    // 30; only PostgreSQL reports date columns as dates.
    QTest::newRow("postgresql") << kPostgres << 30 << true;
}

void tst_Query::derivedFields()
{
    FETCH_CONNECTION();
    QFETCH(int, nameSize);
    QFETCH(bool, typedDates);

    auto query = makeQuery(connection, {"SELECT CODIGO, NOME, TEXTO, QTDE, INTEIRO, DTREF, DTHORA",
                                        "FROM AMOSTRA ORDER BY CODIGO"});
    query->open();

    QStringList names;
    for (const host::FieldDef& def : query->fieldDefs())
        names << def.name;
    // Upper case on every engine, though PostgreSQL answers folded names in lower case.
    QCOMPARE(names, (QStringList{"CODIGO", "NOME", "TEXTO", "QTDE", "INTEIRO", "DTREF", "DTHORA"}));

    // Looks up the definition derived for a column of the open result.
    const auto def = [&](const char* name) { return query->fieldByName(QString::fromLatin1(name))->def(); };
    QCOMPARE(def("NOME").type, FieldType::String);
    QCOMPARE(def("NOME").size, nameSize);
    QCOMPARE(def("QTDE").type, FieldType::Float);
    // Integer columns are derived as Float too, yet asInteger below still gives 7.
    QCOMPARE(def("INTEIRO").type, FieldType::Float);
    // A column of unknown width is never cut.
    QCOMPARE(def("TEXTO").type, FieldType::String);
    // At least the 303 characters of kLongText, so the value is not cut.
    QVERIFY(def("TEXTO").size >= kLongText.size());

    query->first();
    QCOMPARE(query->fieldByName(QStringLiteral("NOME"))->asString(), QStringLiteral("Açaí com maçã"));
    QCOMPARE(query->fieldByName(QStringLiteral("TEXTO"))->asString(), kLongText);
    QCOMPARE(query->fieldByName(QStringLiteral("QTDE"))->asFloat(), 12.5);
    QCOMPARE(query->fieldByName(QStringLiteral("INTEIRO"))->asInteger(), 7);
    if (typedDates) {
        QCOMPARE(def("DTREF").type, FieldType::DateTime);
        QCOMPARE(def("DTHORA").type, FieldType::DateTime);
        QCOMPARE(query->fieldByName(QStringLiteral("DTREF"))->asDateTime(), host::dateToDays(QDate(2024, 3, 15)));
        QCOMPARE(query->fieldByName(QStringLiteral("DTHORA"))->asDateTime(),
                 host::dateToDays(QDate(2024, 3, 15)) + 13.5 / 24.0);
    } else {
        // SQLite keeps dates as text and says so; the text comes through unchanged.
        QCOMPARE(query->fieldByName(QStringLiteral("DTREF"))->asString(), QStringLiteral("2024-03-15"));
    }
    query->next();
    for (const char* name : {"NOME", "TEXTO", "QTDE", "INTEIRO", "DTREF", "DTHORA"})
        QVERIFY2(query->fieldByName(QString::fromLatin1(name))->isNull(), name);

    // Another statement on the same query derives its own fields again.
    query->close();
    // Field definitions derived from the previous statement must not carry over.
    query->setSql(SqlEngine::Generic, {"SELECT CDTIPOPRAT FROM TIPOPRAT"});
    query->open();
    QCOMPARE(query->fieldCount(), 1);
    QCOMPARE(query->field(0)->fieldName(), QStringLiteral("CDTIPOPRAT"));
}

void tst_Query::brokenStatementLeavesItClosed_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QStringList>("sql");
    // Lower case because PostgreSQL folds unquoted names to lower case in its messages, and the
    // comparison ignores case.
    QTest::addColumn<QString>("mentions"); // part of the driver's message (case-insensitive)
    for (const QString& connection : {kSqlite, kPostgres}) {
        const QByteArray engine = connection == kSqlite ? "sqlite" : "postgresql";
        QTest::newRow(engine + ": unknown table") << connection << QStringList{"SELECT * FROM NAO_EXISTE"}
                                                  << "nao_existe";
        QTest::newRow(engine + ": unknown column") << connection << QStringList{"SELECT COLUNA_X FROM TIPOPRAT"}
                                                   << "coluna_x";
        QTest::newRow(engine + ": syntax error") << connection << QStringList{"SELEC CDTIPOPRAT FROM TIPOPRAT"}
                                                 << "selec";
        QTest::newRow(engine + ": not a query") << connection
                                                << QStringList{"DELETE FROM TIPOPRAT WHERE CDTIPOPRAT = 'ZZ'"}
                                                << "registros";
    }
}

void tst_Query::brokenStatementLeavesItClosed()
{
    FETCH_CONNECTION();
    QFETCH(QStringList, sql);
    QFETCH(QString, mentions);

    auto query = makeQuery(connection, kTipoPrat);
    // A good open first, so a failure below can be seen to leave no old rows behind.
    query->open();
    QVERIFY(!query->isEmpty());

    // The old rows must not survive a failed re-open.
    query->setSql(SqlEngine::Generic, sql);
    const QString error = errorOf([&] { query->open(); });
    QVERIFY2(error.contains(mentions, Qt::CaseInsensitive), qPrintable(error));
    // Errors carry the query's object name, qryTeste.
    QVERIFY2(error.contains(QStringLiteral("qryTeste")), qPrintable(error));
    QVERIFY(!query->active());

    // A closed connection is reported as such.
    const QString closedName = QStringLiteral("tst_query_closed");
    {
        // Registered but never opened, so open must report that connection by name.
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), closedName);
        auto closed = makeQuery(closedName, kTipoPrat);
        const QString closedError = errorOf([&] { closed->open(); });
        QVERIFY2(closedError.contains(closedName), qPrintable(closedError));
        QVERIFY(!closed->active());
    }
    QSqlDatabase::removeDatabase(closedName);
}

void tst_Query::locateOnTheResult_data()
{
    addEngines();
}

void tst_Query::locateOnTheResult()
{
    FETCH_CONNECTION();
    auto query = makeQuery(connection, kTipoPrat);
    query->setFieldDefs({stringField(QStringLiteral("CDTIPOPRAT"), 2, QStringLiteral("Código")),
                         stringField(QStringLiteral("NMTIPOPRAT"), 15, QStringLiteral("Nome"))});
    query->open();

    // Moves the current row to the match, so the other field is read from it.
    QVERIFY(query->locate(QStringLiteral("CDTIPOPRAT"), QStringLiteral("02")));
    QCOMPARE(query->fieldByName(QStringLiteral("NMTIPOPRAT"))->asString(), QStringLiteral("Guarnição"));
    QVERIFY(query->locate(QStringLiteral("NMTIPOPRAT"), QStringLiteral("Sobremesa")));
    QCOMPARE(query->fieldByName(QStringLiteral("CDTIPOPRAT"))->asString(), QStringLiteral("03"));
    QVERIFY(!query->locate(QStringLiteral("CDTIPOPRAT"), QStringLiteral("99")));
    // "2" does not find "02": the match is exact, not by prefix or number.
    QVERIFY(!query->locate(QStringLiteral("CDTIPOPRAT"), QStringLiteral("2")));
}

void tst_Query::reopenReadsAfresh_data()
{
    addEngines();
}

void tst_Query::reopenReadsAfresh()
{
    FETCH_CONNECTION();
    auto query = makeQuery(connection, kTipoPrat);
    query->open();
    const int before = query->recordCount();
    QVERIFY(!query->locate(QStringLiteral("CDTIPOPRAT"), QStringLiteral("77")));

    exec(connection, QStringLiteral("INSERT INTO TIPOPRAT VALUES ('77', 'Sopa do Dia')"));
    // Deletes the added row even if a check fails, so later tests still see four dish types.
    const auto removeRow = qScopeGuard([&] { exec(connection, QStringLiteral("DELETE FROM TIPOPRAT WHERE CDTIPOPRAT = '77'")); });

    // Close and open, as the screen does before every check.
    query->close();
    query->open();
    QCOMPARE(query->recordCount(), before + 1);
    QVERIFY(query->locate(QStringLiteral("CDTIPOPRAT"), QStringLiteral("77")));
    QCOMPARE(query->fieldByName(QStringLiteral("NMTIPOPRAT"))->asString(), QStringLiteral("Sopa do Dia"));

    // Opening an open query reads it afresh too.
    exec(connection, QStringLiteral("DELETE FROM TIPOPRAT WHERE CDTIPOPRAT = '77'"));
    // The query is still open here; a second open drops the deleted row.
    query->open();
    QCOMPARE(query->recordCount(), before);
}

void tst_Query::refusesChanges_data()
{
    addEngines();
}

void tst_Query::refusesChanges()
{
    FETCH_CONNECTION();
    auto query = makeQuery(connection, kTipoPrat);
    query->open();
    // Queries are read-only: insert, edit and delete each throw.
    QVERIFY(query->readOnly());
    const int before = query->recordCount();
    QVERIFY(!errorOf([&] { query->insert(); }).isEmpty());
    QVERIFY(!errorOf([&] { query->edit(); }).isEmpty());
    QVERIFY(!errorOf([&] { query->deleteRecord(); }).isEmpty());
    QCOMPARE(query->state(), host::DataSetState::Browse);
    // After the refused changes the state is still Browse and the row count is unchanged.
    QCOMPARE(query->recordCount(), before);
}

// No widgets here, so a plain core application is enough.
QTEST_GUILESS_MAIN(tst_Query)
#include "tst_query.moc"
