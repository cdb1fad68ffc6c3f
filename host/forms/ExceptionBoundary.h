#pragma once
// No exception may cross a Qt event boundary. Every place where a widget event reaches
// form code runs it through guarded(): host::Abort is swallowed silently, any other
// exception is shown in an error dialog, and the window stays open.
#include <functional>

namespace host {

void guarded(const std::function<void()>& work);

// The same boundary, telling the caller whether the work ran to its end (false after an
// abort or a reported error), so a control can undo what it started.
bool guardedOk(const std::function<void()>& work);

} // namespace host
