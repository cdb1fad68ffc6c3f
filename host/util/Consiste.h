#pragma once
// The utility routines forms call (the classic "Consiste" unit) that need nothing but text
// and dates. The ones that show dialogs or touch the grid are with the forms
// (host/forms/ConsisteForms.h); the check of a server method's result is with the
// connection (host/net/ServerResult.h). All keep the names forms call them by.
#include <QString>

namespace Consiste {

// True when the text has no content (empty or only blanks).
bool EmptyString(const QString& text);

// The first day of the month of a date-time value (days since 1899-12-30), time dropped.
double PriDiaMes(double date);

// Fits a code to `length` characters: a shorter one is filled on the left with zeros,
// a longer one keeps its last `length` characters; blanks around it are dropped.
QString Ajusta(const QString& text, int length);

} // namespace Consiste
