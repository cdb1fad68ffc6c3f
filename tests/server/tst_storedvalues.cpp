// The values a write stores, brought to their stored form from the delta's cells, are the
// values the QVariant rules give: the same row, or the same refusal with the same message.
#include "host/data/Packet.h"
#include "host/data/PacketCells.h"
#include "host/util/DateTime.h"
#include "server/ConfigFields.h"
#include "server/ConfigValidation.h"
#include "server/HistoryJson.h"

#include <QTest>

#include <limits>

using namespace server;

namespace {

// An override of a field's declared type and size, applied to the delta's field list before
// encoding.
struct FieldChange {
    QString name;
    host::FieldType type;
    int size;
};

// A row of the month as the screen sends it.
QVariantMap validRow()
{
    // Every configuration field with a valid value. Numbers are doubles, as the screen sends them,
    // and the month is the day number of 1 May 2025.
    return {
        {"CDFILIAL", "0001"},   {"CDSERVFILI", "00001"},     {"NRSEQCNFMES", 7.0},  {"NRORDCNFMES", 3.0},
        {"DTREFECNFMES", host::dateToDays(QDate(2025, 5, 1))}, {"CDTIPOPRAT", "01"}, {"NMTIPOPRAT", "SALADA"},
        {"IDOPCCNFMES", "N"},   {"IDIMPCNFMES", "S"},         {"DSCOMPLTPMES", "verde"}, {"ID", "1"},
        {"IDCONCNFMES", "N"},   {"IDTPPRATSEGM", "S"},        {"IDTPPRATTERM", "S"}, {"IDTPPRATQUAM", "S"},
        {"IDTPPRATQUIM", "S"},  {"IDTPPRATSEXM", "S"},        {"IDTPPRATSABM", "N"}, {"IDTPPRATDOMM", "N"},
        {"IDTPPRATFERM", "N"},  {"CDCONTAINER", "00002"},     {"NRGRUPOEMB", 4.0},   {"IDPROPOSITO", "C"},
        {"NMCONTAINER", "MARMITA"},
    };
}

// Builds a one-row delta over configFields(), with fieldChanges applied to the definitions. When
// original is true, the row is a deletion whose values sit in oldValues; otherwise it is an
// insertion whose values sit in values. The result is the encoded bytes both decoding paths read.
QByteArray deltaBytes(const QVariantMap& changes, const QList<FieldChange>& fieldChanges, bool original)
{
    host::Packet p;
    p.isDelta = true;
    p.fields = configFields();
    for (const FieldChange& f : fieldChanges)
        for (host::FieldDef& def : p.fields)
            if (def.name == f.name) {
                def.type = f.type;
                def.size = f.size;
            }
    // Changes replace the valid values by name, so a QVariant() in changes leaves the field null.
    QVariantMap values = validRow();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        values.insert(it.key(), it.value());
    host::PacketRow row;
    row.change = original ? host::ChangeKind::Deleted : host::ChangeKind::Inserted;
    QVariantList list;
    // Values follow the order of the field definitions; a field missing from the map becomes a
    // null QVariant.
    for (const host::FieldDef& def : p.fields)
        list << values.value(def.name);
    (original ? row.oldValues : row.values) = list;
    p.rows = {row};
    return p.encode();
}

// The row, or the refusal's message.
struct Outcome {
    // Exactly one part is set: the row on success, or the refusal's message.
    Row row;
    QString refusal;
};

// The QVariant path decodes the whole packet. Its last argument checks new values fully and
// original values only as a key, labelled as the first change.
Outcome viaVariants(const QByteArray& bytes, bool original)
{
    try {
        const host::Packet p = host::Packet::decode(bytes);
        const QList<int> index = deltaFieldIndexes(p);
        const host::PacketRow& r = p.rows.first();
        return {rowFromValues(original ? r.oldValues : r.values, index, !original, QStringLiteral("Alteração 1")), {}};
    } catch (const Refusal& r) {
        return {{}, r.message};
    }
}

// The cells path reads the same bytes. direct reports whether the cells were read directly from
// the bytes. TextStore holds any text that had to be rewritten, and rowOf turns the stored values
// into a Row while texts is still alive.
Outcome viaCells(const QByteArray& bytes, bool original, bool& direct)
{
    try {
        const host::PacketCells cells = host::PacketCells::decode(bytes);
        direct = cells.readDirectly();
        const QList<int> index = deltaFieldIndexes(cells.fields());
        TextStore texts;
        const StoredValues values =
            valuesFromCells(cells, original ? cells.oldValues(0) : cells.values(0), index, !original, 0, texts);
        return {rowOf(values), {}};
    } catch (const Refusal& r) {
        return {{}, r.message};
    }
}

// Equal values of the same types, so that a whole number kept as a real would be caught.
bool identical(const Row& a, const Row& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].typeId() != b[i].typeId() || a[i] != b[i])
            return false;
    return true;
}

} // namespace

