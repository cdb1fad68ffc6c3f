// Which toolbar buttons, menu items, ordering buttons and grid features the user may use,
// derived from the state of cdsConfig, its rows, the menu mode and whether the month is
// still open. Every button's menu item follows the button right after it is set.
#include "screen/TfrmConfigMes.h"

#include "host/forms/ConsisteForms.h"
#include "host/forms/DBGrid.h"

namespace {

const QString kStandardMenu = QStringLiteral("S");

void setMirrored(QAbstractButton* button, QAction* item, bool enabled)
{
    button->setEnabled(enabled);
    item->setEnabled(button->isEnabled());
}

} // namespace

bool TfrmConfigMes::monthOpen() const
{
    return depMes->dateValue() > vDtBloqueio;
}

void TfrmConfigMes::setOrderingButtons(bool primeiro, bool itemUp, bool itemDown, bool ultimo)
{
    setMirrored(btnPrimeiro, mnuPrimeiro, primeiro);
    setMirrored(btnItemUp, mnuCima, itemUp);
    setMirrored(btnItemDown, mnuBaixo, itemDown);
    setMirrored(btnUltimo, mnuUltimo, ultimo);
}

void TfrmConfigMes::Habilita_Desabilita(host::DataSource* DataSource)
{
    const QList<QToolButton*> buttons = recordButtons();
    const QList<QAction*> items = recordMenuItems();
    Q_ASSERT(buttons.size() == 7 && items.size() == 7);

    bool enabled[7];
    if (vCardPadr == kStandardMenu) {
        // Standard-menu mode: rows are neither added, changed nor deleted here; only
        // re-reading and confirming or cancelling an edit of the flags remain.
        const bool editing = cdsConfig->state() == host::DataSetState::Edit;
        enabled[0] = enabled[1] = enabled[2] = false;
        enabled[3] = enabled[4] = !editing;
        enabled[5] = enabled[6] = editing;
    } else {
        const host::DataSetState state = DataSource->state();
        const bool hasRows = cdsConfig->active() && cdsConfig->recordCount() > 0;
        switch (state) {
        case host::DataSetState::Inactive:
            enabled[0] = true;
            enabled[1] = enabled[2] = enabled[3] = enabled[4] = enabled[5] = enabled[6] = false;
            break;
        case host::DataSetState::Browse:
            enabled[0] = true;
            enabled[1] = hasRows;
            enabled[2] = hasRows && monthOpen();
            enabled[3] = enabled[4] = hasRows;
            enabled[5] = enabled[6] = false;
            break;
        case host::DataSetState::Edit:
        case host::DataSetState::Insert:
            enabled[0] = enabled[1] = enabled[2] = enabled[3] = enabled[4] = false;
            enabled[5] = enabled[6] = true;
            break;
        }
    }
    for (int i = 0; i < 7; ++i)
        setMirrored(buttons[i], items[i], enabled[i]);

    if (vCardPadr != kStandardMenu) {
        const host::DataSetState state = DataSource->state();
        // Operação → Sair closes the form as the button does: it must never close it over
        // a pending edit the button is disabled for.
        setMirrored(sbtSair, mnuSair,
                    state == host::DataSetState::Inactive || state == host::DataSetState::Browse);
    }
    updateMonthToolCommands();
}

// The editing configuration while the record set browses: the pending changes of a write
// that got no answer can only be confirmed again or cancelled.
void TfrmConfigMes::keepEditingToolbar()
{
    const QList<QToolButton*> buttons = recordButtons();
    const QList<QAction*> items = recordMenuItems();
    for (int i = 0; i < buttons.size() && i < items.size(); ++i)
        setMirrored(buttons[i], items[i], i >= 5); // only confirm and cancel
    if (vCardPadr != kStandardMenu)
        setMirrored(sbtSair, mnuSair, false);
}

void TfrmConfigMes::dtsPadraoStateChange(QObject* /*Sender*/)
{
    const host::DataSetState state = dtsPadrao->state();
    if (state == host::DataSetState::Edit || state == host::DataSetState::Insert)
        Habilita_Desabilita(dtsPadrao);

    if (vCardPadr == kStandardMenu) {
        setOrderingButtons(false, false, false, false);
    } else if (state != host::DataSetState::Inactive) {
        const bool movable = state == host::DataSetState::Browse && cdsConfig->recordCount() > 1;
        setOrderingButtons(movable, movable, movable, movable);
    }
    Estilo_Botao();
}

void TfrmConfigMes::Estilo_Botao()
{
    const int selected = dbgPadrao->selectedIndex();
    if (selected < 0 || selected >= dbgPadrao->columnCount())
        return;
    const QString field = dbgPadrao->column(selected)->fieldName();

    if (field == QLatin1String("CDTIPOPRAT") && vCardPadr != kStandardMenu) {
        host::Column* dishType = dbgPadrao->column(Consiste::IndiceCol(dbgPadrao, QStringLiteral("CDTIPOPRAT")));
        dishType->setButtonStyle(host::ButtonStyle::Ellipsis);
        if (!monthOpen()) {
            if (cdsConfigID->asString() == QLatin1String("1")) {
                // A blocked month keeps the dish types the server already holds.
                dishType->setButtonStyle(host::ButtonStyle::None);
                dbgPadrao->setEditorMode(false);
                dbgPadrao->setOptions(dbgPadrao->options() & ~host::dgEditing);
            } else {
                dbgPadrao->setOptions(dbgPadrao->options() | host::dgEditing);
            }
        }
    } else if (field == QLatin1String("DSCOMPLTPMES")) {
        dbgPadrao->setOptions(dbgPadrao->options() | host::dgEditing);
    } else if (field == QLatin1String("CDCONTAINER")) {
        dbgPadrao->column(Consiste::IndiceCol(dbgPadrao, QStringLiteral("CDCONTAINER")))
            ->setButtonStyle(host::ButtonStyle::Ellipsis);
    }
}
