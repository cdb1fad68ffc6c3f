// Data packets: exact round trips, and clean refusal of anything malformed.
#include "PacketEdits.h"
#include "RecordSetFixture.h"

#include "host/data/PacketWriter.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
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

Packet richPacket()
{
    Packet p;
    // The code field also gets origin, provider flags and alignment, so the field comparison after
    // a round trip covers attributes beyond those passed to def.
    FieldDef code = def("CDTIPOPRAT", FieldType::String, 2, "Código do Prato");
    code.origin = "DBCORVANE.TIPOPRAT.CDTIPOPRAT";
    code.providerFlags = 0;
    code.alignment = Alignment::Center;
    FieldDef name = def("NMTIPOPRAT", FieldType::String, 15, "Nome", true, 20);
    name.alignment = Alignment::Right;
    p.fields = {code, name, def("IDTPPRATSEGM", FieldType::FixedString, 4, "Seg", false, 1),
                def("NRGRUPOEMB", FieldType::Float), def("DTREFECNFMES", FieldType::DateTime)};
    // The rows hold values near the edges. Row 1 holds a null code, an empty name and a negative
    // zero. Row 3 holds the smallest denormal double and nulls. Row 4 holds the most negative
    // finite double. Texts carry accents, a euro sign and an emoji. Other tests depend on these
    // positions: roundTripIsExact reads row 1 column 3, recordSetRoundTrip reads row 1 after
    // next(), and setCell edits use row 0.
    p.rows = {
        fixture::dataRow({"AB", "Feijão à moda", "S   ", 0.1, 45383.0}),
        fixture::dataRow({QVariant(), QString(""), "", -0.0, 45383.5}),
        fixture::dataRow({"Çã", "ÁÉÍÓÚ çãõ ü €", "N", 1e300, -1.25}),
        fixture::dataRow({"", QVariant(), QVariant(), std::numeric_limits<double>::denorm_min(), QVariant()}),
        fixture::dataRow({"😀", "", "S", -std::numeric_limits<double>::max(), 2958465.99999}),
    };
    return p;
}

Packet deltaPacket()
{
    // Starts from richPacket so the delta shares its five field definitions and reuses its first
    // four rows as new and old values.
    Packet p = richPacket();
    p.isDelta = true;
    // The rows are copied before the clear below, so data[0] to data[3] still refer to the rich
    // rows.
    const QList<PacketRow> data = p.rows;
    p.rows.clear();
    // Row 0 is an insert with new values only, row 1 a modification with both lists, and row 2 a
    // delete with old values only. malformedInputIsRefused relies on these indices when it strips
    // the parts each kind needs.
    PacketRow inserted;
    inserted.change = ChangeKind::Inserted;
    inserted.values = data[0].values;
    PacketRow modified;
    modified.change = ChangeKind::Modified;
    modified.oldValues = data[1].values;
    modified.values = data[2].values;
    PacketRow deleted;
    deleted.change = ChangeKind::Deleted;
    deleted.oldValues = data[3].values;
    p.rows = {inserted, modified, deleted};
    return p;
}

// A valid packet with one part changed.
QByteArray changed(const std::function<void(QCborMap&)>& change, bool delta = false)
{
    // The edit works on the CBOR map form of a known-good packet. The result is therefore valid
    // except for what the lambda changes. With delta set, rows are maps rather than arrays.
    QCborMap m = asMap(delta ? deltaPacket() : richPacket());
    change(m);
    return bytesOf(m);
}

// Replaces one cell of a data row. QCborMap::value and toArray hand back copies, so each level is
// written back in turn: the cell into the row, the row into rows, and rows into the map. Without
// these write-backs m would be left unchanged.
void setCell(QCborMap& m, int row, int col, const QCborValue& value)
{
    QCborArray rows = m.value("rows").toArray();
    QCborArray r = rows.at(row).toArray();
    r[col] = value;
    rows[row] = r;
    m.insert(QStringLiteral("rows"), rows);
}

} // namespace

// Tests packet encoding and decoding, PacketWriter, and RecordSet loading. Each slot ending in
// _data supplies rows to the slot of the same name through QTest's data-driven mechanism.
class TestPacket : public QObject {
    Q_OBJECT

private slots:
    void roundTripIsExact();
    void deltaRoundTripIsExact();
    void recordSetRoundTrip();
    void encodeConvertsValuesOrRefuses();
    void encodingIsPlainCbor();
    void writerMatchesEncode_data();
    void writerMatchesEncode();
    void writerRefusesAnIncompleteRow();
    void writerCountsAnyNumberOfRows_data();
    void writerCountsAnyNumberOfRows();
    void writerPutsRowsInAnotherOrder_data();
    void writerPutsRowsInAnotherOrder();
    void partsInAnyOrderDecodeAlike_data();
    void partsInAnyOrderDecodeAlike();
    void unknownKeysAreIgnored();
    void repeatedKeysAreRefused_data();
    void repeatedKeysAreRefused();
    void malformedInputIsRefused_data();
    void malformedInputIsRefused();
    void wrongVariantIsRefused_data();
    void wrongVariantIsRefused();
    void badPacketLeavesRecordSetAsItWas();
    void randomMutationsFailCleanly();
};

void TestPacket::roundTripIsExact()
{
    const Packet p = richPacket();
    // Encode then decode must reproduce field definitions and every row.
    const Packet back = Packet::decode(p.encode());
    QCOMPARE(back.fields, p.fields);
    QCOMPARE(back.rows.size(), p.rows.size());
    for (int r = 0; r < p.rows.size(); ++r)
        QVERIFY2(identical(back.rows[r].values, p.rows[r].values), qPrintable(QString("row %1").arg(r)));
    // A plain double comparison treats -0.0 and 0.0 as equal, so the sign bit is checked on its
    // own.
    QVERIFY(std::signbit(back.rows[1].values[3].toDouble())); // -0.0 stays negative
    // Going through toVariant and fromVariant must give byte-for-byte the same encoding, so the
    // variant form carries everything the encoder writes.
    QCOMPARE(Packet::fromVariant(p.toVariant()).encode(), p.encode());
}

