#pragma once
// The modal search dialog: a filter line and a list of the record set's visible fields.
// Typing filters on the text of any visible column, ignoring case and accents ("pao"
// finds PÃO); when nothing is left, the dialog says so ("Nenhum tipo de prato
// encontrado."). Up and Down move in the list, Enter (or a double-click) chooses the
// highlighted entry, which becomes the record set's current row; Esc cancels.
//   flag1: reserved (kept for the classic call, no effect);
//   flag2: the list opens scrolled to the record set's current row, which is marked but
//          not highlighted, so that an immediate Enter chooses nothing by accident; the
//          arrows move from it. Without flag2 the first entry is highlighted.
#include <QDialog>

class QLabel;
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
    QLabel* notFoundLabel() const { return m_notFound; }

    // Lower case without accents: what the filter compares.
    static QString foldForSearch(const QString& text);
    // "Nenhum tipo de prato encontrado." / "Nenhuma embalagem encontrada."
    static QString nothingFoundText(const QString& title);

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
    QLabel* m_notFound;
    int m_chosenRow = -1; // 0-based row of the record set in its active order
};

} // namespace host
