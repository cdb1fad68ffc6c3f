/*
 * Converts a Qt key event into a 16-bit key code and into a single 8-bit typed character, with 0
 * meaning none in both.
 */
#include "host/forms/VirtualKeys.h"

#include <QKeyEvent>

namespace host {

quint16 virtualKeyOf(const QKeyEvent* event)
{
    const int key = event->key();
    // Qt's digit and letter keys already equal their ASCII codes, so they pass through unchanged.
    // Keypad 7 gives 96 + 7 = 103.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        if (event->modifiers() & Qt::KeypadModifier)
            return quint16(96 + (key - Qt::Key_0)); // numeric keypad digits
        return quint16(key);
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint16(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return quint16(112 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    // Outside the keypad the asterisk has no code and returns 0.
    case Qt::Key_Asterisk: return (event->modifiers() & Qt::KeypadModifier) ? 106 : 0;
    case Qt::Key_Plus: return (event->modifiers() & Qt::KeypadModifier) ? 107 : 187;
    case Qt::Key_Minus: return (event->modifiers() & Qt::KeypadModifier) ? 109 : 189;
    case Qt::Key_Period: return (event->modifiers() & Qt::KeypadModifier) ? 110 : 190;
    case Qt::Key_Slash: return (event->modifiers() & Qt::KeypadModifier) ? 111 : 193;
    case Qt::Key_Comma: return 188;
    case Qt::Key_Semicolon: return 191;
    case Qt::Key_Equal: return 187;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    default: return 0;
    }
}

char typedCharOf(const QKeyEvent* event)
{
    switch (event->key()) {
    // Backspace and Enter are decided before the modifier test, so Ctrl+Enter still yields 13.
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape: return 0;
    default: break;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return 0; // shortcuts, not typing
    const QString text = event->text();
    if (text.isEmpty())
        return 0;
    const char16_t code = text.at(0).unicode();
    // Only printable Latin-1 passes: é (233) becomes a char, while € (8364) and DEL (127) give 0.
    if (code < 32 || code == 127 || code > 255)
        return 0;
    return static_cast<char>(static_cast<unsigned char>(code));
}

} // namespace host
