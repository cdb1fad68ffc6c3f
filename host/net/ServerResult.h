#pragma once
// How an application-server method reports an error inside its result (as opposed to a
// failed call): the result is a map with one key "serverError" holding the message.
// checkServerResult detects it on the client; the forms' CheckResultServ shows it too.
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

// Returns `result` unchanged when it is a usable answer; throws host::Error with the
// server's message when it reports an error inside it (a blank message gets a text of its
// own), and when there is no result at all.
QVariant checkServerResult(const QVariant& result);

} // namespace host
