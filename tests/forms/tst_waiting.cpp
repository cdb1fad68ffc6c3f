// Waiting for the server without freezing: the window keeps running its events while a
// call waits, the user's input is held off, Cancelar (or Esc) abandons the call as a
// time-out would; the program speaks Brazilian Portuguese whatever the system locale.
#include "host/forms/BusyAnimation.h"
#include "host/forms/BusyIndicator.h"
#include "host/forms/PortugueseLocale.h"
#include "host/forms/QtDialogService.h"
#include "host/forms/SearchDialog.h"
#include "host/net/CallWait.h"
#include "host/net/NetConnection.h"
#include "host/util/Errors.h"

#include <QCalendarWidget>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

namespace {

// Accepts connections and never answers.
struct SilentServer : QTcpServer {
    SilentServer()
    {
        // Port 0 lets the system pick a free port; every test reads it back with serverPort()
        // rather than assuming a fixed one.
        listen(QHostAddress::LocalHost, 0);
        // One newConnection signal can stand for several pending sockets, so they are drained in a
        // loop; keeping them in held leaves them open, so the client sees neither an answer nor a
        // close and can only wait.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection())
                held.append(s);
        });
    }
    // Sockets accepted so far; they stay open until the server goes, and nothing is ever written
    // to them.
    QList<QTcpSocket*> held;
};

} // namespace

class WaitingTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every test, so all the expected Portuguese texts below hold whatever the
    // machine's locale is.
    void initTestCase() { host::installBrazilianPortuguese(*QCoreApplication::instance()); }
    void callEndsHowTheUserOrTheClockSays_data();
    void callEndsHowTheUserOrTheClockSays();
    void inputIsHeldOffWhileWaiting();
    void indicatorOffersCancelarAfterAFewSeconds();
    void keyNamesAndCalendarInPortuguese_data();
    void keyNamesAndCalendarInPortuguese();
    void searchFoldsAccentsAndCase_data();
    void searchFoldsAccentsAndCase();
    void nothingFoundAgrees_data();
    void nothingFoundAgrees();
};

// Three ways a call can end: cancel and Escape must give the same message, while the time-out
// message reports the 500 ms limit as 0.5 s.
void WaitingTest::callEndsHowTheUserOrTheClockSays_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    QTest::newRow("cancel asked") << "cancel" << "foi cancelada (método GetConfig)";
    QTest::newRow("escape typed") << "escape" << "foi cancelada (método GetConfig)";
    QTest::newRow("time-out") << "clock" << "não respondeu em 0.5 s (método GetConfig)";
}

void WaitingTest::callEndsHowTheUserOrTheClockSays()
{
    QFETCH(QString, how);
    QFETCH(QString, said);
    SilentServer server;
    host::NetConnection net;
    net.setHost("127.0.0.1");
    net.setPort(server.serverPort());
    net.setServerName("Pla00119.rdmConfigMes");
    // Only the clock row gets a 500 ms limit; the others get 20 s, so only the action at 300 ms
    // can end them in time.
    net.setCallTimeoutMs(how == "clock" ? 500 : 20000);
    QWidget form;
    form.show();
    int ticks = 0;
    QTimer ticker; // the window's own timers keep running while the call waits
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // At 20 ms a tick, five ticks need about 100 ms of running events; every row waits at least
    // 300 ms, so ticks >= 5 fails only if the wait blocks the event loop.
    ticker.start(20);
    // This fires from inside the call's wait, so it shows that a cancel request and an Escape key
    // both reach a call already waiting; in the clock row it does nothing.
    QTimer::singleShot(300, [&] {
        if (how == "cancel")
            host::CallWait::instance().requestCancel();
        else if (how == "escape")
            QTest::keyClick(&form, Qt::Key_Escape);
    });
    QVariantList args{"0001", "00001", 1.0};
    QString error;
    QElapsedTimer clock;
    clock.start();
    try {
        net.call("GetConfig", args);
    } catch (const host::NetError& e) {
        error = e.message();
    }
    // QVERIFY2 prints the whole message when the expected part is missing.
    QVERIFY2(error.contains(said), qPrintable(error));
    QVERIFY(error.contains(QStringLiteral("127.0.0.1:%1").arg(server.serverPort())));
    // Well under the 20 s limit, so a cancel or Escape that was ignored fails here instead of
    // passing late.
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(ticks >= 5);
    QVERIFY(!net.connected()); // abandoned: a late answer can never be taken for the next one
    // No wait stays marked as running once the call has returned, however it ended.
    QVERIFY(!host::CallWait::instance().waiting());
}

void WaitingTest::inputIsHeldOffWhileWaiting()
{
    SilentServer server;
    host::NetConnection net;
    net.setPort(server.serverPort());
    net.setCallTimeoutMs(800);
    QLineEdit edit;
    edit.show();
    // Without an exposed window the simulated keys might never arrive, and an empty text would
    // then prove nothing about input being held off.
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QWidget takesInput;
    // The mark sits on the parent widget, yet the click goes to the button inside it and is still
    // counted, so the mark covers that widget's children.
    takesInput.setProperty(host::CallWait::inputWhileWaitingProperty(), true);
    auto* button = new QPushButton("Cancelar", &takesInput);
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    takesInput.show();
    QTimer::singleShot(200, [&] {
        QTest::keyClicks(&edit, "abc");
        QTest::mouseClick(button, Qt::LeftButton);
    });
    QVariantList args;
    // No one cancels here, so the 800 ms time-out ends the call and it throws.
    QVERIFY_THROWS_EXCEPTION(host::NetError, net.call("GetConfig", args));
    QCOMPARE(edit.text(), QString());
    QCOMPARE(clicks, 1);
    QTest::keyClicks(&edit, "abc"); // afterwards input flows again
    QCOMPARE(edit.text(), QStringLiteral("abc"));
}