void TestPacket::deltaRoundTripIsExact()
{
    const Packet p = deltaPacket();
    // For the insert, oldValues is empty on both sides; for the delete, values is empty. identical
    // must therefore accept two empty lists.
    const Packet back = Packet::decode(p.encode());
    QVERIFY(back.isDelta);
    QCOMPARE(back.rows.size(), 3);
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(back.rows[r].change, p.rows[r].change);
        QVERIFY(identical(back.rows[r].oldValues, p.rows[r].oldValues));
        QVERIFY(identical(back.rows[r].values, p.rows[r].values));
    }
}

void TestPacket::recordSetRoundTrip()
{
    RecordSet rs;
    // RecordSet takes the packet as the QVariant from toVariant, and data() exports it back as a
    // Packet.
    rs.setData(richPacket().toVariant());
    const Packet out = rs.data();
    QCOMPARE(out.fields, richPacket().fields);
    for (int r = 0; r < out.rows.size(); ++r)
        QVERIFY(identical(out.rows[r].values, richPacket().rows[r].values));
    // The cursor starts on row 0. After next() it is on row 1, whose code is null while its name
    // is an empty text, so isNull must tell the two apart.
    QCOMPARE(rs.fieldByName("NMTIPOPRAT")->asString(), QString("Feijão à moda"));
    rs.next();
    QVERIFY(rs.fieldByName("CDTIPOPRAT")->isNull());
    QVERIFY(!rs.fieldByName("NMTIPOPRAT")->isNull()); // empty, not null
    QCOMPARE(rs.fieldByName("IDTPPRATSEGM")->asString(), QString(""));
}

void TestPacket::encodeConvertsValuesOrRefuses()
{
    Packet p;
    // The cell types deliberately differ from the field types, so encode has to convert them.
    p.fields = {def("DT", FieldType::DateTime), def("NR", FieldType::Float), def("TX", FieldType::String, 3)};
    p.rows = {fixture::dataRow({QDate(2024, 4, 1), 7, 12.5})};
    const Packet back = Packet::decode(p.encode());
    // The QDate in a DateTime field becomes the day number fixture::kApril2024 as a double, and
    // the int 7 in a Float field becomes 7.0.
    QCOMPARE(back.rows[0].values[0].toDouble(), fixture::kApril2024);
    QCOMPARE(back.rows[0].values[1].toDouble(), 7.0);
    // The double 12.5 in a size-3 String field becomes its text cut to three characters: "12.5"
    // becomes "12.".
    QCOMPARE(back.rows[0].values[2].toString(), QString("12."));
    p.rows = {fixture::dataRow({QVariant(), "sete", QVariant()})};
    // A text that is not a number in a Float field makes encode throw Error instead of writing
    // anything.
    QVERIFY_THROWS_EXCEPTION(Error, p.encode());
}

// What the packet writer produces is ordinary CBOR: the same bytes a CBOR value tree of
// the packet gives (definite lengths, 64-bit floats, UTF-8 texts, accents and characters
// outside the basic plane included).
void TestPacket::encodingIsPlainCbor()
{
    // The default Packet() is included, so even a packet with no fields and no rows must match
    // QCborValue's re-encoding.
    for (const Packet& p : {richPacket(), deltaPacket(), fixture::configPacket({3, 1, 2}), Packet()}) {
        const QByteArray bytes = p.encode();
        QCOMPARE(QCborValue::fromCbor(bytes).toCbor(), bytes);
    }
}

namespace {

// The map with its keys in the given order (keys not listed are left out).
QCborMap reordered(const QCborMap& m, const QStringList& keys)
{
    // Callers pass only keys present in m. A missing key would be inserted with QCborMap's
    // undefined value rather than being dropped.
    QCborMap out;
    for (const QString& k : keys)
        out.insert(k, m.value(k));
    return out;
}

} // namespace

