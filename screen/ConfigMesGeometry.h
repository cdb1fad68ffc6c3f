#pragma once
// The form description gives the form's size as its outer size at 96 pixels per inch: a
// sizeable frame of 8 pixels on each side, and caption, frame and the one-line main menu
// taking 50 pixels in height. The controls' positions are client-area positions. Here the
// window system draws the frame outside the widget and the menu bar is part of it, so
// the widget gets the client width and the client height plus the real menu bar.
#include <QSize>

namespace configmes {

inline constexpr int kClassicFrameWidth = 16;
inline constexpr int kClassicFrameAndMenuHeight = 50;

inline QSize widgetSizeForClassic(int classicWidth, int classicHeight, int menuBarHeight)
{
    return QSize(classicWidth - kClassicFrameWidth, classicHeight - kClassicFrameAndMenuHeight + menuBarHeight);
}

inline int widgetWidthForClassic(int classicWidth)
{
    return classicWidth - kClassicFrameWidth;
}

} // namespace configmes
