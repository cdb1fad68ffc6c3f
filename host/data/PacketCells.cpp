/*
 * Turns a packet's bytes into one flat list of cells, indexed per row, so values can be read
 * without building a QVariant for each. PacketCellReader walks the common form of a delta packet
 * straight from the bytes: its three keys in order, definite lengths, and only the value forms its
 * fields store. Its text cells then point into the shared input bytes. Anything else throws
 * Unusual, and decode falls back to Packet::decode, whose errors reach the caller, then copies
 * that packet in through readFrom, which appends each text's UTF-8 to m_bytes. variant, variants
 * and toPacket turn cells back into QVariants.
 */
#include "host/data/PacketCells.h"

#include "host/util/Errors.h"

#include <QSet>

#include <cmath>
#include <cstring>
#include <limits>

namespace host {

namespace {

// Something the direct reading does not take: Packet::decode reads the packet instead.
struct Unusual {};

// Every refusal in the direct reading goes through here, and PacketCells::decode catches it.
[[noreturn]] void unusual()
{
    throw Unusual{};
}

} // namespace

// Reads the common form of a packet straight from its bytes; anything outside it is Unusual.
class PacketCellReader {
public:
    // m_at moves from m_begin towards m_end as items are read, and each read checks how many bytes
    // are left before it takes any.
    PacketCellReader(const QByteArray& bytes, PacketCells& out)
        : m_begin(reinterpret_cast<const uchar*>(bytes.constData())), m_at(m_begin), m_end(m_begin + bytes.size()),
          m_out(out)
    {
    }

    void read()
    {
        // The top item must be a map of exactly three entries, and they must come as packet,
        // fields and rows in that order.
        if (head(5) != 3)
            unusual();
        key("packet");
        const QByteArrayView kind = text();
        if (kind != QByteArrayView("delta"))
            unusual(); // data packets are not what a writer reads
        m_out.m_isDelta = true;
        key("fields");
        readFields();
        key("rows");
        readRows();
        // Trailing bytes after the map are refused.
        if (m_at != m_end)
            unusual();
    }

private:
    // The argument of a head of `major` type with a definite length.
    quint64 head(int major)
    {
        if (m_at == m_end || (*m_at >> 5) != major)
            unusual();
        return argument();
    }
    // Decodes the additional information of the head at m_at, big-endian. Below 24 it is the value
    // itself, and 24 to 27 take 1, 2, 4 or 8 following bytes. 28 to 31, indefinite lengths
    // included, are Unusual. For example 0x19 0x01 0x00 gives 256.
    quint64 argument()
    {
        const int info = *m_at++ & 0x1f;
        if (info < 24)
            return quint64(info);
        const int bytes = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
        if (bytes == 0 || m_end - m_at < bytes)
            unusual();
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | *m_at++;
        return v;
    }
    // A count of items that each take at least one byte, so never more than remain.
    qsizetype count(int major)
    {
        // This bounds every reserve by the input size: a count of a billion claimed in a short
        // packet is refused before any memory is taken.
        const quint64 n = head(major);
        if (n > quint64(m_end - m_at))
            unusual();
        return qsizetype(n);
    }

    QByteArrayView text()
    {
        // The length is in bytes and is checked against what remains, so the view never reaches
        // past m_end.
        const quint64 n = head(3);
        if (n > quint64(m_end - m_at))
            unusual();
        const QByteArrayView bytes(reinterpret_cast<const char*>(m_at), qsizetype(n));
        m_at += n;
        return bytes;
    }
    void key(const char* expected)
    {
        if (text() != QByteArrayView(expected))
            unusual();
    }

