/*
 * Builds the modal search list. Every row of the record set is copied once into an item model, and
 * each cell carries its display text, a copy folded for case and accents, and its source row
 * number. A proxy filters that model on the folded text as the user types. The highlighted list
 * row is what accept takes, and choose then moves the record set to it. Arrow and page keys typed
 * in the filter line are forwarded to the list, so the focus can stay in the filter.
 */
#include "host/forms/SearchDialog.h"

#include "host/data/DataSource.h"
#include "host/forms/FieldText.h"
#include "host/forms/SearchSource.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace host {

namespace {

// The folded cell text is stored in this role, and Qt::UserRole holds the record set row.
constexpr int kFoldedRole = Qt::UserRole + 1;

// Keeps the rows whose folded text (any column) holds the folded filter.
class FoldedFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setNeedle(const QString& text)
    {
        m_needle = SearchDialog::foldForSearch(text);
        // Makes the proxy run filterAcceptsRow again for every row with the new needle.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        // With an empty filter every row stays, so clearing the line brings back the whole list.
        if (m_needle.isEmpty())
            return true;
        for (int c = 0; c < sourceModel()->columnCount(parent); ++c) {
            if (sourceModel()->index(row, c, parent).data(kFoldedRole).toString().contains(m_needle))
                return true;
        }
        return false;
    }

private:
    QString m_needle;
};

} // namespace

QString SearchDialog::foldForSearch(const QString& text)
{
    // Decomposition splits each accented letter into a base letter and a combining mark; the marks
    // are dropped and the rest is case-folded. For example, "PÃO" becomes P, A, a tilde mark and
    // O, then "PAO", then "pao".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar ch : decomposed) {
        if (ch.category() != QChar::Mark_NonSpacing)
            folded.append(ch);
    }
    return folded.toCaseFolded();
}

QString SearchDialog::nothingFoundText(const QString& title)
{
    const QString what = title.isEmpty() ? QStringLiteral("registro") : title.toLower();
    // Portuguese agreement: feminine nouns take "Nenhuma ... encontrada".
    const QString head = what.section(QLatin1Char(' '), 0, 0);
    const bool feminine = head.endsWith(QLatin1Char('a')) || head.endsWith(QStringLiteral("agem"))
        || head.endsWith(QStringLiteral("ção")) || head.endsWith(QStringLiteral("dade"));
    return feminine ? QStringLiteral("Nenhuma %1 encontrada.").arg(what) : QStringLiteral("Nenhum %1 encontrado.").arg(what);
}

SearchDialog::SearchDialog(DataSource* source, const QString& title, bool /*flag1*/, bool flag2,
                           QWidget* parent)
    : QDialog(parent)
    , m_set(openForSearch(source))
{
    setObjectName(QStringLiteral("frmPesquisa"));
    setWindowTitle(title.isEmpty() ? QStringLiteral("Pesquisa") : title);
    setModal(true);
    resize(520, 380);

    auto* label = new QLabel(QStringLiteral("&Pesquisar:"), this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("edtFiltro"));
    m_filter->setClearButtonEnabled(true);
    label->setBuddy(m_filter);

    m_model = new QStandardItemModel(this);
    auto* proxy = new FoldedFilter(this);
    m_proxy = proxy;
    m_proxy->setSourceModel(m_model);

    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("grdPesquisa"));
    m_list->setModel(m_proxy);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setTabKeyNavigation(false);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &SearchDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SearchDialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(label);
    filterRow->addWidget(m_filter, 1);
    layout->addLayout(filterRow);
    layout->addWidget(m_list, 1);
    m_notFound = new QLabel(nothingFoundText(title.isEmpty() ? QString() : title), this);
    m_notFound->setObjectName(QStringLiteral("lblNadaEncontrado"));
    m_notFound->hide();
    layout->addWidget(m_notFound);
    layout->addWidget(buttons);

    fill();

    connect(m_filter, &QLineEdit::textChanged, this, [this, proxy](const QString& text) {
        proxy->setNeedle(text);
        // The not-found label tracks how many rows are left after each change to the filter.
        m_notFound->setVisible(m_proxy->rowCount() == 0);
        selectFirstIfNone();
    });
    connect(m_list, &QTableView::doubleClicked, this, &SearchDialog::accept);
    m_filter->installEventFilter(this);

    // recNo is 1-based and model rows are 0-based. A position outside the model, such as recNo 0,
    // falls back to highlighting the first entry.
    const int current = m_set->recNo() - 1;
    if (flag2 && current >= 0 && current < m_model->rowCount()) {
        const QModelIndex index = m_proxy->mapFromSource(m_model->index(current, 0));
        // NoUpdate makes the row current without selecting it, so accept refuses it until an arrow
        // key selects a row.
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_list->scrollTo(index, QAbstractItemView::PositionAtCenter);
    } else {
        selectFirstIfNone();
    }
    m_filter->setFocus();
}

void SearchDialog::fill()
{
    QList<Field*> shown;
    // Only visible fields become columns, in the record set's field order.
    for (Field* field : m_set->fields()) {
        if (field->visible())
            shown.append(field);
    }
    m_model->setColumnCount(shown.size());
    for (int c = 0; c < shown.size(); ++c)
        m_model->setHeaderData(c, Qt::Horizontal, shown[c]->displayLabel());
    const int rows = m_set->recordCount();
    m_model->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < shown.size(); ++c) {
            // Each cell shows the field's text for row r. The folded copy is stored beside it, so
            // filtering never has to recompute it.
            const QString text = fieldValueText(shown[c], m_set->valueAt(r, shown[c]->index()));
            auto* item = new QStandardItem(text);
            item->setData(foldForSearch(text), kFoldedRole);
            item->setData(r, Qt::UserRole); // the row in the record set's active order
            m_model->setItem(r, c, item);
        }
    }
    m_list->resizeColumnsToContents();
}

void SearchDialog::selectFirstIfNone()
{
    // A highlighted row is kept. A row that is current but not selected, as at the flag2 start, is
    // replaced by the first remaining row, if there is one.
    if (m_list->currentIndex().isValid() && m_list->selectionModel()->isSelected(m_list->currentIndex()))
        return;
    if (m_proxy->rowCount() > 0)
        m_list->setCurrentIndex(m_proxy->index(0, 0));
}

int SearchDialog::visibleRowCount() const
{
    return m_proxy->rowCount();
}

void SearchDialog::accept()
{
    const QModelIndex current = m_list->currentIndex();
    // This check covers Enter, the OK button and a double-click alike, since all three reach this
    // method.
    if (!current.isValid() || !m_list->selectionModel()->isSelected(current))
        return; // nothing highlighted (or nothing left by the filter): nothing to choose
    // The proxy index is mapped back to the model to read the row stored there, so the right row
    // is chosen whatever the filter has hidden.
    m_chosenRow = m_proxy->mapToSource(current).data(Qt::UserRole).toInt();
    QDialog::accept();
}

bool SearchDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_filter && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The list follows the arrows while the typing stays in the filter.
            QCoreApplication::sendEvent(m_list, event);
            // Consuming the key stops the line edit from also handling it. All other keys go on as
            // usual.
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool SearchDialog::choose()
{
    m_chosenRow = -1;
    // The reset keeps an earlier choice from being reported again. Cancel, Esc or closing the
    // dialog all return false.
    if (exec() != QDialog::Accepted || m_chosenRow < 0)
        return false;
    m_set->setRecNo(m_chosenRow + 1);
    // True only when the record set actually reports the chosen record number afterwards.
    return m_set->recNo() == m_chosenRow + 1;
}

} // namespace host
