/*
 * Builds the demo database from SQL scripts embedded as Qt resources under :/db/. demoScript reads
 * demo.sql and replaces each date mark with a quoted ISO date placed relative to the given day.
 * createDemoDatabase picks the schema script by engine, sets one session option, then runs the
 * schema and the demo data inside a single BEGIN/COMMIT, rolling back and rethrowing on any
 * failure. ensurePostgresDatabase opens a temporary, uniquely named connection to the maintenance
 * database to create the target database when pg_database lacks it, and removes that connection
 * before it reports any failure.
 */
#include "server/DemoData.h"

#include "host/util/DatabaseUrl.h"
#include "host/util/Errors.h"
#include "server/SqlEngine.h"
#include "server/SqlScript.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

// Resources of a static library must be registered by hand.
static void initDbResources()
{
    Q_INIT_RESOURCE(db);
}

namespace server {

namespace {

QString resourceText(const QString& name)
{
    // Registration runs before every open, so the resources are present whichever public function
    // is called first.
    initDbResources();
    QFile file(QStringLiteral(":/db/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw host::Error(QStringLiteral("Recurso %1 ausente do programa.").arg(name));
    return QString::fromUtf8(file.readAll());
}

// The date as yyyy-MM-dd between single quotes, ready to stand in the SQL text where the mark was.
QString sqlLiteral(const QDate& date)
{
    return QLatin1Char('\'') + date.toString(Qt::ISODate) + QLatin1Char('\'');
}

// Each month mark gives the first day of a month counted from today's month: MES_ANTERIOR the
// month before, MES_ATUAL the current one, MES_SEGUINTE and MES_SEGUINTE2 one and two months
// ahead. Any other name throws, so an unknown mark stops the build instead of reaching the SQL.
QDate markMonth(const QString& mark, const QDate& today)
{
    const QDate first = firstOfMonth(today);
    if (mark == QLatin1String("MES_ANTERIOR")) return first.addMonths(-1);
    if (mark == QLatin1String("MES_ATUAL")) return first;
    if (mark == QLatin1String("MES_SEGUINTE")) return first.addMonths(1);
    if (mark == QLatin1String("MES_SEGUINTE2")) return first.addMonths(2);
    throw host::Error(QStringLiteral("Marca de data desconhecida nos dados de demonstração: %1").arg(mark));
}

void exec(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw host::Error(QStringLiteral("Falha em \"%1\": %2").arg(sql, q.lastError().text()));
}

} // namespace

QString demoScript(const QDate& today)
{
    QString script = resourceText(QStringLiteral("demo.sql"));
    // Matches {{NAME}} or {{NAME:dd}}, where NAME is capitals, digits and underscores and the
    // optional two digits are a day within the marked month.
    static const QRegularExpression mark(QStringLiteral("\\{\\{([A-Z0-9_]+)(?::(\\d\\d))?\\}\\}"));
    QString out;
    qsizetype last = 0;
    auto it = mark.globalMatch(script);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the previous mark and this one unchanged.
        out += script.mid(last, m.capturedStart() - last);
        QDate date;
        if (m.captured(1) == QLatin1String("HOJE")) {
            date = today;
        } else {
            date = markMonth(m.captured(1), today);
            // The day counts from the first of the month, so :15 adds 14 days and gives the 15th.
            // A day past the month's end, such as :31 in a 30-day month, lands in the next month.
            // HOJE ignores any day suffix.
            if (m.hasCaptured(2))
                date = date.addDays(m.captured(2).toInt() - 1);
        }
        out += sqlLiteral(date);
        last = m.capturedEnd();
    }
    // The text after the last mark, or the whole script when it has no marks.
    out += script.mid(last);
    return out;
}

void createDemoDatabase(QSqlDatabase& db, const QDate& today)
{
    const bool postgres = isPostgres(db);
    const QString schema = resourceText(postgres ? QStringLiteral("schema.postgresql.sql")
                                                 : QStringLiteral("schema.sqlite.sql"));
    const QString demo = demoScript(today);
    QSqlQuery setup(db);
    if (postgres) {
        // The drops of a first run would each print a notice that the table is missing.
        setup.exec(QStringLiteral("SET client_min_messages = warning"));
    } else {
        // Readers (the host program's look-ups) keep working while the server writes.
        setup.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    }
    setup.finish();
    // Schema and data share one transaction, so a failure in either script is undone by the
    // ROLLBACK below.
    exec(db, QStringLiteral("BEGIN"));
    try {
        runSqlScript(db, schema);
        runSqlScript(db, demo);
        exec(db, QStringLiteral("COMMIT"));
    } catch (...) {
        // A fresh query runs ROLLBACK with its result ignored, then the original exception goes on
        // to the caller.
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void ensurePostgresDatabase(const QString& url)
{
    host::DatabaseUrl location = host::DatabaseUrl::parse(url);
    if (location.engine != host::DatabaseUrl::Engine::Postgres)
        return;
    const QString name = location.database;
    // A unique connection name, so this temporary connection never takes the place of another
    // connection registered in QSqlDatabase.
    const QString connection = QStringLiteral("pla-maintenance-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(location.host);
        db.setPort(location.port);
        db.setUserName(location.user);
        db.setPassword(location.password);
        db.setDatabaseName(QStringLiteral("postgres"));
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        if (!db.open()) {
            const QString reason = db.lastError().text();
            // The handle is released before removeDatabase, so no copy of the connection is still
            // alive when it is removed.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            throw host::Error(QStringLiteral("Não foi possível conectar ao PostgreSQL em %1:%2: %3")
                                  .arg(location.host).arg(location.port).arg(reason));
        }
        QString failure;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"));
        q.addBindValue(name);
        if (!q.exec()) {
            failure = q.lastError().text();
        } else if (!q.next()) {
            // Quotes in the name are doubled so it can stand as a quoted identifier, since CREATE
            // DATABASE cannot take the name as a bound parameter. template0 lets the UTF8 encoding
            // be set whatever template1 uses.
            QString quoted = name;
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            QSqlQuery create(db);
            if (!create.exec(QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0 ENCODING 'UTF8'").arg(quoted)))
                failure = create.lastError().text();
        }
        // Query, connection and handle are released in this order before removeDatabase. The
        // failure is thrown only afterwards, so the connection is removed on both paths.
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
        if (!failure.isEmpty())
            throw host::Error(QStringLiteral("Não foi possível criar o banco %1: %2").arg(name, failure));
    }
}

} // namespace server
