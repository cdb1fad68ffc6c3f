#pragma once
// A flat button with a glyph (and an optional disabled-state glyph) and a hint.
#include <QIcon>
#include <QToolButton>

namespace host {

class TButtonFlat : public QToolButton {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget* parent = nullptr);
    void setGlyph(const QPixmap& glyph, const QPixmap& disabledGlyph = QPixmap());
    QString hint() const { return toolTip(); }
    void setHint(const QString& hint) { setToolTip(hint); }
};

} // namespace host
