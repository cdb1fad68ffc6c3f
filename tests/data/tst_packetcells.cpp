// A delta read straight into cells gives what the packet decoder gives: the same rows, or
// the same refusal with the same message.
#include "PacketEdits.h"
#include "RecordSetFixture.h"

#include "host/data/PacketCells.h"

#include <QCborArray>
#include <QCborMap>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace host;
using fixture::def;
using namespace packetedits;
using fixture::identical;
using fixture::sameBits;

namespace {

// What a decoding came to: the packet, or the message it was refused with.
struct Outcome {
    // True only when decoding threw Error. Then message holds its text and packet stays
    // default-constructed, so difference() compares the messages and never looks at packet.
    bool refused = false;
    QString message;
    Packet packet;
};

// Runs the whole-packet decoder once. An Error becomes a refused Outcome carrying its message; any
// other exception escapes and fails the calling test function.
Outcome viaPacket(const QByteArray& bytes)
{
    Outcome o;
    try {
        o.packet = Packet::decode(bytes);
    } catch (const Error& e) {
        o.refused = true;
        o.message = e.message();
    }
    return o;
}

// Decodes into cells and then converts them to a Packet, so both paths end in the same type and
// difference() can compare them field by field. `direct` is written only after a successful
// decode; on refusal it keeps the caller's value, which is why sameOutcomeAsPacket starts it at
// false.
Outcome viaCells(const QByteArray& bytes, bool* direct = nullptr)
{
    Outcome o;
    try {
        const PacketCells cells = PacketCells::decode(bytes);
        if (direct)
            *direct = cells.readDirectly();
        // toPacket runs inside the try, so an Error raised while converting counts as a refusal,
        // just like one raised while decoding.
        o.packet = cells.toPacket();
    } catch (const Error& e) {
        o.refused = true;
        o.message = e.message();
    }
    return o;
}

// Empty when both came to the same; otherwise what differs.
QString difference(const Outcome& a, const Outcome& b)
{
    // Exactly one side refused. The report quotes whichever message exists, so a failure shows why
    // the refusing decoder gave up.
    if (a.refused != b.refused)
        return QStringLiteral("one refused (%1), the other did not").arg(a.refused ? a.message : b.message);
    // Both refused and nothing was built, so only the message texts must match, character for
    // character.
    if (a.refused)
        return a.message == b.message ? QString() : QStringLiteral("\"%1\" against \"%2\"").arg(a.message, b.message);
    // The field lists are compared with their own operator== before any row, so rows are walked
    // only when both sides agree on the layout.
    if (a.packet.isDelta != b.packet.isDelta || a.packet.fields != b.packet.fields)
        return QStringLiteral("kind or fields differ");
    if (a.packet.rows.size() != b.packet.rows.size())
        return QStringLiteral("row counts differ");
    // Rows are compared in order; the size check above guarantees both lists have the same length
    // here. The message numbers rows from 1, so index 0 is reported as row 1.
    for (qsizetype i = 0; i < a.packet.rows.size(); ++i) {
        const PacketRow& x = a.packet.rows[i];
        const PacketRow& y = b.packet.rows[i];
        // Values go through fixture::identical rather than QVariantList ==, for both the old and
        // the new part of each change.
        if (x.change != y.change || !identical(x.oldValues, y.oldValues) || !identical(x.values, y.values))
            return QStringLiteral("row %1 differs").arg(i + 1);
    }
    return QString();
}

// A delta as the screen sends it: plain and accented texts, numbers, nulls.
Packet plainDelta()
{
    // Four changes cover every change kind: the insert carries only new values, the delete only
    // old ones, and both modifies carry both. Values include -0.0, the smallest denormal, 1e300,
    // an empty text beside a null, a tab, quotes, a backslash and a semicolon, so both decoders
    // meet these cases on every run.
    Packet p;
    p.isDelta = true;
    // CDTIPOPRAT has size 2. The modify's "Çã" is two characters in four UTF-8 bytes and is
    // accepted, so the limit counts characters; the "accented text longer than the field" row
    // relies on this.
    FieldDef code = def("CDTIPOPRAT", FieldType::String, 2, "Código do Prato");
    code.origin = "DBCORVANE.TIPOPRAT.CDTIPOPRAT";
    code.providerFlags = InKey | InWhere;
    code.alignment = Alignment::Center;
    FieldDef name = def("NMTIPOPRAT", FieldType::String, 15, "Nome", true, 20);
    name.alignment = Alignment::Right;
    // Five fields, so every row part below must hold exactly five values; the "a value too
    // few/many" rows break this count.
    p.fields = {code, name, def("IDTPPRATSEGM", FieldType::FixedString, 4, "Seg", false, 1),
                def("NRGRUPOEMB", FieldType::Float), def("DTREFECNFMES", FieldType::DateTime)};
    // Builds one change from its kind and its two value lists. An empty list stands for a part the
    // change does not carry.
    const auto row = [](ChangeKind kind, const QVariantList& old, const QVariantList& now) {
        PacketRow r;
        r.change = kind;
        r.oldValues = old;
        r.values = now;
        return r;
    };
    p.rows = {
        row(ChangeKind::Inserted, {}, {"AB", "Feijão à moda", "S   ", 0.1, 45383.0}),
        row(ChangeKind::Modified, {QVariant(), QString(""), "", -0.0, 45383.5},
            {"Çã", "ÁÉÍÓÚ çãõ ü", "N", 1e300, -1.25}),
        row(ChangeKind::Deleted, {"", QVariant(), QVariant(), std::numeric_limits<double>::denorm_min(), QVariant()}, {}),
        row(ChangeKind::Modified, {"Z9", "tab\there", "S", -7.0, 0.0}, {"Z9", "\"aspas\" \\ ;", "S", 8.0, 2958465.5}),
    };
    return p;
}

// Each call rebuilds plainDelta and turns it into a CBOR map, so an edit made for one data row
// never leaks into another. bytesOf then encodes the edited map again.
QByteArray changed(const std::function<void(QCborMap&)>& change)
{
    QCborMap m = asMap(plainDelta());
    change(m);
    return bytesOf(m);
}

// QCborValue::toArray and toMap return copies, so the list is read out, changed and written back
// through setRowPart. Row, part and column are all counted from 0: setCell(m, 0, "new", 3, 7) puts
// 7 in the insert's NRGRUPOEMB.
void setCell(QCborMap& m, int row, const QString& part, int col, const QCborValue& value)
{
    QCborArray values = m.value("rows").toArray().at(row).toMap().value(part).toArray();
    values[col] = value;
    setRowPart(m, row, part, values);
}

// The encoded text `utf8` (raw bytes, valid or not) in place of the first text cell "AB".
QByteArray withRawText(const QByteArray& utf8)
{
    // Splices into the encoded bytes, so the raw text reaches both decoders exactly as given,
    // whatever an encoder would make of it. Every other byte of the delta stays as plainDelta
    // encoded it.
    QByteArray bytes = plainDelta().encode();
    const QByteArray marker("\x62" "AB", 3);
    const qsizetype at = bytes.indexOf(marker); // the inserted row's code, the only such text
    // The search must succeed. at is at least 1 because the map's own head precedes any text
    // inside it.
    Q_ASSERT(at > 0);
    // A fresh one-byte head is built from the new length, so the replacement may be shorter or
    // longer than "AB". The length is or-ed into that single byte, and the raw texts passed below
    // are all only a few bytes long.
    QByteArray head(1, char(0x60 | utf8.size()));
    // The result is everything before the marker, then the new head and text, then everything
    // after the old two-byte text.
    return bytes.left(at) + head + utf8 + bytes.mid(at + marker.size());
}

} // namespace