// Rows written value by value, texts given as the database's UTF-8 among them, give the
// very bytes of the same rows encoded as a packet, or the same refusal. In a cell list a
// QByteArray is UTF-8 from the database, a QString a text, a double a number, an invalid
// variant a null and anything else a value to convert.
void TestPacket::writerMatchesEncode_data()
{
    // Each cell list has five cells in richPacket's field order: size-2 code, size-15 name, size-4
    // fixed string, Float, DateTime. The refused column says whether both the writer and encode
    // must throw.
    QTest::addColumn<QList<QVariantList>>("rows");
    QTest::addColumn<bool>("refused");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("plain ascii") << QList<QVariantList>{{QByteArray("AB"), QByteArray("FEIJAO"), QByteArray("S   "), 0.1,
                                                         45383.0}} << false;
    QTest::newRow("accents and emoji")
        << QList<QVariantList>{{QByteArray("Çã"), QByteArray("Feijão à moda"), QString("ÁÉ"), -0.0, 45383.5},
                               {QByteArray("😀"), QString("€ ü"), QByteArray("Ñ"), 1e300, -1.25}} << false;
    // Overlong texts are not refused when writing. The writer must cut them exactly as encode
    // does, since the test compares the bytes.
    QTest::newRow("texts longer than the field are cut")
        << QList<QVariantList>{{QByteArray("ABC"), QByteArray("PRATO PRINCIPAL DO DIA"), QString("SSSSS"), 1.0, 2.0},
                               {QByteArray("ÇÃO"), QString("ÁÉÍÓÚ çãõ ü € ABCDEF"), QByteArray("NNNNÑ"), 3.0, 4.0}}
        << false;
    // A QByteArray("") or QString("") is an empty text, while QVariant() is a null. Both must
    // encode differently and identically on both paths.
    QTest::newRow("empty texts are not nulls")
        << QList<QVariantList>{{QByteArray(""), QString(""), QVariant(), QVariant(), QVariant()},
                               {QVariant(), QByteArray(""), QString(), 0.0, 0.0}} << false;
    // The expected packet gets these bytes through QString::fromUtf8, which substitutes
    // replacement characters. utf8() must therefore write the text that conversion yields.
    QTest::newRow("invalid utf-8 as a QString reads it")
        << QList<QVariantList>{{QByteArray("\xff\xfe"), QByteArray("A\xc3"), QByteArray("\x80"), 5.0, 6.0}} << false;
    // Sizes: 2, 15 and 4 characters. Two- and three-byte letters count one each.
    QTest::newRow("utf-8 that fits by characters, not by bytes")
        << QList<QVariantList>{{QByteArray("Çã"), QByteArray("ÇÃÕÁÉÍÓÚçãõüàâ€"), QByteArray("€€€€"), 1.0, 2.0},
                               {QByteArray("\xef\xbf\xbe\xef\xbf\xbf"), QByteArray("\xc2\x80\xdf\xbf\xe0\xa0\x80"),
                                QByteArray("\xed\x9f\xbf"), 3.0, 4.0},
                               {QByteArray("A"), QByteArray("ABCDEFGHIJÇÃÕÁÉ"), QByteArray("ABCD"), 5.0, 6.0}}
        << false;
    // Each text is one character over its size: "ÇãÕ" has 3 characters for size 2, "€€€€€" has 5
    // for size 4, and the size-15 texts have 16.
    QTest::newRow("utf-8 one character too long is cut")
        << QList<QVariantList>{{QByteArray("ÇãÕ"), QByteArray("ÇÃÕÁÉÍÓÚçãõüàâ€A"), QByteArray("€€€€€"), 1.0, 2.0},
                               {QByteArray("AB"), QByteArray("ABCDEFGHIJÇÃÕÁÉÍ"), QByteArray("SSSS"), 3.0, 4.0}}
        << false;
    // Whatever text QString::fromUtf8 makes of these bytes is what utf8() has to write. Copying
    // them through unchanged would not match encode.
    QTest::newRow("utf-8 that a QString does not give back")
        << QList<QVariantList>{{QByteArray("\xef\xbb\xbf" "A"), QByteArray("A\xef\xbb\xbf" "B"), QByteArray("\xed\xa0\x80"), 1.0, 2.0},
                               {QByteArray("\xe0\x80\x80"), QByteArray("\xc0\x80\xc1\xbf"), QByteArray("A\xe2\x82"), 3.0, 4.0},
                               {QByteArray("\xf0\x9f\x98"), QByteArray("\xf4\x90\x80\x80 \xf8\x88"), QByteArray("😀😀😀"), 5.0, 6.0},
                               {QByteArray("\xc3"), QByteArray("\xe2\x28\xa1"), QByteArray("\xc3\x28"), 7.0, 8.0}}
        << false;
    // QVariant(12.5) has type Double, so it reaches number() and lands in the size-2 text field.
    // QByteArray("7") reaches utf8() and lands in the Float field. Only the int, the bool and the
    // QDate reach value(). Because refused is false, each of these calls must convert exactly as
    // encode does.
    QTest::newRow("values of other types are converted")
        << QList<QVariantList>{{QVariant(12.5), QVariant(7), QVariant(true), QVariant(QByteArray("7")),
                                QVariant(QDate(2024, 4, 1))}} << false;
    // NaN is passed to number() for the Float column, so the writer throws, and encode refuses it
    // too.
    QTest::newRow("a number that is not finite is refused")
        << QList<QVariantList>{{QByteArray("AB"), QByteArray("X"), QByteArray("S"), nan, 1.0}} << true;
    // "sete" goes through text() into the Float column. It must be refused just as in
    // encodeConvertsValuesOrRefuses.
    QTest::newRow("a text in a number field is refused")
        << QList<QVariantList>{{QByteArray("AB"), QByteArray("X"), QByteArray("S"), QString("sete"), 1.0}} << true;
}

void TestPacket::writerMatchesEncode()
{
    QFETCH(QList<QVariantList>, rows);
    QFETCH(bool, refused);
    // richPacket is used only for its fields; its rows are replaced by the case's cells.
    Packet packet = richPacket();
    packet.rows.clear();
    for (const QVariantList& cells : rows) {
        QVariantList values;
        for (const QVariant& cell : cells)
            values << (cell.typeId() == QMetaType::QByteArray ? QVariant(QString::fromUtf8(cell.toByteArray())) : cell);
        packet.rows << fixture::dataRow(values);
    }

    // No row boundaries are passed to the writer. Cells are taken in field order, and every five
    // calls complete one row, as the rowCount check confirms.
    PacketWriter writer(packet.fields);
    bool writerRefused = false;
    // The first Error from any call marks the whole case refused, and the remaining cells are not
    // written.
    try {
        for (const QVariantList& cells : rows) {
            for (const QVariant& cell : cells) {
                switch (cell.typeId()) {
                case QMetaType::QByteArray:
                    writer.utf8(cell.toByteArray().constData(), cell.toByteArray().size());
                    break;
                case QMetaType::QString:
                    writer.text(cell.toString());
                    break;
                case QMetaType::Double:
                    writer.number(cell.toDouble());
                    break;
                case QMetaType::UnknownType:
                    writer.null();
                    break;
                default:
                    writer.value(cell);
                }
            }
        }
    } catch (const Error&) {
        writerRefused = true;
    }
    QCOMPARE(writerRefused, refused);
    if (refused) {
        // For a refused case only encode's refusal is checked; the writer is not used after it
        // threw.
        QVERIFY_THROWS_EXCEPTION(Error, packet.encode());
        return;
    }
    // rowCount counts complete rows, so it equals the number of cell lists.
    QCOMPARE(writer.rowCount(), qsizetype(rows.size()));
    const QByteArray written = writer.finish();
    QCOMPARE(written, packet.encode());
    // take after finish returns the same bytes. finish leaves the result in the writer, while take
    // hands it over; writerRefusesAnIncompleteRow shows that a second take throws.
    QCOMPARE(writer.take(), written);
    // Decoding both byte arrays and comparing the Packets also checks the writer's output through
    // the decoder.
    QCOMPARE(Packet::decode(written), Packet::decode(packet.encode()));
}

