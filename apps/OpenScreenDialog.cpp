/*
 * Builds the dialog that picks a branch, a service and a month before the configuration screen
 * opens, together with MonthEdit and firstOpenMonth that it relies on. Branches load once in the
 * constructor; each change of branch reloads its services from the database and moves the month to
 * that branch's first open month. The Open button is enabled only while both a branch and a
 * service are selected. Database failures do not close the dialog: they show in a red label under
 * the form.
 */
#include "apps/OpenScreenDialog.h"

#include "host/util/Consiste.h"
#include "host/util/Corvane.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"

#include <QComboBox>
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
    // Clearing first means a failed query leaves the combo empty rather than holding the previous
    // list.
    combo->clear();
    if (!query.exec())
        return query.lastError().text();
    while (query.next()) {
        const QString code = query.value(0).toString();
        const QString name = query.value(1).toString().trimmed();
        // The code is kept untrimmed as item data so findData matches it as stored; code "01" with
        // name "Main" shows as "01 - Main", and a blank name shows the code alone.
        combo->addItem(name.isEmpty() ? code : QStringLiteral("%1 - %2").arg(code.trimmed(), name), code);
    }
    return QString();
}

QDate firstDayOf(const QDate& date)
{
    return QDate(date.year(), date.month(), 1);
}

} // namespace

MonthEdit::MonthEdit(QWidget* parent)
    : QDateEdit(firstDayOf(QDate::currentDate()), parent)
{
    // The MM/yyyy format hides the day, which is kept at the 1st of the month shown.
    setDisplayFormat(QStringLiteral("MM/yyyy"));
    setMinimumDate(QDate(1900, 1, 1));
    setMaximumDate(QDate(9999, 12, 1));
    // Starting in the month section makes the arrows step months until the cursor moves to the
    // year.
    setCurrentSection(MonthSection);
    // A day picked in the calendar or kept from an earlier date falls back to the 1st.
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        // setDate here emits dateChanged again, but with day 1 the check stops the repetition.
        if (date.isValid() && date.day() != 1)
            setDate(firstDayOf(date));
    });
}

QDate MonthEdit::month() const
{
    return firstDayOf(date());
}

void MonthEdit::setMonth(const QDate& date)
{
    if (date.isValid())
        setDate(firstDayOf(date));
}

void MonthEdit::stepBy(int steps)
{
    const QDate current = month();
    // Stepping works on whole months or years of the 1st, so December plus one month becomes
    // January of the next year.
    const QDate next = currentSection() == YearSection ? current.addYears(steps) : current.addMonths(steps);
    // A step that would leave the range is ignored rather than clamped.
    if (next >= minimumDate() && next <= maximumDate())
        setDate(next);
}

QAbstractSpinBox::StepEnabled MonthEdit::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    const bool years = currentSection() == YearSection;
    const QDate current = month();
    // Each arrow is enabled only when one more step stays in range: at 12/9999 the month up arrow
    // is off, at 01/1900 the month down arrow is off.
    if ((years ? current.addYears(1) : current.addMonths(1)) <= maximumDate())
        enabled |= StepUpEnabled;
    if ((years ? current.addYears(-1) : current.addMonths(-1)) >= minimumDate())
        enabled |= StepDownEnabled;
    return enabled;
}

QDate firstOpenMonth(const QString& connectionName, const QString& branch)
{
    // The connection is looked up by name without being opened here.
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    if (!query.prepare(QStringLiteral("SELECT QTDIABLOQCAR FROM PARAMCARD WHERE CDFILIAL = :P_CDFILIAL"))) {
        throw host::Error(QStringLiteral("Não foi possível ler os parâmetros do cardápio da filial %1: %2")
                              .arg(branch, query.lastError().text()));
    }
    query.bindValue(QStringLiteral(":P_CDFILIAL"), branch);
    if (!query.exec()) {
        throw host::Error(QStringLiteral("Não foi possível ler os parâmetros do cardápio da filial %1: %2")
                              .arg(branch, query.lastError().text()));
    }
    // No parameters, or no number of days: none, as the screen counts them.
    const int days = query.next() ? query.value(0).toInt() : 0;
    // With 5 blocking days and a processing date on the 28th of a 31-day month, 28 + 5 - 1 falls
    // on the 1st of the next month, so that month is blocked and the one after it is the first
    // open; with 0 days and a processing date on the 1st, the sum is the last day of the previous
    // month, leaving the current month open.
    const double blocking = Consiste::PriDiaMes(Corvane::DataProc(branch) + days - 1);
    // A month is open only while its date is later than the blocking date, which is the
    // first day of a month: the next month is the first open one.
    return host::daysToDate(blocking).addMonths(1);
}

OpenScreenDialog::OpenScreenDialog(const QString& connectionName, QWidget* parent)
    : QDialog(parent)
    , m_connectionName(connectionName)
    , m_branch(new QComboBox(this))
    , m_service(new QComboBox(this))
    , m_month(new MonthEdit(this))
    , m_problem(new QLabel(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("dlgAbrirConfigMes"));
    setWindowTitle(QStringLiteral("Configuração do Cardápio"));
    m_branch->setObjectName(QStringLiteral("cbxFilial"));
    m_service->setObjectName(QStringLiteral("cbxServico"));
    m_month->setObjectName(QStringLiteral("depMes"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00020"));
    m_problem->hide();
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Abrir"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Filial:"), m_branch);
    form->addRow(QStringLiteral("Serviço:"), m_service);
    form->addRow(QStringLiteral("Mês/ano:"), m_month);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Clearing the branch combo also lands here with an empty branch, which startAtFirstOpenMonth
    // ignores; services are reloaded before the month so both follow the new branch.
    connect(m_branch, &QComboBox::currentIndexChanged, this, [this] {
        loadServices();
        startAtFirstOpenMonth();
    });
    connect(m_service, &QComboBox::currentIndexChanged, this, [this] { updateAcceptance(); });

    // Filling the branch list selects its first entry, and loadBranches and the call below make
    // sure the services and month match it even when no index change was signalled.
    loadBranches();
    startAtFirstOpenMonth();
}

QString OpenScreenDialog::branch() const { return m_branch->currentData().toString(); }
QString OpenScreenDialog::service() const { return m_service->currentData().toString(); }
QDate OpenScreenDialog::month() const { return m_month->month(); }

void OpenScreenDialog::select(const QString& branch, const QString& service, const QDate& month)
{
    // The branch is selected first because that reloads the service list the service is then
    // looked up in; entries not listed are skipped, leaving the current selection.
    const int b = m_branch->findData(branch);
    if (b >= 0)
        m_branch->setCurrentIndex(b);
    const int s = m_service->findData(service);
    if (s >= 0)
        m_service->setCurrentIndex(s);
    if (month.isValid())
        m_month->setMonth(month);
}

void OpenScreenDialog::startAtFirstOpenMonth()
{
    // With no branch listed there is nothing to ask the database for, and the month keeps its
    // current value.
    if (branch().isEmpty())
        return;
    try {
        m_month->setMonth(firstOpenMonth(m_connectionName, branch()));
    } catch (const host::Error& e) {
        // The month can still be chosen by hand; the screen itself tells blocked months.
        showProblem(e.message());
    }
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
    // Services are cleared first, so a branch without services, or no branch at all, leaves
    // nothing to accept.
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
