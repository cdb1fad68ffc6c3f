// Fields: reading and writing the current row's values, text and focus.
#include "RecordSetFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace host;
using fixture::def;

namespace {

// One row with one field of the given definition holding `stored`.
std::unique_ptr<RecordSet> holding(const FieldDef& field, const QVariant& stored)
{
    // Posting the appended row stores the value through the field's write conversion, so tests
    // read what was stored, not what was written.
    auto rs = std::make_unique<RecordSet>();
    rs->setFieldDefs({field});
    rs->createDataSet();
    rs->append();
    rs->field(0)->setValue(stored);
    rs->post();
    return rs;
}

} // namespace

class TestField : public QObject {
    Q_OBJECT

private slots:
    void readsConvert_data();
    void readsConvert();
    void unreadableNumbersRaise_data();
    void unreadableNumbersRaise();
    void writesNormalise_data();
    void writesNormalise();
    void clearAndNoRow();
    void editorShowsUnpostedValues();
    void getTextHandler();
    void displayRowReadsThePaintedRow();
    void displaySettings();
    void focusControlReachesBoundControls();
};

void TestField::readsConvert_data()
{
    QTest::addColumn<FieldDef>("field");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("integer");
    QTest::addColumn<double>("number");
    QTest::addColumn<bool>("null");

    // Reads: null gives "" and 0; empty text is not null. asInteger drops the fraction toward
    // zero, so 2.75 reads 2 and -2.75 reads -2. Dates are day numbers: kApril2024 reads 45383, and
    // +0.5 is noon.
    const FieldDef flt = def("NR", FieldType::Float);
    const FieldDef str = def("TX", FieldType::String, 10);
    const FieldDef fix = def("FX", FieldType::FixedString, 4);
    const FieldDef dt = def("DT", FieldType::DateTime);
    QTest::newRow("whole float") << flt << QVariant(3.0) << "3" << 3 << 3.0 << false;
    QTest::newRow("fraction") << flt << QVariant(2.75) << "2.75" << 2 << 2.75 << false;
    QTest::newRow("negative fraction truncates toward zero") << flt << QVariant(-2.75) << "-2.75" << -2 << -2.75 << false;
    QTest::newRow("null float") << flt << QVariant() << "" << 0 << 0.0 << true;
    QTest::newRow("numeric text") << str << QVariant("12") << "12" << 12 << 12.0 << false;
    QTest::newRow("empty text is not null") << str << QVariant(QString("")) << "" << 0 << 0.0 << false;
    QTest::newRow("null text") << str << QVariant() << "" << 0 << 0.0 << true;
    QTest::newRow("fixed text kept as stored") << fix << QVariant("S   ") << "S   " << 0 << 0.0 << false;
    QTest::newRow("fixed text not padded") << fix << QVariant("S") << "S" << 0 << 0.0 << false;
    QTest::newRow("date") << dt << QVariant(fixture::kApril2024) << "01/04/2024" << 45383 << 45383.0 << false;
    QTest::newRow("date and time") << dt << QVariant(fixture::kApril2024 + 0.5) << "01/04/2024 12:00:00" << 45383
                                   << 45383.5 << false;
}

void TestField::readsConvert()
{
    QFETCH(FieldDef, field);
    QFETCH(QVariant, stored);
    QFETCH(QString, text);
    QFETCH(int, integer);
    QFETCH(double, number);
    QFETCH(bool, null);

    auto rs = holding(field, stored);
    Field* f = rs->field(0);
    QCOMPARE(f->asString(), text);
    QCOMPARE(f->isNull(), null);
    // Stored fixed text such as "S   " is not numeric, so the integer and float reads are skipped
    // for it.
    if (field.type != FieldType::FixedString) {
        QCOMPARE(f->asInteger(), integer);
        QCOMPARE(f->asFloat(), number);
    }
    // For a date field asDateTime returns the same day number as asFloat, fraction included.
    if (field.type == FieldType::DateTime)
        QCOMPARE(f->asDateTime(), number);
}