void WaitingTest::indicatorOffersCancelarAfterAFewSeconds()
{
    host::setDialogService(nullptr);
    SilentServer server;
    host::NetConnection net;
    net.setPort(server.serverPort());
    // A 30 s limit, so only the indicator's own button can end the call within the test.
    net.setCallTimeoutMs(30000);
    QWidget mainForm;
    mainForm.show();
    // Starts true so that a timer that never fires also fails the check.
    bool offeredEarly = true;
    // Starts false for the same reason: the button must be seen visible for the check to pass.
    bool offeredLater = false;
    QTimer::singleShot(host::BusyIndicator::cancelOfferDelayMs() / 2, [&] {
        auto* indicator = qobject_cast<host::BusyIndicator*>(host::currentBusyIndicator());
        offeredEarly = indicator && indicator->cancelButton()->isVisible();
    });
    QTimer::singleShot(host::BusyIndicator::cancelOfferDelayMs() + 500, [&] {
        auto* indicator = qobject_cast<host::BusyIndicator*>(host::currentBusyIndicator());
        offeredLater = indicator && indicator->cancelButton()->isVisible();
        // Without this click the call would run to its 30 s limit.
        if (offeredLater)
            QTest::mouseClick(indicator->cancelButton(), Qt::LeftButton);
    });
    QString error;
    {
        // The inner block closes this busy scope before the checks, so the last check sees whether
        // the indicator goes with it.
        host::BusyAnimationScope busy(6, &mainForm);
        QVariantList args;
        try {
            net.call("GetConfig", args);
        } catch (const host::NetError& e) {
            error = e.message();
        }
    }
    QVERIFY(!offeredEarly);
    QVERIFY(offeredLater);
    QVERIFY2(error.contains("foi cancelada"), qPrintable(error));
    QVERIFY(!host::currentBusyIndicator());
}

void WaitingTest::keyNamesAndCalendarInPortuguese_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Shift+Up") << QKeySequence(Qt::SHIFT | Qt::Key_Up) << "Shift+Acima";
    QTest::newRow("Shift+Down") << QKeySequence(Qt::SHIFT | Qt::Key_Down) << "Shift+Abaixo";
    QTest::newRow("Ctrl+Return") << QKeySequence(Qt::CTRL | Qt::Key_Return) << "Ctrl+Enter";
    QTest::newRow("Shift+Home") << QKeySequence(Qt::SHIFT | Qt::Key_Home) << "Shift+Home";
}

void WaitingTest::keyNamesAndCalendarInPortuguese()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, shown);
    // Arrow keys get Portuguese names; Enter and Home are expected unchanged.
    QCOMPARE(keys.toString(QKeySequence::NativeText), shown);
    // Dates and the calendar pop-up, whatever the system locale says.
    QCalendarWidget calendar;
    // In QLocale, month 12 is December and day 1 is Monday.
    QCOMPARE(calendar.locale().monthName(12), QStringLiteral("dezembro"));
    QCOMPARE(calendar.locale().dayName(1), QStringLiteral("segunda-feira"));
    // QLocale() is the default locale, so this shows the program's locale is in place: short dates
    // come out day first, as dd/MM/yyyy.
    QCOMPARE(QLocale().toString(QDate(2026, 12, 13), QLocale::ShortFormat), QStringLiteral("13/12/2026"));
}

void WaitingTest::searchFoldsAccentsAndCase_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("pao finds PÃO") << "pao" << "PÃO FRANCÊS" << true;
    QTest::newRow("guarnicao finds GUARNIÇÃO") << "guarnicao" << "GUARNIÇÃO" << true;
    QTest::newRow("accented typing finds plain") << "FEIJÃO" << "feijao" << true;
    QTest::newRow("different word") << "arroz" << "GUARNIÇÃO" << false;
}

void WaitingTest::searchFoldsAccentsAndCase()
{
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(bool, found);
    // Both the stored name and the typed text are folded, so accents and case are ignored on
    // either side; an accented search still finds a plain name.
    QCOMPARE(host::SearchDialog::foldForSearch(name).contains(host::SearchDialog::foldForSearch(typed)), found);
}

// The text agrees with the title's gender (Nenhum…encontrado, Nenhuma…encontrada) and lower-cases
// it; an empty title falls back to "registro".
void WaitingTest::nothingFoundAgrees_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("said");
    QTest::newRow("dish type") << "Tipo de Prato" << "Nenhum tipo de prato encontrado.";
    QTest::newRow("packaging") << "Embalagem" << "Nenhuma embalagem encontrada.";
    QTest::newRow("no title") << "" << "Nenhum registro encontrado.";
}

void WaitingTest::nothingFoundAgrees()
{
    QFETCH(QString, title);
    QFETCH(QString, said);
    QCOMPARE(host::SearchDialog::nothingFoundText(title), said);
}

// QTEST_MAIN gives a full widget application, which the forms and key clicks above need.
QTEST_MAIN(WaitingTest)
#include "tst_waiting.moc"
