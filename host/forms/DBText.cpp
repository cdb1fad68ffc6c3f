/*
 * A label that shows one field's display text for the data source's current row. It refreshes on
 * scrolls, record-set swaps, state changes and field changes. The text is cleared whenever no
 * field can be found or the set is empty.
 */
#include "host/forms/DBText.h"

#include "host/data/DataSource.h"

namespace host {

DBText::DBText(QWidget* parent)
    : QLabel(parent)
{
}

void DBText::setDataSource(DataSource* source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &DataSource::scrolled, this, &DBText::refresh);
        connect(source, &DataSource::dataSetChanged, this, &DBText::refresh);
        connect(source, &DataSource::stateChanged, this, &DBText::refresh);
        connect(source, &DataSource::fieldChanged, this, &DBText::refresh);
    }
    refresh();
}

void DBText::setDataField(const QString& fieldName)
{
    m_fieldName = fieldName;
    refresh();
}

void DBText::refresh()
{
    RecordSet* set = m_source ? m_source->dataSet() : nullptr;
    // An empty field name or a closed set gives no field, and findField decides what an unknown
    // name yields.
    Field* field = set && set->active() && !m_fieldName.isEmpty() ? set->findField(m_fieldName) : nullptr;
    // Here a field exists only when the set is non-null, so calling isEmpty is reached only with a
    // set.
    if (!field || set->isEmpty()) {
        clear();
        return;
    }
    try {
        setText(field->displayText());
    } catch (const std::exception&) {
        // A label must never break the operation that moved the cursor.
        clear();
    }
}

} // namespace host