void TestField::unreadableNumbersRaise_data()
{
    QTest::addColumn<FieldDef>("field");
    QTest::addColumn<QVariant>("stored");
    // asInteger raises Error both for text that is not a number and for a float such as 1e12
    // beyond the integer range.
    QTest::newRow("letters as a number") << def("TX", FieldType::String, 5) << QVariant("abc");
    QTest::newRow("beyond a whole number") << def("NR", FieldType::Float) << QVariant(1e12);
}

void TestField::unreadableNumbersRaise()
{
    QFETCH(FieldDef, field);
    QFETCH(QVariant, stored);
    auto rs = holding(field, stored);
    QVERIFY_THROWS_EXCEPTION(Error, rs->field(0)->asInteger());
}

void TestField::writesNormalise_data()
{
    QTest::addColumn<FieldDef>("field");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("stored");

    // Writes: text is cut to the field size by characters, so "Sábado" at 3 becomes "Sáb". Fixed
    // text is cut but never padded. Float fields accept trimmed text, integers and booleans,
    // storing doubles. 18:00 becomes the day number plus 0.75.
    QTest::newRow("text cut to the size") << def("TX", FieldType::String, 2) << QVariant("ABC") << QVariant("AB");
    QTest::newRow("accented text cut by characters") << def("TX", FieldType::String, 3) << QVariant("Sábado") << QVariant("Sáb");
    QTest::newRow("fixed text cut, never padded") << def("FX", FieldType::FixedString, 4) << QVariant("SSSSS") << QVariant("SSSS");
    QTest::newRow("fixed text short") << def("FX", FieldType::FixedString, 4) << QVariant("N") << QVariant("N");
    QTest::newRow("number as text") << def("NR", FieldType::Float) << QVariant(" 12.5 ") << QVariant(12.5);
    QTest::newRow("integer") << def("NR", FieldType::Float) << QVariant(7) << QVariant(7.0);
    QTest::newRow("flag as number") << def("NR", FieldType::Float) << QVariant(true) << QVariant(1.0);
    QTest::newRow("number into text") << def("TX", FieldType::String, 5) << QVariant(3) << QVariant("3");
    QTest::newRow("date") << def("DT", FieldType::DateTime) << QVariant(QDate(2024, 4, 1)) << QVariant(fixture::kApril2024);
    QTest::newRow("date-time") << def("DT", FieldType::DateTime) << QVariant(QDateTime(QDate(2024, 4, 1), QTime(18, 0)))
                               << QVariant(fixture::kApril2024 + 0.75);
    QTest::newRow("ISO date text") << def("DT", FieldType::DateTime) << QVariant("2024-04-01") << QVariant(fixture::kApril2024);
    QTest::newRow("null") << def("TX", FieldType::String, 5) << QVariant() << QVariant();
}

void TestField::writesNormalise()
{
    QFETCH(FieldDef, field);
    QFETCH(QVariant, written);
    QFETCH(QVariant, stored);
    auto rs = holding(field, written);
    QCOMPARE(rs->field(0)->value(), stored);
    // The type is compared too, so writing 7 must store a double, not an int.
    QCOMPARE(rs->field(0)->value().typeId(), stored.typeId());
}

void TestField::clearAndNoRow()
{
    auto rs = holding(def("TX", FieldType::String, 5), "abc");
    Field* f = rs->field(0);
    rs->edit();
    f->clear();
    rs->post();
    QVERIFY(f->isNull());
    // Deleting the only row leaves no current row: reads give null and 0. After close, reads are
    // still null but a write raises Error.
    rs->deleteRecord();
    QVERIFY(f->isNull()); // no current row
    QCOMPARE(f->asInteger(), 0);
    rs->close();
    QVERIFY(f->isNull());
    QVERIFY_THROWS_EXCEPTION(Error, f->setValue("x"));
    // List and map values are refused with Error, and the field keeps "abc".
    for (const QVariant& bad : {QVariant(QVariantList{1}), QVariant(QVariantMap{{"a", 1}})}) {
        auto other = holding(def("TX", FieldType::String, 5), "abc");
        other->edit();
        QVERIFY_THROWS_EXCEPTION(Error, other->field(0)->setValue(bad));
        QCOMPARE(other->field(0)->asString(), QString("abc"));
    }
}

