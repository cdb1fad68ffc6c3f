// The application server killed while the screen is open, then started again on the same
// port: the next confirm or verify shows a clear error naming the server, the write
// stores nothing (also when the kill falls in the middle of the write) and discards the
// pending changes, a failed verify keeps them; once the server is back the next call
// connects again and works. The database failing under a write (an SQLite file locked by
// another program, the server's PostgreSQL session ended) is shown the same way, with
// the server's reason.
#include "host/forms/ExceptionBoundary.h"
#include "host/util/DatabaseUrl.h"
#include "ComplementKit.h"
#include "support/ScreenFixture.h"

#include <QSqlQuery>

#include <QtTest>

#include <csignal>
#include <thread>

using testsupport::ScreenFixture;
using Engine = ScreenFixture::Engine;
using namespace complementkit;

namespace {

enum class Call { Confirm, Verify };

// As a click on the toolbar does: through the exception boundary, Yes to any question.
void run(TfrmConfigMes* form, Call what)
{
    host::guarded([&] {
        if (what == Call::Confirm)
            form->sbtConfirmarClick(form->sbtConfirmar);
        else
            form->sbtVerificarClick(form->sbtVerificar);
    });
}

// The failure names the server that could not be reached.
// The failure's own text, or for a write the note that the changes were not confirmed as
// saved with that text inside it.
bool namesTheServer(const QString& shown, ScreenFixture& fx)
{
    static const QString unconfirmed = QStringLiteral("Não foi possível confirmar a gravação das alterações no servidor (");
    const QString reason = shown.startsWith(unconfirmed) ? shown.mid(unconfirmed.size()) : shown;
    return reason.startsWith(QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1").arg(fx.serverAddress()))
        // a kill still under way may take one more connection before it closes
        || reason.startsWith(QStringLiteral("A conexão com o servidor de aplicação em %1 foi encerrada").arg(fx.serverAddress()));
}

QList<Engine> engines()
{
    return {Engine::SQLite, Engine::PostgreSQL};
}

// A connection of another program to the same database, opened and closed on the thread
// that uses it.
class OtherProgram {
public:
    explicit OtherProgram(const QString& url)
        : m_name(QStringLiteral("other-program-%1").arg(quintptr(this)))
    {
        m_db = host::openDatabase(url, m_name);
    }
    ~OtherProgram()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString& sql)
    {
        QSqlQuery q(m_db);
        return q.exec(sql);
    }

private:
    QString m_name;
    QSqlDatabase m_db;
};

} // namespace

Q_DECLARE_METATYPE(Call)

class TestServerFaults : public QObject {
    Q_OBJECT

private slots:
    void killedThenRestarted_data();
    void killedThenRestarted();
    void killedInTheMiddleOfAWrite_data();
    void killedInTheMiddleOfAWrite();
    void databaseFailsDuringAWrite_data();
    void databaseFailsDuringAWrite();
};

void TestServerFaults::killedThenRestarted_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<Call>("what");
    for (Engine engine : engines()) {
        const QString e = ScreenFixture::engineName(engine);
        QTest::newRow(qPrintable(e + ": confirm")) << engine << Call::Confirm;
        QTest::newRow(qPrintable(e + ": verify")) << engine << Call::Verify;
    }
}

void TestServerFaults::killedThenRestarted()
{
    QFETCH(Engine, engine);
    QFETCH(Call, what);
    PLA_REQUIRE_ENGINE(engine);
    ScreenFixture fx(engine);
    auto* form = fx.open("0001", "00001", kApril);
    QVERIFY(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty());
    const QStringList loaded = complements(form);
    const QString address = fx.serverAddress();
    editComplement(form, 1, "UM");

    fx.stopServer();
    run(form, what);

    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error).size(), 1);
    QVERIFY2(namesTheServer(fx.dialogs().texts(host::MsgDlgType::Error)[0], fx), qPrintable(fx.dialogs().texts(host::MsgDlgType::Error)[0]));
    QCOMPARE(fx.dialogs().busyDepth, 0);
    if (what == Call::Confirm) {
        // Nothing says the server refused the write: what was pending stays.
        QVERIFY(fx.dialogs().texts(host::MsgDlgType::Error)[0].contains(QStringLiteral("continuam na tela")));
        QCOMPARE(form->cdsConfig->changeCount(), 1);
        QCOMPARE(complements(form)[0], QStringLiteral("UM"));
    } else {
        // A failed verify leaves the rows as they were, pending change included.
        QCOMPARE(form->cdsConfig->changeCount(), 1);
        QCOMPARE(complements(form)[0], QStringLiteral("UM"));
    }
    QCOMPARE(storedComplements(fx), loaded);

    // Back on the same port: the next call connects again and works.
    fx.startServer();
    QCOMPARE(fx.serverAddress(), address);
    fx.dialogs().clear();
    if (what == Call::Confirm) {
        // The kept change goes out together with a new one.
        editComplement(form, 2, "DE NOVO");
        run(form, what);
        QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(), qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
        QStringList expected = loaded;
        expected[0] = "UM";
        expected[1] = "DE NOVO";
        QCOMPARE(storedComplements(fx), expected);
        QCOMPARE(complements(form), expected);
    } else {
        // Changed behind the screen: the verify shows the server's rows.
        fx.setMonthRows("0001", "00001", kApril,
                        {testsupport::RowSpec("01").withComplement("SERVIDOR"), testsupport::RowSpec("02")});
        run(form, what);
        QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(), qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
        QCOMPARE(complements(form), (QStringList{"SERVIDOR", ""}));
    }
    QCOMPARE(form->cdsConfig->changeCount(), 0);
    QCOMPARE(fx.dialogs().busyDepth, 0);
}

