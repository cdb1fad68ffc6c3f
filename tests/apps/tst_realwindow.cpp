// The real host program in a real X display (Xvfb, started here), driven with real
// keyboard and mouse events (xdotool): a silent server and Cancelar on the busy
// indicator, the close question with each answer, growing the window and reading what
// does not fit, the keyboard after a menu, the accent-insensitive search and the
// blocked month. What the window says is followed through its "pla.ui" log lines;
// pictures of the display are kept in build/test-screens for a person to look at.
#include "support/ServerProcess.h"
#include "support/TestPaths.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Upper limit, in milliseconds, that startHost waits for the screen window to show before it gives
// up.
constexpr int kWindowMs = 30000;

// The first day of the month after today as ISO text, passed to the host as its month: on 10 March
// 2025, addMonths(1) gives 10 April and the result is "2025-04-01".
QString nextMonth()
{
    const QDate d = QDate::currentDate().addMonths(1);
    return QDate(d.year(), d.month(), 1).toString(Qt::ISODate);
}

// An X display of our own for the test's lifetime.
class XDisplay {
public:
    ~XDisplay() { stop(); }

    // On failure `why` gets a readable reason and false is returned, which initTestCase turns into
    // a skip of every case.
    bool start(QString& why)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            why = QStringLiteral("Xvfb is not installed (scripts/setup installs it)");
            return false;
        }
        // The scan starts at a number that depends on the process id (pid 12345 gives 70 + 45 =
        // 115), so parallel runs tend to pick different displays. It skips any number whose socket
        // or lock file already exists.
        for (int n = 70 + int(QCoreApplication::applicationPid() % 100); n < 400; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_number = n;
            break;
        }
        // A single 1280x900 screen at 24-bit depth that accepts no TCP clients, only the local
        // socket.
        m_process.start(xvfb, {QStringLiteral(":%1").arg(m_number), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_process.waitForStarted(10000)) {
            why = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        // Xvfb has started but is only usable once its socket file appears. Polling stops with an
        // error after 20 s, or at once if Xvfb has already exited.
        while (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(m_number))) {
            if (clock.elapsed() > 20000 || m_process.state() != QProcess::Running) {
                why = QStringLiteral("Xvfb did not open display :%1").arg(m_number);
                return false;
            }
            QTest::qWait(50);
        }
        return true;
    }

    // Asks politely first and kills only if Xvfb has not ended within 5 s. The destructor calls
    // this, so the display lives exactly as long as the test object.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The DISPLAY value for this server, such as ":115", given to the host, xdotool and import.
    QString name() const { return QStringLiteral(":%1").arg(m_number); }

private:
    QProcess m_process;
    int m_number = 0;
};

// A listener that accepts connections and never answers.
class SilentServer : public QTcpServer {
public:
    // Port 0 lets the system choose a free port, which the test reads back with serverPort(). Each
    // accepted socket is kept open and never written to, so the host's call hangs until its own
    // time-out or a cancel.
    SilentServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection())
                m_held.append(s);
        });
    }

private:
    // Sockets from nextPendingConnection are children of the server, so they close when the server
    // object goes away at the end of the case.
    QList<QTcpSocket*> m_held;
};

} // namespace

class tst_RealWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void silentServer_data();
    void silentServer();
    void closeWithPendingChanges_data();
    void closeWithPendingChanges();
    void growsRemembersAndExplains();
    void keyboardReturnsToTheGridAfterAMenu();
    void searchIgnoresAccents();
    void blockedMonthSaysSo();

private:
    // The host program on the display; returns when its screen window is there.
    bool startHost(const QString& server, const QStringList& extra, const QString& month, QString& why);
    QString xdotool(const QStringList& args, bool* ok = nullptr);
    QString screenWindow();
    void focusScreen();
    void key(const QString& keys);
    void type(const QString& text);
    bool waitForLog(const QString& text, int timeoutMs = 20000);
    QString log();
    bool waitForExit(int timeoutMs = 20000);
    void picture(const QString& name);
    QString storedComplements();

    XDisplay m_display;
    QTemporaryDir m_dir;
    QString m_dbUrl;
    QString m_dbFile;
    std::unique_ptr<testsupport::ServerProcess> m_server;
    std::unique_ptr<QProcess> m_host;
    QString m_hostLog;
};

