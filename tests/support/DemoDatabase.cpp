/*
 * Sets up a throwaway database for one test and removes it again. allocate() picks the place: a
 * file in a private temporary directory for SQLite, or a newly created database with a unique name
 * on the PostgreSQL server, made through a short-lived maintenance connection. create() and
 * createEmpty() then fill it with demo data or with the bare schema, over a connection registered
 * under a unique name. connection() reuses that connection, and the destructor closes it before
 * dropping the PostgreSQL database.
 */
#include "support/DemoDatabase.h"

#include "host/util/DatabaseUrl.h"
#include "host/util/Errors.h"
#include "server/DemoData.h"
#include "server/SqlScript.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

namespace testsupport {

namespace {

QString uniqueName(const QString& prefix)
{
    // Id128 gives the UUID as 32 hex digits without braces or dashes, and the first 16 keep names
    // short but distinct, e.g. "pla_test_" followed by 16 hex digits.
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

// A connection to the throwaway server's maintenance database, for CREATE/DROP DATABASE.
template <typename Body>
void withMaintenance(Body body)
{
    const QString name = uniqueName(QStringLiteral("pla-maint-"));
    {
        QSqlDatabase db = host::openDatabase(postgresUrl(), name);
        body(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QString withDatabase(const QString& serverUrl, const QString& database)
{
    QUrl url(serverUrl);
    // Only the path changes, and the scheme, credentials, host and port of the server URL are
    // kept, so the result addresses the named database on the same server.
    url.setPath(QLatin1Char('/') + database);
    return url.toString();
}

} // namespace

QString DemoDatabase::engineName(Engine engine)
{
    return engine == Engine::Sqlite ? QStringLiteral("sqlite") : QStringLiteral("postgresql");
}

void DemoDatabase::allocate(Engine engine)
{
    m_engine = engine;
    m_connectionName = uniqueName(QStringLiteral("pla-demo-"));
    if (engine == Engine::Sqlite) {
        // The fixture owns the directory, so the SQLite file is deleted together with it.
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            throw host::Error(QStringLiteral("no temporary directory for the SQLite demo database"));
        m_url = QStringLiteral("sqlite:") + m_dir->filePath(QStringLiteral("demo.sqlite"));
        return;
    }
    if (postgresUrl().isEmpty())
        throw host::Error(QStringLiteral("PLA_TEST_PG_URL is not set"));
    m_pgName = uniqueName(QStringLiteral("pla_test_"));
    withMaintenance([&](QSqlDatabase& db) {
        QSqlQuery q(db);
        // template0 with an explicit UTF8 encoding gives an empty database that does not depend on
        // the server's default template; the generated name is spliced in as an unquoted
        // identifier.
        if (!q.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(m_pgName)))
            throw host::Error(QStringLiteral("CREATE DATABASE %1 failed: %2").arg(m_pgName, q.lastError().text()));
    });
    m_url = withDatabase(postgresUrl(), m_pgName);
}

std::unique_ptr<DemoDatabase> DemoDatabase::create(Engine engine, const QDate& today)
{
    std::unique_ptr<DemoDatabase> demo(new DemoDatabase);
    demo->allocate(engine);
    // CreateIfMissing lets the SQLite file come into existence; the connection stays registered
    // under m_connectionName after db goes out of scope, so connection() later finds it open.
    QSqlDatabase db = host::openDatabase(demo->m_url, demo->m_connectionName, host::OpenMode::CreateIfMissing);
    server::createDemoDatabase(db, today);
    return demo;
}

std::unique_ptr<DemoDatabase> DemoDatabase::createEmpty(Engine engine)
{
    std::unique_ptr<DemoDatabase> demo(new DemoDatabase);
    demo->allocate(engine);
    QSqlDatabase db = host::openDatabase(demo->m_url, demo->m_connectionName, host::OpenMode::CreateIfMissing);
    QFile schema(sourceDir() + (engine == Engine::Sqlite ? QStringLiteral("/db/schema.sqlite.sql")
                                                        : QStringLiteral("/db/schema.postgresql.sql")));
    if (!schema.open(QIODevice::ReadOnly))
        throw host::Error(QStringLiteral("cannot read %1").arg(schema.fileName()));
    // Quiets PostgreSQL notices while the schema script runs; its result is not checked.
    QSqlQuery(db).exec(QStringLiteral("SET client_min_messages = warning"));
    server::runSqlScript(db, QString::fromUtf8(schema.readAll()));
    return demo;
}

QSqlDatabase DemoDatabase::connection()
{
    // Returns the connection opened by create() or createEmpty() while it is still open; otherwise
    // it reopens the connection under the same name.
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName);
        if (db.isOpen())
            return db;
    }
    return host::openDatabase(m_url, m_connectionName);
}

DemoDatabase::~DemoDatabase()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        // Passing false keeps database() from opening the connection only to close it; closing and
        // removing it here comes before the PostgreSQL drop below.
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    if (m_engine == Engine::Postgres && !m_pgName.isEmpty()) {
        try {
            withMaintenance([&](QSqlDatabase& db) {
                // WITH (FORCE) ends any sessions still connected, so the drop does not stop at a
                // database that is in use.
                QSqlQuery(db).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgName));
            });
        } catch (const host::Error&) {
            // The throwaway server goes away with the test run anyway.
        }
    }
}

} // namespace testsupport
