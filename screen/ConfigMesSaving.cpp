// Saving, verifying and discarding: the pending changes of cdsConfig go to the server in
// one GravaConfig call, are withdrawn on request, or are replaced by the server's rows.
#include "screen/TfrmConfigMes.h"

#include "host/forms/Application.h"
#include "host/forms/BusyAnimation.h"
#include "host/net/NetConnection.h"
#include "host/util/Consiste.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"

#include <optional>

namespace {

constexpr int kWritingAnimation = 1;
constexpr int kReadingAnimation = 6;

} // namespace

void TfrmConfigMes::UpdServer()
{
    if (cdsConfig->changeCount() != 0) {
        std::optional<host::BusyAnimationScope> busy;
        try {
            busy.emplace(kWritingAnimation, host::HostApplication::instance().mainForm());

            QVariantList args{cdsConfig->getDelta(), vCampoNulo};
            const QString answer = netParamCardIndu->call(QStringLiteral("GravaConfig"), args).toString();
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
        } catch (...) {
            // A failed write leaves the grid as last loaded or written: the user enters
            // the changes again rather than keeping ones the server may not hold.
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
