/*
 * Names field types for packets and converts any value into the form a field stores. Text becomes
 * a QString cut to the size. Numbers and dates become a finite double, where a date is a day
 * count. isNormal recognises values already in that form, so callers can skip normalise.
 */
#include "host/data/FieldDef.h"

#include "host/util/DateTime.h"
#include "host/util/Errors.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace host {

QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::String: return QStringLiteral("string");
    case FieldType::FixedString: return QStringLiteral("fixed");
    case FieldType::Float: return QStringLiteral("float");
    case FieldType::DateTime: return QStringLiteral("datetime");
    }
    // Reached only for a value outside the enum, which is written as a string type.
    return QStringLiteral("string");
}

FieldDef makeFieldDef(const char* name, FieldType type, int size, const QString& label, bool visible,
                      const QString& origin, int providerFlags)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    f.displayLabel = label;
    f.visible = visible;
    f.origin = origin;
    f.providerFlags = providerFlags;
    return f;
}

namespace {

// QDate and QDateTime values become day counts and bools become 1 or 0. Date fields also accept
// ISO text. Anything else must convert to a finite double or the call throws host::Error.
double toNumber(const FieldDef& def, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return dateToDays(value.toDate());
    case QMetaType::QDateTime:
        return dateTimeToDays(value.toDateTime());
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    default:
        break;
    }
    if (def.type == FieldType::DateTime && value.typeId() == QMetaType::QString) {
        // An ISO date or date-time written as text ("2024-04-01", "2024-04-01T12:30:00").
        const QString text = value.toString().trimmed();
        // The date form is tried before the date-time form: "2024-04-01" gives a whole day count,
        // and "2024-04-01T12:30:00" falls through to the date-time parse and keeps a fraction of a
        // day.
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            return dateToDays(date);
        const QDateTime when = QDateTime::fromString(text, Qt::ISODate);
        if (when.isValid())
            return dateTimeToDays(when);
    }
    bool ok = false;
    // Strings are trimmed so that " 12.5 " parses. Other types use QVariant's own conversion,
    // which reports failure through ok.
    const double number = value.typeId() == QMetaType::QString
        ? value.toString().trimmed().toDouble(&ok)
        : value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        throw Error(QStringLiteral("Valor inválido para o campo %1: \"%2\".")
                        .arg(def.name, value.toString()));
    return number;
}

} // namespace

bool FieldDef::isNormal(const QVariant& value) const
{
    if (!value.isValid())
        return true;
    switch (type) {
    case FieldType::String:
    case FieldType::FixedString:
        // Text is normal only as a QString within the size, and a size of 0 or less means no
        // limit. For example, size 3 accepts "abc" but not "abcd", which normalise would cut.
        return value.typeId() == QMetaType::QString && !value.isNull()
            && (size <= 0 || static_cast<const QString*>(value.constData())->size() <= size);
    case FieldType::Float:
    case FieldType::DateTime:
        // Numbers are normal only as finite doubles. An int 5 or a QDate is not, and goes through
        // normalise.
        return value.typeId() == QMetaType::Double && std::isfinite(*static_cast<const double*>(value.constData()));
    }
    return false;
}

QVariant FieldDef::normalise(const QVariant& value) const
{
    // Both invalid and null variants become the invalid variant, the one form of null a field
    // stores.
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (type) {
    case FieldType::String:
    case FieldType::FixedString: {
        const int id = value.typeId();
        // Lists, maps and hashes are refused explicitly instead of being left to canConvert, so a
        // container never becomes text.
        if (id == QMetaType::QVariantList || id == QMetaType::QVariantMap || id == QMetaType::QStringList
            || id == QMetaType::QVariantHash || !value.canConvert<QString>())
            throw Error(QStringLiteral("Valor inválido para o campo %1: texto esperado.").arg(name));
        QString text = value.toString();
        if (size > 0 && text.size() > size)
            text.truncate(size);
        return text;
    }
    case FieldType::Float:
    case FieldType::DateTime:
        return toNumber(*this, value);
    }
    // Reached only for a type value outside the switch.
    return value;
}

} // namespace host
