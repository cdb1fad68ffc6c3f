// Copy from another month: the rows of a chosen month (of this or another branch and
// service) become pending changes of the month on the screen, in the source's order. They
// reach the server only when the user confirms, in one GravaConfig like any other change;
// Cancelar withdraws the whole copy. Rows whose dish type no longer exists are left out,
// and a packaging entry that no longer exists is left empty; a summary says what happened.
#include "screen/TfrmConfigMes.h"

#include "host/forms/Application.h"
#include "host/forms/BusyAnimation.h"
#include "host/forms/Dialogs.h"
#include "host/forms/ExceptionBoundary.h"
#include "host/net/NetConnection.h"
#include "host/forms/ConsisteForms.h"
#include "host/util/Consiste.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "host/forms/Messages.h"
#include "screen/CopyMonthDialog.h"

#include <QHash>
#include <QMenu>

#include <optional>
#include <utility>

namespace {

constexpr int kReadingAnimation = 6;
constexpr int kNumberLimit = 999; // a month holds at most 999 dish types
const QString kStandardMenu = QStringLiteral("S");

// One source row as it will be copied, or why it is not.
struct CopiedRow {
    QVariantMap values; // field name -> value
    QString leftOut;    // the reason the row is not copied; empty when it is
    QString note;       // what was changed on the way (packaging left empty)
};

QVariant callChecked(host::NetConnection* connection, const QString& method, QVariantList args)
{
    host::BusyAnimationScope busy(kReadingAnimation, host::HostApplication::instance().mainForm());
    return Consiste::CheckResultServ(connection->call(method, args), true, 0);
}

QString monthText(const QDate& month)
{
    return month.toString(QStringLiteral("MM/yyyy"));
}

} // namespace

void TfrmConfigMes::createCopyCommand()
{
    msgFerramentas = new host::TMessages(this);
    msgFerramentas->setObjectName(QStringLiteral("msgFerramentas"));
    msgFerramentas->setItems({
        QStringLiteral("COPIA_SUBSTITUI|O mês %1 já tem %2 tipo(s) de prato. Deseja substituí-los pelos tipos de prato "
                       "copiados?\n\nSim: substitui (as linhas atuais serão excluídas ao confirmar).\n"
                       "Não: acrescenta os copiados depois das linhas atuais.\nCancelar: não copia nada."),
        QStringLiteral("COPIA_MESMOMES|Escolha um mês diferente do mês que está na tela."),
        QStringLiteral("COPIA_RESUMO|%1 tipo(s) de prato copiado(s) de %2 (filial %3, serviço %4). "
                       "Confirme para gravar ou cancele para desistir da cópia."),
        QStringLiteral("COPIA_NADA|Nenhum tipo de prato de %1 (filial %2, serviço %3) pôde ser copiado. "
                       "Nada foi alterado."),
        QStringLiteral("COPIA_FORA|Deixados de fora ou alterados:"),
        QStringLiteral("COPIA_TIPOPRAT|Ordem %1, tipo de prato %2: o tipo de prato não existe mais; a linha não foi copiada."),
        QStringLiteral("COPIA_EMBALAGEM|Ordem %1, tipo de prato %2: a embalagem %3 não existe mais; "
                       "a linha foi copiada sem embalagem."),
        QStringLiteral("COPIA_LIMITE|Ordem %1, tipo de prato %2: o cardápio pode possuir no máximo 999 tipos de prato; "
                       "a linha não foi copiada."),
        QStringLiteral("AVISO_ALTERACAO|Configuração alterada por %1 às %2 — use Verificar para ver os dados atuais."),
        QStringLiteral("USUARIO_ANONIMO|usuário não identificado"),
        QStringLiteral("HIST_VAZIO|Não há alterações registradas para este mês."),
    });

    mnuCopiarMes = new QAction(QStringLiteral("Copiar de outro mês..."), this);
    mnuCopiarMes->setObjectName(QStringLiteral("mnuCopiarMes"));
    mnuCopiarMes->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    mnuCopiarMes->setEnabled(false);
    // Between the printing items and Sair, in a group of their own.
    const QList<QAction*> items = mnuOperacao->actions();
    const qsizetype exit = items.indexOf(mnuSair);
    QAction* before = exit > 0 && items[exit - 1]->isSeparator() ? items[exit - 1] : mnuSair;
    mnuOperacao->insertSeparator(before);
    mnuOperacao->insertAction(before, mnuCopiarMes);
    // The shortcut works while the menu is closed: the item lives on the form too.
    addAction(mnuCopiarMes);
    connect(mnuCopiarMes, &QAction::triggered, this, [this] { host::guarded([this] { mnuCopiarMesClick(mnuCopiarMes); }); });
    connect(mnuOperacao, &QMenu::aboutToShow, this, [this] { updateMonthToolCommands(); });
    connect(dtsPadrao, &host::DataSource::stateChanged, this, [this] { updateMonthToolCommands(); });
    connect(dtsPadrao, &host::DataSource::dataSetChanged, this, [this] { updateMonthToolCommands(); });
}