// Lets QList<FieldChange> be a QTest data column.
Q_DECLARE_METATYPE(FieldChange)

class TestStoredValues : public QObject {
    Q_OBJECT

private slots:
    void sameAsTheVariantRules_data();
    void sameAsTheVariantRules();
    void plainValuesStayInTheDelta();
    void historyTextIsTheSame_data();
    void historyTextIsTheSame();
};

// refused is the expected outcome. Both paths must give it, and with the same message.
void TestStoredValues::sameAsTheVariantRules_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QList<FieldChange>>("fieldChanges");
    QTest::addColumn<bool>("original"); // original values: only the key is checked
    QTest::addColumn<bool>("refused");

    const auto text = [](const char* name, int size = 0) {
        return FieldChange{QString::fromLatin1(name), host::FieldType::String, size};
    };
    const auto number = [](const char* name) { return FieldChange{QString::fromLatin1(name), host::FieldType::Float, 0}; };
    const QList<FieldChange> none;
    // Used with a fraction of a day added, to show that any moment in the month names the month.
    const double may17 = host::dateToDays(QDate(2025, 5, 17));

    QTest::newRow("the screen's row") << QVariantMap{} << none << false << false;
    QTest::newRow("accented complement") << QVariantMap{{"DSCOMPLTPMES", "ÁÉÍÓÚ çãõ üàâ"}} << none << false << false;
    // Trailing spaces after a flag are accepted; plainValuesStayInTheDelta shows they are
    // stripped.
    QTest::newRow("weekday padded") << QVariantMap{{"IDTPPRATSEGM", "S   "}} << none << false << false;
    QTest::newRow("flag not allowed") << QVariantMap{{"IDOPCCNFMES", "X"}} << none << false << true;
    QTest::newRow("flag empty") << QVariantMap{{"IDIMPCNFMES", ""}} << none << false << true;
    QTest::newRow("order zero") << QVariantMap{{"NRORDCNFMES", 0.0}} << none << false << true;
    QTest::newRow("order 1000") << QVariantMap{{"NRORDCNFMES", 1000.0}} << none << false << true;
    QTest::newRow("order 999") << QVariantMap{{"NRORDCNFMES", 999.0}} << none << false << false;
    QTest::newRow("order not whole") << QVariantMap{{"NRORDCNFMES", 12.5}} << none << false << true;
    QTest::newRow("order negative") << QVariantMap{{"NRORDCNFMES", -3.0}} << none << false << true;
    QTest::newRow("order missing") << QVariantMap{{"NRORDCNFMES", QVariant()}} << none << false << true;
    QTest::newRow("order as text") << QVariantMap{{"NRORDCNFMES", "5"}} << QList<FieldChange>{text("NRORDCNFMES")}
                                   << false << true;
    QTest::newRow("no grouping") << QVariantMap{{"NRGRUPOEMB", QVariant()}} << none << false << false;
    QTest::newRow("largest grouping") << QVariantMap{{"NRGRUPOEMB", 999999.0}} << none << false << false;
    QTest::newRow("grouping too large") << QVariantMap{{"NRGRUPOEMB", 1e6}} << none << false << true;
    QTest::newRow("no packaging clears the grouping") << QVariantMap{{"CDCONTAINER", ""}} << none << false << false;
    QTest::newRow("null packaging clears the grouping") << QVariantMap{{"CDCONTAINER", QVariant()}} << none << false
                                                        << false;
    QTest::newRow("no dish type") << QVariantMap{{"CDTIPOPRAT", ""}} << none << false << true;
    QTest::newRow("no branch") << QVariantMap{{"CDFILIAL", QVariant()}} << none << false << true;
    // The explicit length of 3 keeps the NUL inside the text instead of ending it.
    QTest::newRow("NUL in the complement") << QVariantMap{{"DSCOMPLTPMES", QString::fromUtf8("a\0b", 3)}} << none
                                           << false << true;
    // Declared without size, but 16 characters are over the configuration's own size for the
    // complement, so the row is refused.
    QTest::newRow("complement longer than stored")
        << QVariantMap{{"DSCOMPLTPMES", QString(16, u'ç')}} << QList<FieldChange>{text("DSCOMPLTPMES")} << false
        << true;
    QTest::newRow("dish type as a number") << QVariantMap{{"CDTIPOPRAT", 12.0}}
                                           << QList<FieldChange>{number("CDTIPOPRAT")} << false << true;
    QTest::newRow("flag as a number") << QVariantMap{{"IDOPCCNFMES", 1.0}} << QList<FieldChange>{number("IDOPCCNFMES")}
                                      << false << true;
    QTest::newRow("purpose automatic") << QVariantMap{{"IDPROPOSITO", "A"}} << none << false << false;
    QTest::newRow("no purpose") << QVariantMap{{"IDPROPOSITO", ""}} << none << false << false;
    QTest::newRow("unknown purpose") << QVariantMap{{"IDPROPOSITO", "Z"}} << none << false << true;
    QTest::newRow("month given by a later day") << QVariantMap{{"DTREFECNFMES", may17 + 0.75}} << none << false
                                                << false;
    QTest::newRow("month before 1900") << QVariantMap{{"DTREFECNFMES", -1.0}} << none << false << true;
    QTest::newRow("month after 2999") << QVariantMap{{"DTREFECNFMES", host::dateToDays(QDate(3000, 1, 1))}} << none
                                      << false << true;
    QTest::newRow("month far away") << QVariantMap{{"DTREFECNFMES", 1e8}} << none << false << true;
    QTest::newRow("month as text") << QVariantMap{{"DTREFECNFMES", "2025-05-01"}}
                                   << QList<FieldChange>{text("DTREFECNFMES", 10)} << false << true;
    QTest::newRow("sequence as a text") << QVariantMap{{"NRSEQCNFMES", "7"}} << QList<FieldChange>{text("NRSEQCNFMES")}
                                        << false << true;

    // Original values are checked only as the row's key. Odd values in other fields pass, while a
    // sequence of zero or a missing month is refused.
    QTest::newRow("original row") << QVariantMap{} << none << true << false;
    QTest::newRow("original order not whole") << QVariantMap{{"NRORDCNFMES", 12.5}} << none << true << false;
    QTest::newRow("original order huge") << QVariantMap{{"NRORDCNFMES", 1e16}} << none << true << false;
    QTest::newRow("original order as text") << QVariantMap{{"NRORDCNFMES", "7"}}
                                            << QList<FieldChange>{text("NRORDCNFMES")} << true << false;
    QTest::newRow("original flag unknown") << QVariantMap{{"IDOPCCNFMES", "X"}} << none << true << false;
    QTest::newRow("original weekday padded") << QVariantMap{{"IDTPPRATSEGM", "N "}} << none << true << false;
    QTest::newRow("original complement as a number") << QVariantMap{{"DSCOMPLTPMES", 5.0}}
                                                     << QList<FieldChange>{number("DSCOMPLTPMES")} << true << false;
    QTest::newRow("original complement too long") << QVariantMap{{"DSCOMPLTPMES", QString(20, u'x')}}
                                                  << QList<FieldChange>{text("DSCOMPLTPMES")} << true << false;
    QTest::newRow("original without dish type") << QVariantMap{{"CDTIPOPRAT", ""}} << none << true << false;
    QTest::newRow("original sequence zero") << QVariantMap{{"NRSEQCNFMES", 0.0}} << none << true << true;
    QTest::newRow("original month missing") << QVariantMap{{"DTREFECNFMES", QVariant()}} << none << true << true;
}

