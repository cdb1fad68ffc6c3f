// Small components of the form framework: the date edit's value, the flat button's
// glyphs and hint, and the host application's ownership of forms.
#include "host/forms/Application.h"
#include "host/forms/TButtonFlat.h"
#include "host/forms/TDateEditPlus.h"
#include "host/util/DateTime.h"

#include <QtTest>

class ComponentsTest : public QObject {
    Q_OBJECT
private slots:
    void dateEdit_value_data();
    void dateEdit_value();
    void dateEdit_userChangeKeepsTimeRule();
    void dateEdit_weekdayHint();
    void buttonFlat();
    void hostApplicationOwnsForms();
};

void ComponentsTest::dateEdit_value_data()
{
    QTest::addColumn<bool>("keepTime");
    QTest::addColumn<double>("set");
    QTest::addColumn<double>("expected");
    // A whole-day count for 15 April 2024; adding 0.5 gives the same date with a fractional part.
    const double day = host::dateToDays(QDate(2024, 4, 15));
    // With keepTime on, the fractional part survives; with it off, setDateValue drops it and
    // returns the whole day.
    QTest::newRow("time kept") << true << day + 0.5 << day + 0.5;
    QTest::newRow("time dropped") << false << day + 0.5 << day;
    QTest::newRow("whole day either way") << false << day << day;
}

void ComponentsTest::dateEdit_value()
{
    QFETCH(bool, keepTime);
    QFETCH(double, set);
    QFETCH(double, expected);
    host::TDateEditPlus edit;
    edit.setKeepTime(keepTime);
    edit.setDateValue(set);
    QCOMPARE(edit.dateValue(), expected);
    // Whatever happens to the fraction, the shown date and its dd/MM/yyyy text are the same.
    QCOMPARE(edit.date(), QDate(2024, 4, 15));
    QCOMPARE(edit.text(), QStringLiteral("15/04/2024"));
}

// A change through QDateEdit::setDate, as the up-down arrows make, must update dateValue under the
// same keepTime rule.
void ComponentsTest::dateEdit_userChangeKeepsTimeRule()
{
    host::TDateEditPlus edit;
    edit.setKeepTime(false);
    edit.setDateValue(host::dateToDays(QDate(2024, 4, 15)));
    edit.setDate(QDate(2024, 5, 1)); // as the user's up-down would
    QCOMPARE(edit.dateValue(), host::dateToDays(QDate(2024, 5, 1)));
}

void ComponentsTest::dateEdit_weekdayHint()
{
    host::TDateEditPlus edit;
    // Names are listed starting with Sunday.
    edit.setWeekdayNames({"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"});
    edit.setDateValue(host::dateToDays(QDate(2024, 4, 14))); // a Sunday
    // The hint is computed for the value already set when the option is turned on.
    edit.setShowWeekday(true);
    QCOMPARE(edit.weekdayName(), QStringLiteral("Domingo"));
    QCOMPARE(edit.toolTip(), QStringLiteral("Domingo"));
    edit.setShowWeekday(false);
    // Turning the option off clears the tooltip to a null string.
    QCOMPARE(edit.toolTip(), QString());
}

void ComponentsTest::buttonFlat()
{
    host::TButtonFlat button;
    QPixmap glyph(16, 16);
    glyph.fill(Qt::blue);
    QPixmap disabled(16, 16);
    disabled.fill(Qt::gray);
    // Two pixmaps are given: one for the normal mode and one for the disabled mode.
    button.setGlyph(glyph, disabled);
    button.setHint("Mover para cima (Shift+Acima)");
    QCOMPARE(button.hint(), QStringLiteral("Mover para cima (Shift+Acima)"));
    QCOMPARE(button.toolTip(), button.hint());
    QCOMPARE(button.iconSize(), QSize(16, 16));
    QVERIFY(button.autoRaise());
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
    // The centre pixel of each mode's pixmap shows which source the icon used: the given grey
    // pixmap for Disabled rather than a tinted copy of the blue one.
    const QImage normal = button.icon().pixmap(16, QIcon::Normal).toImage();
    const QImage grey = button.icon().pixmap(16, QIcon::Disabled).toImage();
    QCOMPARE(QColor(normal.pixel(8, 8)), QColor(Qt::blue));
    QCOMPARE(QColor(grey.pixel(8, 8)), QColor(Qt::gray));
    button.setEnabled(false);
    QVERIFY(!button.isEnabled());
}

void ComponentsTest::hostApplicationOwnsForms()
{
    // One shared HostApplication serves the whole test process.
    host::HostApplication& app = host::HostApplication::instance();
    // QPointer turns null when its widget is deleted, which lets the test observe deletions made
    // by the application.
    QPointer<QWidget> first = new QWidget;
    QPointer<QWidget> second = new QWidget;
    app.adopt(first);
    app.adopt(second);
    // Adopting the same widget twice keeps a single entry, so the count stays at 2.
    app.adopt(first); // once only
    QCOMPARE(app.ownedForms().size(), 2);
    // Deleting a form outside the application removes it from ownedForms without any explicit
    // call.
    delete second.data(); // a form freed elsewhere drops out
    QCOMPARE(app.ownedForms(), QList<QWidget*>{first.data()});
    app.freeForms();
    // freeForms deleted the remaining form.
    QVERIFY(first.isNull());
    // Quitting the application frees what is left.
    QPointer<QWidget> third = new QWidget;
    app.adopt(third);
    // invokeMethod on the aboutToQuit signal emits it directly, running the quit handlers without
    // ending the event loop.
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QVERIFY(third.isNull());
}

QTEST_MAIN(ComponentsTest)
#include "tst_components.moc"