// Missing tools skip the whole test rather than failing it.
void tst_RealWindow::initTestCase()
{
    QString why;
    if (!m_display.start(why))
        QSKIP(qPrintable(why));
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed (scripts/setup installs it)");
    QVERIFY(m_dir.isValid());
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/test-screens"));
}

void tst_RealWindow::init()
{
    // A fresh demo database and server for every case, and no remembered window sizes.
    m_dbFile = m_dir.filePath(QStringLiteral("demo-%1.sqlite").arg(QTest::currentTestFunction()));
    // A file left by an earlier run is removed so that demo-db builds the database from nothing.
    QFile::remove(m_dbFile);
    m_dbUrl = QStringLiteral("sqlite:") + m_dbFile;
    QProcess demo;
    demo.start(testsupport::binDir() + QStringLiteral("/demo-db"), {QStringLiteral("--db"), m_dbUrl});
    QVERIFY(demo.waitForFinished(60000));
    QCOMPARE(demo.exitCode(), 0);
    m_server = std::make_unique<testsupport::ServerProcess>();
    QVERIFY2(m_server->start(m_dbUrl), qPrintable(m_server->errorString()));
    // This directory is the host's XDG_CONFIG_HOME, so removing it forgets window sizes saved by
    // an earlier case.
    QDir(m_dir.filePath(QStringLiteral("config"))).removeRecursively();
}

void tst_RealWindow::cleanup()
{
    // A host still running, for example after a failed check, is killed before the server it talks
    // to is stopped.
    if (m_host && m_host->state() != QProcess::NotRunning) {
        m_host->kill();
        m_host->waitForFinished(5000);
    }
    m_host.reset();
    m_server.reset();
}

bool tst_RealWindow::startHost(const QString& server, const QStringList& extra, const QString& month, QString& why)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Variables inherited from the shell could point the host at another database or server; only
    // the arguments below should count.
    for (const char* name : {"PLA_DB", "PLA_SERVER", "PLA_TOKEN", "PLA_PACKAGE", "PLA_TIMEOUT", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DISPLAY"), m_display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    // The pla.ui category carries the lines that waitForLog looks for; the qt.qpa noise is turned
    // off.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pla.ui=true;qt.qpa.*=false"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C")); // Portuguese whatever the system says
    m_hostLog.clear();
    m_host = std::make_unique<QProcess>();
    m_host->setProcessEnvironment(env);
    // stdout and stderr arrive as one stream, so log() sees the category output wherever Qt writes
    // it.
    m_host->setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("--db"), m_dbUrl, QStringLiteral("--server"), server};
    // Branch 0001, service 00001 and the month go last as positional arguments, after any extra
    // options such as --timeout.
    args << extra << QStringLiteral("0001") << QStringLiteral("00001") << month;
    m_host->start(testsupport::binDir() + QStringLiteral("/host"), args);
    if (!m_host->waitForStarted(20000)) {
        why = m_host->errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // The host counts as ready only when a visible window titled "Configura…" exists. Polling
    // stops after kWindowMs or when the host exits, and the log so far becomes the reason.
    while (screenWindow().isEmpty()) {
        if (clock.elapsed() > kWindowMs || m_host->state() != QProcess::Running) {
            why = QStringLiteral("the screen did not appear: ") + log();
            return false;
        }
        QTest::qWait(100);
    }
    return true;
}

// Runs xdotool against this test's display and returns its trimmed stdout. `ok`, when given, is
// true only for a normal exit with code 0.
QString tst_RealWindow::xdotool(const QStringList& args, bool* ok)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display.name());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(15000);
    if (ok)
        *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString tst_RealWindow::screenWindow()
{
    // The title is matched as a regular expression. When several windows match, only the first id
    // is kept; an empty string means none is visible.
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QStringLiteral("^Configura")})
        .section(QLatin1Char('\n'), 0, 0);
}

void tst_RealWindow::focusScreen()
{
    const QString window = screenWindow();
    if (!window.isEmpty())
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    // Gives the window manager a moment to settle the focus before keys are sent.
    QTest::qWait(200);
}

void tst_RealWindow::key(const QString& keys)
{
    // Words separated by spaces become separate keystrokes ("Right Right" presses Right twice), 80
    // ms apart. The 300 ms pause after them lets the host react.
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")}
            + keys.split(QLatin1Char(' ')));
    QTest::qWait(300);
}

