#include "apps/OpenScreenDialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace hostapp {

namespace {

// Fills a combo with "code - name" entries whose data is the code. Returns the error text, if any.
QString fill(QComboBox* combo, QSqlQuery& query)
{
    combo->clear();
    if (!query.exec())
        return query.lastError().text();
    while (query.next()) {
        const QString code = query.value(0).toString();
        const QString name = query.value(1).toString().trimmed();
        combo->addItem(name.isEmpty() ? code : QStringLiteral("%1 - %2").arg(code.trimmed(), name), code);
    }
    return QString();
}

} // namespace

OpenScreenDialog::OpenScreenDialog(const QString& connectionName, QWidget* parent)
    : QDialog(parent)
    , m_connectionName(connectionName)
    , m_branch(new QComboBox(this))
    , m_service(new QComboBox(this))
    , m_month(new QDateEdit(QDate::currentDate(), this))
    , m_problem(new QLabel(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("dlgAbrirConfigMes"));
    setWindowTitle(QStringLiteral("Configuração do Cardápio"));
    m_branch->setObjectName(QStringLiteral("cbxFilial"));
    m_service->setObjectName(QStringLiteral("cbxServico"));
    m_month->setObjectName(QStringLiteral("depMes"));
    m_month->setDisplayFormat(QStringLiteral("MM/yyyy"));
    m_month->setCalendarPopup(true);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00020"));
    m_problem->hide();
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Abrir"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Filial:"), m_branch);
    form->addRow(QStringLiteral("Serviço:"), m_service);
    form->addRow(QStringLiteral("Mês:"), m_month);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_branch, &QComboBox::currentIndexChanged, this, [this] { loadServices(); });
    connect(m_service, &QComboBox::currentIndexChanged, this, [this] { updateAcceptance(); });

    loadBranches();
}

QString OpenScreenDialog::branch() const { return m_branch->currentData().toString(); }
QString OpenScreenDialog::service() const { return m_service->currentData().toString(); }
QDate OpenScreenDialog::month() const { return m_month->date(); }

void OpenScreenDialog::select(const QString& branch, const QString& service, const QDate& month)
{
    const int b = m_branch->findData(branch);
    if (b >= 0)
        m_branch->setCurrentIndex(b);
    const int s = m_service->findData(service);
    if (s >= 0)
        m_service->setCurrentIndex(s);
    if (month.isValid())
        m_month->setDate(month);
}

void OpenScreenDialog::loadBranches()
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL"));
    const QString error = fill(m_branch, query);
    if (!error.isEmpty())
        showProblem(QStringLiteral("Não foi possível ler as filiais: %1").arg(error));
    loadServices();
}

void OpenScreenDialog::loadServices()
{
    m_service->clear();
    if (m_branch->currentIndex() >= 0) {
        QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
        query.prepare(QStringLiteral("SELECT CDSERVFILI, NMSERVICO FROM SERVICO WHERE CDFILIAL = :P_CDFILIAL "
                                     "ORDER BY CDSERVFILI"));
        query.bindValue(QStringLiteral(":P_CDFILIAL"), branch());
        const QString error = fill(m_service, query);
        if (!error.isEmpty())
            showProblem(QStringLiteral("Não foi possível ler os serviços: %1").arg(error));
    }
    updateAcceptance();
}

void OpenScreenDialog::updateAcceptance()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!branch().isEmpty() && !service().isEmpty());
}

void OpenScreenDialog::showProblem(const QString& text)
{
    m_problem->setText(text);
    m_problem->show();
}

} // namespace hostapp
