// Dish-type rules of the month configuration: the code of the row being edited must name
// a dish type of TIPOPRAT, the check-diners flag is shared by the non-option rows of one
// dish type when the card parameters ask for it, and the flag under the grid's cursor is
// toggled on a double-click.
#include "screen/TfrmConfigMes.h"

#include "host/forms/ConsisteForms.h"
#include "host/forms/DBGrid.h"
#include "host/util/Errors.h"

namespace {

bool editingOrInserting(const host::RecordSet* set)
{
    return set->state() == host::DataSetState::Edit || set->state() == host::DataSetState::Insert;
}

// Shows the text as an error and stops the caller; the stop holds even if the message
// routine ever came back.
[[noreturn]] void refuse(const QString& text)
{
    Consiste::MensErro(text, true);
    throw host::Abort();
}

} // namespace

void TfrmConfigMes::Vd_TipoPrat(bool Obrigatorio)
{
    // A row that is only being browsed is left alone: only what the user is typing is checked.
    if (!editingOrInserting(cdsConfig))
        return;

    try {
        const QString code = cdsConfigCDTIPOPRAT->asString();
        if (Consiste::EmptyString(code)) {
            if (!Obrigatorio)
                return; // leaving the cell empty is fine until the row is stored
            refuse(msgPadrao->Msg("TIPOPRATDEVINF"));
        }

        cdsConfigCDTIPOPRAT->setAsString(Consiste::Ajusta(code, 2));

        // Another user may have changed the dish types since the last check.
        qryTipoPrat->close();
        qryTipoPrat->open();
        if (!qryTipoPrat->locate("CDTIPOPRAT", cdsConfigCDTIPOPRAT->asString(), host::LocateDefault))
            refuse(msgPadrao->Msg("TIPOPRATNAOCAD"));

        cdsConfigCDTIPOPRAT->setAsString(qryTipoPrat->fieldByName("CDTIPOPRAT")->asString());
        cdsConfigNMTIPOPRAT->setAsString(qryTipoPrat->fieldByName("NMTIPOPRAT")->asString());
    } catch (...) {
        // Whatever went wrong, the user is put back on the code to correct it.
        cdsConfigCDTIPOPRAT->focusControl();
        throw;
    }
}

void TfrmConfigMes::Tipo_Igual()
{
    Vd_TipoPrat(true);

    const host::Field* somaComEst = cdsParam->findField("IDSOMACOMEST");
    if (somaComEst == nullptr || somaComEst->asString() != "S")
        return;
    // An option row never hands its check-diners flag to the others.
    if (cdsConfigIDOPCCNFMES->asString() != "N")
        return;

    // The grid is not repainted for every row the walk visits.
    cdsConfig->disableControls();
    try {
        const QString tipo = cdsConfigCDTIPOPRAT->asString();
        const QString valor = cdsConfigIDCONCNFMES->asString();
        const int recNo = cdsConfig->recNo();

        cdsConfig->first();
        const int count = cdsConfig->recordCount();
        for (int i = 0; i < count; ++i) {
            if (cdsConfigCDTIPOPRAT->asString() == tipo && cdsConfigIDOPCCNFMES->asString() == "N") {
                if (!editingOrInserting(cdsConfig))
                    cdsConfig->edit();
                cdsConfigIDCONCNFMES->setAsString(valor);
            }
            cdsConfig->next(); // stores the row just changed, through the before-post check
        }

        // No order number changed, so the same record number is the same row.
        cdsConfig->setRecNo(recNo);
    } catch (...) {
        cdsConfig->enableControls();
        throw;
    }
    cdsConfig->enableControls();
}

void TfrmConfigMes::Sel_Index(host::RecordSet* DataSet, const QString& Campo)
{
    // Only the flag under the grid's cursor is toggled.
    if (Consiste::IndiceCol(dbgPadrao, Campo) != dbgPadrao->selectedIndex())
        return;

    if (!editingOrInserting(DataSet) && !DataSet->isEmpty())
        DataSet->edit();

    if (editingOrInserting(DataSet)) {
        host::Field* flag = DataSet->fieldByName(Campo);
        flag->setAsString(flag->asString() == "S" ? "N" : "S");
    }
}
