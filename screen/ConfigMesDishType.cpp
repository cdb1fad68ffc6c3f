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

TfrmConfigMes::DishTypeAction::DishTypeAction(TfrmConfigMes* form) : m_form(form)
{
    ++m_form->m_dishTypeActionDepth;
}

TfrmConfigMes::DishTypeAction::~DishTypeAction()
{
    if (--m_form->m_dishTypeActionDepth == 0)
        m_form->m_dishTypesRead = false; // the user's next action reads afresh
}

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

        // Another user may have changed the dish types since the user's last action; the
        // checks of one action (every row a reordering posts) share one reading.
        if (m_dishTypesRead && qryTipoPrat->active()) {
            qryTipoPrat->first(); // where a fresh reading would leave the cursor
        } else {
            qryTipoPrat->close();
            qryTipoPrat->open();
            m_dishTypesRead = m_dishTypeActionDepth > 0;
        }
        if (!qryTipoPrat->locate("CDTIPOPRAT", cdsConfigCDTIPOPRAT->asString(), host::LocateDefault))
            refuse(msgPadrao->Msg("TIPOPRATNAOCAD"));

        cdsConfigCDTIPOPRAT->setAsString(qryTipoPrat->fieldByName("CDTIPOPRAT")->asString());
        cdsConfigNMTIPOPRAT->setAsString(qryTipoPrat->fieldByName("NMTIPOPRAT")->asString());
    } catch (...) {
        // Whatever went wrong, the user is put back on the code to correct it; what the
        // frozen grid's last move set comes first, as it would have without the freeze.
        applyHeldScrollRule();
        cdsConfigCDTIPOPRAT->focusControl();
        throw;
    }
}

void TfrmConfigMes::Tipo_Igual()
{
    const DishTypeAction action(this);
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

        // From the first row, as a walk over every row would: this also stores a row still
        // being edited. Then only the rows of the same dish type are visited, in the same
        // order; the others would only have been passed over. Storing a row changes neither
        // its dish type nor its place, so the list stays right for the whole walk.
        cdsConfig->first();
        const std::vector<int> sameType = cdsConfig->recNosOf(QStringLiteral("CDTIPOPRAT"), tipo);
        for (const int row : sameType) {
            if (cdsConfig->recNo() != row)
                cdsConfig->setRecNo(row); // stores the row changed before, through the before-post check
            if (cdsConfigCDTIPOPRAT->asString() == tipo && cdsConfigIDOPCCNFMES->asString() == "N") {
                if (!editingOrInserting(cdsConfig))
                    cdsConfig->edit();
                cdsConfigIDCONCNFMES->setAsString(valor);
            }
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
