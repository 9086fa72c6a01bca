#pragma once
// Work that a window's first picture does not need runs once that picture is on the screen.
#include <functional>

class QWidget;

namespace tarvik {

// Calls work once, from the event loop, after the first paint of the top-level window has been
// handed to the screen. The work is dropped if the window goes first.
void AfterFirstPaint(QWidget& window, std::function<void()> work);

}  // namespace tarvik
