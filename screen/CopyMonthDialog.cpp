/*
 * Lets the user pick the source month of a copy. The branch and service edits are passed to the
 * loader, and each month in its answer becomes one list row with its date stored on the item.
 * Copiar and a double-click accept only while a dated row is both current and selected. Editing
 * either key to new text empties the list until reload runs again, so branch() and service() stay
 * the keys the shown rows came from.
 */
#include "screen/CopyMonthDialog.h"

#include "host/forms/Dialogs.h"
#include "host/util/Errors.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CopyMonthDialog::CopyMonthDialog(const QString& branch, const QString& service, const QDate& target,
                                 MonthsLoader loader, QWidget* parent)
    : QDialog(parent), m_ownBranch(branch), m_ownService(service), m_target(target), m_loader(std::move(loader))
{
    setObjectName(QStringLiteral("frmCopiarMes"));
    setWindowTitle(QStringLiteral("Copiar de outro mês"));

    edtFilial = new QLineEdit(branch, this);
    edtFilial->setObjectName(QStringLiteral("edtFilial"));
    edtFilial->setMaxLength(4);
    edtServico = new QLineEdit(service, this);
    edtServico->setObjectName(QStringLiteral("edtServico"));
    edtServico->setMaxLength(5);
    btnBuscar = new QPushButton(QStringLiteral("&Buscar"), this);
    btnBuscar->setObjectName(QStringLiteral("btnBuscar"));
    btnBuscar->setAutoDefault(false);

    lstMeses = new QListWidget(this);
    lstMeses->setObjectName(QStringLiteral("lstMeses"));
    lstMeses->setMinimumSize(280, 160);

    btnOkCancelar = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOkCancelar->setObjectName(QStringLiteral("btnOkCancelar"));
    btnOkCancelar->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Copiar"));
    btnOkCancelar->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));

    auto* keys = new QHBoxLayout;
    keys->addWidget(new QLabel(QStringLiteral("Filial"), this));
    keys->addWidget(edtFilial);
    keys->addWidget(new QLabel(QStringLiteral("Serviço"), this));
    keys->addWidget(edtServico);
    keys->addWidget(btnBuscar);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(keys);
    layout->addWidget(new QLabel(QStringLiteral("Meses com configuração (copiar para %1):").arg(target.toString(QStringLiteral("MM/yyyy"))), this));
    layout->addWidget(lstMeses);
    layout->addWidget(btnOkCancelar);

    connect(btnBuscar, &QPushButton::clicked, this, &CopyMonthDialog::reload);
    connect(edtFilial, &QLineEdit::returnPressed, this, &CopyMonthDialog::reload);
    connect(edtServico, &QLineEdit::returnPressed, this, &CopyMonthDialog::reload);
    connect(lstMeses, &QListWidget::currentRowChanged, this, [this] { updateOk(); });
    connect(lstMeses, &QListWidget::itemDoubleClicked, this, [this] {
        if (month().isValid())
            accept();
    });
    // The list belongs to the branch and service it was read for: editing them asks for Buscar.
    auto edited = [this] {
        // Typing the loaded keys back keeps the list. Any other text clears it, which also
        // disables Copiar.
        if (edtFilial->text().trimmed() != m_loadedBranch || edtServico->text().trimmed() != m_loadedService)
            lstMeses->clear();
        updateOk();
    };
    connect(edtFilial, &QLineEdit::textEdited, this, edited);
    connect(edtServico, &QLineEdit::textEdited, this, edited);
    // Guarded like the double-click, so Ok does not close the dialog without a month.
    connect(btnOkCancelar, &QDialogButtonBox::accepted, this, [this] {
        if (month().isValid())
            accept();
    });
    connect(btnOkCancelar, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Reads the months for the initial keys at once, so the dialog opens with a list or with the
    // placeholder row.
    reload();
}

// These return the keys the list was read for, not what the edits hold now.
QString CopyMonthDialog::branch() const { return m_loadedBranch; }
QString CopyMonthDialog::service() const { return m_loadedService; }

QDate CopyMonthDialog::month() const
{
    const QListWidgetItem* item = lstMeses->currentItem();
    // The current item must also be selected. The placeholder row and a current but unselected row
    // both give an invalid date.
    return item && item->isSelected() ? item->data(Qt::UserRole).toDate() : QDate();
}

void CopyMonthDialog::reload()
{
    lstMeses->clear();
    m_loadedBranch = edtFilial->text().trimmed();
    m_loadedService = edtServico->text().trimmed();
    QVariantList months;
    // A host::Abort is swallowed with no message. Either failure leaves months empty, so only the
    // placeholder row follows.
    try {
        months = m_loader(m_loadedBranch, m_loadedService);
    } catch (const host::Error& e) {
        host::dialogs().messageDlg(e.message(), host::MsgDlgType::Error, host::mbOK, 0);
    } catch (const host::Abort&) {
        // already shown
    }
    // For a target of 03/2024 this is 02/2024, which is preselected when listed; otherwise the
    // first row is.
    const QDate previous = m_target.addMonths(-1);
    int chosen = -1;
    for (const QVariant& m : months) {
        const QDate month = m.toMap().value(QStringLiteral("month")).toDate();
        const int rows = m.toMap().value(QStringLiteral("rows")).toInt();
        // Entries without a valid month are skipped, and so is the target month itself when the
        // keys are the screen's own.
        if (!month.isValid()
            || (month.year() == m_target.year() && month.month() == m_target.month()
                && m_loadedBranch == m_ownBranch && m_loadedService == m_ownService))
            continue;
        auto* item = new QListWidgetItem(QStringLiteral("%1 — %2 %3").arg(month.toString(QStringLiteral("MM/yyyy"))).arg(rows)
                                             .arg(rows == 1 ? QStringLiteral("tipo de prato") : QStringLiteral("tipos de prato")),
                                         lstMeses);
        item->setData(Qt::UserRole, month);
        // Skipped entries add no item, so count() - 1 is the index of the item just added.
        if (month.year() == previous.year() && month.month() == previous.month())
            chosen = lstMeses->count() - 1;
    }
    if (chosen < 0 && lstMeses->count() > 0)
        chosen = 0;
    if (chosen >= 0)
        lstMeses->setCurrentRow(chosen);
    // Added after the selection step, so reload never makes this row current, and it carries no
    // date for month().
    if (lstMeses->count() == 0)
        lstMeses->addItem(QStringLiteral("Nenhum mês com configuração para esta filial e serviço."));
    updateOk();
}

void CopyMonthDialog::updateOk()
{
    // Runs on every row change, edit and reload, so Copiar follows month().
    btnOkCancelar->button(QDialogButtonBox::Ok)->setEnabled(month().isValid());
}
