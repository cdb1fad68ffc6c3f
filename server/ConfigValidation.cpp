/*
 * Turns received or stored values into the stored form of configuration rows. checked() applies
 * one column's rule to one value. In strict mode it throws a Refusal that names where the value
 * came from and why it was refused; otherwise it normalizes what it can and lets odd values
 * through. rowFromValues() and rowFromStored() build QVariant rows column by column.
 * valuesFromCells() builds StoredValues straight from packet cells: it tries plainValue() first
 * and falls back to checked() for cells that need a conversion or a refusal. Key columns are
 * checked strictly in every path that takes a strict flag, and StoredValue texts are views into
 * the TextStore or the packet's buffer.
 */
#include "server/ConfigValidation.h"

#include "host/util/DateTime.h"
#include "server/SqlEngine.h"

#include <cmath>

namespace server {

namespace {

using host::configmes::Column;
using host::configmes::Rule;

// A received value quoted in a message, cut so that no input can swell a reply.
QString shown(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("vazio");
    // A 40-character text shows as its first 30 characters and an ellipsis, inside quotes.
    constexpr int kMax = 30;
    QString text = v.toString();
    text.replace(QChar(0), QStringLiteral("\\0"));
    if (text.size() > kMax)
        text = text.left(kMax) + QStringLiteral("…");
    return QStringLiteral("\"%1\"").arg(text);
}

QString allowedText(const QStringList& allowed)
{
    QStringList quoted;
    for (const QString& a : allowed)
        quoted << QStringLiteral("\"%1\"").arg(a);
    // For {"S", "N"} this gives "S" ou "N"; for three codes, "a", "b" ou "c"; a single code stands
    // alone.
    const QString last = quoted.takeLast();
    return quoted.isEmpty() ? last : quoted.join(QLatin1String(", ")) + QStringLiteral(" ou ") + last;
}

// Only real numeric types count, so a numeric string such as "12" is not a number here, and strict
// checks refuse it.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

QDate monthOf(const QVariant& raw, bool strict)
{
    switch (raw.typeId()) {
    case QMetaType::QDate:
        return raw.toDate();
    case QMetaType::QDateTime:
        return raw.toDateTime().date();
    case QMetaType::QString: {
        // Stored dates read back from SQLite; a delta carries dates as numbers.
        if (strict)
            return QDate();
        const QString& text = *static_cast<const QString*>(raw.constData());
        // "2024-03-15" reads as parts 2024, 3 and 15. Digits that form an impossible date, such as
        // month 13, give an invalid QDate, which the caller treats as no month. Any non-digit
        // falls through to QDate::fromString().
        if (text.size() == 10 && text[4] == QLatin1Char('-') && text[7] == QLatin1Char('-')) {
            // yyyy-MM-dd, as stored: read by hand, the month of every stored row has one.
            int parts[3] = {0, 0, 0};
            const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
            bool digits = true;
            for (int p = 0; p < 3 && digits; ++p)
                for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
                    const char16_t c = text[i].unicode();
                    digits = digits && c >= '0' && c <= '9';
                    parts[p] = parts[p] * 10 + (c - '0');
                }
            if (digits)
                return QDate(parts[0], parts[1], parts[2]);
        }
        return QDate::fromString(text.left(10), Qt::ISODate);
    }
    default:
        break;
    }
    // A number is a day count, converted through host::daysToDate(). Other types, such as
    // booleans, give no month.
    if (!isNumber(raw))
        return QDate();
    const double days = raw.toDouble();
    // Outside these bounds the day number cannot be a month of the allowed years; the
    // check also keeps huge numbers away from the date conversion.
    if (!std::isfinite(days) || days < -1e6 || days > 1e7)
        return QDate();
    return host::daysToDate(days);
}

QVariant checked(const Column& col, const QVariant& raw, bool strict, const QString& where)
{
    const QString& name = col.field.name;
    // An empty string counts as null, so an empty required field is refused in strict mode just
    // like a missing one.
    const bool null = !raw.isValid() || raw.isNull()
        || (raw.typeId() == QMetaType::QString && static_cast<const QString*>(raw.constData())->isEmpty());
    if (null) {
        if (strict && col.required)
            throw Refusal{col.rule == Rule::Month
                              ? QStringLiteral("%1: o mês de referência deve ser informado.").arg(where)
                          : name == QLatin1String("CDTIPOPRAT")
                              ? QStringLiteral("%1: Tipo de Prato deve ser informado.").arg(where)
                              : QStringLiteral("%1: o campo %2 deve ser informado.").arg(where, name)};
        return QVariant();
    }
    switch (col.rule) {
    case Rule::Text: {
        // Lenient text is only converted to a string: no size or NUL check applies.
        if (!strict)
            return raw.typeId() == QMetaType::QString ? raw : QVariant(raw.toString());
        if (raw.typeId() != QMetaType::QString)
            throw Refusal{QStringLiteral("%1: o campo %2 deve ser texto (recebido %3).").arg(where, name, shown(raw))};
        const QString text = raw.toString();
        if (text.contains(QChar(0)))
            throw Refusal{QStringLiteral("%1: o campo %2 contém um caractere nulo, que não pode ser gravado.")
                              .arg(where, name)};
        if (text.size() > col.storedSize)
            throw Refusal{QStringLiteral("%1: o campo %2 aceita no máximo %3 caracteres (recebido %4, com %5).")
                              .arg(where, name)
                              .arg(col.storedSize)
                              .arg(shown(raw))
                              .arg(text.size())};
        return raw;
    }
    case Rule::Codes: {
        if (strict && raw.typeId() != QMetaType::QString)
            throw Refusal{QStringLiteral("%1: o campo %2 deve ser %3 (recebido %4).")
                              .arg(where, name, allowedText(col.allowed), shown(raw))};
        // Fast path: a string with no trailing blank that is allowed, or any such string when not
        // strict, is returned unchanged.
        if (raw.typeId() == QMetaType::QString) {
            // Already in the stored form: a known code without padding.
            const QString& given = *static_cast<const QString*>(raw.constData());
            if (!given.endsWith(QLatin1Char(' ')) && (!strict || col.allowed.contains(given)))
                return raw;
        }
        // "S  " becomes "S". A value made only of blanks becomes empty: it is returned as null
        // when not strict, and in strict mode it is refused unless the empty code is allowed.
        QString code = raw.toString();
        while (code.endsWith(QLatin1Char(' ')))
            code.chop(1); // fixed-width fields may arrive padded
        if (strict && !col.allowed.contains(code))
            throw Refusal{QStringLiteral("%1: o campo %2 deve ser %3 (recebido %4).")
                              .arg(where, name, allowedText(col.allowed), shown(raw))};
        return code.isEmpty() ? QVariant() : QVariant(code);
    }
    case Rule::Whole: {
        bool ok = false;
        const double d = raw.toDouble(&ok);
        const bool whole = ok && (isNumber(raw) || !strict) && std::isfinite(d) && d == std::floor(d);
        if (strict && (!whole || d < double(col.min) || d > double(col.max)))
            throw Refusal{QStringLiteral("%1: o campo %2 deve ser um número inteiro de %3 a %4 (recebido %5).")
                              .arg(where, name)
                              .arg(col.min)
                              .arg(col.max)
                              .arg(shown(raw))};
        // Out-of-range stored values only need to compare: keep them as they are.
        return whole && std::fabs(d) < 9e15 ? QVariant(qlonglong(d)) : QVariant(d);
    }
    case Rule::Month: {
        const QDate date = monthOf(raw, strict);
        if (!date.isValid()) {
            if (strict)
                throw Refusal{QStringLiteral("%1: mês de referência inválido (recebido %2).").arg(where, shown(raw))};
            return QVariant();
        }
        if (strict && !monthInRange(date))
            throw Refusal{QStringLiteral("%1: o mês de referência deve estar entre %2 (recebido %3).")
                              .arg(where, monthRangeText(), monthText(date))};
        // Months are stored as their first day: 2024-03-15 becomes 2024-03-01.
        return firstOfMonth(date);
    }
    }
    return QVariant();
}

// A row without packaging has no grouping number.
void applyRowRules(Row& row)
{
    if (row[kContainer].isNull())
        row[kGroup] = QVariant();
}

} // namespace

