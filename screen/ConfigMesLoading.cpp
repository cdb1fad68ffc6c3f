// Loading a month: the first activation reads the branch and service names, decides the
// menu mode and the day columns, asks the application server for the month's rows and
// card parameters, computes the blocking date and derives the controls' state.
#include "screen/TfrmConfigMes.h"

#include "screen/ConfigMesGeometry.h"

#include "host/forms/Application.h"
#include "host/forms/BusyAnimation.h"
#include "host/forms/ConsisteForms.h"
#include "host/forms/DBGrid.h"
#include "host/net/NetConnection.h"
#include "host/util/Corvane.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr int kLoadingAnimation = 6;
constexpr int kFirstDayColumn = 8; // the weekday and holiday columns follow the eighth

// GetConfig answers with the month's rows and the card parameters, in that order.
QVariantList configReply(const QVariant& checked)
{
    if (checked.typeId() != QMetaType::QVariantList || checked.toList().size() < 2)
        throw host::Error(QStringLiteral("Resposta inválida do servidor de aplicação para GetConfig: "
                                         "esperava a configuração e os parâmetros do cardápio."));
    return checked.toList();
}

} // namespace

void TfrmConfigMes::FormCreate(QObject* Sender)
{
    boPrimVez = true;
    host::TfrmPadraoGrid::FormCreate(Sender);
}

void TfrmConfigMes::FormActivate(QObject* /*Sender*/)
{
    if (!boPrimVez)
        return;
    // Cleared first: a failure further on is not retried at a later activation.
    boPrimVez = false;
    const LoadOutcome outcome(this);

    qryNomeServFili->close();
    qryNomeServFili->setParamValue(QStringLiteral("P_CDFILIAL"), medCdFilial->text());
    qryNomeServFili->setParamValue(QStringLiteral("P_CDSERVFILI"), medCdServico->text());
    qryNomeServFili->open();

    Dias_Semana();

    host::BusyAnimationScope busy(kLoadingAnimation, host::HostApplication::instance().mainForm());
    netParamCardIndu->setConnected(true);

    edtNmFilial->setText(qryNomeServFili->fieldByName(QStringLiteral("NMFILIAL"))->asString());
    edtNmServico->setText(qryNomeServFili->fieldByName(QStringLiteral("NMSERVICO"))->asString());

    QVariantList args{medCdFilial->text(), medCdServico->text(), host::daysToDateTime(depMes->dateValue())};
    const QVariantList reply =
        configReply(Consiste::CheckResultServ(netParamCardIndu->call(QStringLiteral("GetConfig"), args), true, 0));

    // The parameters come first: the record set's own handlers read the blocking date
    // as soon as the rows are loaded.
    cdsParam->setData(reply.at(1));
    const int blockingDays = cdsParam->fieldByName(QStringLiteral("QTDIABLOQCAR"))->asInteger();
    const double processingDate = Corvane::DataProc(medCdFilial->text());
    vDtBloqueio = Consiste::PriDiaMes(processingDate + blockingDays - 1);

    cdsConfig->setData(reply.at(0));

    Habilita_Desabilita(dtsPadrao);
    dbgPadrao->setFocus(Qt::OtherFocusReason);
}

void TfrmConfigMes::netParamCardInduBeforeConnect(QObject* /*Sender*/)
{
    netParamCardIndu->setHost(Corvane::WebURL());
    netParamCardIndu->setPort(Corvane::WebPort());
    netParamCardIndu->setToken(host::hostSettings().token);
    netParamCardIndu->setUser(host::hostSettings().user);
}

void TfrmConfigMes::Dias_Semana()
{
    qryFiliAgreg->close();
    qryFiliAgreg->setParamValue(QStringLiteral("P_CDFILIAL"), medCdFilial->text());
    qryFiliAgreg->open();
    const bool aggregatedBranch = !qryFiliAgreg->isEmpty();

    qryCardPadr->close();
    qryCardPadr->open();

    if (qryNomeServFili->fieldByName(QStringLiteral("IDCARDDESCENTR"))->asString() == QLatin1String("S")) {
        vCardPadr = QStringLiteral("D");
    } else {
        qryCardPadr->first();
        vCardPadr = qryCardPadr->fieldByName(QStringLiteral("IDUTCARDPADR"))->asString().left(1);
    }

    auto showDayColumns = [this](bool show) {
        for (int i = kFirstDayColumn; i < dbgPadrao->columnCount(); ++i)
            dbgPadrao->column(i)->setVisible(show);
    };
    auto noDishTypeButton = [this] {
        dbgPadrao->column(Consiste::IndiceCol(dbgPadrao, QStringLiteral("CDTIPOPRAT")))
            ->setButtonStyle(host::ButtonStyle::None);
    };

    if (vCardPadr == QLatin1String("D") || vCardPadr == QLatin1String("N")) {
        showDayColumns(false);
    } else if (vCardPadr == QLatin1String("S")) {
        if (!aggregatedBranch) {
            showDayColumns(false);
        } else {
            // An aggregated branch sees the days its central branch serves: the form
            // widens to show them and is centred again.
            showDayColumns(true);
            const int widened = configmes::widgetWidthForClassic(816) - width();
            resize(width() + widened, height());
            // The panels aligned to the form's edges follow its width.
            for (QWidget* aligned : std::initializer_list<QWidget*>{panMenu, panFiltro, pgcPadrao, panDbgPadrao,
                                                                    scbFolhaDados, dbgPadrao, panNavigator})
                aligned->resize(aligned->width() + widened, aligned->height());
            if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
                QRect frame = frameGeometry();
                frame.moveCenter(screen->availableGeometry().center());
                move(frame.topLeft());
            }
        }
        noDishTypeButton();
    }
}