    // UTF-16 length of a text of ASCII and two-byte characters; Unusual for anything else
    // (longer sequences, malformed ones), which the CBOR reader's own checks then judge.
    static qsizetype utf16Size(QByteArrayView t)
    {
        // Each ASCII byte and each two-byte sequence (lead 0xc2 to 0xdf, one continuation byte)
        // counts one unit, so "aé" (61 c3 a9) gives 2. The overlong leads 0xc0 and 0xc1 are
        // Unusual.
        qsizetype size = 0;
        const uchar* p = reinterpret_cast<const uchar*>(t.data());
        const uchar* const end = p + t.size();
        while (p != end) {
            if (*p < 0x80) {
                ++p;
            } else if (*p >= 0xc2 && *p <= 0xdf && end - p >= 2 && (p[1] & 0xc0) == 0x80) {
                p += 2;
            } else {
                unusual();
            }
            ++size;
        }
        return size;
    }
    QString string()
    {
        const QByteArrayView t = text();
        // Called only to send texts outside those characters to the fallback; the size is not
        // needed here.
        utf16Size(t);
        return QString::fromUtf8(t);
    }
    static bool isAscii(QByteArrayView t)
    {
        for (char c : t)
            if (static_cast<uchar>(c) >= 0x80)
                return false;
        return true;
    }
    qint64 integer(qint64 max)
    {
        const quint64 v = head(0);
        if (v > quint64(max))
            unusual();
        return qint64(v);
    }

    void readFields()
    {
        const qsizetype n = count(4);
        m_out.m_fields.reserve(n);
        QSet<QByteArray> upper; // a hostile packet may list many fields: no search through a list
        for (qsizetype i = 0; i < n; ++i) {
            FieldDef def = readField();
            // Names are ASCII by now, so Latin-1 upper-casing compares them regardless of case:
            // "Id" and "ID" collide.
            QByteArray name = def.name.toLatin1().toUpper();
            if (upper.contains(name))
                unusual(); // a repeated name: refused by Packet::decode
            upper.insert(std::move(name));
            m_out.m_fields.append(std::move(def));
        }
    }

    FieldDef readField()
    {
        const qsizetype entries = count(5);
        FieldDef def;
        // One bit per key, in the order of keys, so a repeated key is refused while the keys
        // themselves may come in any order.
        unsigned seen = 0;
        for (qsizetype e = 0; e < entries; ++e) {
            static const char* const keys[] = {"name", "type", "size", "label", "width",
                                               "visible", "align", "origin", "flags"};
            const QByteArrayView k = text();
            int which = -1;
            for (int i = 0; i < 9 && which < 0; ++i)
                if (k == QByteArrayView(keys[i]))
                    which = i;
            if (which < 0 || (seen & (1u << which)))
                unusual();
            seen |= 1u << which;
            switch (which) {
            case 0: {
                const QByteArrayView name = text();
                bool blank = true;
                // An empty name counts as blank too and is refused.
                for (char c : name)
                    blank = blank && (c == ' ' || (c >= '\t' && c <= '\r'));
                if (!isAscii(name) || blank || name.size() > 128 || name.contains(';'))
                    unusual();
                def.name = QString::fromLatin1(name);
                break;
            }
            case 1: {
                const QByteArrayView type = text();
                if (type == QByteArrayView("string")) def.type = FieldType::String;
                else if (type == QByteArrayView("fixed")) def.type = FieldType::FixedString;
                else if (type == QByteArrayView("float")) def.type = FieldType::Float;
                else if (type == QByteArrayView("datetime")) def.type = FieldType::DateTime;
                else unusual();
                break;
            }
            // Size and width must be unsigned integers up to 65535; negative or larger ones go to
            // the fallback.
            case 2: def.size = int(integer(65535)); break;
            case 3: def.displayLabel = string(); break;
            case 4: def.displayWidth = int(integer(65535)); break;
            case 5:
                // Only the simple values false (0xf4) and true (0xf5) are taken.
                if (m_at == m_end || (*m_at != 0xf4 && *m_at != 0xf5))
                    unusual();
                def.visible = *m_at++ == 0xf5;
                break;
            case 6: {
                const QByteArrayView align = text();
                // An empty alignment text is read as left.
                if (align.isEmpty() || align == QByteArrayView("left")) def.alignment = Alignment::Left;
                else if (align == QByteArrayView("right")) def.alignment = Alignment::Right;
                else if (align == QByteArrayView("center")) def.alignment = Alignment::Center;
                else unusual();
                break;
            }
            case 7: def.origin = string(); break;
            // Values above the three flags combined are refused.
            case 8: def.providerFlags = int(integer(InKey | InWhere | InUpdate)); break;
            }
        }
        if (!(seen & 1u) || !(seen & 2u))
            unusual(); // no name or no type
        return def;
    }

