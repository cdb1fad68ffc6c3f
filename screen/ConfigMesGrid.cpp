// The grid as a menu-configuration sheet: in-cell editing follows the focused column, the
// eleven yes/no columns are check boxes (three of them toggled by double-click or Space),
// typed characters are filtered, and Down/Insert add rows where editing is off.
#include "screen/TfrmConfigMes.h"

#include "host/forms/DBGrid.h"
#include "host/util/Consiste.h"
#include "host/util/Errors.h"

#include <QPainter>
#include <QPixmap>

#include <array>

namespace {

using namespace Qt::StringLiterals;

// Served-on-weekday and holiday flags: shown as check boxes but never changed here.
constexpr std::array<QLatin1StringView, 8> kDayFlags{
    "IDTPPRATSEGM"_L1, "IDTPPRATTERM"_L1, "IDTPPRATQUAM"_L1, "IDTPPRATQUIM"_L1,
    "IDTPPRATSEXM"_L1, "IDTPPRATSABM"_L1, "IDTPPRATDOMM"_L1, "IDTPPRATFERM"_L1,
};

bool isDayFlag(const QString& field)
{
    for (const auto name : kDayFlags)
        if (field == name)
            return true;
    return false;
}

// Option, print and check-diners, plus the eight day flags.
bool isFlagField(const QString& field)
{
    return field == "IDOPCCNFMES"_L1 || field == "IDIMPCNFMES"_L1 || field == "IDCONCNFMES"_L1
        || isDayFlag(field);
}

QString focusedFieldName(const host::DBGrid* grid)
{
    const int index = grid->selectedIndex();
    if (index < 0 || index >= grid->columnCount())
        return {};
    return grid->column(index)->fieldName();
}

void setEditingOption(host::DBGrid* grid, bool on)
{
    const host::GridOptions options = grid->options();
    grid->setOptions(on ? (options | host::dgEditing) : (options & ~host::dgEditing));
}

// The value of the row being painted, which is not necessarily the current row.
QString paintedValue(const host::DBGrid* grid, const QRect& cell, host::Field* field)
{
    host::RecordSet* set = field->dataSet();
    if (set->displayRow() >= 0) // the grid already shows the field the painted row
        return field->asString();
    const QModelIndex index = grid->indexAt(cell.center());
    if (!index.isValid())
        return field->asString();
    return set->valueAt(index.row(), field->index()).toString();
}

// The olive of the 16-colour palette marks the glyphs' see-through pixels.
const QColor kGlyphTransparent(128, 128, 0);

} // namespace

void TfrmConfigMes::dbgPadraoColEnter(QObject* /*Sender*/)
{
    const QString field = focusedFieldName(dbgPadrao);
    if (isFlagField(field)) {
        setEditingOption(dbgPadrao, false);
    } else if (field == "NRGRUPOEMB"_L1) {
        // The grouping number is typed only for a packaging purpose other than "C"; before
        // the packaging list was ever fetched there is no purpose, so it stays closed.
        QString purpose;
        if (cdsEmbalagem->active() && !cdsEmbalagem->isEmpty())
            purpose = cdsEmbalagem->fieldByName(u"IDPROPOSITO"_s)->asString();
        setEditingOption(dbgPadrao, !(purpose == "C"_L1 || Consiste::EmptyString(purpose)));
    } else {
        setEditingOption(dbgPadrao, true);
    }
    Estilo_Botao();
}

void TfrmConfigMes::dbgPadraoColExit(QObject* /*Sender*/)
{
    // Raising keeps the focus in the dish-type column when the code is refused.
    if (focusedFieldName(dbgPadrao) == "CDTIPOPRAT"_L1)
        Vd_TipoPrat(false);
}

