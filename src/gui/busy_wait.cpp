/*
 * Runs a work function on a worker thread while the calling thread spins a local event loop, so
 * the windows keep painting. A wait cursor, an application-wide input filter and an optional
 * progress dialog live only for the call's scope. When the work ends, the worker posts a queued
 * quit to the loop. The caller then joins the thread and rethrows any exception the work raised.
 */
#include "gui/busy_wait.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <exception>
#include <memory>
#include <thread>

namespace tarvik {

namespace {

// The wait cursor for one scope, restored on every path.
class WaitCursor {
  public:
    // Override cursors stack in Qt, so the destructor pops exactly the one pushed here, and nested
    // scopes restore each other's cursor.
    explicit WaitCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(QCursor(shape)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Drops the user's input to every window of the program while it lives, except to one window
// when allowed.
class InputBlocker : public QObject {
  public:
    // Installed on the application, the filter sees the events of every object before they are
    // delivered.
    InputBlocker() { qApp->installEventFilter(this); }
    ~InputBlocker() override { qApp->removeEventFilter(this); }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

    void Allow(QWidget* window) { allowed_ = window; }

  protected:
    // Returning true swallows the event; only user input is dropped, so paint, timer and queued
    // events still reach the loop, including its quit.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (ForAllowed(watched)) return QObject::eventFilter(watched, event);
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::Drop:
                return true;
            case QEvent::Close:  // the window's close box
                // A close from the window system is dropped, while a close() called by the program
                // is not spontaneous and goes through.
                return event->spontaneous();
            default:
                return QObject::eventFilter(watched, event);
        }
    }

  private:
    // The allowed window, a widget in it, or an object of one (its Esc shortcut).
    bool ForAllowed(QObject* watched) const {
        if (!allowed_) return false;
        // Climbs parents to the first widget or native window; for example, the dialog's Přerušit
        // button has the dialog as its window() and is allowed.
        for (QObject* o = watched; o; o = o->parent()) {
            if (o->isWidgetType()) return static_cast<QWidget*>(o)->window() == allowed_;
            if (o->isWindowType()) return o == allowed_->windowHandle();
        }
        return false;
    }

    // It turns null once the dialog is destroyed; from then on every window's input is dropped.
    QPointer<QWidget> allowed_;
};

QString ProgressLabel(const TBusyProgress& progress, const QElapsedTimer& clock) {
    if (progress.elapsedText.isEmpty()) return progress.text;
    // The seconds are whole and rounded down: 3750 ms gives "%1" replaced by 3.
    return progress.text + u'\n' + progress.elapsedText.arg(clock.elapsed() / 1000);
}

}  // namespace

void RunWhileBusy(const std::function<void()>& work, const QString& progressText) {
    RunWhileBusy(work, TBusyProgress{progressText, {}, {}});
}

void RunWhileBusy(const std::function<void()>& work, const TBusyProgress& busy) {
    // A window that can be stopped is not hung: the busy cursor, not the wait cursor.
    const WaitCursor wait(busy.onCancel ? Qt::BusyCursor : Qt::WaitCursor);
    InputBlocker blocker;
    std::unique_ptr<QProgressDialog> progress;
    QElapsedTimer clock;
    clock.start();
    QTimer ticker;
    if (!busy.text.isEmpty()) {
        // A range of 0 to 0 shows a busy indicator instead of a percentage.
        progress = std::make_unique<QProgressDialog>(ProgressLabel(busy, clock), QString(), 0, 0,
                                                     QApplication::activeWindow());
        progress->setWindowTitle(QStringLiteral("TarvikSet"));
        progress->setWindowModality(Qt::ApplicationModal);
        if (busy.onCancel) {
            auto* button = new QPushButton(QStringLiteral("Přerušit"), progress.get());
            progress->setCancelButton(button);  // also gives Esc
            // The dialog stays until the work has ended; the handler runs once.
            QObject::disconnect(progress.get(), &QProgressDialog::canceled, progress.get(),
                                nullptr);
            QObject::connect(progress.get(), &QProgressDialog::canceled, progress.get(),
                             [&busy, button] {
                                 // Esc, the close box and the button can all emit canceled; the
                                 // disabled button ignores every emission after the first.
                                 if (!button->isEnabled()) return;
                                 button->setEnabled(false);
                                 busy.onCancel();
                             });
            // Without this, the filter would swallow the button's clicks and the Esc key too.
            blocker.Allow(progress.get());
        } else {
            progress->setCancelButton(nullptr);
        }
        // Shows the dialog at once instead of after QProgressDialog's default delay.
        progress->setMinimumDuration(0);
        progress->show();
        if (!busy.elapsedText.isEmpty()) {
            QObject::connect(&ticker, &QTimer::timeout, progress.get(),
                             [&] { progress->setLabelText(ProgressLabel(busy, clock)); });
            ticker.start(250);
        }
    }
    QEventLoop loop;
    std::exception_ptr failure;
    // The captured references stay valid because the thread is joined before any of them goes out
    // of scope.
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued: also when the loop has not started yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The join also orders the worker's write of failure before the read below.
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tarvik