const QList<Column>& columns()
{
    return host::configmes::storedConfigColumns();
}

QString columnList()
{
    // Built once, on first call, from the column names in columns() order.
    static const QString list = [] {
        QStringList names;
        for (const Column& c : columns())
            names << c.field.name;
        return names.join(QLatin1String(", "));
    }();
    return list;
}

bool monthInRange(const QDate& date)
{
    // Only the year is compared; any day of an allowed year passes.
    return date.isValid() && date.year() >= host::configmes::kFirstYear && date.year() <= host::configmes::kLastYear;
}

QString monthRangeText()
{
    return QStringLiteral("01/%1 e 12/%2").arg(host::configmes::kFirstYear).arg(host::configmes::kLastYear);
}

QString monthText(const QDate& month)
{
    // March 2024 gives "03/2024".
    return QStringLiteral("%1/%2").arg(month.month(), 2, 10, QLatin1Char('0')).arg(month.year());
}

QList<int> deltaFieldIndexes(const host::Packet& delta)
{
    return deltaFieldIndexes(delta.fields);
}

QList<int> deltaFieldIndexes(const host::FieldDefs& fields)
{
    // For each stored column, in columns() order, this finds the position of the delta field with
    // the same name; the first match wins. The result is indexed by column position and feeds
    // rowFromValues() and valuesFromCells().
    QList<int> fieldIndex;
    for (const Column& c : columns()) {
        int index = -1;
        for (int i = 0; i < fields.size() && index < 0; ++i)
            if (fields[i].name == c.field.name)
                index = i;
        if (index < 0)
            throw Refusal{QStringLiteral("As alterações enviadas não têm o campo %1.").arg(c.field.name)};
        fieldIndex << index;
    }
    return fieldIndex;
}

