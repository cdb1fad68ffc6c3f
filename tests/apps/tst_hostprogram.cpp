// The host program as a real process: what it says and how it ends when it cannot start,
// and a whole run that opens the screen, pictures it and closes it.
#include "host/util/DatabaseUrl.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

namespace {

// kStartupMs bounds process start, each run expected to fail early, each demo-db run and the wait
// for the server's listening line. kWholeRunMs bounds a host run that opens and pictures the
// screen.
constexpr int kStartupMs = 60000;
constexpr int kWholeRunMs = 180000;

// exitCode stays -1 when the process did not start, crashed or was killed.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// An environment without the host's own variables, so only what a row sets counts.
QProcessEnvironment cleanEnvironment()
{
    // Removes the host's variables inherited from the developer's shell. QT_QPA_PLATFORM=offscreen
    // lets the host run without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"PLA_DB", "PLA_SERVER", "PLA_TOKEN", "PLA_PACKAGE", "PLA_TLS", "PLA_TLS_CA", "PLA_TIMEOUT", "PLA_USER"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Starts the program and waits for it. If it does not finish in time, it is killed and "did not
// end in time" goes before whatever it wrote on stderr.
Result run(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Result result;
    // When the program cannot start, only the error string is returned, with exitCode -1.
    if (!process.waitForStarted(kStartupMs)) {
        result.err = process.errorString();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("did not end in time\n");
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err += QString::fromUtf8(process.readAllStandardError());
    // After a crash or a kill, exitCode() carries no meaning, so -1 is reported instead.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString hostProgram() { return testsupport::binDir() + QStringLiteral("/host"); }

} // namespace

// Runs the real host, demo-db and appserver binaries. m_server is shared: each test that needs a
// server starts it and kills it again.
class tst_HostProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesToStart_data();
    void refusesToStart();
    void opensPicturesAndClosesTheScreen_data();
    void opensPicturesAndClosesTheScreen();
    void reportsAScreenThatFailsToLoad();
    void sendsTheUserName_data();
    void sendsTheUserName();
    void cleanupTestCase();

private:
    QString startServer(const QString& databaseUrl); // "HOST:PORT"
    QString createDemoDatabase(const QString& url);
    QString sqliteDemoUrl() const;
    QString postgresDemoUrl() const;

    QTemporaryDir m_dir;
    QString m_emptyDatabase;
    QString m_emptyFolder;
    QProcess m_server;
};

void tst_HostProgram::initTestCase()
{
    // A zero-byte file is enough for the "empty database" rows, and an empty folder serves as a
    // package folder without the package.
    QVERIFY(QFile::exists(hostProgram()));
    QVERIFY(m_dir.isValid());
    // Any existing SQLite file opens; what it holds does not matter before the package loads.
    m_emptyDatabase = m_dir.filePath(QStringLiteral("vazio.sqlite"));
    QFile file(m_emptyDatabase);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    m_emptyFolder = m_dir.filePath(QStringLiteral("sem-pacote"));
    QVERIFY(QDir().mkpath(m_emptyFolder));
}

void tst_HostProgram::refusesToStart_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env");        // NAME=VALUE; "-NAME" removes a variable
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("mentions");   // every one must appear on stderr

    const QString emptyDb = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("vazio.sqlite"));
    const QString missingDb = m_dir.filePath(QStringLiteral("nao-existe.sqlite"));
    const QString emptyFolder = m_dir.filePath(QStringLiteral("sem-pacote"));
    const QString missingFile = m_dir.filePath(QStringLiteral("libnada.so"));
    const QString hostLayer = testsupport::libDir() + QStringLiteral("/libpla_host.so");

