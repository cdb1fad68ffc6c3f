/*
 * Builds a history dialog of two tables. The upper table lists entries fetched a page at a time
 * through the page loader, with each older page appended below. The lower table shows, for the
 * selected entry, the rows readableChanges builds from what the changes loader returns. Each entry
 * row keeps its id in its first cell's UserRole data, and showSelected reads it back to ask for
 * that entry's changes. m_oldestId and m_more carry the paging state from one loadMore call to the
 * next. A loader failure shows a message on host::Error, is passed over quietly on host::Abort,
 * and ends the call without adding rows.
 */
#include "screen/HistoryDialog.h"

#include "host/forms/Dialogs.h"
#include "host/util/Errors.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

QTableWidget* makeTable(QWidget* parent, const char* name, const QStringList& titles)
{
    // Starts with no rows; addRow grows the table one row at a time.
    auto* table = new QTableWidget(0, int(titles.size()), parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setHorizontalHeaderLabels(titles);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Whole-row, single selection, so showSelected always sees one entry.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

void addRow(QTableWidget* table, const QStringList& cells, const QVariant& data = QVariant())
{
    // Appends at the end, so rows keep the order the loader returned them in.
    const int row = table->rowCount();
    table->insertRow(row);
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        // Only column 0 carries the data, so readers must look up column 0 of the selected row.
        if (c == 0)
            item->setData(Qt::UserRole, data);
        table->setItem(row, c, item);
    }
}

bool isFlagField(const QString& name)
{
    // "IDTPPRATSEGM" and "ID" count as flags; "IDPROPOSITO" is shown as its plain value.
    return name.startsWith(QLatin1String("ID")) && name != QLatin1String("IDPROPOSITO");
}

QString shown(const QString& field, const QVariant& v)
{
    // A field absent from the map is invalid and gives empty text, the same as a null value.
    if (!v.isValid() || v.isNull())
        return QString();
    if (isFlagField(field)) {
        const QString flag = v.toString().trimmed();
        // "S" becomes "Sim" and "N" becomes "Não"; any other flag text is shown trimmed.
        return flag == QLatin1String("S") ? QStringLiteral("Sim") : flag == QLatin1String("N") ? QStringLiteral("Não") : flag;
    }
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        const double d = v.toDouble();
        // Whole numbers lose their decimal part: 3.0 gives "3", while 2.5 falls through to
        // toString. Non-finite values skip the integer cast.
        if (std::isfinite(d) && d == std::floor(d))
            return QString::number(qlonglong(d));
    }
    return v.toString();
}

QString kindText(const QString& kind)
{
    if (kind == QLatin1String("I"))
        return QStringLiteral("Inclusão");
    if (kind == QLatin1String("E"))
        return QStringLiteral("Exclusão");
    // Any kind other than "I" or "E", including "A" or an empty one, reads as a change.
    return QStringLiteral("Alteração");
}

} // namespace

