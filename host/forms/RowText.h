#pragma once
// The text of a field with a get-text handler for a row that is not the current one.
#include <QString>

namespace host {

class Field;

QString otherRowText(Field* field, int row0, bool displayText);

} // namespace host
