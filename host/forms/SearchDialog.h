#pragma once
// The modal search dialog: a filter line and a list of the record set's visible fields.
// Typing filters on the text of any visible column; Up and Down move in the list, Enter
// (or a double-click) chooses the highlighted entry, which becomes the record set's
// current row; Esc cancels.
//   flag1: reserved (kept for the classic call, no effect);
//   flag2: the list opens on the record set's current row (else on the first entry).
#include <QDialog>

class QLineEdit;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace host {

class DataSource;
class RecordSet;

class SearchDialog : public QDialog {
    Q_OBJECT
public:
    SearchDialog(DataSource* source, const QString& title, bool flag1, bool flag2,
                 QWidget* parent = nullptr);

    // Runs the dialog; true when an entry was chosen (then it is the current row).
    bool choose();

    QLineEdit* filterEdit() const { return m_filter; }
    QTableView* list() const { return m_list; }
    int visibleRowCount() const; // entries left by the filter

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();
    void selectFirstIfNone();

    RecordSet* m_set;
    QLineEdit* m_filter;
    QTableView* m_list;
    QStandardItemModel* m_model;
    QSortFilterProxyModel* m_proxy;
    int m_chosenRow = -1; // 0-based row of the record set in its active order
};

} // namespace host