HistoryDialog::HistoryDialog(const QString& caption, Columns columns, PageLoader pages, ChangesLoader changes,
                             QWidget* parent)
    : QDialog(parent), m_columns(std::move(columns)), m_pages(std::move(pages)), m_changes(std::move(changes))
{
    setObjectName(QStringLiteral("frmHistorico"));
    setWindowTitle(QStringLiteral("Histórico de alterações"));
    resize(720, 520);

    auto* title = new QLabel(caption, this);
    lblVazio = new QLabel(QStringLiteral("Não há alterações registradas para este mês."), this);
    lblVazio->setObjectName(QStringLiteral("lblVazio"));
    // loadMore shows it only when no entry at all has been loaded.
    lblVazio->hide();
    tblEntradas = makeTable(this, "tblEntradas", {QStringLiteral("Data e hora"), QStringLiteral("Usuário"),
                                                  QStringLiteral("Incluídas"), QStringLiteral("Alteradas"),
                                                  QStringLiteral("Excluídas")});
    tblAlteracoes = makeTable(this, "tblAlteracoes", {QStringLiteral("Tipo de Prato"), QStringLiteral("Alteração"),
                                                      QStringLiteral("Campo"), QStringLiteral("Valor anterior"),
                                                      QStringLiteral("Valor novo")});
    btnMaisAntigas = new QPushButton(QStringLiteral("&Mais antigas"), this);
    btnMaisAntigas->setObjectName(QStringLiteral("btnMaisAntigas"));
    // Keeps Enter from pressing this button as the dialog's default.
    btnMaisAntigas->setAutoDefault(false);
    btnFechar = new QPushButton(QStringLiteral("&Fechar"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnMaisAntigas);
    buttons->addStretch();
    buttons->addWidget(btnFechar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(lblVazio);
    layout->addWidget(tblEntradas, 2);
    layout->addWidget(new QLabel(QStringLiteral("Alterações da entrada selecionada:"), this));
    layout->addWidget(tblAlteracoes, 3);
    layout->addLayout(buttons);

    connect(btnMaisAntigas, &QPushButton::clicked, this, &HistoryDialog::loadMore);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::accept);
    // Connected before the first load, so that selecting row 0 below already fills the changes
    // table.
    connect(tblEntradas, &QTableWidget::itemSelectionChanged, this, &HistoryDialog::showSelected);
    loadMore();
    if (tblEntradas->rowCount() > 0)
        tblEntradas->selectRow(0);
}

void HistoryDialog::loadMore()
{
    // Once the loader has reported no more entries, clicks do nothing; the button is also disabled
    // at that point.
    if (!m_more)
        return;
    QVariantMap page;
    try {
        // The first call passes m_oldestId as 0, its initial value.
        page = m_pages(m_oldestId, kPageSize);
    } catch (const host::Error& e) {
        host::dialogs().messageDlg(e.message(), host::MsgDlgType::Error, host::mbOK, 0);
        return;
    } catch (const host::Abort&) {
        return; // already shown
    }
    for (const QVariant& e : page.value(QStringLiteral("entries")).toList()) {
        const QVariantMap entry = e.toMap();
        const qint64 id = entry.value(QStringLiteral("id")).toLongLong();
        const QDateTime time = entry.value(QStringLiteral("time")).toDateTime();
        QString user = entry.value(QStringLiteral("user")).toString();
        if (user.isEmpty())
            user = QStringLiteral("usuário não identificado");
        addRow(tblEntradas,
               {time.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), user,
                QString::number(entry.value(QStringLiteral("inserted")).toLongLong()),
                QString::number(entry.value(QStringLiteral("modified")).toLongLong()),
                QString::number(entry.value(QStringLiteral("deleted")).toLongLong())},
               id);
        // After the loop this holds the last entry's id, so the next page asks for entries before
        // it. An empty page leaves it unchanged.
        m_oldestId = id;
    }
    // A page without "more" counts as the last one.
    m_more = page.value(QStringLiteral("more")).toBool();
    btnMaisAntigas->setEnabled(m_more);
    lblVazio->setVisible(tblEntradas->rowCount() == 0);
    tblEntradas->resizeColumnsToContents();
}

void HistoryDialog::showSelected()
{
    // Cleared first, so an empty selection or a failed load leaves the table empty rather than
    // showing another entry's changes.
    tblAlteracoes->setRowCount(0);
    const QList<QTableWidgetItem*> selected = tblEntradas->selectedItems();
    if (selected.isEmpty())
        return;
    // The selected item may be any cell of the row; its row leads back to column 0.
    const QTableWidgetItem* first = tblEntradas->item(selected.first()->row(), 0);
    QVariantList changes;
    try {
        changes = m_changes(first->data(Qt::UserRole).toLongLong());
    } catch (const host::Error& e) {
        host::dialogs().messageDlg(e.message(), host::MsgDlgType::Error, host::mbOK, 0);
        return;
    } catch (const host::Abort&) {
        return;
    }
    for (const QStringList& row : readableChanges(changes, m_columns))
        addRow(tblAlteracoes, row);
    tblAlteracoes->resizeColumnsToContents();
}

QList<QStringList> HistoryDialog::readableChanges(const QVariantList& changes, const Columns& columns)
{
    QList<QStringList> rows;
    for (const QVariant& c : changes) {
        const QVariantMap change = c.toMap();
        const QString kind = change.value(QStringLiteral("kind")).toString();
        const QString code = change.value(QStringLiteral("dishType")).toString();
        const QString name = change.value(QStringLiteral("dishTypeName")).toString();
        // Code "12" with name "Sopa" gives "12 - Sopa"; without a name, just "12".
        const QString dishType = name.isEmpty() ? code : QStringLiteral("%1 - %2").arg(code, name);
        const QVariantMap before = change.value(QStringLiteral("before")).toMap();
        const QVariantMap after = change.value(QStringLiteral("after")).toMap();
        // Rows of one change follow the order of columns.
        for (const auto& [field, label] : columns) {
            const QString oldText = shown(field, before.value(field));
            // Both sides pass through shown, so for kind "A" a before value of 3.0 and an after
            // value of 3 both read "3" and the field is skipped. An insertion lists every field
            // that is non-empty after it.
            const QString newText = shown(field, after.value(field));
            // A change lists what changed; an insertion or deletion every value the row had.
            if (oldText == newText && (kind == QLatin1String("A") || oldText.isEmpty()))
                continue;
            rows.append({dishType, kindText(kind), label, oldText, newText});
        }
    }
    return rows;
}