// Each slot checks one way in which PacketCells must agree with Packet. Together they cover listed
// inputs, random damage, texts read in place, and the message for variants that hold no packet.
class TestPacketCells : public QObject {
    Q_OBJECT

private slots:
    void sameOutcomeAsPacket_data();
    void sameOutcomeAsPacket();
    void randomMutationsSameOutcome();
    void cellsPointAtTheTexts();
    void wrongVariantIsRefusedAlike_data();
    void wrongVariantIsRefusedAlike();
};

// Rows come in groups: accepted and read directly, accepted but handed to the packet decoder,
// refused, and hand-made UTF-8. In every group the outcomes of both decoders must match; `direct`
// only states which path PacketCells is expected to take.
void TestPacketCells::sameOutcomeAsPacket_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("direct"); // read straight from the bytes, not through the packet decoder

    const QByteArray good = plainDelta().encode();
    QTest::newRow("the screen's delta") << good << true;
    // Whole numbers in the insert's Float and DateTime cells still keep the direct path.
    QTest::newRow("integers for numbers") << changed([](QCborMap& m) {
        setCell(m, 0, "new", 3, 7);
        setCell(m, 0, "new", 4, -45383);
    }) << true;
    // A default QCborValue is CBOR undefined. In a text cell it must come out like the nulls of
    // plainDelta, on the direct path.
    QTest::newRow("undefined as null") << changed([](QCborMap& m) { setCell(m, 0, "new", 1, QCborValue()); }) << true;
    // A delta with an empty row list carries no changes at all, yet is still valid and read
    // directly.
    QTest::newRow("empty delta") << changed([](QCborMap& m) { m.insert(QStringLiteral("rows"), QCborArray()); }) << true;
    // Fifteen accented characters go into NMTIPOPRAT, whose size is 15. That is thirty UTF-8
    // bytes, accepted because the limit counts characters.
    QTest::newRow("text as long as the field") << changed([](QCborMap& m) { setCell(m, 0, "new", 1, "ÁÉÍÓÚÇÃÕÂÊÔÀÜáé"); })
                                               << true;
    // Size 0 lifts the length limit, so 300 copies of a two-byte letter pass.
    QTest::newRow("field without size takes any length")
        << changed([](QCborMap& m) {
               setField(m, 1, "size", QCborValue(0));
               setCell(m, 0, "new", 1, QString(300, u'ç'));
           })
        << true;

    // 20000 fields alternate String and Float, with one insert holding a value for each. A very
    // wide layout must still stay on the direct path.
    QTest::newRow("many fields") << [] {
        Packet p;
        p.isDelta = true;
        for (int i = 0; i < 20000; ++i)
            p.fields.append(def(QStringLiteral("F%1").arg(i), i % 2 ? FieldType::Float : FieldType::String, 4));
        PacketRow row;
        row.change = ChangeKind::Inserted;
        for (int i = 0; i < 20000; ++i)
            row.values.append(i % 2 ? QVariant(double(i)) : QVariant(QStringLiteral("v")));
        p.rows = {row};
        return p.encode();
    }() << true;

    // Valid, but read by the packet decoder.
    QTest::newRow("three-byte character") << changed([](QCborMap& m) { setCell(m, 0, "new", 1, "preço €"); }) << false;
    // Three- and four-byte characters are valid but leave the direct path; the outcome must still
    // match the packet decoder's.
    QTest::newRow("four-byte character") << changed([](QCborMap& m) { setCell(m, 1, "new", 0, "😀"); }) << false;
    // The Q_ASSERT makes sure the eight-byte form occurs exactly once, so replace narrows only the
    // cell that was set.
    QTest::newRow("single-precision number") << [] {
        // 1.5 written in four bytes instead of eight.
        const QByteArray bytes = changed([](QCborMap& m) { setCell(m, 0, "new", 3, 1.5); });
        const QByteArray wide("\xfb\x3f\xf8\0\0\0\0\0\0", 9);
        Q_ASSERT(bytes.count(wide) == 1);
        QByteArray narrow = bytes;
        return narrow.replace(wide, QByteArray("\xfa\x3f\xc0\0\0", 5));
    }() << false;
    // The same cell is narrowed further to three bytes, and both decoders must read it as the same
    // number.
    QTest::newRow("half-precision number") << [] {
        const QByteArray bytes = changed([](QCborMap& m) { setCell(m, 0, "new", 3, 1.5); });
        QByteArray narrow = bytes;
        return narrow.replace(QByteArray("\xfb\x3f\xf8\0\0\0\0\0\0", 9), QByteArray("\xf9\x3e\0", 3));
    }() << false;
    // An extra key at the top level, in a change or in a field, and old values on an insert are
    // handled by the packet decoder rather than by the direct reading.
    QTest::newRow("unknown key") << changed([](QCborMap& m) { m.insert(QStringLiteral("extra"), 1); }) << false;
    QTest::newRow("unknown key in a change") << changed([](QCborMap& m) { setRowPart(m, 0, "note", "x"); }) << false;
    QTest::newRow("insert carrying old values")
        << changed([](QCborMap& m) { setRowPart(m, 0, "old", QCborArray{1, 2}); }) << false;
    QTest::newRow("unknown key in a field") << changed([](QCborMap& m) { setField(m, 0, "hint", "x"); }) << false;
    // Blanks around a field name keep the direct path, unlike the blank-only name refused further
    // down.
    QTest::newRow("field name with blanks around") << changed([](QCborMap& m) { setField(m, 0, "name", " CD "); })
                                                    << true;
    // A data packet, rather than a delta, is not read directly.
    QTest::newRow("data packet") << fixture::configPacket({1, 2}).encode() << false;
    // The three keys go into a new map in the order rows, packet, fields. QCborMap keeps insertion
    // order, so the encoding lists rows first and the direct reading hands it over.
    QTest::newRow("rows before fields") << [] {
        const QCborMap m = asMap(plainDelta());
        QCborMap r;
        for (const char* key : {"rows", "packet", "fields"})
            r.insert(QString::fromLatin1(key), m.value(QLatin1String(key)));
        return bytesOf(r);
    }() << false;
    // The first change is rebuilt with "new" before "change", so its kind arrives after its
    // values.
    QTest::newRow("change after its values") << [] {
        QCborMap m = asMap(plainDelta());
        QCborArray rows = m.value("rows").toArray();
        const QCborMap first = rows.at(0).toMap();
        rows[0] = QCborMap{{QStringLiteral("new"), first.value("new")}, {QStringLiteral("change"), "insert"}};
        m.insert(QStringLiteral("rows"), rows);
        return bytesOf(m);
    }() << false;

    // Refused.
    QTest::newRow("empty") << QByteArray() << false;
    // The delta has to fill the input exactly: half of it, all but one byte, or one byte more are
    // each refused. Every row of this group is refused, so `direct` is false and readDirectly is
    // never reached.
    QTest::newRow("truncated") << good.left(good.size() / 2) << false;
    QTest::newRow("one byte short") << good.left(good.size() - 1) << false;
    QTest::newRow("trailing bytes") << good + QByteArray("\x00", 1) << false;
    // A valid CBOR value that is an array, not a map.
    QTest::newRow("not a map") << QCborValue(QCborArray{1, 2}).toCbor() << false;
    // "delta2" is not a packet kind either decoder accepts.
    QTest::newRow("unknown kind") << changed([](QCborMap& m) { m.insert(QStringLiteral("packet"), "delta2"); }) << false;
    QTest::newRow("fields not a list") << changed([](QCborMap& m) { m.insert(QStringLiteral("fields"), "x"); }) << false;
    // A field name must be present and not blank. It must also be free of the ';' that separates
    // names in locate lists, and 129 characters are too many.
    QTest::newRow("field without name") << changed([](QCborMap& m) { setField(m, 0, "name", QCborValue()); }) << false;
    QTest::newRow("field name blank") << changed([](QCborMap& m) { setField(m, 0, "name", " \t"); }) << false;
    QTest::newRow("field name with a separator") << changed([](QCborMap& m) { setField(m, 0, "name", "A;B"); }) << false;
    QTest::newRow("field name too long") << changed([](QCborMap& m) { setField(m, 0, "name", QString(129, u'N')); })
                                         << false;
    // Names are compared without regard to case, so "cdtipoprat" repeats CDTIPOPRAT.
    QTest::newRow("repeated field in another case")
        << changed([](QCborMap& m) { setField(m, 1, "name", "cdtipoprat"); }) << false;
    // "f7" clashes with "F7" only after 20000 distinct names, so the duplicate check must cover
    // the whole list, not a leading part. The packet has no rows.
    QTest::newRow("repeated field far down a long list") << [] {
        Packet p;
        p.isDelta = true;
        for (int i = 0; i < 20000; ++i)
            p.fields.append(def(QStringLiteral("F%1").arg(i), FieldType::Float));
        p.fields.append(def(QStringLiteral("f7"), FieldType::Float));
        return p.encode();
    }() << false;
    // Each of these rows breaks one attribute of the first field: type, size, width, visible,
    // align, flags or label.
    QTest::newRow("unknown type") << changed([](QCborMap& m) { setField(m, 0, "type", "blob"); }) << false;
    QTest::newRow("size out of range") << changed([](QCborMap& m) { setField(m, 0, "size", 65536); }) << false;
    QTest::newRow("negative width") << changed([](QCborMap& m) { setField(m, 0, "width", -1); }) << false;
    QTest::newRow("visible not a flag") << changed([](QCborMap& m) { setField(m, 0, "visible", 1); }) << false;
    QTest::newRow("unknown alignment") << changed([](QCborMap& m) { setField(m, 0, "align", "justify"); }) << false;
    QTest::newRow("unknown provider flags") << changed([](QCborMap& m) { setField(m, 0, "flags", 8); }) << false;
    QTest::newRow("label not text") << changed([](QCborMap& m) { setField(m, 0, "label", 5); }) << false;
    QTest::newRow("rows not a list") << changed([](QCborMap& m) { m.insert(QStringLiteral("rows"), QCborMap()); })
                                     << false;
    // The second change becomes an array instead of a map.
    QTest::newRow("change not a map") << changed([](QCborMap& m) {
        QCborArray rows = m.value("rows").toArray();
        rows[1] = QCborArray{1};
        m.insert(QStringLiteral("rows"), rows);
    }) << false;
    // The change kind is either outside the known ones or missing altogether.
    QTest::newRow("unknown change") << changed([](QCborMap& m) { setRowPart(m, 1, "change", "upsert"); }) << false;
    QTest::newRow("change missing") << changed([](QCborMap& m) { setRowPart(m, 1, "change", QCborValue()); }) << false;
    // Each change kind must carry its parts: an insert its new values, a modify and a delete their
    // old ones.
    QTest::newRow("insert without new values") << changed([](QCborMap& m) { setRowPart(m, 0, "new", QCborValue()); })
                                               << false;
    QTest::newRow("modify without old values") << changed([](QCborMap& m) { setRowPart(m, 1, "old", QCborValue()); })
                                               << false;
    QTest::newRow("delete without old values") << changed([](QCborMap& m) { setRowPart(m, 2, "old", QCborValue()); })
                                               << false;
    // The old part gets four values against five fields; the "too many" row below gives the new
    // part six.
    QTest::newRow("a value too few") << changed([](QCborMap& m) { setRowPart(m, 1, "old", QCborArray{"AB", "x", "S", 1}); })
                                     << false;
    QTest::newRow("a value too many")
        << changed([](QCborMap& m) { setRowPart(m, 1, "new", QCborArray{"AB", "x", "S", 1, 2, 3}); }) << false;
    // Each cell must match its field's type. These rows put a number in NMTIPOPRAT, a text in the
    // delete's NRGRUPOEMB, and a boolean in a Float field.
    QTest::newRow("number in a text field") << changed([](QCborMap& m) { setCell(m, 0, "new", 1, 12); }) << false;
    QTest::newRow("text in a number field") << changed([](QCborMap& m) { setCell(m, 3, "old", 3, "12"); }) << false;
    QTest::newRow("flag in a number field") << changed([](QCborMap& m) { setCell(m, 0, "new", 3, true); }) << false;
    // "ABC" and "ÇÃO" are both three characters for the two-character CDTIPOPRAT, so the accented
    // one fails by characters, not only by bytes.
    QTest::newRow("text longer than the field") << changed([](QCborMap& m) { setCell(m, 0, "new", 0, "ABC"); }) << false;
    QTest::newRow("accented text longer than the field")
        << changed([](QCborMap& m) { setCell(m, 0, "new", 0, "ÇÃO"); }) << false;
    // NaN in a Float field and negative infinity in a DateTime field are refused, though both are
    // valid doubles.
    QTest::newRow("not a number") << changed([](QCborMap& m) { setCell(m, 1, "new", 3, std::nan("")); }) << false;
    QTest::newRow("infinite date") << changed([](QCborMap& m) { setCell(m, 1, "new", 4, -qInf()); }) << false;
    // QCborValue encodes a QDateTime as a tagged value. It is refused here, while plainDelta's
    // DateTime cells carry plain numbers.
    QTest::newRow("tagged date-time") << changed([](QCborMap& m) {
        setCell(m, 0, "new", 4, QCborValue(QDateTime(QDate(2024, 4, 1), QTime(0, 0), Qt::UTC)));
    }) << false;
    // A byte string, not a text, in a String field.
    QTest::newRow("bytes in a text field") << changed([](QCborMap& m) { setCell(m, 0, "new", 1, QByteArray("x")); })
                                           << false;
    QTest::newRow("repeated change key") << [] {
        QByteArray bytes = plainDelta().encode();
        // The insert's map of two entries made a map of three, its "change" given twice.
        const QByteArray insert("\xa2\x66" "change\x66" "insert", 15);
        const qsizetype at = bytes.indexOf(insert);
        // Only the old head byte is skipped, so the original "change" pair still follows the
        // inserted copy. The map now declares three entries, one key repeated.
        return bytes.left(at) + QByteArray("\xa3\x66" "change\x66" "insert", 15) + bytes.mid(at + 1);
    }() << false;

    // Texts that are not well-formed UTF-8, and well-formed ones the direct reading leaves alone.
    QTest::newRow("lone continuation byte") << withRawText("A\x80") << false;
    // Malformed sequences must be refused by both decoders with the same message.
    QTest::newRow("overlong two-byte form") << withRawText("\xc0\x81") << false;
    QTest::newRow("two-byte form cut short") << withRawText("A\xc3") << false;
    QTest::newRow("encoded surrogate") << withRawText("\xed\xa0\x80") << false;
    QTest::newRow("beyond the last code point") << withRawText("\xf4\x90\x80\x80") << false;
    // A byte order mark is well-formed, but the direct reading does not take it.
    QTest::newRow("byte order mark") << withRawText("\xef\xbb\xbf") << false;
    // A two-byte character and an embedded NUL stay on the direct path and must come out as the
    // packet decoder reads them.
    QTest::newRow("two-byte character") << withRawText("\xc3\xa7") << true;
    QTest::newRow("NUL in a text") << withRawText(QByteArray("A\0", 2)) << true;
}

