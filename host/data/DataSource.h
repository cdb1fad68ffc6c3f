#pragma once
// Binds a record set to data-aware controls (grids, labels, the search dialog).
// Controls listen to the Qt signals; form code attaches the std::function events.
// While the record set's controls are disabled nothing is reported; when the counter
// returns to zero, one dataSetChanged() refreshes the controls and, if the state differs
// from the state at the moment of disabling, one state change is reported.
#include "host/data/RecordSet.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace host {

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr);
    ~DataSource() override;

    RecordSet* dataSet() const;
    void setDataSet(RecordSet* set);
    // The state as last reported to the controls (Inactive without a record set); while
    // the record set's controls are disabled it keeps the state reported before.
    DataSetState state() const;

    std::function<void(DataSource* sender)> onStateChange;
    std::function<void(DataSource* sender, Field* field)> onDataChange; // field null: whole row

    // Called by the record set. A state change is reported (stateChanged, onStateChange)
    // only when the record set's state differs from the one reported last. Data changes
    // reach onDataChange too: with the field for a value, with null for rows and moves.
    void notifyStateChange();
    void notifyDataChange(Field* field);   // a value of the current row changed (field null: the row)
    void notifyDataSetChanged();           // rows added, removed, reordered or reloaded
    void notifyScrolled();                 // the cursor moved
    void notifyFocusRequest(Field* field);

signals:
    void stateChanged();
    void fieldChanged(host::Field* field);
    void dataSetChanged();
    void scrolled();
    void focusRequested(host::Field* field);

private:
    QPointer<RecordSet> m_set;
    DataSetState m_reportedState = DataSetState::Inactive;
};

} // namespace host
