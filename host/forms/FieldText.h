#pragma once
// The text a field value is shown with when it is not the current row's (grids paint
// other rows, the search dialog lists them): the same text the field gives for its
// current row.
#include <QString>
#include <QVariant>

namespace host {

class Field;

QString fieldValueText(const Field* field, const QVariant& value);

} // namespace host
