/*
 * Connects one record set to its controls. setDataSet moves this source's registration from the
 * old set to the new one, and the record set then calls the notify methods. Each notify method
 * emits a Qt signal, and data notices also call the attached std::function handler. State notices
 * are compared with the last reported state, so a call that changes nothing stays silent.
 */
#include "host/data/DataSource.h"

namespace host {

DataSource::DataSource(QObject* parent)
    : QObject(parent)
{
}

DataSource::~DataSource()
{
    // Unregisters so the record set keeps no pointer to a destroyed source. If the set is already
    // gone, the QPointer is null and nothing is called.
    if (m_set)
        m_set->detachDataSource(this);
}

RecordSet* DataSource::dataSet() const { return m_set.data(); }

void DataSource::setDataSet(RecordSet* set)
{
    if (m_set.data() == set)
        return;
    if (m_set)
        m_set->detachDataSource(this);
    m_set = set;
    if (set)
        set->attachDataSource(this);
    // After any switch, including to null, the controls reload every row and the state is compared
    // with the new set's state; with no set that state is Inactive.
    notifyDataSetChanged();
    notifyStateChange();
}

DataSetState DataSource::state() const
{
    return m_set ? m_reportedState : DataSetState::Inactive;
}

void DataSource::notifyStateChange()
{
    const DataSetState now = m_set ? m_set->state() : DataSetState::Inactive;
    if (now == m_reportedState)
        return;
    m_reportedState = now;
    emit stateChanged();
    // A copy, so that the handler may replace itself.
    if (auto handler = onStateChange)
        handler(this);
}

void DataSource::notifyDataChange(Field* field)
{
    emit fieldChanged(field);
    if (auto handler = onDataChange)
        handler(this, field);
}

void DataSource::notifyDataSetChanged()
{
    emit dataSetChanged();
    if (auto handler = onDataChange)
        handler(this, nullptr);
}

void DataSource::notifyScrolled()
{
    emit scrolled();
    if (auto handler = onDataChange)
        handler(this, nullptr);
}

void DataSource::notifyFocusRequest(Field* field)
{
    emit focusRequested(field);
}

} // namespace host