Row rowFromValues(const QVariantList& values, const QList<int>& fieldIndex, bool strict, const QString& where)
{
    Row row;
    const QList<Column>& all = columns();
    row.reserve(all.size());
    for (int i = 0; i < all.size(); ++i) {
        // The key identifies the row, so it must be sound even in original values.
        const bool check = strict || i < kKeyColumns;
        // A field index past the end of values gives an invalid QVariant, which checked() reads as
        // null.
        row.append(checked(all[i], values.value(fieldIndex[i]), check, where));
    }
    applyRowRules(row);
    return row;
}

bool StoredValue::operator==(const StoredValue& other) const
{
    // Kinds must match first, so Integer 3 and Real 3.0 are unequal. Dates compare by their Julian
    // day.
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::Null: return true;
    case Kind::Integer:
    case Kind::Date: return integer == other.integer;
    case Kind::Real: return real == other.real;
    case Kind::Text: return text == other.text;
    }
    return false;
}

QString StoredValue::toString() const
{
    return QString::fromUtf8(text);
}

QDate StoredValue::date() const
{
    // A Date keeps its Julian day in `integer`.
    return QDate::fromJulianDay(integer);
}

QVariant StoredValue::toVariant() const
{
    switch (kind) {
    case Kind::Null: break;
    case Kind::Integer: return QVariant(qlonglong(integer));
    case Kind::Real: return QVariant(real);
    case Kind::Text: return toString();
    case Kind::Date: return date();
    }
    return QVariant();
}

namespace {

// Only qlonglong, double and QDate, the typed results checked() gives, map to typed kinds.
// Anything else non-null is copied as UTF-8 into `texts`, and the value views that copy. An empty
// text becomes Null.
StoredValue storedValue(const QVariant& v, TextStore& texts)
{
    StoredValue out;
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        break;
    case QMetaType::LongLong:
        out.kind = StoredValue::Kind::Integer;
        out.integer = *static_cast<const qlonglong*>(v.constData());
        break;
    case QMetaType::Double:
        out.kind = StoredValue::Kind::Real;
        out.real = *static_cast<const double*>(v.constData());
        break;
    case QMetaType::QDate:
        out.kind = StoredValue::Kind::Date;
        out.integer = static_cast<const QDate*>(v.constData())->toJulianDay();
        break;
    default: {
        if (v.isNull())
            break;
        texts.push_back(v.toString().toUtf8());
        out.kind = StoredValue::Kind::Text;
        out.text = QByteArrayView(texts.back());
        if (out.text.isEmpty())
            out.kind = StoredValue::Kind::Null;
    }
    }
    return out;
}

// The allowed codes of each column in UTF-8, by column position.
const std::vector<QList<QByteArray>>& allowedCodes()
{
    // Built once, with one entry per column in columns() order, so that plainValue() can look
    // codes up by column position.
    static const std::vector<QList<QByteArray>> codes = [] {
        std::vector<QList<QByteArray>> list;
        for (const Column& c : columns()) {
            QList<QByteArray> utf8;
            for (const QString& code : c.allowed)
                utf8 << code.toUtf8();
            list.push_back(utf8);
        }
        return list;
    }();
    return codes;
}

