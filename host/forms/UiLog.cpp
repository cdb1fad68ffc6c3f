/*
 * Writes UI text at info level to category pla.ui, which the QtWarningMsg default filters out.
 */
#include "host/forms/UiLog.h"

namespace host {

Q_LOGGING_CATEGORY(lcUi, "pla.ui", QtWarningMsg)

void logUi(const QString& what, const QString& text)
{
    // Newlines become spaces so each message stays on one log line.
    qCInfo(lcUi).noquote() << what + QStringLiteral(": ") + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace host