    // Exit code 1 marks a failure found while starting (database, package, display); 2 marks a
    // rejected command-line or environment value.
    QTest::newRow("unknown database kind")
        << QStringList{"--db", "mysql://servidor/banco"} << QStringList() << 1
        << QStringList{"mysql://servidor/banco", "inválido"};
    QTest::newRow("database file missing")
        << QStringList{"--db", "sqlite:" + missingDb} << QStringList() << 1
        << QStringList{missingDb, "não existe"};
    QTest::newRow("database from PLA_DB")
        << QStringList() << QStringList{"PLA_DB=sqlite:" + missingDb} << 1
        << QStringList{missingDb, "não existe"};
    // PLA_DB names an unknown database kind, yet the expected error is about the package, which
    // shows that --db was used instead.
    QTest::newRow("--db wins over PLA_DB")
        << QStringList{"--db", emptyDb, "--package", emptyFolder} << QStringList{"PLA_DB=mysql://x/y"} << 1
        << QStringList{"PKG_PLA00119", emptyFolder};
    QTest::newRow("package not in the given folder")
        << QStringList{"--db", emptyDb, "--package", emptyFolder} << QStringList() << 1
        << QStringList{"PKG_PLA00119", "não foi encontrado", emptyFolder};
    QTest::newRow("package folder from PLA_PACKAGE")
        << QStringList{"--db", emptyDb} << QStringList{"PLA_PACKAGE=" + emptyFolder} << 1
        << QStringList{"PKG_PLA00119", "não foi encontrado", emptyFolder};
    QTest::newRow("package file missing")
        << QStringList{"--db", emptyDb, "--package", missingFile} << QStringList() << 1
        << QStringList{"PKG_PLA00119", missingFile};
    // The host's own library is a real shared library that has no IniProc symbol.
    QTest::newRow("library without IniProc")
        << QStringList{"--db", emptyDb, "--package", hostLayer} << QStringList() << 1
        << QStringList{"IniProc", "libpla_host.so"};
    QTest::newRow("time-out not a number")
        << QStringList{"--timeout", "muito"} << QStringList() << 2 << QStringList{"muito", "segundos"};
    QTest::newRow("time-out of zero from PLA_TIMEOUT")
        << QStringList() << QStringList{"PLA_TIMEOUT=0"} << 2 << QStringList{"\"0\"", "de 1 a 3600"};
    QTest::newRow("server port not a number")
        << QStringList{"--server", "localhost:porta"} << QStringList() << 2
        << QStringList{"localhost:porta", "servidor"};
    QTest::newRow("server port out of range from PLA_SERVER")
        << QStringList() << QStringList{"PLA_SERVER=127.0.0.1:70000"} << 2 << QStringList{"70000"};
    QTest::newRow("PLA_TLS neither 1 nor 0")
        << QStringList() << QStringList{"PLA_TLS=talvez"} << 2 << QStringList{"PLA_TLS", "talvez"};
    QTest::newRow("month not a date")
        << QStringList{"0001", "00001", "2024-13-40"} << QStringList() << 2 << QStringList{"2024-13-40"};
    QTest::newRow("branch and service without a month")
        << QStringList{"0001", "00001"} << QStringList() << 2 << QStringList{"FILIAL", "SERVIÇO"};
    QTest::newRow("screenshot without a screen to open")
        << QStringList{"--screenshot", m_dir.filePath("x.png")} << QStringList() << 2
        << QStringList{"--screenshot"};
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << QStringList() << 2 << QStringList{"bogus"};
    // Removes every display variable, including the offscreen platform that cleanEnvironment adds,
    // so the host finds no display.
    QTest::newRow("no display and no picture asked for")
        << QStringList{"--db", emptyDb}
        << QStringList{"-QT_QPA_PLATFORM", "-DISPLAY", "-WAYLAND_DISPLAY"} << 1 << QStringList{"display"};
}

void tst_HostProgram::refusesToStart()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(int, exitCode);
    QFETCH(QStringList, mentions);

    // "-NAME" removes a variable. Otherwise the name is the text before the first '=', and the
    // value is everything after it, so "A=b=c" sets A to "b=c".
    QProcessEnvironment environment = cleanEnvironment();
    for (const QString& entry : env) {
        if (entry.startsWith(QLatin1Char('-')))
            environment.remove(entry.mid(1));
        else
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    }
    // kStartupMs is enough here because every row is expected to end during start-up.
    const Result result = run(hostProgram(), args, environment, kStartupMs);
    QVERIFY2(result.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1, stderr: %2").arg(result.exitCode).arg(result.err)));
    // Each expected text only has to appear somewhere in stderr, as a substring.
    for (const QString& text : mentions)
        QVERIFY2(result.err.contains(text), qPrintable(QStringLiteral("\"%1\" not in: %2").arg(text, result.err)));
}

