#include "host/data/PacketWriter.h"

#include "host/util/Errors.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace host {

namespace {

bool isText(const FieldDef& def) { return def.type == FieldType::String || def.type == FieldType::FixedString; }
bool isNumber(const FieldDef& def) { return def.type == FieldType::Float || def.type == FieldType::DateTime; }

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
    m_countAt = m_bytes.size();
    m_out.startArray(kCountRoomValue);
}

const FieldDef& PacketWriter::nextField()
{
    if (m_spent)
        throw Error(QStringLiteral("Pacote de dados já entregue: nada mais pode ser escrito nele."));
    if (m_field == 0) {
        m_out.startArray(quint64(m_fields.size()));
        ++m_rowCount;
    }
    const FieldDef& def = m_fields[m_field];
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
    // Plain ASCII that fits the field goes as it is; anything else takes the path of a
    // QString, so invalid sequences and cut texts come out exactly as Packet writes them.
    bool ascii = isText(def) && (def.size <= 0 || size <= def.size);
    for (qsizetype i = 0; ascii && i < size; ++i)
        ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
    if (ascii)
        m_out.utf8(bytes, size);
    else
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

QByteArray PacketWriter::finish() const
{
    checkComplete();
    QByteArray bytes = m_bytes;
    writeCount(bytes);
    return bytes;
}

QByteArray PacketWriter::take()
{
    checkComplete();
    writeCount(m_bytes);
    m_spent = true;
    return std::exchange(m_bytes, QByteArray());
}

} // namespace host
