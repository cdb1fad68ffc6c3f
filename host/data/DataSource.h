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
    DataSetState state() const; // Inactive without a record set

    std::function<void(DataSource* sender)> onStateChange;
    std::function<void(DataSource* sender, Field* field)> onDataChange; // field null: whole row

    // Called by the record set.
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
};

} // namespace host
