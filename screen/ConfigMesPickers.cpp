// Dish-type search and packaging picker behind the grid's ellipsis buttons, and the text
// the packaging column shows (the name, or the code while its cell editor is open).
#include "screen/TfrmConfigMes.h"

#include "host/forms/ConsisteForms.h"
#include "host/forms/DBGrid.h"
#include "host/net/NetConnection.h"

namespace {

// The field of the grid's focused column ("" when no column has the focus).
QString focusedFieldName(const host::DBGrid* grid)
{
    const int index = grid->selectedIndex();
    if (index < 0 || index >= grid->columnCount())
        return {};
    return grid->column(index)->fieldName();
}

bool editingOrInserting(const host::RecordSet* set)
{
    return set->state() == host::DataSetState::Edit || set->state() == host::DataSetState::Insert;
}

} // namespace

void TfrmConfigMes::dbgPadraoEditButtonClick(QObject* /*Sender*/)
{
    const QString field = focusedFieldName(dbgPadrao);

    if (field == QLatin1String("CDTIPOPRAT")) {
        const QString title = msgPadrao->Msg(QStringLiteral("TIPOPRAT"));
        if (!Consiste::Pesquisar(dtsTipoPrat, title, false, true))
            return;
        if (cdsConfig->state() == host::DataSetState::Browse && !cdsConfig->isEmpty())
            cdsConfig->edit();
        // On an empty month there is no row to receive the choice.
        if (!editingOrInserting(cdsConfig))
            return;
        // The code comes from the dish-type table itself; it is validated again at post.
        cdsConfigCDTIPOPRAT->setValue(qryTipoPrat->fieldByName(QStringLiteral("CDTIPOPRAT"))->asString());
        cdsConfigNMTIPOPRAT->setValue(qryTipoPrat->fieldByName(QStringLiteral("NMTIPOPRAT"))->asString());
        return;
    }

    if (field == QLatin1String("CDCONTAINER")) {
        const QString distr = msgPadrao->Msg(QStringLiteral("DISTR"));
        const QString dist = msgPadrao->Msg(QStringLiteral("DIST"));

        // A fresh list at every click: the server's packaging set-up may have changed.
        QVariantList args{dist, distr};
        const QVariant result = netParamCardIndu->call(QStringLiteral("getEmbalagem"), args);
        cdsEmbalagem->setData(Consiste::CheckResultServ(result, true, 0));

        const QString title = msgPadrao->Msg(QStringLiteral("EMBALAGEM")) + QLatin1Char('|')
                            + msgPadrao->Msg(QStringLiteral("EMBALAGEM_VAZIO"));
        if (!Consiste::Pesquisar(dtsEmbalagem, title, false, true))
            return;

        if (!editingOrInserting(cdsConfig)) {
            // An empty month gets a new row carrying the choice; a refused insert raises
            // and so ends the click before anything is written.
            if (cdsConfig->isEmpty())
                cdsConfig->insert();
            else
                cdsConfig->edit();
        }
        if (!editingOrInserting(cdsConfig))
            return;

        cdsConfigCDCONTAINER->setValue(cdsEmbalagem->fieldByName(QStringLiteral("CDCNFDISTEMBSERV"))->asString());
        cdsConfigNMCONTAINER->setValue(cdsEmbalagem->fieldByName(QStringLiteral("NOME"))->asString());
        if (cdsEmbalagem->fieldByName(QStringLiteral("IDPROPOSITO"))->asString() == QLatin1String("C"))
            cdsConfigNRGRUPOEMB->setAsInteger(1);
    }
}

void TfrmConfigMes::cdsConfigCDCONTAINERGetText(host::Field* /*Sender*/, QString* Text, bool /*DisplayText*/)
{
    const QString code = cdsConfigCDCONTAINER->asString();
    if (Consiste::EmptyString(code))
        *Text = QString();
    else if (dbgPadrao->editorMode() && focusedFieldName(dbgPadrao) == QLatin1String("CDCONTAINER"))
        *Text = code;
    else
        *Text = cdsConfigNMCONTAINER->asString();
}