// Both paths decode the same bytes; the QVariant path is the reference.
void TestStoredValues::sameAsTheVariantRules()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QList<FieldChange>, fieldChanges);
    QFETCH(bool, original);
    QFETCH(bool, refused);
    const QByteArray bytes = deltaBytes(changes, fieldChanges, original);
    bool direct = false;
    const Outcome cells = viaCells(bytes, original, direct);
    const Outcome variants = viaVariants(bytes, original);
    // The cells path must read these bytes directly.
    QVERIFY(direct);
    QCOMPARE(cells.refusal, variants.refusal);
    QCOMPARE(!variants.refusal.isEmpty(), refused);
    if (variants.refusal.isEmpty())
        QVERIFY2(identical(cells.row, variants.row), qPrintable(QStringLiteral("%1 against %2").arg(
            QVariant(cells.row).toStringList().join(u'|'), QVariant(variants.row).toStringList().join(u'|'))));
}

void TestStoredValues::plainValuesStayInTheDelta()
{
    // Only the weekday is padded; every other value is in its stored form already.
    const QByteArray bytes = deltaBytes({{"IDTPPRATSEGM", "S  "}}, {}, false);
    const host::PacketCells cells = host::PacketCells::decode(bytes);
    TextStore texts;
    // The text views in values point into bytes, so bytes must outlive values.
    const StoredValues values = valuesFromCells(cells, cells.values(0), deltaFieldIndexes(cells.fields()), true, 0, texts);
    const auto inDelta = [&](const StoredValue& v) {
        // True when a text view lies inside the delta's own buffer, that is, when it was not
        // copied.
        return v.text.data() >= bytes.constData() && v.text.data() < bytes.constData() + bytes.size();
    };
    // The dish type is kept as a view into the delta.
    QVERIFY(values[kDishType].kind == StoredValue::Kind::Text);
    QVERIFY(inDelta(values[kDishType]));
    // The order sent as 3.0 is stored as an integer.
    QVERIFY(values[kOrder].kind == StoredValue::Kind::Integer);
    QCOMPARE(values[kOrder].integer, qint64(3));
    QVERIFY(values[kMonth].kind == StoredValue::Kind::Date);
    QCOMPARE(values[kMonth].date(), QDate(2025, 5, 1));
    // Only the padded weekday had to be brought to its stored form.
    QCOMPARE(texts.size(), std::size_t(1));
    QCOMPARE(texts.front(), QByteArray("S"));
}

