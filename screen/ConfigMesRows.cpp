// The life of a configuration row: a new row gets the next sequence and order numbers and
// its defaults, every stored row is checked first and its dish type kept consistent after,
// a delete is asked for and written to the server at once, and every cursor move re-derives
// the ordering controls.
#include "screen/TfrmConfigMes.h"

#include "host/forms/ConsisteForms.h"
#include "host/forms/DBGrid.h"
#include "host/forms/Dialogs.h"
#include "host/util/Errors.h"

#include <utility>

namespace {

bool editingOrInserting(const host::RecordSet* set)
{
    return set->state() == host::DataSetState::Edit || set->state() == host::DataSetState::Insert;
}

[[noreturn]] void refuse(const QString& text)
{
    Consiste::MensErro(text, true);
    throw host::Abort();
}

constexpr int kNumberLimit = 1000; // a month holds at most 999 dish types

} // namespace

void TfrmConfigMes::cdsConfigBeforeInsert(host::RecordSet* DataSet)
{
    // The toolbar decides when a row may be added (not in the standard-menu mode, and not
    // again before the pending changes are written or discarded).
    if (!sbtIncluir->isEnabled())
        throw host::Abort();

    DataSet->disableControls();
    try {
        const int currentOrder = DataSet->isEmpty() ? 0 : cdsConfigNRORDCNFMES->asInteger();

        DataSet->setIndexName("MAX");
        DataSet->last();
        vNrSeq = cdsConfigNRSEQCNFMES->asInteger() + 1;

        DataSet->setIndexName("CONFIG");
        DataSet->last();
        vNrOrd = cdsConfigNRORDCNFMES->asInteger() + 1;

        // Back to the row the user was on; not finding it is harmless.
        DataSet->locate("NRORDCNFMES", currentOrder, host::LocateDefault);
    } catch (...) {
        // The grid must never stay in sequence order or frozen.
        if (DataSet->indexName() != "CONFIG")
            DataSet->setIndexName("CONFIG");
        DataSet->enableControls();
        throw;
    }
    DataSet->enableControls();

    if (vNrSeq == kNumberLimit || vNrOrd == kNumberLimit)
        refuse(msgPadrao->Msg("LIMITE"));
}

void TfrmConfigMes::cdsConfigNewRecord(host::RecordSet* /*DataSet*/)
{
    cdsConfigCDFILIAL->setAsString(medCdFilial->text());
    cdsConfigCDSERVFILI->setAsString(medCdServico->text());
    // A month is keyed by its first day, as the rows the server returns are: a month
    // opened on another day must not sort its new rows apart from the loaded ones.
    cdsConfigDTREFECNFMES->setAsDateTime(Consiste::PriDiaMes(depMes->dateValue()));
    cdsConfigNRSEQCNFMES->setAsInteger(vNrSeq);
    cdsConfigNRORDCNFMES->setAsInteger(vNrOrd);
    cdsConfigIDOPCCNFMES->setAsString("N");
    cdsConfigIDIMPCNFMES->setAsString("S");
    cdsConfigIDCONCNFMES->setAsString("N");
    // A new dish type is served every day, holidays included, until the user says otherwise.
    cdsConfigIDTPPRATSEGM->setAsString("S");
    cdsConfigIDTPPRATTERM->setAsString("S");
    cdsConfigIDTPPRATQUAM->setAsString("S");
    cdsConfigIDTPPRATQUIM->setAsString("S");
    cdsConfigIDTPPRATSEXM->setAsString("S");
    cdsConfigIDTPPRATSABM->setAsString("S");
    cdsConfigIDTPPRATDOMM->setAsString("S");
    cdsConfigIDTPPRATFERM->setAsString("S");
    cdsConfigID->setAsString("0"); // not yet received by the server
}

void TfrmConfigMes::cdsConfigAfterInsert(host::RecordSet* /*DataSet*/)
{
    // The first thing to give a new row is its dish type.
    cdsConfigCDTIPOPRAT->focusControl();
}

void TfrmConfigMes::cdsConfigBeforeEdit(host::RecordSet* /*DataSet*/)
{
    // Every row may be edited; the grid and the control state decide what can change.
}

