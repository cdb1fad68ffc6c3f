// The notice that another user stored a change to the month on the screen: asked of the
// server every 30 seconds and whenever the window is activated, shown as one line in the
// filter panel. It never reloads the rows and never touches pending changes; the user
// re-reads with Verificar, which also takes the notice away. Own writes never raise it:
// the server leaves out the entries written under the screen's own user name.
#include "screen/TfrmConfigMes.h"

#include "host/net/NetConnection.h"
#include "host/net/ServerResult.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "host/forms/Messages.h"

#include <QEvent>
#include <QTimer>

namespace {

constexpr int kNoticeIntervalMs = 30000;

} // namespace

void TfrmConfigMes::createChangeNotice()
{
    lblAvisoAlteracao = new QLabel(panFiltro);
    lblAvisoAlteracao->setObjectName(QStringLiteral("lblAvisoAlteracao"));
    // Over the status lines, right of the branch and service names: while it is shown it
    // is the news that matters, and Verificar takes it away again.
    lblAvisoAlteracao->setGeometry(446, 4, 330, 48);
    lblAvisoAlteracao->setAutoFillBackground(true);
    lblAvisoAlteracao->setWordWrap(true);
    lblAvisoAlteracao->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblAvisoAlteracao->setStyleSheet(QStringLiteral("color: rgb(160, 0, 0); font-weight: bold;"));
    lblAvisoAlteracao->hide();

    tmrAvisoAlteracao = new QTimer(this);
    tmrAvisoAlteracao->setObjectName(QStringLiteral("tmrAvisoAlteracao"));
    tmrAvisoAlteracao->setInterval(kNoticeIntervalMs);
    connect(tmrAvisoAlteracao, &QTimer::timeout, this, [this] { checkOtherUsersChange(); });

    // Every load from the server (the first activation, Verificar) shows the current data:
    // what other users stored until then is known, and the notice goes away.
    cdsConfig->afterOpen = [this](host::RecordSet*) {
        lblAvisoAlteracao->hide();
        m_seenOtherChange = -1; // the next answer only sets the mark
        checkOtherUsersChange();
        tmrAvisoAlteracao->start();
    };
}

bool TfrmConfigMes::event(QEvent* e)
{
    const bool result = host::TfrmPadraoGrid::event(e);
    // After the base form's activation handling, so the first activation loads first.
    if (e->type() == QEvent::WindowActivate && cdsConfig->active())
        QTimer::singleShot(0, this, [this] { checkOtherUsersChange(); });
    return result;
}

void TfrmConfigMes::checkOtherUsersChange()
{
    if (m_checkingOtherChange || !cdsConfig->active())
        return;
    m_checkingOtherChange = true;
    QVariant answer;
    // A background question: a failure shows nothing (the next one may succeed, and the
    // user's own commands report an unreachable server themselves).
    try {
        QVariantList args{medCdFilial->text(), medCdServico->text(), host::daysToDateTime(depMes->dateValue())};
        answer = netParamCardIndu->call(QStringLiteral("GetUltimaAlteracao"), args);
    } catch (const host::Error&) {
        answer = QVariant();
        m_checkingOtherChange = false;
        return;
    }
    m_checkingOtherChange = false;
    if (host::isServerError(answer) || answer.typeId() != QMetaType::QVariantMap) {
        if (m_seenOtherChange < 0 && !answer.isValid())
            m_seenOtherChange = 0;
        return;
    }
    const QVariantMap entry = answer.toMap();
    const qint64 id = entry.value(QStringLiteral("id")).toLongLong();
    if (m_seenOtherChange < 0) {
        m_seenOtherChange = id;
        return;
    }
    if (id <= m_seenOtherChange)
        return;
    m_seenOtherChange = id;
    const QDateTime time = entry.value(QStringLiteral("time")).toDateTime();
    QString user = entry.value(QStringLiteral("user")).toString();
    if (user.isEmpty())
        user = msgFerramentas->Msg(QStringLiteral("USUARIO_ANONIMO"));
    lblAvisoAlteracao->setText(msgFerramentas->Msg(QStringLiteral("AVISO_ALTERACAO"))
                                   .arg(user, time.toString(QStringLiteral("HH:mm"))));
    lblAvisoAlteracao->show();
    lblAvisoAlteracao->raise();
}