void TestStoredValues::historyTextIsTheSame_data()
{
    QTest::addColumn<QVariantList>("row"); // the stored form: texts (never empty), whole numbers, reals, null
    // The four key values come first, in the order of the first four columns.
    const QVariantList key{"0001", "00001", QDate(2025, 5, 1), qlonglong(7)};
    // Each row is the key plus five values, to match the nine columns.
    const auto row = [&](const QVariantList& values) { return key + values; };
    QTest::newRow("plain") << row({qlonglong(3), "01", "S", QVariant(), qlonglong(999999)});
    QTest::newRow("quotes and backslashes") << row({qlonglong(-4), "a\"b\\c", "\\\"", "x", QVariant()});
    QTest::newRow("control characters") << row({qlonglong(0), QStringLiteral("a\tb\nc\r\x01\x1f\x7f"), "\b\f", "y", "z"});
    QTest::newRow("accents and beyond") << row({qlonglong(1), "FEIJÃO ç é ü", "€ 😀", "ñ", "Ω"});
    // Reals include negative zero and 1e16 next to the largest qint64, so the JSON text of reals
    // and whole numbers must not diverge.
    QTest::newRow("reals") << row({12.5, 1e16, -0.0, 0.1, qlonglong(std::numeric_limits<qint64>::max())});
}

void TestStoredValues::historyTextIsTheSame()
{
    QFETCH(QVariantList, row);
    const QStringList columns{"CDFILIAL", "CDSERVFILI", "DTREFECNFMES", "NRSEQCNFMES", "NRORDCNFMES",
                              "CDTIPOPRAT", "IDOPCCNFMES", "DSCOMPLTPMES", "NRGRUPOEMB"};
    TextStore texts;
    const HistoryJson json(columns, 4);
    // storedValues builds the stored form from the QVariant row, keeping the texts in texts. The
    // JSON text from it must equal the text from the QVariant row.
    QCOMPARE(json.values(storedValues(row, texts)), json.values(row));
}

QTEST_GUILESS_MAIN(TestStoredValues)
#include "tst_storedvalues.moc"
