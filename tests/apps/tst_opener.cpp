// The host program's month opener (Planejamento → Configuração do Cardápio...): it asks a
// month and year only, starts at the branch's first month open for changes, hands over
// the month's first day, and its arrows roll over years.
#include "apps/OpenScreenDialog.h"
#include "host/util/Corvane.h"
#include "host/util/DatabaseUrl.h"
#include "host/util/Errors.h"
#include "support/DemoDatabase.h"
#include "support/TestPaths.h"

#include <QComboBox>
#include <QLabel>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using testsupport::DemoDatabase;

namespace {

const QString kConnection = QStringLiteral("tstOpener");
const QDate kToday(2025, 3, 10); // the demo branches' processing date

} // namespace

class TestOpener : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoDatabase> db;
    host::HostSettings saved;

    void exec(const QString& sql, const QVariantList& binds)
    {
        QSqlQuery query(QSqlDatabase::database(kConnection));
        QVERIFY(query.prepare(sql));
        for (const QVariant& value : binds)
            query.addBindValue(value);
        QVERIFY2(query.exec(), qPrintable(sql));
    }

private slots:
    void init()
    {
        db = DemoDatabase::create(DemoDatabase::Engine::Sqlite, kToday);
        host::openDatabase(db->url(), kConnection);
        saved = host::hostSettings();
        host::hostSettings().connectionName = kConnection;
        host::hostSettings().processingDate = nullptr;
    }
    void cleanup()
    {
        host::hostSettings() = saved;
        QSqlDatabase::database(kConnection, false).close();
        QSqlDatabase::removeDatabase(kConnection);
        db.reset();
    }

    // The first open month is the one after the month of (processing date + days - 1).
    void startsAtFirstOpenMonth_data()
    {
        QTest::addColumn<QDate>("processing");
        QTest::addColumn<QVariant>("days"); // invalid: the branch has no card parameters
        QTest::addColumn<QDate>("expected");
        QTest::newRow("5 days in March") << QDate(2025, 3, 10) << QVariant(5) << QDate(2025, 4, 1);
        QTest::newRow("15 days reach April") << QDate(2025, 3, 20) << QVariant(15) << QDate(2025, 5, 1);
        // 12 December with a blocking date of 1 December: December is blocked.
        QTest::newRow("December blocked") << QDate(2025, 12, 12) << QVariant(0) << QDate(2026, 1, 1);
        QTest::newRow("into the next year") << QDate(2025, 12, 20) << QVariant(20) << QDate(2026, 2, 1);
        QTest::newRow("0 days on the 1st") << QDate(2025, 3, 1) << QVariant(0) << QDate(2025, 3, 1);
        QTest::newRow("no parameters") << QDate(2025, 7, 2) << QVariant() << QDate(2025, 8, 1);
        QTest::newRow("null days") << QDate(2025, 7, 2) << QVariant(QMetaType::fromType<int>()) << QDate(2025, 8, 1);
    }
    void startsAtFirstOpenMonth()
    {
        QFETCH(QDate, processing);
        QFETCH(QVariant, days);
        QFETCH(QDate, expected);
        exec("UPDATE FILIAL SET DTPROCFILI = ? WHERE CDFILIAL = ?", {processing.toString(Qt::ISODate), "0004"});
        exec("DELETE FROM PARAMCARD WHERE CDFILIAL = ?", {"0004"});
        if (days.isValid())
            exec("INSERT INTO PARAMCARD (CDFILIAL, QTDIABLOQCAR, IDSOMACOMEST) VALUES (?, ?, 'N')", {"0004", days});

        QCOMPARE(hostapp::firstOpenMonth(kConnection, "0004"), expected);

        hostapp::OpenScreenDialog dialog(kConnection);
        dialog.select("0004", QString());
        QCOMPARE(dialog.branch(), QStringLiteral("0004"));
        QCOMPARE(dialog.month(), expected);
    }

    // Changing the branch starts again at that branch's first open month.
    void followsTheBranch()
    {
        exec("UPDATE FILIAL SET DTPROCFILI = ? WHERE CDFILIAL = ?", {"2025-06-20", "0002"});
        hostapp::OpenScreenDialog dialog(kConnection);
        dialog.select("0001", "00001");
        QCOMPARE(dialog.month(), QDate(2025, 4, 1));
        dialog.select("0002", QString());
        QCOMPARE(dialog.month(), QDate(2025, 7, 1)); // 20 June + 10 days - 1 = 29 June
        dialog.select("0001", "00001", QDate(2025, 9, 17));
        QCOMPARE(dialog.service(), QStringLiteral("00001"));
        QCOMPARE(dialog.month(), QDate(2025, 9, 1));
    }

    // Whatever day is picked, the screen is handed the first day of the month.
    void handsOverTheFirstDay()
    {
        hostapp::OpenScreenDialog dialog(kConnection);
        auto* edit = dialog.findChild<hostapp::MonthEdit*>("depMes");
        QVERIFY(edit);
        QCOMPARE(edit->displayFormat(), QStringLiteral("MM/yyyy"));
        edit->setDate(QDate(2025, 10, 23));
        QCOMPARE(edit->date(), QDate(2025, 10, 1));
        QCOMPARE(dialog.month(), QDate(2025, 10, 1));
    }

    // The arrows step the month (or the year under the cursor) and roll over years.
    void arrowsRollOverYears_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<int>("section"); // QDateTimeEdit::Section
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QDate>("expected");
        const int month = QDateTimeEdit::MonthSection;
        const int year = QDateTimeEdit::YearSection;
        QTest::newRow("December up") << QDate(2025, 12, 1) << month << int(Qt::Key_Up) << 1 << QDate(2026, 1, 1);
        QTest::newRow("January down") << QDate(2026, 1, 1) << month << int(Qt::Key_Down) << 1 << QDate(2025, 12, 1);
        QTest::newRow("fourteen months up") << QDate(2025, 11, 1) << month << int(Qt::Key_Up) << 14 << QDate(2027, 1, 1);
        QTest::newRow("year up") << QDate(2025, 12, 1) << year << int(Qt::Key_Up) << 1 << QDate(2026, 12, 1);
        QTest::newRow("year down") << QDate(2025, 2, 1) << year << int(Qt::Key_Down) << 2 << QDate(2023, 2, 1);
    }
    void arrowsRollOverYears()
    {
        QFETCH(QDate, start);
        QFETCH(int, section);
        QFETCH(int, key);
        QFETCH(int, presses);
        QFETCH(QDate, expected);
        hostapp::MonthEdit edit;
        edit.setMonth(start);
        edit.setCurrentSection(QDateTimeEdit::Section(section));
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(&edit, Qt::Key(key));
        QCOMPARE(edit.month(), expected);
        QCOMPARE(edit.date(), expected);
    }

    // The edit's limits stop the arrows instead of wrapping.
    void limits()
    {
        hostapp::MonthEdit edit;
        edit.setMonth(edit.maximumDate());
        edit.setCurrentSection(QDateTimeEdit::MonthSection);
        edit.stepBy(1);
        QCOMPARE(edit.month(), QDate(9999, 12, 1));
        edit.setMonth(edit.minimumDate());
        edit.stepBy(-1);
        QCOMPARE(edit.month(), QDate(1900, 1, 1));
    }

    // A database without the card parameters table: the problem is shown, the dialog still
    // asks for the month.
    void unreadableParameters()
    {
        exec("DROP TABLE PARAMCARD", {});
        QVERIFY_THROWS_EXCEPTION(host::Error, hostapp::firstOpenMonth(kConnection, "0001"));
        hostapp::OpenScreenDialog dialog(kConnection);
        bool shown = false;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            shown = shown || label->text().contains("PARAMCARD") || label->text().contains("parâmetros");
        QVERIFY(shown);
        QCOMPARE(dialog.month().day(), 1);
    }
};

QTEST_MAIN(TestOpener)
#include "tst_opener.moc"
