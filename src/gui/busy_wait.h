#pragma once
// Long work behind a modal action (the EET test, unpacking an update) without a window that
// looks hung.
#include <QString>
#include <functional>

namespace tarvik {

// Runs work on a worker thread while this thread waits in a local event loop: the windows keep
// painting and show the wait cursor, and the user's input is dropped until the work is done, so
// the action stays modal. With a text, a modal progress dialog shows it meanwhile. What the work
// throws is thrown again here. The work must not show dialogs.
void RunWhileBusy(const std::function<void()>& work, const QString& progressText = {});

}  // namespace tarvik