// The stored form of a cell when it is already plain (the usual case): the checks of
// checked() that such a value passes, without a QVariant. False when the cell needs the
// whole rule (a refusal, a conversion).
bool plainValue(const Column& col, int column, const host::PacketCells& delta, const host::PacketCell& cell,
                bool check, StoredValue& out)
{
    using Kind = host::PacketCell::Kind;
    if (cell.kind == Kind::Null || (cell.kind == Kind::Text && cell.length == 0)) {
        out.kind = StoredValue::Kind::Null;
        // A required, checked column answers false here, so that checked() raises its refusal with
        // the message.
        return !(check && col.required);
    }
    switch (col.rule) {
    case Rule::Text: {
        if (cell.kind != Kind::Text)
            return false;
        const QByteArrayView text = delta.text(cell);
        // A too-long text, or one holding a NUL, goes to checked(), which refuses it with its
        // message. Unchecked text is kept as is.
        if (check && (cell.size > col.storedSize || text.contains('\0')))
            return false;
        out.kind = StoredValue::Kind::Text;
        out.text = text;
        return true;
    }
    case Rule::Codes: {
        if (cell.kind != Kind::Text)
            return false;
        const QByteArrayView text = delta.text(cell);
        // The text is not empty here, because empty texts were taken as null above. A trailing
        // blank needs checked() to chop it.
        if (text.back() == ' ' || (check && !allowedCodes()[std::size_t(column)].contains(text)))
            return false;
        out.kind = StoredValue::Kind::Text;
        out.text = text;
        return true;
    }
    case Rule::Whole: {
        if (cell.kind != Kind::Number)
            return false;
        const double d = cell.number; // finite: the decoder refuses anything else
        const bool whole = d == std::floor(d);
        if (check && (!whole || d < double(col.min) || d > double(col.max)))
            return false;
        if (whole && std::fabs(d) < 9e15) {
            out.kind = StoredValue::Kind::Integer;
            out.integer = qint64(d);
        } else {
            out.kind = StoredValue::Kind::Real;
            out.real = d;
        }
        return true;
    }
    case Rule::Month: {
        // These are the same day-count bounds monthOf() uses; the date is stored as the Julian day
        // of its month's first day.
        if (cell.kind != Kind::Number || cell.number < -1e6 || cell.number > 1e7)
            return false;
        const QDate date = host::daysToDate(cell.number);
        if (!date.isValid() || (check && !monthInRange(date)))
            return false;
        out.kind = StoredValue::Kind::Date;
        out.integer = firstOfMonth(date).toJulianDay();
        return true;
    }
    }
    return false;
}

} // namespace

StoredValues valuesFromCells(const host::PacketCells& delta, const host::PacketCell* cells,
                             const QList<int>& fieldIndex, bool strict, qsizetype change, TextStore& texts)
{
    const QList<Column>& all = columns();
    StoredValues row(std::size_t(all.size()));
    for (int i = 0; i < all.size(); ++i) {
        // The key identifies the row, so it must be sound even in original values.
        const bool check = strict || i < kKeyColumns;
        const host::PacketCell& cell = cells[fieldIndex[i]];
        // Falls back to checked() when the fast path declines. `change` counts from zero, so
        // change 0 is reported as "Alteração 1".
        if (plainValue(all[i], i, delta, cell, check, row[std::size_t(i)]))
            continue;
        const QVariant v = checked(all[i], delta.variant(cell), check, QStringLiteral("Alteração %1").arg(change + 1));
        row[std::size_t(i)] = storedValue(v, texts);
    }
    // A row without packaging has no grouping number.
    if (row[kContainer].kind == StoredValue::Kind::Null)
        row[kGroup] = StoredValue{};
    return row;
}

// Converts value by value, so the result keeps the row's column order. Its texts live in `texts`.
StoredValues storedValues(const Row& row, TextStore& texts)
{
    StoredValues values;
    values.reserve(std::size_t(row.size()));
    for (const QVariant& v : row)
        values.push_back(storedValue(v, texts));
    return values;
}

Row rowOf(const StoredValues& values)
{
    Row row;
    row.reserve(qsizetype(values.size()));
    for (const StoredValue& v : values)
        row.append(v.toVariant());
    return row;
}

Row rowFromQuery(const QSqlQuery& q)
{
    // q.value(i) is positional, so the query must select the columns in columns() order, as
    // columnList() gives them.
    return rowFromStored([&](int i) { return q.value(i); });
}

Row rowFromStored(const std::function<QVariant(int column)>& value)
{
    Row row;
    const QList<Column>& all = columns();
    row.reserve(all.size());
    for (int i = 0; i < all.size(); ++i)
        row.append(checked(all[i], value(i), false, QString()));
    applyRowRules(row);
    return row;
}

} // namespace server