void TfrmConfigMes::cdsConfigBeforePost(host::RecordSet* /*DataSet*/)
{
    Vd_TipoPrat(true);

    // The server needs to know whether the row stored last has a packaging to group by.
    vCampoNulo = Consiste::EmptyString(cdsConfigCDCONTAINER->asString()) ? QStringLiteral("NRGRUPOEMB")
                                                                         : QString();
}

void TfrmConfigMes::cdsConfigAfterPost(host::RecordSet* /*DataSet*/)
{
    // The consistency pass posts further rows; they must not start the pass again.
    auto handler = std::exchange(cdsConfig->afterPost, nullptr);
    try {
        Tipo_Igual();
    } catch (...) {
        cdsConfig->afterPost = std::move(handler);
        throw;
    }
    cdsConfig->afterPost = std::move(handler);
    restoreMenuOrderAfterEdit();
}

void TfrmConfigMes::cdsConfigBeforeDelete(host::RecordSet* /*DataSet*/)
{
    QString question = msgPadrao->Msg("CONFIRMDELETE");
    question.replace(QStringLiteral("%s"), cdsConfigNMTIPOPRAT->asString());

    // The deletion is written to the server at once and takes the dish type's dishes with
    // it, so only an explicit Yes lets it go ahead; a dismissed question keeps the row.
    const int answer = host::dialogs().messageDlg(question, host::MsgDlgType::Warning,
                                                  host::mbYes | host::mbNo, 0);
    if (answer != host::mrYes)
        throw host::Abort();
}

void TfrmConfigMes::cdsConfigAfterDelete(host::RecordSet* /*DataSet*/)
{
    // A delete is never left pending.
    UpdServer();
}

void TfrmConfigMes::cdsConfigAfterCancel(host::RecordSet* /*DataSet*/)
{
    host::Column* tipoPrat = dbgPadrao->column(Consiste::IndiceCol(dbgPadrao, "CDTIPOPRAT"));
    tipoPrat->setButtonStyle(host::ButtonStyle::Ellipsis);

    // No dish-type search where the code may not be changed.
    if (!monthOpen() || vCardPadr == "S") {
        tipoPrat->setButtonStyle(host::ButtonStyle::None);
        dbgPadrao->setEditorMode(false);
    }
    restoreMenuOrderAfterEdit();
}

void TfrmConfigMes::cdsConfigAfterScroll(host::RecordSet* DataSet)
{
    // The standard menu is never reordered here.
    if (vCardPadr == "S")
        return;

    const int count = DataSet->recordCount();
    const ScrollRule rule{DataSet->recNo(), count, !editingOrInserting(DataSet)};
    if (!DataSet->controlsDisabled()) {
        applyScrollRule(rule);
        return;
    }

    // A renumbering or consistency walk moves the cursor hundreds of times with the grid
    // frozen; only what the last move sets can be seen, except that a blocked month's
    // received row would have closed the dish-type cell editor on the way.
    m_scrollRuleHeld = true;
    m_heldScrollRule = rule;
    if (!monthOpen() && cdsConfigID->asString() == QLatin1String("1")) {
        const host::Field* selected = dbgPadrao->selectedField();
        if (selected != nullptr && selected->fieldName() == QLatin1String("CDTIPOPRAT"))
            m_heldEditorClose = true;
    }
}

void TfrmConfigMes::applyScrollRule(const ScrollRule& rule)
{
    const bool towardsTop = rule.recNo != 1 && rule.browsing && rule.count > 1;
    const bool towardsBottom = rule.recNo != rule.count && rule.browsing && rule.count > 1;

    btnPrimeiro->setEnabled(towardsTop);
    mnuPrimeiro->setEnabled(towardsTop);
    btnItemUp->setEnabled(towardsTop);
    mnuCima->setEnabled(towardsTop);
    btnItemDown->setEnabled(towardsBottom);
    mnuBaixo->setEnabled(towardsBottom);
    btnUltimo->setEnabled(towardsBottom);
    mnuUltimo->setEnabled(towardsBottom);

    Estilo_Botao();
}

void TfrmConfigMes::applyHeldScrollRule()
{
    if (!m_scrollRuleHeld)
        return;
    m_scrollRuleHeld = false;
    if (std::exchange(m_heldEditorClose, false))
        dbgPadrao->setEditorMode(false);
    applyScrollRule(m_heldScrollRule);
}