// Decodes the row's bytes both ways and reports the first difference as the failure message. It
// then checks which path PacketCells took.
void TestPacketCells::sameOutcomeAsPacket()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, direct);
    // Starts false because viaCells writes it only when the cells decode, so refused rows expect
    // false.
    bool readDirectly = false;
    const Outcome cells = viaCells(bytes, &readDirectly);
    const Outcome packet = viaPacket(bytes);
    // The packet outcome is passed first. When only one side refused, the quoted message is the
    // packet decoder's if it has one.
    const QString diff = difference(packet, cells);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QCOMPARE(readDirectly, direct);
}

// Applies 4000 rounds of random damage to a delta and to a data packet, and requires both decoders
// to agree every time.
void TestPacketCells::randomMutationsSameOutcome()
{
    // A fixed seed makes every round reproducible; a failure prints the round number and the
    // damaged bytes in hex.
    QRandomGenerator rng(119);
    const QList<QByteArray> seeds{plainDelta().encode(), fixture::configPacket({1, 2, 3}).encode()};
    int refused = 0, read = 0;
    for (int i = 0; i < 4000; ++i) {
        QByteArray bytes = seeds[int(rng.bounded(seeds.size()))];
        // bounded(1, 4) excludes 4, so each input gets one to three edits. The loop stops early
        // once the bytes are empty.
        const int mutations = int(rng.bounded(1, 4));
        for (int m = 0; m < mutations && !bytes.isEmpty(); ++m) {
            // Each edit is one of five: flip one bit, replace a byte, cut off the rest, remove one
            // to seven bytes, or insert one to three copies of a random byte.
            const int at = int(rng.bounded(bytes.size()));
            switch (rng.bounded(5)) {
            case 0: bytes[at] = char(bytes[at] ^ (1 << rng.bounded(8))); break;
            case 1: bytes[at] = char(rng.bounded(256)); break;
            case 2: bytes.truncate(at); break;
            case 3: bytes.remove(at, int(rng.bounded(1, 8))); break;
            case 4: bytes.insert(at, QByteArray(int(rng.bounded(1, 4)), char(rng.bounded(256)))); break;
            }
        }
        const Outcome packet = viaPacket(bytes);
        const QString diff = difference(packet, viaCells(bytes));
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("mutation %1 (%2): %3").arg(i).arg(QString::fromLatin1(bytes.toHex()), diff)));
        // Counted by the packet decoder's outcome; the check above has already proved the cells
        // agreed.
        ++(packet.refused ? refused : read);
    }
    // Both kinds of outcome were compared.
    QVERIFY(refused > 100);
    QVERIFY(read > 100);
}

