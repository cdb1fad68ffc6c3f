// The status lines of the screen: the month's state (blocked for changes, with the
// blocking date, or not read at all) and what just happened (a write, a new row waiting
// for confirmation). Also the failed-load state, from which Verificar reads the month
// again, and writing the pending changes when the user closes with Gravar.
#include "screen/TfrmConfigMes.h"

#include "host/forms/UiLog.h"
#include "host/forms/ConsisteForms.h"
#include "host/util/Consiste.h"
#include "host/util/Corvane.h"
#include "host/util/DateTime.h"

#include <QDateTime>
#include <QLocale>

#include <exception>

namespace {

const QString kNotLoaded = QStringLiteral("Mês não carregado");

QString newRowLine()
{
    return QStringLiteral("Nova linha incluída. Para incluir outra, confirme (Ctrl+S) ou cancele (Ctrl+Z) as alterações.");
}

void makeStatusLabel(QLabel* label, const char* name, const QRect& geometry)
{
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
}

} // namespace

void TfrmConfigMes::createStatusArea()
{
    // Right of the month and of the names: room the filter panel leaves free.
    lblSituacao = new QLabel(panFiltro);
    makeStatusLabel(lblSituacao, "lblSituacao", QRect(290, 56, 486, 21));
    QFont bold = lblSituacao->font();
    bold.setBold(true);
    lblSituacao->setFont(bold);
    QPalette warning = lblSituacao->palette();
    warning.setColor(QPalette::WindowText, QColor(160, 0, 0));
    lblSituacao->setPalette(warning);

    lblStatus = new QLabel(panFiltro);
    makeStatusLabel(lblStatus, "lblStatus", QRect(446, 4, 330, 48));
    lblStatus->setWordWrap(true);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    connect(dtsPadrao, &host::DataSource::stateChanged, this, [this] { followRowState(); });
    connect(dtsPadrao, &host::DataSource::dataSetChanged, this, [this] { followRowState(); });
}

void TfrmConfigMes::showStatus(const QString& text)
{
    lblStatus->setText(text);
    lblStatus->setToolTip(text);
    if (!text.isEmpty())
        host::logUi(QStringLiteral("status"), text);
}

void TfrmConfigMes::followRowState()
{
    const host::DataSetState state = cdsConfig->state();
    if (state == host::DataSetState::Insert && m_lastState != host::DataSetState::Insert)
        m_rowsBeforeInsert = cdsConfig->recordCount() - 1;
    if (m_lastState == host::DataSetState::Insert && state == host::DataSetState::Browse
        && cdsConfig->recordCount() > m_rowsBeforeInsert) {
        // The insert button stays disabled until the month is written or the changes
        // withdrawn: say so, and keep the new row in view at its place.
        showStatus(newRowLine());
        dbgPadrao->scrollTo(dbgPadrao->currentIndex());
    } else if (lblStatus->text() == newRowLine() && cdsConfig->changeCount() == 0) {
        showStatus(QString());
    }
    m_lastState = state;
}

void TfrmConfigMes::showSaved()
{
    showStatus(QStringLiteral("Configuração gravada às %1")
                   .arg(QLocale().toString(QTime::currentTime(), QStringLiteral("HH:mm"))));
}

TfrmConfigMes::LoadOutcome::LoadOutcome(TfrmConfigMes* form)
    : m_form(form)
    , m_exceptions(std::uncaught_exceptions())
{
}

TfrmConfigMes::LoadOutcome::~LoadOutcome()
{
    m_form->showLoadOutcome(std::uncaught_exceptions() == m_exceptions);
}

void TfrmConfigMes::showLoadOutcome(bool loaded)
{
    m_loadFailed = !loaded;
    if (loaded) {
        if (monthOpen()) {
            lblSituacao->clear();
        } else {
            lblSituacao->setText(QStringLiteral("Mês bloqueado para alterações (data de bloqueio: %1)")
                                     .arg(QLocale().toString(host::daysToDate(vDtBloqueio), QStringLiteral("dd/MM/yyyy"))));
            host::logUi(QStringLiteral("situação"), lblSituacao->text());
        }
        if (lblStatus->text().startsWith(QStringLiteral("Não foi possível ler")))
            showStatus(QString());
        return;
    }
    // Nothing of the month is on the screen: the controls as for a record set that is not
    // open, and Verificar to read it again.
    if (cdsConfig->active())
        cdsConfig->close();
    Habilita_Desabilita(dtsPadrao);
    sbtVerificar->setEnabled(true);
    mnuVerificar->setEnabled(true);
    setOrderingButtons(false, false, false, false);
    lblSituacao->setText(kNotLoaded);
    showStatus(QStringLiteral("Não foi possível ler o mês no servidor de aplicação em %1:%2. "
                              "Verificar (Ctrl+R) tenta de novo.")
                   .arg(Corvane::WebURL())
                   .arg(Corvane::WebPort()));
}

void TfrmConfigMes::reloadMonth()
{
    boPrimVez = true;
    FormActivate(this);
}

void TfrmConfigMes::saveForClose()
{
    Consiste::RefreshGrid(this);
    confirmChanges(sbtConfirmar);
}