QString tst_HostProgram::sqliteDemoUrl() const
{
    return QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("demo.sqlite"));
}

// A database of our own on the throwaway server (the demo tool creates it).
QString tst_HostProgram::postgresDemoUrl() const
{
    // The path is replaced by a name that includes the process id, for example
    // "/tst_hostprogram_12345", so that runs going on at the same time use different databases.
    QUrl url(testsupport::postgresUrl());
    url.setPath(QStringLiteral("/tst_hostprogram_%1").arg(QCoreApplication::applicationPid()));
    return url.toString();
}

void tst_HostProgram::cleanupTestCase()
{
    // Without a configured PostgreSQL server, there is nothing to drop.
    if (testsupport::postgresUrl().isEmpty())
        return;
    const QString admin = QStringLiteral("tst_hostprogram_admin");
    {
        // Connects to the server's own database, because PostgreSQL cannot drop the database a
        // session is connected to.
        QSqlDatabase db = host::openDatabase(testsupport::postgresUrl(), admin);
        // mid(1) removes the leading slash of the path, leaving the database name.
        QSqlQuery(db).exec(QStringLiteral("DROP DATABASE IF EXISTS ") + QUrl(postgresDemoUrl()).path().mid(1));
        db.close();
    }
    // The handle went out of scope above, so the connection can now be removed.
    QSqlDatabase::removeDatabase(admin);
}

QString tst_HostProgram::createDemoDatabase(const QString& url)
{
    // Returns the URL on success, or an empty string after a warning, which the callers' QVERIFY
    // then reports.
    const Result result = run(testsupport::binDir() + QStringLiteral("/demo-db"), {QStringLiteral("--db"), url},
                              cleanEnvironment(), kStartupMs);
    if (result.exitCode != 0)
        qWarning("demo-db failed: %s", qPrintable(result.err));
    return result.exitCode == 0 ? url : QString();
}

QString tst_HostProgram::startServer(const QString& databaseUrl)
{
    // Port 0 makes the server pick a free port. Its stdout may arrive in pieces, so it is gathered
    // until the "listening on" line matches.
    m_server.setProcessEnvironment(cleanEnvironment());
    m_server.start(testsupport::binDir() + QStringLiteral("/appserver"),
                   {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), databaseUrl});
    const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
    QString out;
    while (m_server.waitForReadyRead(kStartupMs)) {
        out += QString::fromUtf8(m_server.readAllStandardOutput());
        const auto match = listening.match(out);
        if (match.hasMatch())
            return match.captured(1);
    }
    // waitForReadyRead returns false on timeout or when the server exits; its stderr is then added
    // to the warning to show why.
    qWarning("appserver did not start: %s", qPrintable(out + QString::fromUtf8(m_server.readAllStandardError())));
    return QString();
}

void tst_HostProgram::opensPicturesAndClosesTheScreen_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void tst_HostProgram::opensPicturesAndClosesTheScreen()
{
    QFETCH(bool, postgres);
    if (postgres)
        PLA_REQUIRE_POSTGRES();
    const QString database = createDemoDatabase(postgres ? postgresDemoUrl() : sqliteDemoUrl());
    QVERIFY(!database.isEmpty());
    const QString server = startServer(database);
    QVERIFY(!server.isEmpty());
    // The guard kills the server on every way out of the test, including a failed QVERIFY, which
    // returns early from the function.
    const auto stopServer = qScopeGuard([&] { m_server.kill(); m_server.waitForFinished(); });

    // The data tag in the file name keeps the SQLite and PostgreSQL rows from overwriting each
    // other's picture.
    const QString picture = m_dir.filePath(QStringLiteral("tela/PLA00119-%1.png").arg(QTest::currentDataTag()));
    const QString month = QDate::currentDate().addMonths(1).toString(Qt::ISODate);
    const Result result = run(hostProgram(),
                              {QStringLiteral("--db"), database, QStringLiteral("--server"), server,
                               QStringLiteral("--screenshot"), picture, QStringLiteral("0001"),
                               QStringLiteral("00001"), month},
                              cleanEnvironment(), kWholeRunMs);
    QVERIFY2(result.exitCode == 0, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(result.exitCode).arg(result.err)));
    // The host prints the path of the picture it wrote on stdout.
    QVERIFY2(result.out.contains(picture), qPrintable(result.out));
    const QImage image(picture);
    QVERIFY(!image.isNull());
    // The screen's form, not an empty window or a message box.
    QVERIFY2(image.width() >= 600 && image.height() >= 300,
             qPrintable(QStringLiteral("%1x%2").arg(image.width()).arg(image.height())));
}

