/*
 * Reads and writes one column of its owning record set's current row by index, and converts the
 * stored variant to text, a number or a day count on read. Text fields are parsed when read as
 * numbers or dates, and text that is not one throws host::Error. Writes go back through the record
 * set, which normalises and checks them.
 */
#include "host/data/Field.h"

#include "host/data/RecordSet.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"

#include <QDateTime>

#include <climits>
#include <cmath>

namespace host {

namespace {

bool isText(FieldType type) { return type == FieldType::String || type == FieldType::FixedString; }

[[noreturn]] void notANumber(const QString& field, const QString& text)
{
    throw Error(QStringLiteral("O valor \"%1\" do campo %2 não é um número válido.").arg(text, field));
}

} // namespace

Field::Field(RecordSet* owner, int index, FieldDef def)
    : m_owner(owner), m_index(index), m_def(std::move(def))
{
}

int Field::displayWidth() const
{
    if (m_def.displayWidth > 0)
        return m_def.displayWidth;
    // Without an explicit width, a text field shows its size in characters and any other field
    // shows 10; for example, a String of size 30 gives 30 and a Float gives 10.
    return isText(m_def.type) ? m_def.size : 10;
}

QVariant Field::value() const
{
    return m_owner ? m_owner->currentValue(m_index) : QVariant();
}

bool Field::isNull() const { return !value().isValid(); }

QString Field::asString() const
{
    const QVariant v = value();
    if (!v.isValid())
        return QString();
    switch (m_def.type) {
    case FieldType::String:
    case FieldType::FixedString:
        return v.toString();
    case FieldType::Float:
        // Fifteen significant digits, so a stored 0.1 shows as 0.1 and not with a long binary
        // tail.
        return QString::number(v.toDouble(), 'g', 15);
    case FieldType::DateTime: {
        // The user's convention (day/month/year); the time only when there is one.
        const QDateTime when = daysToDateTime(v.toDouble());
        // A whole day count has a midnight time and shows only the date; a fraction of a day adds
        // the time.
        return when.time() == QTime(0, 0)
            ? when.toString(QStringLiteral("dd/MM/yyyy"))
            : when.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    }
    }
    // Reached only for a type value outside the switch.
    return v.toString();
}

double Field::asFloat() const
{
    const QVariant v = value();
    if (!v.isValid())
        return 0.0;
    if (!isText(m_def.type))
        return v.toDouble();
    // A text field read as a number is trimmed first, so " 12.5 " gives 12.5, and blank text reads
    // as 0 instead of failing.
    const QString text = v.toString().trimmed();
    if (text.isEmpty())
        return 0.0;
    bool ok = false;
    const double number = text.toDouble(&ok);
    // Text that does not parse, or parses to an infinite or NaN value, throws instead of returning
    // a number.
    if (!ok || !std::isfinite(number))
        notANumber(m_def.name, text);
    return number;
}

int Field::asInteger() const
{
    // Truncates before the range check: -3.7 becomes -3, and 2147483647.9 becomes 2147483647 and
    // still fits.
    const double number = std::trunc(asFloat());
    if (number < double(INT_MIN) || number > double(INT_MAX))
        throw Error(QStringLiteral("O valor do campo %1 não cabe em um número inteiro.").arg(m_def.name));
    return int(number);
}

double Field::asDateTime() const
{
    const QVariant v = value();
    if (!v.isValid())
        return 0.0;
    if (!isText(m_def.type))
        return v.toDouble();
    const QString text = v.toString().trimmed();
    if (text.isEmpty())
        return 0.0;
    // A text field holding a date is converted through a DateTime copy of its definition. The
    // rules for storing into a date field then apply: ISO date text, ISO date-time text or a
    // number.
    FieldDef asDate = m_def;
    asDate.type = FieldType::DateTime;
    return asDate.normalise(text).toDouble();
}

void Field::setValue(const QVariant& value)
{
    // A field without an owner has no row to write to, so it throws instead of dropping the value.
    if (!m_owner)
        throw Error(QStringLiteral("O campo %1 não pertence a um conjunto de dados.").arg(m_def.name));
    m_owner->setCurrentValue(m_index, value);
}

QString Field::text(bool displayText)
{
    QString result = asString();
    // The handler edits the text in place through the reference; without a handler the text is
    // asString().
    if (auto handler = onGetText)
        handler(this, result, displayText);
    return result;
}

void Field::focusControl()
{
    if (m_owner)
        m_owner->requestFocus(this);
}

} // namespace host
