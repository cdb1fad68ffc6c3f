// Saving, verifying and discarding: the pending changes of cdsConfig go to the server in
// one GravaConfig call, are withdrawn on request, or are replaced by the server's rows.
#include "screen/TfrmConfigMes.h"

#include "host/forms/Application.h"
#include "host/forms/BusyAnimation.h"
#include "host/forms/ConsisteForms.h"
#include "host/net/NetConnection.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"

#include <QUuid>

#include <optional>

namespace {

constexpr int kWritingAnimation = 1;
constexpr int kReadingAnimation = 6;

// The write identifier goes with the write call only, never with the reads after it.
class WriteIdScope {
public:
    WriteIdScope(host::NetConnection* connection, const QString& id)
        : m_connection(connection)
    {
        m_connection->setWriteId(id);
    }
    ~WriteIdScope() { m_connection->setWriteId(QString()); }
    WriteIdScope(const WriteIdScope&) = delete;
    WriteIdScope& operator=(const WriteIdScope&) = delete;

private:
    host::NetConnection* m_connection;
};

} // namespace

// The identifier a write of these pending changes goes out with. A retry of the same
// changes after an unconfirmed write reuses it, so a server that already stored them
// answers with that outcome instead of storing them twice; different changes get a new one.
QString TfrmConfigMes::writeIdFor(const QByteArray& delta)
{
    if (vIdGravacao.isEmpty() || delta != vDeltaGravacao) {
        vIdGravacao = QUuid::createUuid().toString(QUuid::WithoutBraces);
        vDeltaGravacao = delta;
    }
    return vIdGravacao;
}

void TfrmConfigMes::UpdServer()
{
    if (cdsConfig->changeCount() != 0) {
        std::optional<host::BusyAnimationScope> busy;
        try {
            busy.emplace(kWritingAnimation, host::HostApplication::instance().mainForm());

            const QVariant delta = cdsConfig->getDelta();
            QVariantList args{delta, vCampoNulo};
            WriteIdScope identified(netParamCardIndu, writeIdFor(delta.toByteArray()));
            const QString answer = netParamCardIndu->call(QStringLiteral("GravaConfig"), args).toString();
            // The server answered: whatever it said, these changes are settled with it.
            vIdGravacao.clear();
            vDeltaGravacao.clear();
            // The note goes by reference: whatever the server left in it is kept.
            if (args.size() > 1)
                vCampoNulo = args.at(1).toString();
            if (!Consiste::EmptyString(answer))
                Consiste::MensErro(answer, true);

            // The server holds every sent row now: mark the new ones as received. These
            // edits come after the delta was taken and are never sent themselves.
            const host::Bookmark current = cdsConfig->getBookmark();
            while (cdsConfig->locate(QStringLiteral("ID"), QStringLiteral("0"))) {
                cdsConfig->edit();
                cdsConfigID->setValue(QStringLiteral("1"));
                cdsConfig->post();
            }
            if (current != 0 && cdsConfig->bookmarkValid(current))
                cdsConfig->gotoBookmark(current);
            cdsConfig->freeBookmark(current);

            busy.reset();
            if (cdsConfig->logChanges())
                cdsConfig->mergeChangeLog();
            showSaved();
        } catch (const host::NetError& e) {
            // No answer, so no refusal either: the server may hold the changes or not.
            // They stay on the screen with the cursor, and confirm and cancel stay
            // available, so the user can send them again (same identifier) or drop them.
            busy.reset();
            keepEditingToolbar();
            QString text = msgPadrao->Msg(QStringLiteral("GRAVNAOCONF"));
            text.replace(QStringLiteral("%s"), e.message());
            Consiste::MensErro(text, true);
        } catch (...) {
            // The server refused the write (or a step after it failed): the grid returns
            // to the last loaded or written state, and the user enters the changes again.
            vIdGravacao.clear();
            vDeltaGravacao.clear();
            cdsConfig->cancelUpdates();
            busy.reset();
            Habilita_Desabilita(dtsPadrao);
            throw;
        }
    }
    Habilita_Desabilita(dtsPadrao);
}

void TfrmConfigMes::sbtConfirmarClick(QObject* Sender)
{
    Consiste::RefreshGrid(this);
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Conf"), host::MsgDlgType::Confirmation,
                                     host::mbYes | host::mbNo, 0) != host::mrYes)
        return;
    confirmChanges(Sender);
}

void TfrmConfigMes::confirmChanges(QObject* Sender)
{
    host::TfrmPadraoGrid::sbtConfirmarClick(Sender);
    repaint();
    UpdServer();
    sbtAtualizarClick(sbtAtualizar);
}

void TfrmConfigMes::sbtCancelarClick(QObject* /*Sender*/)
{
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Canc"), host::MsgDlgType::Confirmation,
                                     host::mbYes | host::mbNo, 0) != host::mrYes)
        return;

    const host::DataSetState state = cdsConfig->state();
    if (cdsConfig->changeCount() > 0
        && (state == host::DataSetState::Edit || state == host::DataSetState::Insert)) {
        // Only the row being edited is withdrawn; the changes posted before stay.
        cdsConfig->cancel();
    } else {
        cdsConfig->cancelUpdates();
        Habilita_Desabilita(dtsPadrao);
    }

    if (cdsConfig->state() != host::DataSetState::Inactive && vCardPadr != QLatin1String("S")) {
        const bool movable = cdsConfig->recordCount() > 1;
        setOrderingButtons(movable, movable, movable, movable);
    }
}

void TfrmConfigMes::sbtVerificarClick(QObject* /*Sender*/)
{
    if (m_loadFailed) {
        reloadMonth();
        return;
    }
    host::BusyAnimationScope busy(kReadingAnimation, host::HostApplication::instance().mainForm());
    QVariantList args{medCdFilial->text(), medCdServico->text(), host::daysToDateTime(depMes->dateValue())};
    const QVariant checked =
        Consiste::CheckResultServ(netParamCardIndu->call(QStringLiteral("GetConfig"), args), true, 0);
    if (checked.typeId() != QMetaType::QVariantList || checked.toList().isEmpty())
        throw host::Error(QStringLiteral("Resposta inválida do servidor de aplicação para GetConfig: "
                                         "esperava a configuração do cardápio."));
    cdsConfig->setData(checked.toList().at(0));
}

void TfrmConfigMes::sbtExcluirClick(QObject* Sender)
{
    if (cdsConfig->recordCount() == 1)
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("CONFVAZIO")), true);
    host::TfrmPadraoGrid::sbtExcluirClick(Sender);
}