void TestPacket::writerRefusesAnIncompleteRow()
{
    PacketWriter writer(richPacket().fields);
    // One cell of five leaves a row incomplete, so neither finish nor take may return bytes.
    writer.utf8("AB", 2);
    QVERIFY_THROWS_EXCEPTION(Error, writer.finish());
    QVERIFY_THROWS_EXCEPTION(Error, writer.take());
    // A writer with no fields is refused when it is constructed.
    QVERIFY_THROWS_EXCEPTION(Error, PacketWriter(FieldDefs{}));

    // With no rows written, take gives non-empty bytes. After that, take and any further write
    // throw.
    PacketWriter spent(richPacket().fields);
    QVERIFY(!spent.take().isEmpty());
    QVERIFY_THROWS_EXCEPTION(Error, spent.take());
    QVERIFY_THROWS_EXCEPTION(Error, spent.null());
}

// The rows' count is written last, in as many bytes as CBOR gives that count.
void TestPacket::writerCountsAnyNumberOfRows_data()
{
    QTest::addColumn<int>("rows");
    for (int rows : {0, 1, 23, 24, 255, 256, 999, 65535, 65536})
        QTest::newRow(qPrintable(QString::number(rows))) << rows;
}

void TestPacket::writerCountsAnyNumberOfRows()
{
    QFETCH(int, rows);
    Packet packet;
    // With a single Float field, each number() call completes one row.
    packet.fields = {def("NR", FieldType::Float)};
    PacketWriter writer(packet.fields);
    for (int i = 0; i < rows; ++i) {
        writer.number(double(i));
        packet.rows << fixture::dataRow({double(i)});
    }
    const QByteArray expected = packet.encode();
    // The count is known only at finish, so it must come out in the shortest CBOR form. For
    // example, 24 rows need one byte more than 23 to match encode.
    QCOMPARE(writer.finish(), expected);
    QCOMPARE(writer.take(), expected);
}

// Rows put in another order after writing give the bytes of the rows encoded in that
// order; an order that does not name every row once is refused.
void TestPacket::writerPutsRowsInAnotherOrder_data()
{
    // order[k] is the index of the written row that goes to position k. The refused cases are: an
    // index left out, an index used twice, index 2 when only 0 and 1 exist, and -1.
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<qsizetype>>("order");
    QTest::addColumn<bool>("refused");
    QTest::newRow("no rows") << 0 << QList<qsizetype>{} << false;
    QTest::newRow("one row") << 1 << QList<qsizetype>{0} << false;
    QTest::newRow("reversed") << 4 << QList<qsizetype>{3, 2, 1, 0} << false;
    QTest::newRow("last to the top") << 5 << QList<qsizetype>{4, 0, 1, 2, 3} << false;
    QTest::newRow("rows of different lengths") << 3 << QList<qsizetype>{1, 2, 0} << false;
    QTest::newRow("a row missing") << 3 << QList<qsizetype>{0, 1} << true;
    QTest::newRow("a row twice") << 3 << QList<qsizetype>{0, 1, 1} << true;
    QTest::newRow("a row that is not there") << 2 << QList<qsizetype>{0, 2} << true;
    QTest::newRow("a negative row") << 2 << QList<qsizetype>{-1, 0} << true;
}

void TestPacket::writerPutsRowsInAnotherOrder()
{
    QFETCH(int, rows);
    QFETCH(QList<qsizetype>, order);
    QFETCH(bool, refused);
    const Packet rich = richPacket();
    // Rows of different lengths: texts of 0 to 30 bytes, accents, nulls.
    const QVariantList names{QVariant(), QStringLiteral("Feijão à moda"), QStringLiteral("A"),
                             QStringLiteral("SALADA VERDE COM MOLHO"), QString("")};
    QList<PacketRow> written;
    PacketWriter writer(rich.fields);
    for (int i = 0; i < rows; ++i) {
        // Row i gets the code "i" (one digit for the row counts used here, which fits size 2), i/3
        // as its number (for example 0.333… for row 1), and 45383 + i as its date.
        const QVariantList values{QStringLiteral("%1").arg(i), names.value(i % names.size()), QStringLiteral("S"),
                                  double(i) / 3, 45383.0 + i};
        written << fixture::dataRow(values);
        writer.text(values[0].toString());
        // Null names go through null() and others through utf8() as raw bytes, so rows from both
        // paths are moved.
        if (!values[1].isValid())
            writer.null();
        else
            writer.utf8(values[1].toString().toUtf8().constData(), values[1].toString().toUtf8().size());
        writer.text(values[2].toString());
        writer.number(values[3].toDouble());
        writer.number(values[4].toDouble());
    }
    const std::vector<qsizetype> newOrder(order.begin(), order.end());
    if (refused) {
        // The order is checked before anything is moved, and a refused case ends here.
        QVERIFY_THROWS_EXCEPTION(Error, writer.orderRows(newOrder));
        return;
    }
    writer.orderRows(newOrder);
    Packet expected = rich;
    expected.rows.clear();
    // Position k of the expected rows holds written[order[k]]. For "last to the top", {4, 0, 1, 2,
    // 3} puts row 4 first.
    for (const qsizetype r : order)
        expected.rows << written[r];
    QCOMPARE(writer.rowCount(), qsizetype(rows));
    // finish after a reorder gives the reordered bytes and keeps the writer open, as the writes
    // that follow rely on.
    QCOMPARE(writer.finish(), expected.encode());
    // Writing goes on after a reorder, and a second reorder starts from the first.
    writer.text(QStringLiteral("ZZ"));
    writer.null();
    writer.text(QStringLiteral("N"));
    writer.number(1.0);
    writer.number(2.0);
    expected.rows << fixture::dataRow({QStringLiteral("ZZ"), QVariant(), QStringLiteral("N"), 1.0, 2.0});
    // The indices {rows, 0, …, rows-1} refer to the order left by the first reorder. They put the
    // new row first and keep the others as they stand. With the reversed case, the result is ZZ,
    // 3, 2, 1, 0.
    std::vector<qsizetype> lastFirst{qsizetype(rows)};
    for (qsizetype r = 0; r < rows; ++r)
        lastFirst.push_back(r);
    writer.orderRows(lastFirst);
    // The expected rows get the same move: the appended row goes to the front.
    expected.rows.prepend(expected.rows.takeLast());
    QCOMPARE(writer.take(), expected.encode());
}

