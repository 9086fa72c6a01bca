#pragma once
// Long work behind a modal action (the EET test, unpacking an update) without a window that
// looks hung.
#include <QString>
#include <functional>

namespace tarvik {

// What the user sees while the work runs.
struct TBusyProgress {
    QString text;  // shown in a modal progress dialog; empty: no dialog, only the wait cursor
    // A second line with the seconds passed: "%1" is replaced by them. Empty: no such line.
    QString elapsedText;
    // With a handler: a button "Přerušit" (also Esc and the close box) that calls it once, on
    // this thread; the work is then expected to end soon.
    std::function<void()> onCancel;
};

// Runs work on a worker thread while this thread waits in a local event loop: the windows keep
// painting and show the wait cursor, and the user's input is dropped until the work is done
// (except for the progress dialog's button), so the action stays modal. What the work throws
// is thrown again here. The work must not show dialogs.
void RunWhileBusy(const std::function<void()>& work, const TBusyProgress& progress);
void RunWhileBusy(const std::function<void()>& work, const QString& progressText = {});

}  // namespace tarvik
