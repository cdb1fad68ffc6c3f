// The database failing under a running server: an SQLite file locked by another program
// or removed and put back, a PostgreSQL role that loses its write privileges, the
// server's PostgreSQL backend terminated (between calls and in the middle of a write),
// and a PostgreSQL server restarted or stopped under the application server.
//
// Always: a clear error, nothing half-stored, the server stays up, and once the database
// is back the next call works (a read even transparently, through a new connection).
#include "ConfigTestKit.h"
#include "RawClient.h"

#include "host/net/ServerResult.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QtTest>

using namespace kit;
using host::Packet;

namespace {

const QString kWriteFailed = QStringLiteral("Não foi possível gravar a configuração: ");

host::Packet complementChange(const Packet& month, int seq, const QString& text)
{
    return delta({modified(rowBySeq(month, seq), {{QStringLiteral("DSCOMPLTPMES"), text}})});
}

// The raw GetConfig result, so an error inside it can be looked at.
QVariant getConfigResult(host::NetConnection& c, const QDate& month)
{
    return call(c, QStringLiteral("GetConfig"), {kBranch, kService, QDateTime(month, QTime(0, 0))});
}

void exec(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw host::Error(QStringLiteral("%1: %2").arg(sql, q.lastError().text()));
}

// A PostgreSQL server of the test's own, so it can be restarted and stopped without
// disturbing the suites that share the common one.
class PrivatePostgres {
public:
    static bool installed()
    {
        const QDir versions(QStringLiteral("/usr/lib/postgresql"));
        for (const QString& v : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFile::exists(versions.filePath(v + QStringLiteral("/bin/initdb"))))
                return true;
        return false;
    }

    ~PrivatePostgres() { run(QStringLiteral("stop")); }

