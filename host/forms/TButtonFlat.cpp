#include "host/forms/TButtonFlat.h"

namespace host {

TButtonFlat::TButtonFlat(QWidget* parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A flat button does not take the focus from the control being edited.
    setFocusPolicy(Qt::NoFocus);
}

void TButtonFlat::setGlyph(const QPixmap& glyph, const QPixmap& disabledGlyph)
{
    QIcon icon;
    icon.addPixmap(glyph, QIcon::Normal);
    if (!disabledGlyph.isNull())
        icon.addPixmap(disabledGlyph, QIcon::Disabled);
    setIcon(icon);
    if (!glyph.isNull())
        setIconSize(glyph.size());
}

} // namespace host
