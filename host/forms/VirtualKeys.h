#pragma once
// Translating Qt key events into what classic key handlers take: a 16-bit virtual key
// code for key-down and an 8-bit (Latin-1) character for key press.
#include <QtGlobal>

class QKeyEvent;

namespace host {

// The virtual key code of the event's key; 0 when it has none.
quint16 virtualKeyOf(const QKeyEvent* event);

// The character the key types: printable Latin-1 characters, backspace (8) and carriage
// return (13). 0 when the key types nothing a key-press handler sees (arrows, Tab, Esc,
// characters outside Latin-1).
char typedCharOf(const QKeyEvent* event);

} // namespace host
