#include "host/data/PacketWriter.h"

#include "host/util/Errors.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace host {

namespace {

bool isText(const FieldDef& def) { return def.type == FieldType::String || def.type == FieldType::FixedString; }
bool isNumber(const FieldDef& def) { return def.type == FieldType::Float || def.type == FieldType::DateTime; }

// The length in QString characters of UTF-8 that a QString gives back byte for byte: ASCII
// and well-formed two- and three-byte sequences (the accented letters and symbols of
// names). -1 for anything else, left to QString: invalid or overlong sequences and
// surrogates, which become replacement characters; four-byte sequences, which take two
// characters each; and the byte-order mark, which QString drops.
qsizetype plainUtf16Length(const char* text, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    qsizetype i = 0;
    // Eight ASCII bytes at a time first: names and complements are mostly ASCII.
    for (quint64 word; i + 8 <= size; i += 8) {
        std::memcpy(&word, p + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            break;
    }
    qsizetype length = i;
    while (i < size) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            if (i + 1 >= size || (p[i + 1] & 0xc0) != 0x80)
                return -1;
            i += 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            if (i + 2 >= size || (p[i + 1] & 0xc0) != 0x80 || (p[i + 2] & 0xc0) != 0x80)
                return -1;
            if (lead == 0xe0 && p[i + 1] < 0xa0) // overlong
                return -1;
            if (lead == 0xed && p[i + 1] >= 0xa0) // surrogate
                return -1;
            if (lead == 0xef && p[i + 1] == 0xbb && p[i + 2] == 0xbf) // byte-order mark
                return -1;
            i += 3;
        } else {
            return -1;
        }
        ++length;
    }
    return length;
}

} // namespace

PacketWriter::PacketWriter(FieldDefs fields) : m_fields(std::move(fields))
{
    if (m_fields.isEmpty())
        throw Error(QStringLiteral("Pacote de dados inválido: nenhum campo definido."));
    // About twenty bytes a value: one allocation for a typical month.
    m_bytes.reserve(1024 + qsizetype(m_fields.size()) * 20 * 1024);
    detail::writePacketHead(m_out, false, m_fields);
    // The rows' count is known only at the end; room is kept for the usual month of 256
    // to 65,535 rows, the head CBOR gives such a count.
    m_countAt = m_out.size();
    m_out.startArray(kCountRoomValue);
}

const FieldDef& PacketWriter::nextField()
{
    if (m_spent)
        throw Error(QStringLiteral("Pacote de dados já entregue: nada mais pode ser escrito nele."));
    if (m_field == 0) {
        m_rowStarts.push_back(m_out.size());
        m_out.startArray(quint64(m_fields.size()));
        ++m_rowCount;
    }
    const FieldDef& def = std::as_const(m_fields)[m_field];
    if (++m_field == int(m_fields.size()))
        m_field = 0;
    return def;
}

void PacketWriter::null()
{
    nextField();
    m_out.null();
}

void PacketWriter::number(double value)
{
    const FieldDef& def = nextField();
    if (isNumber(def) && std::isfinite(value))
        m_out.number(value);
    else
        detail::writeValue(m_out, def, QVariant(value));
}

void PacketWriter::text(QStringView value)
{
    const FieldDef& def = nextField();
    if (isText(def) && (def.size <= 0 || value.size() <= def.size))
        m_out.text(value);
    else
        detail::writeValue(m_out, def, QVariant(value.toString()));
}

void PacketWriter::utf8(const char* bytes, qsizetype size)
{
    const FieldDef& def = nextField();
    // Well-formed text that fits the field goes as it is; anything else takes the path of
    // a QString, so invalid sequences and cut texts come out exactly as Packet writes them.
    if (isText(def)) {
        const qsizetype length = plainUtf16Length(bytes, size);
        if (length >= 0 && (def.size <= 0 || length <= def.size)) {
            m_out.utf8(bytes, size);
            return;
        }
    }
    detail::writeValue(m_out, def, QVariant(QString::fromUtf8(bytes, size)));
}

void PacketWriter::value(const QVariant& value)
{
    detail::writeValue(m_out, nextField(), value);
}

void PacketWriter::checkComplete() const
{
    if (m_spent)
        throw Error(QStringLiteral("Pacote de dados já entregue: nada mais pode ser escrito nele."));
    if (m_field != 0)
        throw Error(QStringLiteral("Pacote de dados inválido: a linha %1 terminou no campo %2 de %3.")
                        .arg(m_rowCount)
                        .arg(m_field)
                        .arg(m_fields.size()));
}

void PacketWriter::writeCount(QByteArray& bytes) const
{
    QByteArray count;
    detail::CborOut(count).startArray(quint64(m_rowCount));
    if (count.size() == kCountRoomBytes)
        std::memcpy(bytes.data() + m_countAt, count.constData(), size_t(kCountRoomBytes));
    else
        bytes.replace(m_countAt, kCountRoomBytes, count);
}

void PacketWriter::orderRows(const std::vector<qsizetype>& order)
{
    checkComplete();
    const qsizetype rows = qsizetype(m_rowStarts.size());
    std::vector<bool> named(size_t(rows), false);
    bool valid = qsizetype(order.size()) == rows;
    for (size_t k = 0; valid && k < order.size(); ++k) {
        const qsizetype r = order[k];
        valid = r >= 0 && r < rows && !named[size_t(r)];
        if (valid)
            named[size_t(r)] = true;
    }
    if (!valid)
        throw Error(QStringLiteral("Pacote de dados inválido: a nova ordem deve trazer cada uma das %1 linhas uma vez.")
                        .arg(rows));
    if (rows == 0)
        return;

    const qsizetype end = m_out.size();
    QByteArray ordered(end, Qt::Uninitialized);
    const qsizetype head = m_rowStarts.front();
    std::memcpy(ordered.data(), m_bytes.constData(), size_t(head));
    std::vector<qsizetype> starts;
    starts.reserve(size_t(rows));
    qsizetype at = head;
    for (const qsizetype r : order) {
        const qsizetype from = m_rowStarts[size_t(r)];
        const qsizetype to = r + 1 < rows ? m_rowStarts[size_t(r + 1)] : end;
        starts.push_back(at);
        std::memcpy(ordered.data() + at, m_bytes.constData() + from, size_t(to - from));
        at += to - from;
    }
    // Same size: the writer's count of bytes written still holds.
    m_bytes = std::move(ordered);
    m_rowStarts = std::move(starts);
}

QByteArray PacketWriter::finish() const
{
    checkComplete();
    QByteArray bytes = m_bytes.first(m_out.size());
    writeCount(bytes);
    return bytes;
}

QByteArray PacketWriter::take()
{
    checkComplete();
    m_out.settle();
    writeCount(m_bytes);
    m_spent = true;
    return std::exchange(m_bytes, QByteArray());
}

} // namespace host
