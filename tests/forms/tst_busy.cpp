// The busy animation: nested calls are counted, the real indicator appears over the main
// form with the text of its kind and goes away with the last close.
#include "forms/FormsFixture.h"

#include "host/forms/Application.h"
#include "host/forms/BusyAnimation.h"
#include "host/forms/BusyIndicator.h"
#include "host/util/Errors.h"

#include <QApplication>
#include <QtTest>

using namespace formstest;

class BusyTest : public QObject {
    Q_OBJECT
private slots:
    void scriptedNesting();
    void scopeClosesOnEveryWayOut();
    void realIndicatorAppearsAndDisappears();
    void realIndicatorWithoutMainForm();
    void textsOfKinds_data();
    void textsOfKinds();
};

void BusyTest::scriptedNesting()
{
    ScriptedScope scripted;
    QWidget main;
    ActiveShowAvi(&main, 6);
    ActiveShowAvi(&main, 1);
    QCOMPARE(scripted.dialogs->busyDepth, 2);
    DeactiveShowAvi();
    QCOMPARE(scripted.dialogs->busyDepth, 1);
    DeactiveShowAvi();
    QCOMPARE(scripted.dialogs->busyDepth, 0);
    DeactiveShowAvi(); // unmatched: the count never goes below zero
    QCOMPARE(scripted.dialogs->busyDepth, 0);
    // Five entries: two opens and three closes, so the unmatched third close is still recorded
    // even though the depth stayed at zero.
    QCOMPARE(scripted.dialogs->busy.size(), 5);
    // Entries keep call order: index 0 is the outer open with kind 6, index 1 the inner open with
    // kind 1, and index 2 the first close.
    QCOMPARE(scripted.dialogs->busy[0].show, true);
    QCOMPARE(scripted.dialogs->busy[0].kind, 6);
    QCOMPARE(scripted.dialogs->busy[1].kind, 1);
    QCOMPARE(scripted.dialogs->busy[2].show, false);
}

// The scope object opens the animation when built and must close it when destroyed, including when
// an exception unwinds the block.
void BusyTest::scopeClosesOnEveryWayOut()
{
    ScriptedScope scripted;
    try {
        host::BusyAnimationScope busy(1);
        QCOMPARE(scripted.dialogs->busyDepth, 1);
        // Throwing leaves the try block by stack unwinding, so the scope's destructor runs before
        // the catch clause is entered.
        throw host::Error("falha na gravação");
    } catch (const host::Error&) {
    }
    QCOMPARE(scripted.dialogs->busyDepth, 0);
}

// No ScriptedScope here, so ActiveShowAvi builds the real indicator widget, which the test reaches
// through currentBusyIndicator().
void BusyTest::realIndicatorAppearsAndDisappears()
{
    // Precondition: no indicator is left over from an earlier test.
    QVERIFY(!host::currentBusyIndicator());
    QWidget main;
    main.setGeometry(100, 100, 600, 400);
    main.show();
    // Waiting for exposure makes mapToGlobal and the indicator's geometry reflect the real
    // on-screen placement.
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    ActiveShowAvi(&main, 6);
    // qobject_cast yields null for any other widget type, so the QVERIFY below checks both that
    // the indicator exists and its type.
    auto* indicator = qobject_cast<host::BusyIndicator*>(host::currentBusyIndicator());
    QVERIFY(indicator);
    QVERIFY(indicator->isVisible());
    QCOMPARE(indicator->text(), QStringLiteral("Carregando..."));
    // Centred over the main form.
    const QRect mainArea(main.mapToGlobal(QPoint(0, 0)), main.size());
    QVERIFY(mainArea.contains(indicator->geometry().center()));
    // One pixel of slack lets centring round an odd width difference either way.
    QVERIFY(qAbs(indicator->geometry().center().x() - mainArea.center().x()) <= 1);

    ActiveShowAvi(&main, 1); // nested: the inner kind is shown
    // A nested open reuses the same widget and only changes its text.
    QCOMPARE(host::currentBusyIndicator(), indicator);
    QCOMPARE(indicator->text(), QStringLiteral("Gravando..."));
    DeactiveShowAvi();
    QVERIFY(indicator->isVisible()); // the outer call still holds it
    QCOMPARE(indicator->text(), QStringLiteral("Carregando..."));
    DeactiveShowAvi();
    // The last matching close hides the indicator and clears the current pointer.
    QVERIFY(!indicator->isVisible());
    QVERIFY(!host::currentBusyIndicator());
    DeactiveShowAvi(); // unmatched close is harmless
    ActiveShowAvi(&main, 6);
    // After the unmatched close, a single open must still bring up an indicator.
    QVERIFY(host::currentBusyIndicator());
    DeactiveShowAvi();
    QVERIFY(!host::currentBusyIndicator());
}

// The first part gives no widget at all: BusyAnimationScope takes only a kind, so the indicator is
// placed over the form registered with HostApplication.
void BusyTest::realIndicatorWithoutMainForm()
{
    QWidget main;
    main.setGeometry(50, 60, 300, 200);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    host::HostApplication::instance().setMainForm(&main);
    {
        host::BusyAnimationScope busy(6); // over the application's main form
        QWidget* indicator = host::currentBusyIndicator();
        QVERIFY(indicator);
        QVERIFY(QRect(main.mapToGlobal(QPoint(0, 0)), main.size()).contains(indicator->geometry().center()));
    }
    QVERIFY(!host::currentBusyIndicator());
    // main is a local widget, so it is unregistered before the function returns and the
    // application is left holding no pointer to it.
    host::HostApplication::instance().setMainForm(nullptr);
    // With a null widget and no main form, an indicator must still appear.
    ActiveShowAvi(nullptr, 1); // no main form at all: on the screen
    QVERIFY(host::currentBusyIndicator());
    DeactiveShowAvi();
}

// Kinds other than 6 and 1 are covered by a single sample, 3, which gets the generic text.
void BusyTest::textsOfKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("loading") << 6 << "Carregando...";
    QTest::newRow("writing") << 1 << "Gravando...";
    QTest::newRow("other") << 3 << "Aguarde...";
}

void BusyTest::textsOfKinds()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QCOMPARE(host::BusyIndicator::textForKind(kind), text);
}

QTEST_MAIN(BusyTest)
#include "tst_busy.moc"