void tst_RealWindow::type(const QString& text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), text});
    QTest::qWait(300);
}

QString tst_RealWindow::log()
{
    // readAll drains the process buffer, so the output is kept in m_hostLog. startHost clears it,
    // so the log covers only the current host run.
    if (m_host)
        m_hostLog += QString::fromUtf8(m_host->readAll());
    return m_hostLog;
}

bool tst_RealWindow::waitForLog(const QString& text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!log().contains(text)) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

// After the exit, log() is called once more so the host's final lines are captured for the checks
// that follow.
bool tst_RealWindow::waitForExit(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_host->state() != QProcess::NotRunning) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    log();
    return true;
}

void tst_RealWindow::picture(const QString& name)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display.name());
    p.setProcessEnvironment(env);
    // ImageMagick's import captures the whole root window. Its result is not checked; the pictures
    // are only for a person to view.
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       testsupport::buildDir() + QStringLiteral("/test-screens/") + name
                                           + QStringLiteral(".png")});
    p.waitForFinished(15000);
}

QString tst_RealWindow::storedComplements()
{
    QString all;
    {
        // A connection of its own, opened straight on the SQLite file, shows what was really
        // written, apart from anything the host holds in memory. The inner block destroys the
        // handle before removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(m_dbFile);
        if (db.open()) {
            // All stored complements are joined with ';' so callers can search the text for one
            // value.
            QSqlQuery q(QStringLiteral("SELECT DSCOMPLTPMES FROM CNFCAMES"), db);
            while (q.next())
                all += q.value(0).toString() + QLatin1Char(';');
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return all;
}

// --- the cases ---------------------------------------------------------------------------

void tst_RealWindow::silentServer_data()
{
    // The time-out is given in seconds as text for --timeout. At 60 s, Cancelar comes long before
    // the time-out; at 4 s, the time-out itself produces the message.
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<bool>("clickCancel");
    QTest::addColumn<QString>("said");
    QTest::newRow("Cancelar on the busy indicator") << "60" << true << "foi cancelada (método GetConfig)";
    QTest::newRow("the time-out") << "4" << false << "não respondeu em 4 s (método GetConfig)";
}

void tst_RealWindow::silentServer()
{
    QFETCH(QString, timeout);
    QFETCH(bool, clickCancel);
    QFETCH(QString, said);
    SilentServer silent;
    QVERIFY(silent.isListening());
    const QString address = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
    QString why;
    QVERIFY2(startHost(address, {QStringLiteral("--timeout"), timeout}, nextMonth(), why), qPrintable(why));

    // The window paints while the call waits, with the busy indicator over it.
    QElapsedTimer clock;
    clock.start();
    QString indicator;
    // The busy indicator is a separate window titled "Aguarde…". Finding it proves the screen
    // stays responsive while the call is blocked.
    while ((indicator = xdotool({"search", "--onlyvisible", "--name", "^Aguarde"})).isEmpty()) {
        QVERIFY2(clock.elapsed() < 20000, "no busy indicator");
        QTest::qWait(100);
    }
    if (clickCancel) {
        QTest::qWait(3500); // Cancelar is offered after a few seconds
        picture(QStringLiteral("silent-server-waiting"));
        // X= and Y= are read from the --shell output of the first indicator window, giving its
        // corner on the screen.
        const QString geometry = xdotool({"getwindowgeometry", "--shell", indicator.section('\n', 0, 0)});
        const int x = QRegularExpression("X=(\\d+)").match(geometry).captured(1).toInt();
        const int y = QRegularExpression("Y=(\\d+)").match(geometry).captured(1).toInt();
        // Typing into the form meanwhile is held off; the button takes the click.
        key(QStringLiteral("Insert"));
        // The click lands at a fixed offset from the indicator's corner, where the test expects
        // the Cancelar button.
        xdotool({"mousemove", "--sync", QString::number(x + 280 - 52), QString::number(y + 32)});
        xdotool({"click", "1"});
    }
    // Both rows must produce the logged message within 30 s. The message must also name the server
    // address and the hint to check that the server is running.
    QVERIFY2(waitForLog(said, 30000), qPrintable(log()));
    QVERIFY(log().contains(address));
    QVERIFY2(log().contains(QStringLiteral("Verifique se o servidor de aplicação está no ar")), qPrintable(log()));
    key(QStringLiteral("Return")); // the error dialog
    // The screen plainly is not loaded, and says how to try again.
    QVERIFY2(waitForLog(QStringLiteral("status: Não foi possível ler o mês no servidor de aplicação em ") + address),
             qPrintable(log()));
    // A failed load must not leave a new row behind.
    QVERIFY(!log().contains(QStringLiteral("Nova linha incluída")));
    picture(QStringLiteral("silent-server-failed-load-") + (clickCancel ? "cancel" : "timeout"));
    focusScreen();
    // Nothing is pending, so Escape closes the screen without the question and the host exits.
    key(QStringLiteral("Escape"));
    QVERIFY2(waitForExit(), qPrintable(log()));
}

void tst_RealWindow::closeWithPendingChanges_data()
{
    // The keys answer the close question: Return takes the default Gravar, alt+d picks Descartar,
    // Escape means Cancelar. The row states whether the host should exit and whether "ZQ" should
    // reach the database.
    QTest::addColumn<QString>("answerKeys");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("stored");
    QTest::newRow("Gravar") << "Return" << true << true;
    QTest::newRow("Descartar") << "alt+d" << true << false;
    QTest::newRow("Cancelar") << "Escape" << false << false;
}

void tst_RealWindow::closeWithPendingChanges()
{
    QFETCH(QString, answerKeys);
    QFETCH(bool, closes);
    QFETCH(bool, stored);
    QString why;
    QVERIFY2(startHost(m_server->address(), {}, nextMonth(), why), qPrintable(why));
    // Leaves time for the month to load before keys are sent.
    QTest::qWait(1500);
    focusScreen();
    // The complement of the first row: two columns to the right, typed, then posted by
    // moving down. The change is pending, not yet written.
    key(QStringLiteral("Right Right"));
    type(QStringLiteral("ZQ"));
    key(QStringLiteral("Down"));
    // Moving down posts the edit in memory only; the database must not yet hold it. The match
    // ignores case so a value stored in upper case still counts.
    QVERIFY(!storedComplements().contains(QStringLiteral("ZQ"), Qt::CaseInsensitive));
    key(QStringLiteral("Escape"));
    QVERIFY2(waitForLog(QStringLiteral("Há alterações não gravadas.")), qPrintable(log()));
    picture(QStringLiteral("close-question"));
    key(answerKeys);
    if (closes) {
        QVERIFY2(waitForExit(), qPrintable(log()));
    } else {
        QTest::qWait(1000);
        // With Cancelar the host must still run after a second and its screen must stay visible.
        QCOMPARE(m_host->state(), QProcess::Running);
        QVERIFY(!screenWindow().isEmpty());
    }
    // Only Gravar writes the change; Descartar and Cancelar leave the database without it.
    QCOMPARE(storedComplements().contains(QStringLiteral("ZQ"), Qt::CaseInsensitive), stored);
}

void tst_RealWindow::growsRemembersAndExplains()
{
    QString why;
    QVERIFY2(startHost(m_server->address(), {}, nextMonth(), why), qPrintable(why));
    QTest::qWait(1500);
    const QString window = screenWindow();
    // A title that does not fit is read in its tooltip.
    const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
    const int x = QRegularExpression("X=(\\d+)").match(geometry).captured(1).toInt();
    const int y = QRegularExpression("Y=(\\d+)").match(geometry).captured(1).toInt();
    // The title of the fifth column ("Impressão", 55 pixels wide) sits about 140 pixels down.
    xdotool({"mousemove", "--sync", QString::number(x + 4 + 73 + 123 + 123 + 55 + 27), QString::number(y + 143)});
    // The tooltip is seen through its "dica:" log line rather than on screen.
    QVERIFY2(waitForLog(QStringLiteral("dica: Impressão")), qPrintable(log()));
    picture(QStringLiteral("title-tooltip"));

    // --sync makes xdotool wait until the window has the new size.
    xdotool({"windowsize", "--sync", window, "1100", "650"});
    QTest::qWait(800);
    picture(QStringLiteral("grown"));
    focusScreen();
    key(QStringLiteral("Escape")); // closes (nothing pending) and remembers the size
    QVERIFY2(waitForExit(), qPrintable(log()));
    // The host stores settings as INI text under XDG_CONFIG_HOME. The remembered size must equal
    // the one the window was given.
    QSettings remembered(m_dir.filePath(QStringLiteral("config/GestaoRefeicoes/host.conf")), QSettings::IniFormat);
    QCOMPARE(remembered.value(QStringLiteral("janelas/frmConfigMes/tamanho")).toSize(), QSize(1100, 650));

    // init does not run between these two starts, so the second host reads the configuration the
    // first one saved.
    QVERIFY2(startHost(m_server->address(), {}, nextMonth(), why), qPrintable(why));
    QTest::qWait(1500);
    const QString again = xdotool({"getwindowgeometry", "--shell", screenWindow()});
    QVERIFY2(again.contains(QStringLiteral("WIDTH=1100")) && again.contains(QStringLiteral("HEIGHT=650")),
             qPrintable(again));
}

void tst_RealWindow::keyboardReturnsToTheGridAfterAMenu()
{
    QString why;
    QVERIFY2(startHost(m_server->address(), {}, nextMonth(), why), qPrintable(why));
    QTest::qWait(1500);
    const QString geometry = xdotool({"getwindowgeometry", "--shell", screenWindow()});
    const int x = QRegularExpression("X=(\\d+)").match(geometry).captured(1).toInt();
    const int y = QRegularExpression("Y=(\\d+)").match(geometry).captured(1).toInt();
    focusScreen();
    // Open "Manutenção" with the mouse, close it with Escape.
    xdotool({"mousemove", "--sync", QString::number(x + 110), QString::number(y + 8)});
    xdotool({"click", "1"});
    QTest::qWait(600);
    picture(QStringLiteral("menu-open"));
    key(QStringLiteral("Escape"));
    // The keyboard is back in the grid: Ctrl+Enter opens the dish-type picker there.
    key(QStringLiteral("ctrl+Return"));
    QElapsedTimer clock;
    clock.start();
    // Polls up to 10 s for the picker window, titled "Tipo de Prato…".
    while (xdotool({"search", "--onlyvisible", "--name", "^Tipo de Prato"}).isEmpty()) {
        QVERIFY2(clock.elapsed() < 10000, "the picker did not open: the keyboard was not in the grid");
        QTest::qWait(100);
    }
    picture(QStringLiteral("picker-after-menu"));
    key(QStringLiteral("Escape"));
}

void tst_RealWindow::searchIgnoresAccents()
{
    QString why;
    QVERIFY2(startHost(m_server->address(), {}, nextMonth(), why), qPrintable(why));
    QTest::qWait(1500);
    focusScreen();
    // Ctrl+Enter opens the dish-type picker. The typed "xyz" matches nothing, and the picker logs
    // that.
    key(QStringLiteral("ctrl+Return"));
    QTest::qWait(800);
    type(QStringLiteral("xyz"));
    QVERIFY2(waitForLog(QStringLiteral("pesquisa: Nenhum tipo de prato encontrado.")), qPrintable(log()));
    picture(QStringLiteral("search-nothing-found"));
    key(QStringLiteral("BackSpace BackSpace BackSpace"));
    // Typed without accents, the text must still find GUARNIÇÃO; the chosen code 05 is logged on
    // Return.
    type(QStringLiteral("guarnicao"));
    picture(QStringLiteral("search-guarnicao"));
    key(QStringLiteral("Return"));
    QVERIFY2(waitForLog(QStringLiteral("escolhido: 05")), qPrintable(log()));
    QVERIFY(log().contains(QStringLiteral("GUARNIÇÃO")));
}

void tst_RealWindow::blockedMonthSaysSo()
{
    QString why;
    // The first day of last month is a past month, for which the host must report a blocking date.
    const QDate last = QDate::currentDate().addMonths(-1);
    QVERIFY2(startHost(m_server->address(), {}, QDate(last.year(), last.month(), 1).toString(Qt::ISODate), why),
             qPrintable(why));
    QVERIFY2(waitForLog(QStringLiteral("situação: Mês bloqueado para alterações (data de bloqueio: ")),
             qPrintable(log()));
    picture(QStringLiteral("blocked-month"));
}

// The test process needs only an event loop for qWait; all windows belong to the host on the Xvfb
// display.
QTEST_GUILESS_MAIN(tst_RealWindow)
#include "tst_realwindow.moc"