void TestField::editorShowsUnpostedValues()
{
    auto rs = fixture::configSet({1, 2, 3});
    Field* name = rs->fieldByName("NMTIPOPRAT");
    rs->setRecNo(2);
    rs->edit();
    name->setValue("Sopa");
    QCOMPARE(name->asString(), QString("Sopa"));
    // valueAt counts rows from 0 while recNo counts from 1. Row index 1 is therefore record 2,
    // which shows the unposted "Sopa".
    QCOMPARE(rs->valueAt(1, name->index()).toString(), QString("Sopa"));
    QCOMPARE(rs->valueAt(0, name->index()).toString(), QString("Prato 1"));
    rs->cancel();
    QCOMPARE(name->asString(), QString("Prato 2"));
    QCOMPARE(rs->valueAt(1, name->index()).toString(), QString("Prato 2"));
}

void TestField::getTextHandler()
{
    auto rs = holding(def("CDCONTAINER", FieldType::String, 5), "E1");
    Field* f = rs->field(0);
    QCOMPARE(f->text(), QString("E1"));
    QList<bool> asked;
    // The handler gets the display flag. displayText() passes true and text(false) passes false,
    // as the recorded list checks.
    f->onGetText = [&](Field* sender, QString& text, bool display) {
        QCOMPARE(sender, f);
        asked << display;
        text = display ? QStringLiteral("Caixa térmica") : sender->asString();
    };
    QCOMPARE(f->displayText(), QString("Caixa térmica"));
    QCOMPARE(f->text(false), QString("E1"));
    QCOMPARE(asked, (QList<bool>{true, false}));
    f->onGetText = nullptr;
    // Once the handler is removed, text() falls back to the stored value.
    QCOMPARE(f->text(), QString("E1"));
}

void TestField::displayRowReadsThePaintedRow()
{
    auto rs = fixture::configSet({1, 2, 3});
    Field* ord = rs->fieldByName("NRORDCNFMES");
    ord->onGetText = [](Field* f, QString& text, bool) { text = QStringLiteral("#") + f->asString(); };
    rs->edit();
    ord->setAsInteger(9);
    // Display rows count from 0, so row 2 is the third row with order 3. Row 0 is the row being
    // edited.
    rs->setDisplayRow(2);
    QCOMPARE(ord->text(), QString("#3"));
    rs->setDisplayRow(0);
    QCOMPARE(ord->text(), QString("#9")); // the row being edited shows its unposted value
    // -1 stops the override: the current row is again record 1, still in Edit with its unposted 9.
    rs->setDisplayRow(-1);
    QCOMPARE(rs->recNo(), 1);
    QCOMPARE(rs->state(), DataSetState::Edit);
    QCOMPARE(ord->asInteger(), 9);
}

void TestField::displaySettings()
{
    auto rs = fixture::configSet({1});
    // A field with no label set shows its name. Field lookup through findField ignores case and
    // returns null for an unknown name.
    QCOMPARE(rs->fieldByName("NRORDCNFMES")->displayLabel(), QString("Ordem"));
    QCOMPARE(rs->fieldByName("CDFILIAL")->displayLabel(), QString("CDFILIAL"));
    QCOMPARE(rs->fieldByName("IDTPPRATSEGM")->displayWidth(), 1);
    QCOMPARE(rs->fieldByName("NMTIPOPRAT")->displayWidth(), 15);
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->displayWidth(), 10);
    QVERIFY(!rs->fieldByName("CDFILIAL")->visible());
    QCOMPARE(rs->findField("cdtipoprat"), rs->fieldByName("CDTIPOPRAT"));
    QCOMPARE(rs->findField("NOPE"), nullptr);
}

void TestField::focusControlReachesBoundControls()
{
    auto rs = fixture::configSet({1, 2});
    DataSource ds;
    ds.setDataSet(rs.get());
    // focusRequested carries the field, so each request can be checked to point at CDTIPOPRAT.
    QSignalSpy spy(&ds, &DataSource::focusRequested);
    Field* code = rs->fieldByName("CDTIPOPRAT");
    code->focusControl();
    // Also while the controls are disabled: a refused value must still lead to its cell.
    rs->disableControls();
    code->focusControl();
    rs->enableControls();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).value<Field*>(), code);
    QCOMPARE(spy.at(1).at(0).value<Field*>(), code);
}

QTEST_GUILESS_MAIN(TestField)
#include "tst_field.moc"