void tst_HostProgram::sendsTheUserName_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("variable"); // PLA_USER, empty: unset
    QTest::addColumn<QString>("expected");
    // The login comes from the password entry for the effective user ID. Without an entry it is
    // empty, and that row then fails at QVERIFY(!expected.isEmpty()).
    const passwd* entry = ::getpwuid(::geteuid());
    const QString login = entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
    QTest::newRow("option wins over the variable") << QStringList{QStringLiteral("--user"), QStringLiteral("zeca")}
                                                   << QStringLiteral("maria") << QStringLiteral("zeca");
    QTest::newRow("variable") << QStringList{} << QStringLiteral("maria") << QStringLiteral("maria");
    QTest::newRow("operating-system login") << QStringList{} << QString() << login;
}

// The user name travels with every request: the server's log line names it.
void tst_HostProgram::sendsTheUserName()
{
    QFETCH(QStringList, options);
    QFETCH(QString, variable);
    QFETCH(QString, expected);
    QVERIFY(!expected.isEmpty());
    const QString database = createDemoDatabase(sqliteDemoUrl());
    QVERIFY(!database.isEmpty());
    const QString server = startServer(database);
    QVERIFY(!server.isEmpty());
    const auto stopServer = qScopeGuard([&] { m_server.kill(); m_server.waitForFinished(); });

    QProcessEnvironment env = cleanEnvironment();
    if (!variable.isEmpty())
        env.insert(QStringLiteral("PLA_USER"), variable);
    const QString picture = m_dir.filePath(QStringLiteral("usuario/%1.png").arg(QTest::currentDataTag()));
    const Result result = run(hostProgram(),
                              options + QStringList{QStringLiteral("--db"), database, QStringLiteral("--server"), server,
                                                    QStringLiteral("--screenshot"), picture, QStringLiteral("0001"),
                                                    QStringLiteral("00001"),
                                                    QDate::currentDate().addMonths(1).toString(Qt::ISODate)},
                              env, kWholeRunMs);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    // The server is stopped before its stderr is read, so the log of the whole run is available.
    m_server.kill();
    m_server.waitForFinished();
    const QString log = QString::fromUtf8(m_server.readAllStandardError());
    // The log line is expected to hold the user name followed by the GetConfig request, between
    // spaces.
    QVERIFY2(log.contains(QStringLiteral(" %1 GetConfig ").arg(expected)), qPrintable(log));
}

void tst_HostProgram::reportsAScreenThatFailsToLoad()
{
    // A server is started only to obtain a port that was just free. It is then killed so the
    // host's connection fails.
    const QString database = createDemoDatabase(sqliteDemoUrl());
    QVERIFY(!database.isEmpty());
    // Nothing listens on a port just released.
    const QString server = startServer(database);
    QVERIFY(!server.isEmpty());
    m_server.kill();
    m_server.waitForFinished();

    const QString picture = m_dir.filePath(QStringLiteral("falha.png"));
    // Unlike the other runs, this one asks for the current month.
    const Result result = run(hostProgram(),
                              {QStringLiteral("--db"), database, QStringLiteral("--server"), server,
                               QStringLiteral("--screenshot"), picture, QStringLiteral("0001"),
                               QStringLiteral("00001"), QDate::currentDate().toString(Qt::ISODate)},
                              cleanEnvironment(), kWholeRunMs);
    // The screen still opens and is pictured, but the run does not pass for a success.
    QVERIFY2(result.exitCode == 1, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(result.exitCode).arg(result.err)));
    // The failure is expected to be reported on stderr with a text containing "mensagem".
    QVERIFY2(result.err.contains(QStringLiteral("mensagem")), qPrintable(result.err));
    QVERIFY(QFile::exists(picture));
}

// The test process itself needs no GUI; the host it runs uses the offscreen platform.
QTEST_GUILESS_MAIN(tst_HostProgram)
#include "tst_hostprogram.moc"