    void readRows()
    {
        const qsizetype n = count(4);
        const std::size_t width = std::size_t(m_out.m_fields.size());
        m_out.m_rows.reserve(std::size_t(n));
        // A modification, the usual change, takes two lists of values.
        m_out.m_cells.reserve(std::min(std::size_t(n) * 2 * width, std::size_t(m_end - m_at)));
        for (qsizetype i = 0; i < n; ++i) {
            const qsizetype entries = count(5);
            // Each row map starts with its change, then old and then new as its kind needs: 2
            // entries for insert or delete, 3 for modify.
            key("change");
            const QByteArrayView change = text();
            PacketCells::RowCells row;
            if (change == QByteArrayView("modify")) row.change = ChangeKind::Modified;
            else if (change == QByteArrayView("insert")) row.change = ChangeKind::Inserted;
            else if (change == QByteArrayView("delete")) row.change = ChangeKind::Deleted;
            else unusual();
            const bool needsOld = row.change != ChangeKind::Inserted;
            const bool needsNew = row.change != ChangeKind::Deleted;
            if (entries != 1 + (needsOld ? 1 : 0) + (needsNew ? 1 : 0))
                unusual();
            if (needsOld) {
                key("old");
                row.oldAt = readValues();
            }
            if (needsNew) {
                key("new");
                row.newAt = readValues();
            }
            m_out.m_rows.push_back(row);
        }
    }

    qsizetype readValues()
    {
        const FieldDefs& fields = m_out.m_fields;
        // Every value list must hold exactly one value per field.
        if (head(4) != quint64(fields.size()))
            unusual();
        const qsizetype at = qsizetype(m_out.m_cells.size());
        for (const FieldDef& def : fields) {
            if (m_at == m_end)
                unusual();
            PacketCell cell;
            if (*m_at == 0xf6 || *m_at == 0xf7) { // null, undefined
                ++m_at;
            } else if (def.type == FieldType::String || def.type == FieldType::FixedString) {
                const QByteArrayView t = text();
                cell.kind = PacketCell::Kind::Text;
                cell.size = qint32(utf16Size(t));
                // def.size counts UTF-16 units. A longer text is left to Packet::decode to judge.
                if (def.size > 0 && cell.size > def.size)
                    unusual();
                // The offset is from the start of the input, which m_bytes shares, so the text can
                // be read later without copying.
                cell.offset = qint32(t.data() - reinterpret_cast<const char*>(m_begin));
                cell.length = qint32(t.size());
            } else {
                cell.kind = PacketCell::Kind::Number;
                // Float and date-time fields take any number form below; a text there makes number
                // refuse it.
                cell.number = number();
            }
            m_out.m_cells.push_back(cell);
        }
        return at;
    }

    double number()
    {
        const int major = *m_at >> 5;
        if (major == 0)
            return double(argument());
        if (major == 1) {
            const quint64 n = argument(); // the value is -1 - n
            // An n above the largest qint64 would overflow -1 - n.
            if (n > quint64(std::numeric_limits<qint64>::max()))
                unusual();
            return double(-1 - qint64(n));
        }
        // Only 64-bit floats are taken. Half and single precision (0xf9, 0xfa) and other simple
        // values are Unusual.
        if (*m_at != 0xfb || m_end - m_at < 9)
            unusual();
        ++m_at;
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | *m_at++;
        double d;
        // The eight bytes arrive big-endian and are assembled into an integer first, so the copy
        // does not depend on the order of bytes in the input.
        std::memcpy(&d, &bits, sizeof d);
        // Infinities and NaN are refused.
        if (!std::isfinite(d))
            unusual();
        return d;
    }