void TestPacket::partsInAnyOrderDecodeAlike_data()
{
    // keys gives the order of the top-level parts. changeKeys gives the order of each delta row's
    // keys; a key a row lacks is skipped, since the insert has no "old" and the delete no "new".
    QTest::addColumn<bool>("delta");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("changeKeys"); // order of a delta row's keys
    QTest::newRow("data, rows first") << false << QStringList{"rows", "fields", "packet"} << QStringList{};
    QTest::newRow("data, kind last") << false << QStringList{"fields", "rows", "packet"} << QStringList{};
    QTest::newRow("delta, rows first") << true << QStringList{"rows", "packet", "fields"}
                                       << QStringList{"change", "old", "new"};
    QTest::newRow("delta, values before the change") << true << QStringList{"packet", "fields", "rows"}
                                                     << QStringList{"new", "old", "change"};
    QTest::newRow("delta, new between") << true << QStringList{"packet", "fields", "rows"}
                                        << QStringList{"old", "change", "new"};
}

void TestPacket::partsInAnyOrderDecodeAlike()
{
    QFETCH(bool, delta);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, changeKeys);
    const Packet original = delta ? deltaPacket() : richPacket();
    QCborMap m = asMap(original);
    // Data rows are arrays with no keys, so row keys are reordered only in the delta cases.
    if (!changeKeys.isEmpty()) {
        QCborArray rows = m.value("rows").toArray();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QCborMap row = rows.at(i).toMap();
            QStringList present;
            // Only keys the row actually has are kept, so reordered adds no undefined "old" or
            // "new" part.
            for (const QString& k : changeKeys)
                if (row.contains(k))
                    present << k;
            rows[i] = reordered(row, present);
        }
        m.insert(QStringLiteral("rows"), rows);
    }
    // The decoded packet must equal the original whether rows come before fields or the kind comes
    // last.
    const Packet back = Packet::decode(bytesOf(reordered(m, keys)));
    QCOMPARE(back.isDelta, original.isDelta);
    QCOMPARE(back.fields, original.fields);
    QCOMPARE(back.rows.size(), original.rows.size());
    for (qsizetype i = 0; i < back.rows.size(); ++i) {
        QCOMPARE(back.rows[i].change, original.rows[i].change);
        QVERIFY(identical(back.rows[i].values, original.rows[i].values));
        QVERIFY(identical(back.rows[i].oldValues, original.rows[i].oldValues));
    }
}

// Keys the packet does not define are passed over, whatever they hold, at every level.
void TestPacket::unknownKeysAreIgnored()
{
    // odd mixes a map, an array, a text, a flag, an integer key and a byte string. Skipping must
    // handle each kind, under both text and integer keys.
    const QCborValue odd(QCborMap{{"a", QCborArray{1, "x", QCborMap{{"b", true}}}}, {2, QByteArray("z")}});
    QCborMap m = asMap(deltaPacket());
    m.insert(QStringLiteral("comment"), odd);
    m.insert(7, odd);
    // Unknown keys go at the top level, on a field map and on a delta row, so each level's reader
    // must pass them over.
    setField(m, 0, "hint", odd);
    setRowPart(m, 1, "note", odd);
    // A part that a change of this kind does not carry is not read either.
    setRowPart(m, 0, "old", "not values");
    const Packet back = Packet::decode(bytesOf(m));
    // Equal encodings show that the extra keys leave no trace in the decoded packet.
    QCOMPARE(back.encode(), deltaPacket().encode());
}

