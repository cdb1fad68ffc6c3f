#include "server/StoredRow.h"

#include <QDate>

namespace server {

StoredRow::StoredRow(const BatchRow& row)
{
    const int count = int(columns().size());
    m_cells.resize(std::size_t(count));
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        Entry& e = m_cells[std::size_t(i)];
        e.kind = row.cell(i, e.integer, e.real, text);
        if (e.kind != BatchRow::Cell::Text)
            continue;
        e.offset = m_bytes.size();
        e.length = std::size_t(text.size());
        m_bytes.append(text.constData(), e.length);
    }
}

QVariant StoredRow::value(int column) const
{
    const Entry& e = m_cells[std::size_t(column)];
    switch (e.kind) {
    case BatchRow::Cell::Null: return QVariant();
    case BatchRow::Cell::Integer: return QVariant(qlonglong(e.integer));
    case BatchRow::Cell::Real: return QVariant(e.real);
    case BatchRow::Cell::Text: break;
    }
    return textValue(m_bytes.data() + e.offset, int(e.length));
}

Row StoredRow::normalised() const
{
    return rowFromStored([this](int i) { return value(i); });
}

qint64 StoredRow::sequence() const
{
    const Entry& e = m_cells[std::size_t(kSeq)];
    return e.kind == BatchRow::Cell::Integer && e.integer >= 0 && e.integer < (qint64(1) << 52) ? e.integer : -1;
}

// Equal as they are, and therefore equal in the stored form: a null only to a null, a
// text to the same characters, a whole number to the same number, a month to its
// yyyy-MM-dd text. Anything else is left to the stored form.
bool StoredRow::sameAs(const QVariant& wanted, const Entry& e) const
{
    const char* bytes = m_bytes.data() + e.offset;
    switch (wanted.typeId()) {
    case QMetaType::UnknownType:
        return e.kind == BatchRow::Cell::Null;
    case QMetaType::LongLong: {
        const qlonglong n = *static_cast<const qlonglong*>(wanted.constData());
        return e.kind == BatchRow::Cell::Integer && e.integer == n && n > -(qlonglong(1) << 52)
            && n < (qlonglong(1) << 52);
    }
    case QMetaType::QString: {
        if (e.kind != BatchRow::Cell::Text)
            return false;
        const QString& s = *static_cast<const QString*>(wanted.constData());
        if (s.isEmpty())
            return false;
        if (qsizetype(e.length) == s.size()) {
            bool ascii = true;
            for (qsizetype i = 0; i < s.size() && ascii; ++i)
                ascii = s[i].unicode() < 0x80 && static_cast<unsigned char>(bytes[i]) < 0x80;
            if (ascii) {
                for (qsizetype i = 0; i < s.size(); ++i)
                    if (char(s[i].unicode()) != bytes[i])
                        return false;
                return true;
            }
        }
        return QString::fromUtf8(bytes, qsizetype(e.length)) == s;
    }
    case QMetaType::QDate: {
        const QDate d = *static_cast<const QDate*>(wanted.constData());
        if (e.kind != BatchRow::Cell::Text || e.length != 10 || !d.isValid() || d.year() < 1000 || d.year() > 9999)
            return false;
        const int y = d.year(), m = d.month(), day = d.day();
        const char iso[10] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10),
                              '-', char('0' + m / 10), char('0' + m % 10), '-', char('0' + day / 10), char('0' + day % 10)};
        return std::equal(iso, iso + 10, bytes);
    }
    default:
        return false;
    }
}

bool StoredRow::matches(const Row& original) const
{
    bool same = original.size() == qsizetype(m_cells.size());
    for (std::size_t i = 0; i < m_cells.size() && same; ++i)
        same = sameAs(original[qsizetype(i)], m_cells[i]);
    return same || normalised() == original;
}

} // namespace server
