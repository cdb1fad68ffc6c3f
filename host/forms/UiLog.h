#pragma once
// What the window says to the user (dialogs, status lines), also written to the log
// category "pla.ui" (off unless QT_LOGGING_RULES turns it on), so that a run of the real
// program under a display can be followed from outside.
#include <QLoggingCategory>

namespace host {

Q_DECLARE_LOGGING_CATEGORY(lcUi)

void logUi(const QString& what, const QString& text);

} // namespace host