bool TfrmConfigMes::copyAllowed() const
{
    return cdsConfig->active() && cdsConfig->state() == host::DataSetState::Browse && cdsConfig->changeCount() == 0
        && vCardPadr != kStandardMenu && monthOpen();
}

void TfrmConfigMes::updateMonthToolCommands()
{
    mnuCopiarMes->setEnabled(copyAllowed());
    mnuHistorico->setEnabled(cdsConfig->active());
}

void TfrmConfigMes::mnuCopiarMesClick(QObject* /*Sender*/)
{
    if (!copyAllowed())
        return;
    const QString ownBranch = medCdFilial->text();
    const QString ownService = medCdServico->text();
    const QDate target = host::daysToDate(depMes->dateValue());

    CopyMonthDialog chooser(ownBranch, ownService, target, [this](const QString& branch, const QString& service) {
        return callChecked(netParamCardIndu, QStringLiteral("GetMesesConfig"), {branch, service}).toList();
    }, this);
    if (chooser.exec() != QDialog::Accepted || !chooser.month().isValid())
        return;
    const QString branch = chooser.branch();
    const QString service = chooser.service();
    const QDate month = chooser.month();
    if (branch == ownBranch && service == ownService && month.year() == target.year() && month.month() == target.month())
        Consiste::MensErro(msgFerramentas->Msg(QStringLiteral("COPIA_MESMOMES")), true);

    // The source rows, in menu order, and what still exists to copy them with.
    const QVariant config = callChecked(netParamCardIndu, QStringLiteral("GetConfig"),
                                        {branch, service, host::daysToDateTime(host::dateToDays(month))});
    if (config.typeId() != QMetaType::QVariantList || config.toList().isEmpty())
        throw host::Error(QStringLiteral("Resposta inválida do servidor de aplicação para GetConfig."));
    const host::Packet source = host::Packet::fromVariant(config.toList().at(0));
    const host::Packet packaging = host::Packet::fromVariant(
        callChecked(netParamCardIndu, QStringLiteral("getEmbalagem"),
                    {msgPadrao->Msg(QStringLiteral("DIST")), msgPadrao->Msg(QStringLiteral("DISTR"))}));
    QHash<QString, QVariantList> packagingByCode;
    const int packagingCode = packaging.fieldIndex(QStringLiteral("CDCNFDISTEMBSERV"));
    for (const host::PacketRow& row : packaging.rows)
        if (packagingCode >= 0)
            packagingByCode.insert(row.values.value(packagingCode).toString(), row.values);
    qryTipoPrat->close();
    qryTipoPrat->open();

    // The month on the screen: replace its rows or add after them?
    bool replace = true;
    if (cdsConfig->recordCount() > 0) {
        const int answer = host::dialogs().messageDlg(msgFerramentas->Msg(QStringLiteral("COPIA_SUBSTITUI"))
                                                          .arg(monthText(target)).arg(cdsConfig->recordCount()),
                                                      host::MsgDlgType::Confirmation,
                                                      host::mbYes | host::mbNo | host::mbCancel, 0);
        if (answer != host::mrYes && answer != host::mrNo)
            return;
        replace = answer == host::mrYes;
    }

    // New sequence numbers follow every row the month holds now, the replaced ones too:
    // their deletions travel in the same write, so their numbers are still taken.
    int highestSeq = 0, highestOrder = 0;
    for (int i = 0; i < cdsConfig->recordCount(); ++i) {
        highestSeq = qMax(highestSeq, int(cdsConfig->valueAt(i, cdsConfigNRSEQCNFMES->index()).toDouble()));
        highestOrder = qMax(highestOrder, int(cdsConfig->valueAt(i, cdsConfigNRORDCNFMES->index()).toDouble()));
    }

    QList<CopiedRow> rows;
    int nextSeq = highestSeq, nextOrder = replace ? 0 : highestOrder;
    for (const host::PacketRow& row : source.rows) {
        CopiedRow copied;
        for (int f = 0; f < source.fields.size(); ++f)
            copied.values.insert(source.fields[f].name, row.values.value(f));
        const QString dishType = copied.values.value(QStringLiteral("CDTIPOPRAT")).toString();
        const int sourceOrder = int(copied.values.value(QStringLiteral("NRORDCNFMES")).toDouble());
        const QString container = copied.values.value(QStringLiteral("CDCONTAINER")).toString();
        if (!qryTipoPrat->locate(QStringLiteral("CDTIPOPRAT"), dishType, host::LocateDefault)) {
            copied.leftOut = msgFerramentas->Msg(QStringLiteral("COPIA_TIPOPRAT")).arg(sourceOrder).arg(dishType);
        } else {
            const int order = replace ? sourceOrder : nextOrder + 1;
            if (nextSeq + 1 > kNumberLimit || order > kNumberLimit || order < 1) {
                copied.leftOut = msgFerramentas->Msg(QStringLiteral("COPIA_LIMITE")).arg(sourceOrder).arg(dishType);
            } else {
                copied.values.insert(QStringLiteral("NRSEQCNFMES"), double(++nextSeq));
                copied.values.insert(QStringLiteral("NRORDCNFMES"), double(order));
                if (!replace)
                    ++nextOrder;
                if (!Consiste::EmptyString(container) && !packagingByCode.contains(container)) {
                    copied.note = msgFerramentas->Msg(QStringLiteral("COPIA_EMBALAGEM")).arg(sourceOrder).arg(dishType, container);
                    for (const char* name : {"CDCONTAINER", "NMCONTAINER", "NRGRUPOEMB", "IDPROPOSITO"})
                        copied.values.insert(QLatin1String(name), QVariant());
                }
            }
        }
        rows.append(copied);
    }

    QStringList report;
    int copiedCount = 0;
    for (const CopiedRow& r : rows) {
        if (r.leftOut.isEmpty())
            ++copiedCount;
        if (!r.leftOut.isEmpty() || !r.note.isEmpty())
            report << QStringLiteral("• ") + (r.leftOut.isEmpty() ? r.note : r.leftOut);
    }
    const QString details = report.isEmpty()
        ? QString()
        : QStringLiteral("\n\n") + msgFerramentas->Msg(QStringLiteral("COPIA_FORA")) + QLatin1Char('\n')
            + report.join(QLatin1Char('\n'));
    if (copiedCount == 0) {
        host::dialogs().messageDlg(msgFerramentas->Msg(QStringLiteral("COPIA_NADA")).arg(monthText(month), branch, service)
                                       + details,
                                   host::MsgDlgType::Information, host::mbOK, 0);
        return;
    }

    // The copy is made of ordinary record-set changes: every post is checked and followed
    // by the same-dish-type pass. The one-new-row rule of the insert button and the
    // question and immediate write of a single delete do not apply to it.
    auto beforeInsert = std::exchange(cdsConfig->beforeInsert, nullptr);
    auto afterInsert = std::exchange(cdsConfig->afterInsert, nullptr);
    auto beforeDelete = std::exchange(cdsConfig->beforeDelete, nullptr);
    auto afterDelete = std::exchange(cdsConfig->afterDelete, nullptr);
    auto restore = [&] {
        cdsConfig->beforeInsert = beforeInsert;
        cdsConfig->afterInsert = afterInsert;
        cdsConfig->beforeDelete = beforeDelete;
        cdsConfig->afterDelete = afterDelete;
    };
    static const char* const kCopiedFields[] = {
        "CDTIPOPRAT", "IDOPCCNFMES", "IDIMPCNFMES", "DSCOMPLTPMES", "IDCONCNFMES", "IDTPPRATSEGM", "IDTPPRATTERM",
        "IDTPPRATQUAM", "IDTPPRATQUIM", "IDTPPRATSEXM", "IDTPPRATSABM", "IDTPPRATDOMM", "IDTPPRATFERM",
        "CDCONTAINER", "NRGRUPOEMB", "IDPROPOSITO", "NMCONTAINER"};
    cdsConfig->disableControls();
    try {
        if (replace) {
            cdsConfig->first();
            while (!cdsConfig->isEmpty())
                cdsConfig->deleteRecord();
        }
        for (const CopiedRow& r : rows) {
            if (!r.leftOut.isEmpty())
                continue;
            vNrSeq = int(r.values.value(QStringLiteral("NRSEQCNFMES")).toDouble());
            vNrOrd = int(r.values.value(QStringLiteral("NRORDCNFMES")).toDouble());
            cdsConfig->append();
            for (const char* name : kCopiedFields)
                cdsConfig->fieldByName(QLatin1String(name))->setValue(r.values.value(QLatin1String(name)));
            cdsConfig->post();
        }
        if (cdsConfig->controlsDisabled())
            cdsConfig->enableControls();
    } catch (...) {
        // Nothing was pending before: withdrawing everything withdraws exactly the copy.
        restore();
        cdsConfig->cancelUpdates();
        if (cdsConfig->controlsDisabled())
            cdsConfig->enableControls();
        Habilita_Desabilita(dtsPadrao);
        throw;
    }
    restore();
    cdsConfig->first();
    // As after any new row: only confirm and cancel until the changes are written or withdrawn.
    keepEditingToolbar();
    updateMonthToolCommands();

    host::dialogs().messageDlg(msgFerramentas->Msg(QStringLiteral("COPIA_RESUMO"))
                                   .arg(copiedCount).arg(monthText(month), branch, service)
                                   + details,
                               host::MsgDlgType::Information, host::mbOK, 0);
}
