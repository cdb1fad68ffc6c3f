/*
 * Turns a stored field value into text according to the field's data type. Invalid or null values
 * give an empty string, and a null field is treated as a string field.
 */
#include "host/forms/FieldText.h"

#include "host/data/Field.h"
#include "host/util/DateTime.h"


namespace host {

QString fieldValueText(const Field* field, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    const FieldType type = field ? field->dataType() : FieldType::String;
    switch (type) {
    case FieldType::String:
    case FieldType::FixedString:
        return value.toString();
    case FieldType::Float: {
        const double number = value.toDouble();
        // Up to 15 significant digits with no trailing zeros: 2.50 gives "2.5" and 1e20 gives
        // "1e+20".
        return QString::number(number, 'g', 15);
    }
    case FieldType::DateTime: {
        // The double is converted through daysToDateTime. A time of exactly 00:00 prints the date
        // alone, and any other time adds hh:mm:ss.
        const QDateTime when = daysToDateTime(value.toDouble());
        return when.time() == QTime(0, 0) ? when.toString(QStringLiteral("dd/MM/yyyy"))
                                          : when.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    }
    }
    // Types not listed above fall back to QVariant's own text.
    return value.toString();
}

} // namespace host