void TestServerFaults::killedInTheMiddleOfAWrite_data()
{
    QTest::addColumn<Engine>("engine");
    for (Engine engine : engines())
        QTest::newRow(qPrintable(ScreenFixture::engineName(engine))) << engine;
}

void TestServerFaults::killedInTheMiddleOfAWrite()
{
    QFETCH(Engine, engine);
    PLA_REQUIRE_ENGINE(engine);
    ScreenFixture fx(engine);
    fx.startServer({"--fault-pause-ms", "2000"});
    const QString address = fx.serverAddress();
    auto* form = fx.open("0001", "00001", kApril);
    const QStringList loaded = complements(form);
    editComplement(form, 1, "UM");
    editComplement(form, 2, "DOIS");

    // Killed once the first change is applied inside the server's transaction.
    testsupport::ServerProcess* server = &fx.server();
    const pid_t pid = pid_t(server->pid());
    std::thread killer([server, pid] {
        if (server->waitForStandardError(QStringLiteral("write in progress: 1/"), 60000))
            ::kill(pid, SIGKILL);
    });
    run(form, Call::Confirm);
    killer.join();

    QVERIFY(fx.server().standardError().contains("write in progress: 1/"));
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error).size(), 1);
    QVERIFY2(namesTheServer(fx.dialogs().texts(host::MsgDlgType::Error)[0], fx), qPrintable(fx.dialogs().texts(host::MsgDlgType::Error)[0]));
    // The changes were not confirmed as saved: they stay on the screen.
    QCOMPARE(form->cdsConfig->changeCount(), 2);
    QCOMPARE(complements(form).mid(0, 2), QStringList({"UM", "DOIS"}));
    QCOMPARE(fx.dialogs().busyDepth, 0);
    QCOMPARE(storedComplements(fx), loaded); // the month as before the write

    // Restarted (without the pause): confirming again sends the same changes through.
    fx.startServer();
    QCOMPARE(fx.serverAddress(), address);
    fx.dialogs().clear();
    run(form, Call::Confirm);
    QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(), qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
    QStringList expected = loaded;
    expected[0] = "UM";
    expected[1] = "DOIS";
    QCOMPARE(storedComplements(fx), expected);
    QCOMPARE(complements(form), expected);
}

void TestServerFaults::databaseFailsDuringAWrite_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("reason"); // part of the text shown
    QTest::newRow("sqlite: file locked by another program") << Engine::SQLite << QStringLiteral("bloqueado por outro programa");
    QTest::newRow("postgresql: the server's session ended mid-write")
        << Engine::PostgreSQL << QStringLiteral("caiu durante a gravação");
}

void TestServerFaults::databaseFailsDuringAWrite()
{
    QFETCH(Engine, engine);
    QFETCH(QString, reason);
    PLA_REQUIRE_ENGINE(engine);
    ScreenFixture fx(engine);
    if (engine == Engine::PostgreSQL)
        fx.startServer({"--fault-pause-ms", "500"});
    auto* form = fx.open("0001", "00001", kApril);
    const QStringList loaded = complements(form);
    editComplement(form, 1, "UM");
    editComplement(form, 2, "DOIS");

    std::unique_ptr<OtherProgram> locker;
    std::thread terminator;
    if (engine == Engine::SQLite) {
        // Holds the write lock for longer than the server waits for it.
        locker = std::make_unique<OtherProgram>(fx.databaseUrl());
        QVERIFY(locker->exec("BEGIN EXCLUSIVE"));
    } else {
        // Ends the server's session while its transaction is open (the screen's own
        // connection is not in a transaction and stays).
        testsupport::ServerProcess* server = &fx.server();
        const QString url = fx.databaseUrl();
        terminator = std::thread([server, url] {
            if (!server->waitForStandardError(QStringLiteral("write in progress: 1/"), 60000))
                return;
            OtherProgram admin(url);
            admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                       "AND pid <> pg_backend_pid() AND state LIKE 'idle in transaction%'");
        });
    }
    run(form, Call::Confirm);
    if (terminator.joinable())
        terminator.join();

    // As after any failed write: the reason shown, nothing stored, the changes dropped.
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error).size(), 1);
    const QString shown = fx.dialogs().texts(host::MsgDlgType::Error)[0];
    QVERIFY2(shown.startsWith(QStringLiteral("Não foi possível gravar a configuração: ")) && shown.contains(reason),
             qPrintable(shown));
    QCOMPARE(form->cdsConfig->changeCount(), 0);
    QCOMPARE(complements(form), loaded);
    QCOMPARE(fx.dialogs().busyDepth, 0);
    locker.reset();
    QCOMPARE(storedComplements(fx), loaded);

    // The database is usable again: the next write goes through.
    fx.dialogs().clear();
    editComplement(form, 1, "UM");
    run(form, Call::Confirm);
    QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(), qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
    QCOMPARE(storedComplements(fx).first(), QStringLiteral("UM"));
}

QTEST_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"