void TfrmConfigMes::dbgPadraoDrawColumnCell(QObject* /*Sender*/, const QRect& Rect, int /*DataCol*/,
                                            host::Column* Column, const host::GridDrawState& /*State*/)
{
    if (!Column || !isFlagField(Column->fieldName()))
        return;
    QPainter* canvas = dbgPadrao->canvas();
    host::Field* field = Column->field();
    if (!canvas || !field)
        return;

    // Any text other than exactly "S" (blanks included) counts as not set.
    const bool set = paintedValue(dbgPadrao, Rect, field) == "S"_L1;
    QPixmap glyph = (set ? imgCheck : imgUncheck)->pixmap();
    const QBrush background = dbgPadrao->canvasBrush();

    canvas->save();
    // Wipe the letter the default painting wrote, keeping the cell's own background
    // (the highlight for the selected cell).
    canvas->fillRect(Rect, background);
    if (!glyph.isNull()) {
        glyph.setMask(glyph.createMaskFromColor(kGlyphTransparent, Qt::MaskInColor));
        const int width = Rect.width();
        const int x = Rect.left() + (width - glyph.width()) / 2; // truncates toward zero
        const int rows = qMin(Rect.height(), glyph.height());    // centred across, top-aligned
        canvas->drawPixmap(QRect(x, Rect.top(), glyph.width(), rows), glyph,
                           QRect(0, 0, glyph.width(), rows));
    }
    canvas->restore();
}

void TfrmConfigMes::dbgPadraoDblClick(QObject* /*Sender*/)
{
    if (cdsConfig->isEmpty())
        return;

    // Only the flag whose column has the focus is toggled.
    Sel_Index(cdsConfig, u"IDOPCCNFMES"_s);
    Sel_Index(cdsConfig, u"IDIMPCNFMES"_s);
    Sel_Index(cdsConfig, u"IDCONCNFMES"_s);

    // The days a dish type is served are set elsewhere, not in this grid.
    if (isDayFlag(focusedFieldName(dbgPadrao)))
        throw host::Abort();

    if (cdsConfigIDOPCCNFMES->asString() == "S"_L1) {
        // An option row never keeps the check-diners flag. A row that is only browsed
        // (stored with both flags set) is put in edit so the correction is a pending
        // change the user sees and confirms or cancels like any other.
        if (cdsConfigIDCONCNFMES->asString() == "S"_L1) {
            if (cdsConfig->state() == host::DataSetState::Browse)
                cdsConfig->edit();
            cdsConfigIDCONCNFMES->setValue(u"N"_s);
        }
        return;
    }

    if (cdsConfig->state() == host::DataSetState::Edit) {
        // The pass edits and posts other rows; a double-click meanwhile must not start it again.
        auto rebind = [this] {
            dbgPadrao->onDblClick = [this](QObject* sender) { dbgPadraoDblClick(sender); };
        };
        dbgPadrao->onDblClick = nullptr;
        try {
            Tipo_Igual();
        } catch (...) {
            rebind();
            throw;
        }
        rebind();
    }
}

void TfrmConfigMes::dbgPadraoKeyDown(QObject* Sender, quint16* Key, Qt::KeyboardModifiers Shift)
{
    const QString field = focusedFieldName(dbgPadrao);
    host::TfrmPadraoGrid::dbgPadraoKeyDown(Sender, Key, Shift);

    // Flag cells are never typed into: Space toggles them like a double-click.
    if (isFlagField(field) && *Key == host::vk::Space)
        dbgPadraoDblClick(dbgPadrao);

    if (cdsConfig->state() != host::DataSetState::Browse)
        return;
    // Where in-cell editing is off the grid would not add rows by itself.
    if (field != "CDTIPOPRAT"_L1 && !isFlagField(field))
        return;
    if (*Key == host::vk::Down) {
        if (cdsConfig->state() == host::DataSetState::Browse && cdsConfig->recNo() == cdsConfig->recordCount())
            cdsConfig->append();
    } else if (*Key == host::vk::Insert) {
        cdsConfig->insert();
    }
}

void TfrmConfigMes::dbgPadraoKeyPress(QObject* Sender, char* Key)
{
    host::TfrmPadraoGrid::dbgPadraoKeyPress(Sender, Key);

    // The standard menu is not edited in this screen.
    if (vCardPadr == "S"_L1) {
        *Key = 0;
        throw host::Abort();
    }

    const QString field = focusedFieldName(dbgPadrao);
    const char key = *Key;
    const bool controlKey = key == char(host::vk::Back) || key == char(host::vk::Return);
    if (field == "NRGRUPOEMB"_L1) {
        // Only whole, non-negative grouping numbers.
        if (!controlKey && !(key >= '0' && key <= '9'))
            *Key = 0;
    } else if (field == "CDCONTAINER"_L1) {
        // The packaging code is chosen with the picker; typing may only shorten or clear it.
        if (!controlKey)
            *Key = 0;
    }
}