// Checks the cells' own view of plainDelta: change kinds, missing parts as null pointers, and
// texts read inside the input buffer.
void TestPacketCells::cellsPointAtTheTexts()
{
    const QByteArray bytes = plainDelta().encode();
    const PacketCells cells = PacketCells::decode(bytes);
    QVERIFY(cells.readDirectly());
    QVERIFY(cells.isDelta());
    QCOMPARE(cells.rowCount(), qsizetype(4));
    QVERIFY(cells.change(2) == ChangeKind::Deleted);
    // A delete has no new values and an insert no old ones; both parts are given as nullptr rather
    // than as an empty list.
    QVERIFY(cells.values(2) == nullptr);
    QVERIFY(cells.oldValues(0) == nullptr);
    // The cell is the new NMTIPOPRAT of the first modify.
    const PacketCell& name = cells.values(1)[1];
    QVERIFY(name.kind == PacketCell::Kind::Text);
    // size is 11, the character count of the text. The UTF-8 bytes returned by text() are more
    // than that, and the field's size is 15.
    QCOMPARE(name.size, 11);
    QCOMPARE(cells.text(name).toByteArray(), QByteArray("ÁÉÍÓÚ çãõ ü"));
    // The text is read where it arrived, not copied.
    QVERIFY(cells.text(name).data() >= bytes.constData() && cells.text(name).data() < bytes.constData() + bytes.size());
    // The first modify's old values hold a null, an empty text of length 0, and -0.0 with its sign
    // bit kept.
    QVERIFY(cells.oldValues(1)[0].kind == PacketCell::Kind::Null);
    QVERIFY(cells.oldValues(1)[1].kind == PacketCell::Kind::Text); // an empty text stays a text
    QCOMPARE(cells.oldValues(1)[1].length, 0);
    QVERIFY(sameBits(cells.oldValues(1)[3].number, -0.0));
}

// Variants that hold no packet: nothing, the hex of a valid encoding as text, a number, and a list
// whose only item is the encoding.
void TestPacketCells::wrongVariantIsRefusedAlike_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    QTest::newRow("text") << QVariant(QString::fromLatin1(plainDelta().encode().toHex()));
    QTest::newRow("number") << QVariant(42);
    QTest::newRow("list") << QVariant(QVariantList{plainDelta().encode()});
}

// Packet::fromVariant must refuse first, which the non-empty check confirms. PacketCells must then
// refuse with exactly that message. QFAIL returns from the test, so the handler below does not
// catch it.
void TestPacketCells::wrongVariantIsRefusedAlike()
{
    QFETCH(QVariant, value);
    QString expected;
    try {
        Packet::fromVariant(value);
    } catch (const Error& e) {
        expected = e.message();
    }
    QVERIFY(!expected.isEmpty());
    try {
        PacketCells::fromVariant(value);
        QFAIL("accepted");
    } catch (const Error& e) {
        QCOMPARE(e.message(), expected);
    }
}

QTEST_GUILESS_MAIN(TestPacketCells)
#include "tst_packetcells.moc"