void TestPacket::repeatedKeysAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Written by hand: a CBOR value tree keeps one value per key.
    const auto packetWith = [](const std::function<void(QCborStreamWriter&)>& body) {
        QByteArray bytes;
        QCborStreamWriter w(&bytes);
        // startMap() without a count writes an indefinite-length map, so a repeated pair needs no
        // count adjustment.
        w.startMap();
        body(w);
        w.endMap();
        return bytes;
    };
    const Packet good = richPacket();
    const QCborMap m = asMap(good);
    // writeAll writes the three parts of the good packet and repeats the part named by again right
    // after itself. That repetition is the only difference from a valid packet.
    const auto writeAll = [&](QCborStreamWriter& w, const QString& again) {
        for (const QString& k : {QStringLiteral("packet"), QStringLiteral("fields"), QStringLiteral("rows")}) {
            w.append(k);
            m.value(k).toCbor(w);
            if (k == again) {
                w.append(k);
                m.value(k).toCbor(w);
            }
        }
    };
    QTest::newRow("packet twice") << packetWith([&](QCborStreamWriter& w) { writeAll(w, "packet"); });
    QTest::newRow("fields twice") << packetWith([&](QCborStreamWriter& w) { writeAll(w, "fields"); });
    QTest::newRow("rows twice") << packetWith([&](QCborStreamWriter& w) { writeAll(w, "rows"); });
    // A minimal packet whose one field map declares three pairs, with "name" as both the first and
    // third key. The map's length is definite and correct, so only the repeat is wrong, and rows
    // is empty.
    QTest::newRow("a field's name twice") << packetWith([&](QCborStreamWriter& w) {
        w.append(QStringLiteral("packet"));
        w.append(QStringLiteral("data"));
        w.append(QStringLiteral("fields"));
        w.startArray(1);
        w.startMap(3);
        w.append(QStringLiteral("name"));
        w.append(QStringLiteral("A"));
        w.append(QStringLiteral("type"));
        w.append(QStringLiteral("float"));
        w.append(QStringLiteral("name"));
        w.append(QStringLiteral("B"));
        w.endMap();
        w.endArray();
        w.append(QStringLiteral("rows"));
        w.startArray(0);
        w.endArray();
    });
}

void TestPacket::repeatedKeysAreRefused()
{
    QFETCH(QByteArray, bytes);
    try {
        Packet::decode(bytes);
        QFAIL("accepted");
    } catch (const Error& e) {
        // Any refusal is not enough: the message must contain this substring, so a refusal for
        // some other reason fails the case.
        QVERIFY2(e.message().contains(QStringLiteral("repetid")), qPrintable(e.message()));
    }
}

