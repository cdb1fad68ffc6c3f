// The history of the month on the screen: who stored which changes and when, read from
// the server a page at a time. Allowed in every state of an active screen: it only reads,
// and pending changes stay as they are.
#include "screen/TfrmConfigMes.h"

#include "host/forms/Application.h"
#include "host/forms/BusyAnimation.h"
#include "host/forms/ExceptionBoundary.h"
#include "host/net/NetConnection.h"
#include "host/forms/ConsisteForms.h"
#include "host/util/Consiste.h"
#include "host/util/DateTime.h"
#include "screen/HistoryDialog.h"

#include <QMenu>

namespace {

constexpr int kReadingAnimation = 6;

// The stored columns the history shows, with the record set's display labels; columns
// without a label (keys, sequence, purpose) and the looked-up names are left out.
HistoryDialog::Columns historyColumns(const host::RecordSet* config)
{
    static const QStringList stored = {
        QStringLiteral("NRORDCNFMES"),  QStringLiteral("CDTIPOPRAT"),   QStringLiteral("IDOPCCNFMES"),
        QStringLiteral("IDIMPCNFMES"),  QStringLiteral("DSCOMPLTPMES"), QStringLiteral("IDCONCNFMES"),
        QStringLiteral("IDTPPRATSEGM"), QStringLiteral("IDTPPRATTERM"), QStringLiteral("IDTPPRATQUAM"),
        QStringLiteral("IDTPPRATQUIM"), QStringLiteral("IDTPPRATSEXM"), QStringLiteral("IDTPPRATSABM"),
        QStringLiteral("IDTPPRATDOMM"), QStringLiteral("IDTPPRATFERM"), QStringLiteral("CDCONTAINER"),
        QStringLiteral("NRGRUPOEMB")};
    HistoryDialog::Columns columns;
    for (const QString& name : stored)
        if (const host::Field* field = config->findField(name); field && !field->def().displayLabel.isEmpty())
            columns.append({name, field->displayLabel()});
    return columns;
}

} // namespace

void TfrmConfigMes::createHistoryCommand()
{
    mnuHistorico = new QAction(QStringLiteral("Histórico..."), this);
    mnuHistorico->setObjectName(QStringLiteral("mnuHistorico"));
    mnuHistorico->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    mnuHistorico->setEnabled(false);
    const QList<QAction*> items = mnuOperacao->actions();
    const qsizetype exit = items.indexOf(mnuSair);
    mnuOperacao->insertAction(exit > 0 && items[exit - 1]->isSeparator() ? items[exit - 1] : mnuSair, mnuHistorico);
    addAction(mnuHistorico);
    connect(mnuHistorico, &QAction::triggered, this, [this] { host::guarded([this] { mnuHistoricoClick(mnuHistorico); }); });
}

void TfrmConfigMes::mnuHistoricoClick(QObject* /*Sender*/)
{
    if (!cdsConfig->active())
        return;
    const QString branch = medCdFilial->text();
    const QString service = medCdServico->text();
    const QDateTime month = host::daysToDateTime(depMes->dateValue());
    auto read = [this](const QString& method, QVariantList args) {
        host::BusyAnimationScope busy(kReadingAnimation, host::HostApplication::instance().mainForm());
        return Consiste::CheckResultServ(netParamCardIndu->call(method, args), true, 0);
    };
    const QString caption = QStringLiteral("Filial %1 - %2, serviço %3 - %4, mês %5")
                                .arg(branch, edtNmFilial->text().trimmed(), service, edtNmServico->text().trimmed(),
                                     month.date().toString(QStringLiteral("MM/yyyy")));
    HistoryDialog dialog(
        caption, historyColumns(cdsConfig),
        [&](qint64 before, int pageSize) {
            return read(QStringLiteral("GetHistorico"), {branch, service, month, double(before), double(pageSize)}).toMap();
        },
        [&](qint64 id) { return read(QStringLiteral("GetAlteracoesHistorico"), {double(id)}).toList(); }, this);
    dialog.exec();
}