    const uchar* const m_begin;
    const uchar* m_at;
    const uchar* const m_end;
    PacketCells& m_out;
};

PacketCells PacketCells::decode(const QByteArray& bytes)
{
    // Empty or oversized input skips the direct reading, and Packet::decode then throws for it.
    if (!bytes.isEmpty() && bytes.size() <= Packet::kMaxBytes) {
        PacketCells cells;
        cells.m_bytes = bytes; // shared, not copied: the texts stay where they are
        try {
            PacketCellReader(bytes, cells).read();
            // m_direct tells which of the two readings built these cells.
            cells.m_direct = true;
            return cells;
        } catch (const Unusual&) {
        }
    }
    // Any object the direct reading partly filled is dropped; a fresh one is filled from the fully
    // checked packet.
    PacketCells cells;
    cells.readFrom(Packet::decode(bytes));
    return cells;
}

PacketCells PacketCells::fromVariant(const QVariant& value)
{
    // Only a valid, non-null byte array variant takes the direct reading.
    if (value.isValid() && !value.isNull() && value.typeId() == QMetaType::QByteArray)
        return decode(*static_cast<const QByteArray*>(value.constData()));
    // Refused with the packet's own message.
    PacketCells cells;
    cells.readFrom(Packet::fromVariant(value));
    return cells;
}

void PacketCells::readFrom(const Packet& packet)
{
    m_isDelta = packet.isDelta;
    m_fields = packet.fields;
    m_direct = false;
    // Appends one cell per field and returns the index of the first. A list shorter than the
    // fields gives default cells for the missing values, since QVariantList::value returns an
    // invalid QVariant.
    const auto cellsOf = [&](const QVariantList& values) {
        const qsizetype at = qsizetype(m_cells.size());
        for (qsizetype i = 0; i < m_fields.size(); ++i) {
            const QVariant v = values.value(i);
            PacketCell cell;
            if (v.typeId() == QMetaType::QString) {
                const QString& s = *static_cast<const QString*>(v.constData());
                const QByteArray utf8 = s.toUtf8();
                cell.kind = PacketCell::Kind::Text;
                // The size counts UTF-16 units, as in the direct reading, while offset and length
                // locate the UTF-8 copy appended to m_bytes.
                cell.size = qint32(s.size());
                cell.offset = qint32(m_bytes.size());
                cell.length = qint32(utf8.size());
                m_bytes += utf8;
            } else if (v.isValid() && !v.isNull()) {
                cell.kind = PacketCell::Kind::Number;
                cell.number = v.toDouble();
            }
            m_cells.push_back(cell);
        }
        return at;
    };
    for (const PacketRow& r : packet.rows) {
        RowCells row;
        row.change = r.change;
        // A data row keeps oldAt at -1 and gets only its values. A delta row gets old values
        // unless it is inserted, and new values unless it is deleted.
        if (!packet.isDelta || r.change != ChangeKind::Inserted)
            row.oldAt = packet.isDelta ? cellsOf(r.oldValues) : -1;
        if (!packet.isDelta || r.change != ChangeKind::Deleted)
            row.newAt = cellsOf(r.values);
        m_rows.push_back(row);
    }
}

QVariant PacketCells::variant(const PacketCell& cell) const
{
    switch (cell.kind) {
    case PacketCell::Kind::Null: return QVariant();
    case PacketCell::Kind::Number: return cell.number;
    // Text cells are decoded from their UTF-8 bytes on every call.
    case PacketCell::Kind::Text: return QString::fromUtf8(text(cell));
    }
    return QVariant();
}

QVariantList PacketCells::variants(const PacketCell* cells) const
{
    QVariantList list;
    // A null pointer gives an empty list. Otherwise one value is read per field from consecutive
    // cells.
    if (cells == nullptr)
        return list;
    list.reserve(m_fields.size());
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        list.append(variant(cells[i]));
    return list;
}

Packet PacketCells::toPacket() const
{
    Packet p;
    p.isDelta = m_isDelta;
    p.fields = m_fields;
    // Each row's change and both value lists are turned back into QVariants through variants, so
    // rows without old or new cells get empty lists.
    for (qsizetype i = 0; i < rowCount(); ++i) {
        PacketRow row;
        row.change = change(i);
        row.oldValues = variants(oldValues(i));
        row.values = variants(values(i));
        p.rows.append(std::move(row));
    }
    return p;
}

} // namespace host
