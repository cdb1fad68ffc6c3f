// The configuration record set alone, without database or server, on 999 rows with the
// fields and indexes of cdsConfig:
//   insert    999 appends posted under the CONFIG index, in shuffled menu order;
//   locate    999 locates by order number;
//   cancel    CancelUpdates with 999 pending changes (every row moved a place);
//   delta     GetDelta of those 999 changes (the packet the screen sends).
// Baseline: the same work on a plain std::vector of rows (QVariantList each): push_back
// then one std::sort; std::find_if; assigning the saved copy back; writing the rows that
// differ from the saved copy as bare CBOR arrays of old and new values.
#include "BenchData.h"
#include "BenchKit.h"
#include "LeanCbor.h"

#include "host/data/RecordSet.h"
#include "host/util/DateTime.h"
#include "server/ConfigFields.h"

#include <QCoreApplication>

#include <algorithm>
#include <string>
#include <tuple>

namespace {

// Reported in the engine column, since none of these figures touches a database.
const QString kNoEngine = QStringLiteral("none");
using Rows = std::vector<QVariantList>;

// Each figure is the median of this many timed runs.
constexpr int kRepetitions = 15;

// Positions in the value lists that rowValues builds. menuLess and reordered read values by these
// positions, so moving a value in rowValues means moving its constant here too.
enum Column { kFilial = 0, kServico = 1, kSeq = 2, kOrder = 3, kMonth = 4, kDishType = 5 };

// The menu order of the n-th appended row: a permutation of 1..999 (379 is prime to 999).
int shuffledOrder(int n)
{
    // Because 379 shares no factor with 999 (27 × 37), n = 1..999 yields each order exactly once.
    // For example, n = 1 gives 380 and n = 999 gives 999 × 379 % 999 + 1 = 1.
    return (n * 379) % bench::kMonthRows + 1;
}

// Holds 24 values, one per configuration field. Numbers are doubles and the month is a day count.
QVariantList rowValues(int seq, int order)
{
    // Every third row carries the packaging values (container, group, purpose, label); the rest
    // leave those four null.
    const bool packed = seq % 3 == 0;
    return {bench::kBranch, bench::kService, double(seq), double(order), host::dateToDays(bench::kFullMonth),
            bench::dishTypeOfRow(seq), QStringLiteral("TIPO %1").arg(bench::dishTypeOfRow(seq)),
            seq % 10 == 0 ? QStringLiteral("S") : QStringLiteral("N"), QStringLiteral("S"),
            QStringLiteral("VARIAÇÃO %1").arg(seq), QStringLiteral("1"), QStringLiteral("N"),
            QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("S"),
            QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("S"),
            packed ? QVariant(QStringLiteral("00003")) : QVariant(), packed ? QVariant(2.0) : QVariant(),
            packed ? QVariant(QStringLiteral("I")) : QVariant(),
            packed ? QVariant(QStringLiteral("POTE 500 ML - SALADA")) : QVariant()};
}

// The unshuffled month: row k has sequence k and order k.
Rows monthRows()
{
    Rows rows;
    for (int seq = 1; seq <= bench::kMonthRows; ++seq)
        rows.push_back(rowValues(seq, seq));
    return rows;
}

// Every row is marked Unmodified, so loading the packet leaves no pending changes and reorderAll's
// 999 edits are the only ones counted.
host::Packet monthPacket()
{
    host::Packet packet;
    packet.fields = server::configFields();
    for (const QVariantList& values : monthRows())
        packet.rows.append(host::PacketRow{host::ChangeKind::Unmodified, {}, values});
    return packet;
}

// CONFIG keys by order number and MAX by sequence number. CONFIG is made active, so appends are
// kept in menu order and posts pay for that ordering.
void prepare(host::RecordSet& set)
{
    set.setFieldDefs(server::configFields());
    set.addIndexDef(QStringLiteral("CONFIG"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"),
                                                QStringLiteral("DTREFECNFMES"), QStringLiteral("NRORDCNFMES")});
    set.addIndexDef(QStringLiteral("MAX"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"),
                                             QStringLiteral("DTREFECNFMES"), QStringLiteral("NRSEQCNFMES")});
    set.setIndexName(QStringLiteral("CONFIG"));
}

// Compares branch, service, month and order in the same sequence as the CONFIG fields, so the
// baseline's single sort ends in the order the index keeps.
bool menuLess(const QVariantList& a, const QVariantList& b)
{
    const auto key = [](const QVariantList& r) {
        return std::tuple(r[kFilial].toString(), r[kServico].toString(), r[kMonth].toDouble(), r[kOrder].toDouble());
    };
    return key(a) < key(b);
}

void insertFigure()
{
    // A fresh set is built in each run, so every repetition posts 999 rows into an empty set.
    const double ours = bench::medianMs(kRepetitions, [] {
        host::RecordSet set;
        prepare(set);
        set.createDataSet();
        for (int n = 1; n <= bench::kMonthRows; ++n) {
            const QVariantList values = rowValues(n, shuffledOrder(n));
            // The values are assigned by position, so rowValues' order must match the field
            // definitions.
            set.append();
            for (int f = 0; f < values.size(); ++f)
                set.field(f)->setValue(values[f]);
            set.post();
        }
        // Guards against posts that fail silently, which would make the time look better than it
        // is.
        if (set.recordCount() != bench::kMonthRows)
            throw host::Error(QStringLiteral("inserts lost rows"));
    });
    const double baseline = bench::medianMs(kRepetitions, [] {
        Rows rows;
        for (int n = 1; n <= bench::kMonthRows; ++n)
            rows.push_back(rowValues(n, shuffledOrder(n)));
        // The baseline sorts once at the end, while the record set keeps its index ordered at
        // every post.
        std::sort(rows.begin(), rows.end(), menuLess);
    });
    bench::report(QStringLiteral("record set: post 999 inserts under CONFIG"), kNoEngine, ours, baseline,
                  QStringLiteral("ms"), QStringLiteral("std::vector push_back + one std::sort"));
}

void locateFigure()
{
    // Loaded once outside the timing, so only the locates are measured.
    host::RecordSet set;
    prepare(set);
    set.setData(monthPacket());
    const QString orderField = QStringLiteral("NRORDCNFMES");
    const double ours = bench::medianMs(kRepetitions, [&] {
        for (int order = bench::kMonthRows; order >= 1; --order)
            if (!set.locate(orderField, order))
                throw host::Error(QStringLiteral("locate missed order %1").arg(order));
    });
    // In this vector row k - 1 holds order k, so find_if for order k scans k rows: about 499,500
    // comparisons over the whole descending loop.
    const Rows rows = monthRows();
    const double baseline = bench::medianMs(kRepetitions, [&] {
        for (int order = bench::kMonthRows; order >= 1; --order)
            if (std::find_if(rows.begin(), rows.end(), [&](const QVariantList& r) {
                    return r[kOrder].toDouble() == double(order);
                }) == rows.end())
                throw host::Error(QStringLiteral("find missed order %1").arg(order));
    });
    bench::report(QStringLiteral("record set: 999 locates by order number"), kNoEngine, ours, baseline,
                  QStringLiteral("ms"), QStringLiteral("std::find_if on a std::vector"));
}

// Rotates the menu by one place through the record set (the last row becomes the first):
// 999 pending modifications.
void reorderAll(host::RecordSet& set)
{
    set.setIndexName(QString()); // loading order: renumbering does not move the cursor's row
    host::Field* order = set.fieldByName(QStringLiteral("NRORDCNFMES"));
    // Each row's order is rotated: 1 becomes 2 and 999 becomes 999 % 999 + 1 = 1, so all 999 rows
    // change.
    for (set.first(); !set.eof(); set.next()) {
        set.edit();
        order->setValue(double(order->asInteger() % bench::kMonthRows + 1));
        set.post();
    }
    // Leaves the set under CONFIG, the same state prepare left it in.
    set.setIndexName(QStringLiteral("CONFIG"));
}

// Old and new values of a change, as bare CBOR: no field list, no conversion.
void writePlainValues(std::string& out, const QVariantList& values)
{
    // Writes a CBOR array head (major type 4) with the value count. Invalid variants become null,
    // strings become UTF-8 text, and everything else is written as a double.
    bench::floor::lean::head(out, 4, quint64(values.size()));
    for (const QVariant& v : values) {
        if (!v.isValid()) {
            bench::floor::lean::null(out);
        } else if (v.typeId() == QMetaType::QString) {
            const QByteArray utf8 = static_cast<const QString*>(v.constData())->toUtf8();
            bench::floor::lean::text(out, utf8.constData(), size_t(utf8.size()));
        } else {
            bench::floor::lean::number(out, v.toDouble());
        }
    }
}

// Works on its own copy. It applies the same rotation as reorderAll, so every row differs from the
// base.
Rows reordered(Rows rows)
{
    for (QVariantList& row : rows)
        row[kOrder] = double(row[kOrder].toInt() % bench::kMonthRows + 1);
    return rows;
}

void changeLogFigures()
{
    const host::Packet packet = monthPacket();
    host::RecordSet set;
    prepare(set);
    // Given to medianMs as the preparation step, so every timed cancel or delta starts from a
    // fresh load with exactly 999 pending changes.
    const auto loadAndReorder = [&] {
        set.setData(packet);
        reorderAll(set);
        if (set.changeCount() != bench::kMonthRows)
            throw host::Error(QStringLiteral("%1 pending changes instead of 999").arg(set.changeCount()));
    };
    const double oursCancel = bench::medianMs(kRepetitions, [&] { set.cancelUpdates(); }, loadAndReorder);

    const Rows base = monthRows();
    Rows rows;
    // The untimed step puts the rotated copy in place; the timed step assigns the saved rows back.
    const double baselineCancel = bench::medianMs(kRepetitions, [&] { rows = base; }, [&] { rows = reordered(base); });
    bench::report(QStringLiteral("record set: CancelUpdates of 999 changes"), kNoEngine, oursCancel, baselineCancel,
                  QStringLiteral("ms"), QStringLiteral("assigning the saved std::vector back"));

    QVariant delta;
    const double oursDelta = bench::medianMs(kRepetitions, [&] { delta = set.getDelta(); }, loadAndReorder);
    // Checked after the timing so that decoding the delta is not part of the figure.
    if (host::Packet::fromVariant(delta).rows.size() != bench::kMonthRows)
        throw host::Error(QStringLiteral("the delta does not hold 999 rows"));

    // Set once, since the timed loop only reads rows and base.
    rows = reordered(base);
    const double baselineDelta = bench::medianMs(kRepetitions, [&] {
        std::string out;
        // A rough size: two lists of 24 values at about 10 bytes each, per row.
        out.reserve(rows.size() * 2 * 24 * 10);
        out += char(0x9f); // an array of as many changes as there are, closed by a break
        int changes = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            // Skipping equal rows mirrors a delta. After the rotation none are equal, and the
            // count check below relies on that.
            if (rows[i] == base[i])
                continue;
            ++changes;
            // Each change is a two-element array: the old values, then the new ones.
            bench::floor::lean::head(out, 4, 2);
            writePlainValues(out, base[i]);
            writePlainValues(out, rows[i]);
        }
        // The break byte closes the indefinite-length array opened above.
        out += char(0xff);
        if (changes != bench::kMonthRows)
            throw host::Error(QStringLiteral("the plain delta does not hold 999 rows"));
    });
    bench::report(QStringLiteral("record set: GetDelta of 999 changes"), kNoEngine, oursDelta, baselineDelta,
                  QStringLiteral("ms"),
                  QStringLiteral("changed rows of a std::vector written as CBOR old/new arrays"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The figures run once, with no engine loop, because the record set needs neither database nor
    // server.
    return bench::guardedMain([&] {
        bench::progress(QStringLiteral("record-set figures (no database)"));
        insertFigure();
        locateFigure();
        changeLogFigures();
    });
}
