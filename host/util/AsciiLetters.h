#pragma once
// The one-letter texts of a month's rows (its "S"/"N" flags, the "1" of a stored row) are
// most of its values: they share one string each instead of allocating their own.
#include <QString>

namespace host {

// The text of the single ASCII character `c` (below 0x80), shared by every caller.
const QString& asciiLetter(char c);

} // namespace host