void TestPacket::malformedInputIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Most cases start from the rich packet's bytes or map, so each one differs from a valid
    // packet in the single way its name gives.
    const QByteArray good = richPacket().encode();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not CBOR") << QByteArray("\xff\xff\xff", 3);
    // Cut halfway or one byte short, the input ends inside an item, and the decoder must notice.
    QTest::newRow("truncated") << good.left(good.size() / 2);
    QTest::newRow("one byte short") << good.left(good.size() - 1);
    // One zero byte after a complete packet must be refused, so decode has to use up its whole
    // input.
    QTest::newRow("trailing bytes") << good + QByteArray("\x00", 1);
    QTest::newRow("an array, not a map") << QCborValue(QCborArray{1, 2}).toCbor();
    QTest::newRow("a text") << QCborValue("packet").toCbor();
    QTest::newRow("unknown kind") << changed([](QCborMap& m) { m.insert(QStringLiteral("packet"), "dados"); });
    QTest::newRow("kind missing") << changed([](QCborMap& m) { m.remove(QStringLiteral("packet")); });
    QTest::newRow("kind not text") << changed([](QCborMap& m) { m.insert(QStringLiteral("packet"), 1); });
    QTest::newRow("fields missing") << changed([](QCborMap& m) { m.remove(QStringLiteral("fields")); });
    QTest::newRow("fields not a list") << changed([](QCborMap& m) { m.insert(QStringLiteral("fields"), "x"); });
    QTest::newRow("field not a map") << changed([](QCborMap& m) {
        QCborArray f = m.value("fields").toArray();
        f[0] = 3;
        m.insert(QStringLiteral("fields"), f);
    });
    QTest::newRow("field without name") << changed([](QCborMap& m) { setField(m, 0, "name", QCborValue()); });
    // A blank name, a name with ";", and a 200-character name are each refused.
    QTest::newRow("field name blank") << changed([](QCborMap& m) { setField(m, 0, "name", "  "); });
    QTest::newRow("field name with a separator") << changed([](QCborMap& m) { setField(m, 0, "name", "A;B"); });
    QTest::newRow("field name too long") << changed([](QCborMap& m) { setField(m, 0, "name", QString(200, u'N')); });
    QTest::newRow("unknown type") << changed([](QCborMap& m) { setField(m, 0, "type", "blob"); });
    QTest::newRow("negative size") << changed([](QCborMap& m) { setField(m, 0, "size", -1); });
    QTest::newRow("size as text") << changed([](QCborMap& m) { setField(m, 0, "size", "2"); });
    // A size of 2^40 is refused.
    QTest::newRow("huge size") << changed([](QCborMap& m) { setField(m, 0, "size", qint64(1) << 40); });
    QTest::newRow("visible not a flag") << changed([](QCborMap& m) { setField(m, 0, "visible", 1); });
    QTest::newRow("unknown alignment") << changed([](QCborMap& m) { setField(m, 0, "align", "justify"); });
    QTest::newRow("unknown provider flags") << changed([](QCborMap& m) { setField(m, 0, "flags", 64); });
    QTest::newRow("label not text") << changed([](QCborMap& m) { setField(m, 0, "label", 5); });
    // Field 1 takes field 0's name, once exactly and once in lower case, so names must be unique
    // regardless of case.
    QTest::newRow("repeated field") << changed([](QCborMap& m) { setField(m, 1, "name", fieldAt(m, 0).value("name")); });
    QTest::newRow("repeated field in another case")
        << changed([](QCborMap& m) { setField(m, 1, "name", fieldAt(m, 0).value("name").toString().toLower()); });
    QTest::newRow("rows missing") << changed([](QCborMap& m) { m.remove(QStringLiteral("rows")); });
    QTest::newRow("rows not a list") << changed([](QCborMap& m) { m.insert(QStringLiteral("rows"), QCborMap()); });
    QTest::newRow("row not a list") << changed([](QCborMap& m) {
        QCborArray rows = m.value("rows").toArray();
        rows[0] = "row";
        m.insert(QStringLiteral("rows"), rows);
    });
    QTest::newRow("row with a value too few") << changed([](QCborMap& m) {
        QCborArray rows = m.value("rows").toArray();
        QCborArray r = rows.at(0).toArray();
        r.removeLast();
        rows[0] = r;
        m.insert(QStringLiteral("rows"), rows);
    });
    // Cell edits follow richPacket's columns: 0 is the size-2 code, 1 the name, 3 Float, 4
    // DateTime.
    QTest::newRow("number in a text field") << changed([](QCborMap& m) { setCell(m, 0, 1, 12); });
    QTest::newRow("text in a number field") << changed([](QCborMap& m) { setCell(m, 0, 3, "12"); });
    QTest::newRow("flag in a number field") << changed([](QCborMap& m) { setCell(m, 0, 3, true); });
    // "ABC" in the size-2 code is refused on decode, although encode and the writer cut such
    // texts.
    QTest::newRow("text longer than the field") << changed([](QCborMap& m) { setCell(m, 0, 0, "ABC"); });
    QTest::newRow("not a number") << changed([](QCborMap& m) { setCell(m, 0, 3, std::nan("")); });
    QTest::newRow("infinite date") << changed([](QCborMap& m) { setCell(m, 0, 4, -qInf()); });
    // encodeConvertsValuesOrRefuses shows a date is written as a plain day number, so a CBOR
    // tagged date-time in that column is refused.
    QTest::newRow("tagged date-time") << changed([](QCborMap& m) {
        setCell(m, 0, 4, QCborValue(QDateTime(QDate(2024, 4, 1), QTime(0, 0), Qt::UTC)));
    });
    QTest::newRow("bytes in a text field") << changed([](QCborMap& m) { setCell(m, 0, 1, QByteArray("x")); });
    // With delta set, rows are maps; an array in their place is refused.
    QTest::newRow("delta row not a map") << changed([](QCborMap& m) {
        QCborArray rows = m.value("rows").toArray();
        rows[0] = QCborArray{1};
        m.insert(QStringLiteral("rows"), rows);
    }, true);
    // Each change kind is checked for the parts it needs: row 0 the insert, row 1 the
    // modification, row 2 the delete.
    QTest::newRow("unknown change") << changed([](QCborMap& m) { setRowPart(m, 0, "change", "upsert"); }, true);
    QTest::newRow("change missing") << changed([](QCborMap& m) { setRowPart(m, 0, "change", QCborValue()); }, true);
    QTest::newRow("insert without new values") << changed([](QCborMap& m) { setRowPart(m, 0, "new", QCborValue()); }, true);
    QTest::newRow("modify without old values") << changed([](QCborMap& m) { setRowPart(m, 1, "old", QCborValue()); }, true);
    QTest::newRow("delete without old values") << changed([](QCborMap& m) { setRowPart(m, 2, "old", QCborValue()); }, true);
    // Old values must have one entry per field, five here.
    QTest::newRow("old values of the wrong length")
        << changed([](QCborMap& m) { setRowPart(m, 1, "old", QCborArray{1}); }, true);

    // The same faults in a packet whose rows come before their fields.
    const auto rowsFirst = [](const QByteArray& bytes) {
        // The packet is rebuilt with rows ahead of the kind and fields, so row checks must also
        // happen when rows arrive before the fields that describe them.
        const QCborMap m = QCborValue::fromCbor(bytes).toMap();
        return bytesOf(reordered(m, {"rows", "packet", "fields"}));
    };
    QTest::newRow("rows first: text in a number field")
        << rowsFirst(changed([](QCborMap& m) { setCell(m, 0, 3, "12"); }));
    QTest::newRow("rows first: row with a value too few") << rowsFirst(changed([](QCborMap& m) {
        QCborArray rows = m.value("rows").toArray();
        QCborArray r = rows.at(0).toArray();
        r.removeLast();
        rows[0] = r;
        m.insert(QStringLiteral("rows"), rows);
    }));
    QTest::newRow("rows first: unknown change")
        << rowsFirst(changed([](QCborMap& m) { setRowPart(m, 0, "change", "upsert"); }, true));
    // One value too many is refused, just like one too few.
    QTest::newRow("a row with a value too many") << changed([](QCborMap& m) {
        QCborArray rows = m.value("rows").toArray();
        QCborArray r = rows.at(0).toArray();
        r.append(1);
        rows[0] = r;
        m.insert(QStringLiteral("rows"), rows);
    });
    QTest::newRow("number too large for any field")
        << changed([](QCborMap& m) { setCell(m, 0, 3, QCborValue(QCborTag(2), QByteArray(20, '\xff'))); });
    // A size written as a float is refused, even with the whole value 2.0.
    QTest::newRow("size given as a float") << changed([](QCborMap& m) { setField(m, 0, "size", 2.0); });
    QTest::newRow("invalid UTF-8 in a text") << QByteArray("\xa1\x66packet\x62\xff\xfe", 10);

    // One byte over Packet::kMaxBytes.
    QTest::newRow("larger than the limit") << QByteArray(Packet::kMaxBytes + 1, '\xa0');
    // Like every other case, this must end in an Error with the shared message prefix.
    QTest::newRow("deeply nested") << QByteArray(100000, '\x81');
    // The declared lengths in these cases far exceed the bytes present.
    QTest::newRow("array claiming 2^64 items") << QByteArray("\xa1\x64rows\x9b\xff\xff\xff\xff\xff\xff\xff\xff", 15);
    QTest::newRow("text claiming 2^63 bytes") << QByteArray("\xa1\x64rows\x7b\x7f\xff\xff\xff\xff\xff\xff\xff", 15);
    QTest::newRow("indefinite map never closed") << QByteArray("\xbf\x66packet\x64""data", 13);
}

