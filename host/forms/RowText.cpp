#include "host/forms/RowText.h"

#include "host/data/RecordSet.h"

namespace host {

QString otherRowText(Field* field, int row0, bool displayText)
{
    // The handler reads fields of "the current row": show it the painted row meanwhile.
    RecordSet* set = field->dataSet();
    const int saved = set->displayRow();
    set->setDisplayRow(row0);
    try {
        const QString text = field->text(displayText);
        set->setDisplayRow(saved);
        return text;
    } catch (...) {
        set->setDisplayRow(saved);
        throw;
    }
}

} // namespace host
