/*
 * Copies one row of CNFCAMES out of a running batch into storage it owns. Each cell keeps its raw
 * kind and number, and texts are packed one after another into one byte string, addressed by
 * offset and length. matches() compares an original row cell by cell in this raw form first. It
 * builds the stored form with normalised() only when that fast comparison fails.
 */
#include "server/StoredRow.h"

#include <QDate>

namespace server {

StoredRow::StoredRow(const BatchRow& row)
{
    const int count = int(columns().size());
    m_cells.resize(std::size_t(count));
    QByteArray text;
    // For example, cells 7, "abc", null and "xy" give m_bytes "abcxy" with text entries at offset
    // 0, length 3 and offset 3, length 2. The copy is needed because cell() may hand over text
    // that points into the statement.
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
    // Only an integer from 0 to 2^52 − 1 counts; a real, a text, a null, a negative or a larger
    // number gives -1.
    return e.kind == BatchRow::Cell::Integer && e.integer >= 0 && e.integer < (qint64(1) << 52) ? e.integer : -1;
}

namespace {

bool isIsoDate(const char* bytes, std::size_t length, const QDate& d)
{
    // Only four-digit years fit ten characters; year 2024, month 3, day 5 is built digit by digit
    // as "2024-03-05" and compared byte for byte.
    if (length != 10 || !d.isValid() || d.year() < 1000 || d.year() > 9999)
        return false;
    const int y = d.year(), m = d.month(), day = d.day();
    const char iso[10] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10),
                          '-', char('0' + m / 10), char('0' + m % 10), '-', char('0' + day / 10), char('0' + day % 10)};
    return std::equal(iso, iso + 10, bytes);
}

} // namespace

// Equal as they are, and therefore equal in the stored form: a null only to a null, a
// text to the same bytes, a whole number to the same number, a month to its yyyy-MM-dd
// text. Anything else is left to the stored form.
bool StoredRow::sameAs(const StoredValue& wanted, const Entry& e) const
{
    const char* bytes = m_bytes.data() + e.offset;
    switch (wanted.kind) {
    case StoredValue::Kind::Null:
        return e.kind == BatchRow::Cell::Null;
    case StoredValue::Kind::Integer:
        return e.kind == BatchRow::Cell::Integer && e.integer == wanted.integer
            && wanted.integer > -(qint64(1) << 52) && wanted.integer < (qint64(1) << 52);
    case StoredValue::Kind::Text:
        return e.kind == BatchRow::Cell::Text && !wanted.text.isEmpty()
            && wanted.text == QByteArrayView(bytes, qsizetype(e.length));
    case StoredValue::Kind::Date:
        return e.kind == BatchRow::Cell::Text && isIsoDate(bytes, e.length, wanted.date());
    case StoredValue::Kind::Real:
        break;
    }
    return false;
}

bool StoredRow::matches(const StoredValues& original) const
{
    bool same = original.size() == m_cells.size();
    for (std::size_t i = 0; i < m_cells.size() && same; ++i)
        same = sameAs(original[i], m_cells[i]);
    // A false from the fast loop is not yet a mismatch: it falls back to comparing the full stored
    // forms.
    return same || normalised() == rowOf(original);
}

} // namespace server