void TestPacket::malformedInputIsRefused()
{
    QFETCH(QByteArray, bytes);
    // Only Error is caught, so any other exception escapes and fails the run.
    try {
        Packet::decode(bytes);
        QFAIL("accepted");
    } catch (const Error& e) {
        // Every refusal in the table must share one message prefix.
        QVERIFY(e.message().startsWith(QStringLiteral("Pacote de dados inválido")));
    }
}

void TestPacket::wrongVariantIsRefused_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    // The hex text of a good packet is refused, so a text is never taken as an encoding. Neither
    // is a list that holds the bytes.
    QTest::newRow("text") << QVariant(QString::fromLatin1(richPacket().encode().toHex()));
    QTest::newRow("number") << QVariant(42);
    QTest::newRow("list") << QVariant(QVariantList{richPacket().encode()});
}

void TestPacket::wrongVariantIsRefused()
{
    QFETCH(QVariant, value);
    // Both ways of taking a variant refuse it, and the RecordSet stays inactive afterwards.
    QVERIFY_THROWS_EXCEPTION(Error, Packet::fromVariant(value));
    RecordSet rs;
    QVERIFY_THROWS_EXCEPTION(Error, rs.setData(value));
    QVERIFY(!rs.active());
}

void TestPacket::badPacketLeavesRecordSetAsItWas()
{
    // Three config rows with a posted edit on row 2, then the cursor moved back to the first row.
    // The snapshot captures all of that state.
    auto rs = fixture::configSet({1, 2, 3});
    fixture::Script().run(*rs, "recno:2 edit setord:9 post first");
    const QString before = fixture::snapshot(*rs);
    const QByteArray good = fixture::configPacket({4, 5}).encode();
    QStringList events;
    rs->beforeOpen = [&](RecordSet*) { events << "beforeOpen"; };
    // The bad inputs are the good bytes minus their last three, the good bytes plus "x", and a
    // one-byte input.
    for (const QByteArray& bad : {good.left(good.size() - 3), good + "x", QByteArray("\xa0", 1)}) {
        QVERIFY_THROWS_EXCEPTION(Error, rs->setData(QVariant(bad)));
        QCOMPARE(fixture::snapshot(*rs), before);
    }
    // beforeOpen never fired, so each refusal came before opening started.
    QVERIFY(events.isEmpty()); // refused before anything began
    // The same set still takes a good packet afterwards and then holds its rows 4 and 5.
    rs->setData(QVariant(good));
    QCOMPARE(fixture::column(*rs, "NRORDCNFMES"), (QList<int>{4, 5}));
}

void TestPacket::randomMutationsFailCleanly()
{
    // Every mutation either decodes (and then survives a round trip) or is refused with
    // host::Error; nothing else may escape, and a refused packet never touches a record set.
    QRandomGenerator rng(8119);
    // The seeds cover a data packet, a delta packet and a config packet, encoded once and mutated
    // per iteration. rng has a fixed seed, so the 4000 cases repeat run to run.
    const QList<QByteArray> seeds{richPacket().encode(), deltaPacket().encode(), fixture::configPacket({1, 2, 3}).encode()};
    auto target = fixture::configSet({1, 2});
    const QString targetBefore = fixture::snapshot(*target);
    int decoded = 0;
    int refused = 0;
    for (int i = 0; i < 4000; ++i) {
        QByteArray bytes = seeds[int(rng.bounded(seeds.size()))];
        // bounded(1, 4) excludes 4, so each case gets 1 to 3 mutations. The loop stops early if
        // truncation empties the bytes, since bounded(size) needs a non-empty range.
        const int mutations = int(rng.bounded(1, 4));
        for (int m = 0; m < mutations && !bytes.isEmpty(); ++m) {
            const int at = int(rng.bounded(bytes.size()));
            // In order, the cases flip one bit, replace a byte, truncate at `at`, remove 1 to 7
            // bytes, insert 1 to 3 copies of a random byte, and insert up to 15 bytes copied from
            // elsewhere in the same input.
            switch (rng.bounded(6)) {
            case 0: bytes[at] = char(bytes[at] ^ (1 << rng.bounded(8))); break;
            case 1: bytes[at] = char(rng.bounded(256)); break;
            case 2: bytes.truncate(at); break;
            case 3: bytes.remove(at, int(rng.bounded(1, 8))); break;
            case 4: bytes.insert(at, QByteArray(int(rng.bounded(1, 4)), char(rng.bounded(256)))); break;
            case 5: bytes.insert(at, bytes.mid(int(rng.bounded(bytes.size())), int(rng.bounded(1, 16)))); break;
            }
        }
        try {
            const Packet p = Packet::decode(bytes);
            ++decoded;
            // Whatever decodes must re-encode stably: decoding its own encoding gives the same
            // bytes again.
            QCOMPARE(Packet::decode(p.encode()).encode(), p.encode());
        } catch (const Error& e) {
            ++refused;
            QVERIFY(!e.message().isEmpty());
        } catch (const std::exception& e) {
            QFAIL(qPrintable(QStringLiteral("mutation %1 escaped as %2").arg(i).arg(QString::fromUtf8(e.what()))));
        }
        // Every 20th case, 200 in all, is also loaded into a record set. On acceptance the set is
        // rebuilt the same way, so later refusals still compare against targetBefore.
        if (i % 20 == 0) {
            try {
                target->setData(QVariant(bytes));
                target = fixture::configSet({1, 2}); // accepted: start again from the known state
            } catch (const Error&) {
                QCOMPARE(fixture::snapshot(*target), targetBefore);
            }
        }
    }
    // Both outcomes must occur, so the mutations neither all decode nor all fail.
    QVERIFY(refused > 0);
    QVERIFY(decoded > 0);
}

// Runs the tests without a GUI application object. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestPacket)
#include "tst_packet.moc"
