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
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setFilterKeyColumn(-1);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);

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
    layout->addWidget(buttons);

    fill();

    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_proxy->setFilterFixedString(text);
        selectFirstIfNone();
    });
    connect(m_list, &QTableView::doubleClicked, this, &SearchDialog::accept);
    m_filter->installEventFilter(this);

    const int current = m_set->recNo() - 1;
    if (flag2 && current >= 0 && current < m_model->rowCount()) {
        const QModelIndex index = m_proxy->mapFromSource(m_model->index(current, 0));
        m_list->setCurrentIndex(index);
        m_list->scrollTo(index, QAbstractItemView::PositionAtCenter);
    } else {
        selectFirstIfNone();
    }
    m_filter->setFocus();
}

void SearchDialog::fill()
{
    QList<Field*> shown;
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
            auto* item = new QStandardItem(fieldValueText(shown[c], m_set->valueAt(r, shown[c]->index())));
            item->setData(r, Qt::UserRole); // the row in the record set's active order
            m_model->setItem(r, c, item);
        }
    }
    m_list->resizeColumnsToContents();
}

void SearchDialog::selectFirstIfNone()
{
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
    if (!current.isValid())
        return; // nothing left by the filter: there is nothing to choose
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
    if (exec() != QDialog::Accepted || m_chosenRow < 0)
        return false;
    m_set->setRecNo(m_chosenRow + 1);
    return m_set->recNo() == m_chosenRow + 1;
}

} // namespace host
