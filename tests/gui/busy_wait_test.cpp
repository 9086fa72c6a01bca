// Long work behind a modal action: the window keeps painting, the input waits its turn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "gui/busy_wait.h"
#include "modal_helper.h"

namespace tarvik {
namespace {

// Generous: only keeps a broken build from hanging, never measures anything.
constexpr auto kNoHang = std::chrono::seconds(60);

// What the user-interface thread saw while the work was still running. It is filled by the timer
// in Observe before the work is allowed to end.
struct DuringWork {
    bool loopRan = false;  // the user-interface thread handled a timer meanwhile
    // Whether the override cursor was Qt::WaitCursor at that moment.
    bool waitCursor = false;
    QString typed;
    QString progressText;
    // Whether the work ran on a thread other than the one that called RunWhileBusy.
    bool otherThread = false;
};

// Runs RunWhileBusy with work that waits until the user-interface thread has looked around.
DuringWork Observe(const QString& progressText) {
    QLineEdit edit;
    edit.show();
    DuringWork seen;
    std::promise<void> looked;
    // A zero-delay timer fires only if RunWhileBusy keeps the event loop running during the work.
    // Its look around fulfils looked, which is what lets the work return.
    QTimer::singleShot(0, [&] {
        seen.loopRan = true;
        const QCursor* cursor = QApplication::overrideCursor();
        seen.waitCursor = cursor && cursor->shape() == Qt::WaitCursor;
        // Typing into the shown edit must be dropped while the work runs, leaving its text empty.
        QTest::keyClicks(&edit, QStringLiteral("abc"));
        seen.typed = edit.text();
        // A progress dialog is modal only when RunWhileBusy was given a text; otherwise
        // progressText stays empty.
        if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()))
            seen.progressText = progress->labelText();
        looked.set_value();
    });
    const auto uiThread = std::this_thread::get_id();
    RunWhileBusy(
        [&] {
            seen.otherThread = std::this_thread::get_id() != uiThread;
            // The wait ends when the timer has looked, or after kNoHang so a broken build cannot
            // hang.
            looked.get_future().wait_for(kNoHang);
        },
        progressText);
    return seen;
}

TEST(BusyWait, WindowsKeepWorkingWhileInputIsDropped) {
    const DuringWork seen = Observe({});
    EXPECT_TRUE(seen.otherThread);
    EXPECT_TRUE(seen.loopRan);
    EXPECT_TRUE(seen.waitCursor);
    EXPECT_EQ(seen.typed, QString());  // modal: typing changes nothing
    EXPECT_EQ(seen.progressText, QString());
    // After the work, no override cursor is left, and typing reaches widgets again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    QLineEdit after;
    QTest::keyClicks(&after, QStringLiteral("abc"));
    EXPECT_EQ(after.text(), QStringLiteral("abc"));
}

TEST(BusyWait, ProgressDialogShowsItsTextWhileTheWorkRuns) {
    const DuringWork seen = Observe(QStringLiteral("Načítá se aktualizace z balíčku a.uef …"));
    EXPECT_EQ(seen.progressText, QStringLiteral("Načítá se aktualizace z balíčku a.uef …"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The input blocker lets the progress dialog's own button and Esc through, and only those.
TEST(BusyWait, PrerusitReachesTheWorkOnce) {
    for (const bool byEsc : {false, true}) {
        SCOPED_TRACE(byEsc ? "Esc" : "button");
        QLineEdit edit;
        edit.show();
        int cancels = 0;
        std::promise<void> stop;
        auto stopped = stop.get_future().share();
        TBusyProgress busy;
        busy.text = QStringLiteral("Probíhá test …");
        busy.elapsedText = QStringLiteral("Uplynulo %1 s");
        // Only the first cancel fulfils the promise, because a second set_value would throw, and
        // the count shows whether onCancel ran again.
        busy.onCancel = [&] {
            if (++cancels == 1) stop.set_value();
        };
        QString label;
        QString typed;
        bool busyCursor = false;
        test::WhenModal<QProgressDialog>([&](QProgressDialog* progress) {
            label = progress->labelText();
            const QCursor* cursor = QApplication::overrideCursor();
            // With a TBusyProgress the cursor is Qt::BusyCursor, unlike the WaitCursor shown
            // without one.
            busyCursor = cursor && cursor->shape() == Qt::BusyCursor;
            QTest::keyClicks(&edit, QStringLiteral("abc"));
            typed = edit.text();
            auto* button = progress->findChild<QPushButton*>();
            if (byEsc)
                QTest::keyClick(progress, Qt::Key_Escape);
            else
                QTest::mouseClick(button, Qt::LeftButton);
            // The second press must not reach onCancel, so cancels stays at 1.
            QTest::mouseClick(button, Qt::LeftButton);  // a second press changes nothing
        });
        RunWhileBusy([&] { stopped.wait_for(kNoHang); }, busy);
        EXPECT_EQ(cancels, 1);
        // The label is the text, a newline, and elapsedText with %1 replaced by the elapsed
        // seconds.
        EXPECT_TRUE(label.startsWith(QStringLiteral("Probíhá test …\nUplynulo ")) &&
                    label.endsWith(QStringLiteral(" s")))
            << label.toStdString();
        EXPECT_TRUE(busyCursor);
        EXPECT_EQ(typed, QString());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(BusyWait, WhatTheWorkThrowsArrivesHere) {
    // The exception thrown on the worker thread is raised again in the calling thread, and the
    // cursor is still restored.
    EXPECT_THROW(RunWhileBusy([] { throw std::runtime_error("porucha"); }), std::runtime_error);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace tarvik