    // Returns the server's URL for the database `name`, or "" (see error()).
    QString start(const QString& name)
    {
        const auto out = run(QStringLiteral("start"));
        if (!out)
            return QString();
        QUrl url(out->trimmed());
        url.setPath(QLatin1Char('/') + name);
        return url.toString();
    }
    bool restart() { return run(QStringLiteral("restart")).has_value(); }
    bool stop() { return run(QStringLiteral("stop")).has_value(); }
    bool startAgain() { return run(QStringLiteral("start")).has_value(); }
    QString error() const { return m_error; }

private:
    // The script's standard output, or nothing when it failed.
    std::optional<QString> run(const QString& command)
    {
        QProcess p;
        p.start(testsupport::sourceDir() + QStringLiteral("/scripts/pg-test-server"), {command, m_dir.path()});
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_error = QString::fromUtf8(p.readAllStandardError());
            return std::nullopt;
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir m_dir;
    QString m_error;
};

// A login role for the server with read and write privileges on the demo tables; dropped
// again at the end (roles belong to the whole PostgreSQL server).
class ServerRole {
public:
    explicit ServerRole(QSqlDatabase admin)
        : m_admin(admin), m_name(QStringLiteral("pla_server_%1_%2").arg(QCoreApplication::applicationPid()).arg(++s_count))
    {
        exec(m_admin, QStringLiteral("CREATE ROLE %1 LOGIN").arg(m_name));
        exec(m_admin, QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(m_name));
        setWritable(true);
    }
    ~ServerRole()
    {
        QSqlQuery q(m_admin);
        q.exec(QStringLiteral("DROP OWNED BY %1").arg(m_name));
        q.exec(QStringLiteral("DROP ROLE %1").arg(m_name));
    }
    void setWritable(bool on)
    {
        exec(m_admin, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(m_name));
        exec(m_admin, QStringLiteral("%1 INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public %2 %3")
                          .arg(on ? QStringLiteral("GRANT") : QStringLiteral("REVOKE"),
                               on ? QStringLiteral("TO") : QStringLiteral("FROM"), m_name));
        // The history's entry numbers come from a sequence.
        exec(m_admin, QStringLiteral("%1 USAGE ON ALL SEQUENCES IN SCHEMA public %2 %3")
                          .arg(on ? QStringLiteral("GRANT") : QStringLiteral("REVOKE"),
                               on ? QStringLiteral("TO") : QStringLiteral("FROM"), m_name));
    }
    QString url(const QString& adminUrl) const
    {
        QUrl u(adminUrl);
        u.setUserName(m_name);
        return u.toString();
    }

private:
    QSqlDatabase m_admin;
    QString m_name;
    static inline int s_count = 0;
};

// Ends every other session on the database (the application server's) and waits until
// they are gone.
bool terminateOtherBackends(QSqlDatabase db)
{
    exec(db, QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                            "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    for (int i = 0; i < 500; ++i) {
        if (count(db, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity "
                                     "WHERE datname = current_database() AND pid <> pg_backend_pid()")) == 0)
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace

class TestDatabaseFaults : public QObject {
    Q_OBJECT

private slots:
    void sqliteLockedByAnotherProgram();
    void sqliteFileRemovedAndPutBack();
    void postgresRoleLosesWritePrivileges();
    void postgresBackendTerminated_data();
    void postgresBackendTerminated();
    void postgresRestartedUnderTheServer();
};

void TestDatabaseFaults::sqliteLockedByAnotherProgram()
{
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    const Packet april = readMonth(r.connection, kApril);

    // Another program holds the write lock for longer than the server waits.
    QSqlDatabase other = r.db->connection();
    exec(other, QStringLiteral("BEGIN EXCLUSIVE"));
    const QString refused = gravaConfig(r.connection, complementChange(april, 1, QStringLiteral("BLOQUEADO")));
    // Said in Portuguese with an incident number; the driver's own words stay in the log.
    QVERIFY2(refused.startsWith(kWriteFailed) && refused.contains(QStringLiteral("bloqueado por outro programa"))
                 && refused.contains(QStringLiteral("(ocorrência ")) && !refused.contains(QLatin1String("locked")),
             qPrintable(refused));
    QVERIFY(r.server.standardError().contains(QLatin1String("database is locked")));
    QCOMPARE(readMonth(r.connection, kApril), april); // readers are not held up
    exec(other, QStringLiteral("ROLLBACK"));

    QCOMPARE(readMonth(r.connection, kApril), april);
    QCOMPARE(gravaConfig(r.connection, complementChange(april, 1, QStringLiteral("LIVRE"))), QString());
    QCOMPARE(value(rowBySeq(readMonth(r.connection, kApril), 1), QStringLiteral("DSCOMPLTPMES")).toString(),
             QStringLiteral("LIVRE"));
}

void TestDatabaseFaults::sqliteFileRemovedAndPutBack()
{
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    const QString path = r.db->url().mid(QStringLiteral("sqlite:").size());
    const Packet april = readMonth(r.connection, kApril);
    QCOMPARE(gravaConfig(r.connection, complementChange(april, 1, QStringLiteral("COPIADO"))), QString());
    const QString backup = path + QStringLiteral(".backup");
    exec(r.db->connection(), QStringLiteral("VACUUM INTO '%1'").arg(backup));
    const Packet copied = readMonth(r.connection, kApril);
    QCOMPARE(gravaConfig(r.connection, complementChange(copied, 2, QStringLiteral("PERDIDO"))), QString());

    r.db->connection().close();
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);

    // Gone: said plainly, and nothing is written into a file nobody can open again.
    const QVariant read = getConfigResult(r.connection, kApril);
    QVERIFY(host::isServerError(read));
    QVERIFY2(host::serverErrorText(read).contains(QStringLiteral("não existe mais")), qPrintable(host::serverErrorText(read)));
    const QString write = gravaConfig(r.connection, complementChange(copied, 3, QStringLiteral("NO VAZIO")));
    QVERIFY2(write.startsWith(kWriteFailed) && write.contains(QStringLiteral("não existe mais")), qPrintable(write));
    // The file's path only in the log.
    for (const QString& text : {host::serverErrorText(read), write})
        QVERIFY2(text.contains(QStringLiteral("(ocorrência ")) && !text.contains(path), qPrintable(text));
    QVERIFY(r.server.standardError().contains(path));
    QVERIFY(!QFile::exists(path));
    QVERIFY(r.server.isRunning());

    // Put back from the copy: the server works on the file now at that place.
    QVERIFY(QFile::copy(backup, path));
    QCOMPARE(readMonth(r.connection, kApril), copied);
    QCOMPARE(gravaConfig(r.connection, complementChange(copied, 3, QStringLiteral("RESTAURADO"))), QString());
    QCOMPARE(count(r.db->connection(), QStringLiteral("SELECT COUNT(*) FROM CNFCAMES WHERE DSCOMPLTPMES = 'RESTAURADO'")), 1);
}

void TestDatabaseFaults::postgresRoleLosesWritePrivileges()
{
    PLA_REQUIRE_POSTGRES();
    auto db = testsupport::DemoDatabase::create(Engine::Postgres, kToday);
    ServerRole role(db->connection());
    testsupport::ServerProcess server;
    QVERIFY2(server.start(role.url(db->url())), qPrintable(server.errorString()));
    host::NetConnection c;
    c.setServerName(server::kServerObjectName);
    c.setHost(server.host());
    c.setPort(server.port());

    const Packet april = readMonth(c, kApril);
    QCOMPARE(gravaConfig(c, complementChange(april, 1, QStringLiteral("ESCRITO"))), QString());
    const Packet written = readMonth(c, kApril);

    // Read-only from now on: the write says why, stores nothing; reading still works.
    role.setWritable(false);
    const QString refused = gravaConfig(c, delta({modified(rowBySeq(written, 2), {{QStringLiteral("DSCOMPLTPMES"), QStringLiteral("NEGADO")}}),
                                                  inserted(kApril, 10, 10, QStringLiteral("11"))}));
    QVERIFY2(refused.startsWith(kWriteFailed) && refused.contains(QStringLiteral("não tem permissão para gravar"))
                 && refused.contains(QStringLiteral("(ocorrência ")) && !refused.contains(QLatin1String("permission")),
             qPrintable(refused));
    QVERIFY(server.standardError().contains(QLatin1String("permission denied")));
    QCOMPARE(readMonth(c, kApril), written);

    role.setWritable(true);
    QCOMPARE(gravaConfig(c, complementChange(written, 2, QStringLiteral("PERMITIDO"))), QString());
    QCOMPARE(value(rowBySeq(readMonth(c, kApril), 2), QStringLiteral("DSCOMPLTPMES")).toString(), QStringLiteral("PERMITIDO"));
    server.kill();
}

void TestDatabaseFaults::postgresBackendTerminated_data()
{
    QTest::addColumn<bool>("midWrite");
    QTest::newRow("between calls") << false;
    QTest::newRow("in the middle of a write") << true;
}

void TestDatabaseFaults::postgresBackendTerminated()
{
    QFETCH(bool, midWrite);
    PLA_REQUIRE_POSTGRES();
    Running r;
    QVERIFY(r.start(Engine::Postgres, {QStringLiteral("--fault-pause-ms"), QStringLiteral("400")}));
    const Packet april = readMonth(r.connection, kApril);
    QSqlDatabase admin = r.db->connection();

    if (!midWrite) {
        QVERIFY(terminateOtherBackends(admin));
        // The read goes through a new connection without the client noticing.
        QCOMPARE(readMonth(r.connection, kApril), april);
        QVERIFY2(r.server.standardError().contains(QLatin1String("database connection opened again")),
                 qPrintable(r.server.standardError()));
    } else {
        RawClient writer;
        QVERIFY(writer.connectTo(r.server.host(), r.server.port()));
        writer.sendRequest(QStringLiteral("GravaConfig"),
                           {delta({modified(rowBySeq(april, 1), {{QStringLiteral("DSCOMPLTPMES"), QStringLiteral("METADE")}}),
                                   modified(rowBySeq(april, 2), {{QStringLiteral("DSCOMPLTPMES"), QStringLiteral("METADE")}})})
                                .toVariant(),
                            QString()});
        QVERIFY2(r.server.waitForStandardError(QStringLiteral("write in progress: 1/2")), qPrintable(r.server.standardError()));
        QVERIFY(terminateOtherBackends(admin));
        const auto reply = writer.reply();
        QVERIFY(reply && !reply->isError);
        const QString text = reply->result.toString();
        QVERIFY2(text.startsWith(kWriteFailed) && text.contains(QLatin1String("Verificar")), qPrintable(text));
        QCOMPARE(readMonth(r.connection, kApril), april); // nothing of it stored
    }
    // The next write works.
    QCOMPARE(gravaConfig(r.connection, complementChange(april, 1, QStringLiteral("DEPOIS"))), QString());
    QCOMPARE(count(admin, QStringLiteral("SELECT COUNT(*) FROM CNFCAMES WHERE DSCOMPLTPMES = 'DEPOIS'")), 1);
    QVERIFY(r.server.isRunning());
}

void TestDatabaseFaults::postgresRestartedUnderTheServer()
{
    if (!PrivatePostgres::installed()) {
        if (testsupport::postgresRequired())
            QFAIL("PostgreSQL is not installed but PostgreSQL tests are required");
        QSKIP("PostgreSQL is not installed");
    }
    PrivatePostgres pg;
    const QString url = pg.start(QStringLiteral("pla_faults"));
    QVERIFY2(!url.isEmpty(), qPrintable(pg.error()));
    QProcess demo;
    demo.start(testsupport::binDir() + QStringLiteral("/demo-db"), {QStringLiteral("--db"), url, QStringLiteral("--today"),
                                                                    kToday.toString(Qt::ISODate)});
    QVERIFY(demo.waitForFinished(120000));
    QVERIFY2(demo.exitCode() == 0, demo.readAllStandardError().constData());

    testsupport::ServerProcess server;
    QVERIFY2(server.start(url), qPrintable(server.errorString()));
    host::NetConnection c;
    c.setServerName(server::kServerObjectName);
    c.setHost(server.host());
    c.setPort(server.port());
    const Packet april = readMonth(c, kApril);

    // Restarted: a read recovers by itself.
    QVERIFY2(pg.restart(), qPrintable(pg.error()));
    QCOMPARE(readMonth(c, kApril), april);

    // Restarted again: the write finds the broken connection before it starts and goes
    // through a new one. (A write cut in the middle is the terminated-session case.)
    QVERIFY2(pg.restart(), qPrintable(pg.error()));
    QCOMPARE(gravaConfig(c, complementChange(april, 1, QStringLiteral("GRAVADO"))), QString());
    const Packet written = readMonth(c, kApril);
    QCOMPARE(value(rowBySeq(written, 1), QStringLiteral("DSCOMPLTPMES")).toString(), QStringLiteral("GRAVADO"));

    // Down: every call says so, and the server stays up.
    QVERIFY(pg.stop());
    const QVariant read = getConfigResult(c, kApril);
    QVERIFY(host::isServerError(read));
    QVERIFY2(host::serverErrorText(read).contains(QStringLiteral("não está acessível")), qPrintable(host::serverErrorText(read)));
    const QString write = gravaConfig(c, complementChange(written, 2, QStringLiteral("SEM BANCO")));
    QVERIFY2(write.startsWith(kWriteFailed) && write.contains(QStringLiteral("não está acessível")), qPrintable(write));
    // The driver's reason (address, port) only in the log, under the incident number.
    for (const QString& text : {host::serverErrorText(read), write})
        QVERIFY2(text.contains(QStringLiteral("(ocorrência ")) && !text.contains(QLatin1String("127.0.0.1")), qPrintable(text));
    QVERIFY(server.standardError().contains(QLatin1String("database unavailable: ")));
    QVERIFY(server.isRunning());

    // Back on the same port: served again, with what was stored before.
    QVERIFY2(pg.startAgain(), qPrintable(pg.error()));
    QCOMPARE(readMonth(c, kApril), written);
    QCOMPARE(gravaConfig(c, complementChange(written, 2, QStringLiteral("COM BANCO"))), QString());

    QVERIFY(server.terminate());
    QCOMPARE(server.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestDatabaseFaults)
#include "tst_databasefaults.moc"
