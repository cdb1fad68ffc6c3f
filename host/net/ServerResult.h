#pragma once
// How an application-server method reports an error inside its result (as opposed to a
// failed call): the result is a map with one key "serverError" holding the message.
// The client's CheckResultServ detects it, shows the message and raises.
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace host {

inline const QString kServerErrorKey = QStringLiteral("serverError");

inline QVariant makeServerError(const QString& message)
{
    return QVariantMap{{kServerErrorKey, message}};
}

inline bool isServerError(const QVariant& result)
{
    return result.typeId() == QMetaType::QVariantMap
        && result.toMap().contains(kServerErrorKey);
}

inline QString serverErrorText(const QVariant& result)
{
    return result.toMap().value(kServerErrorKey).toString();
}

} // namespace host
