// Long work behind a modal action: the window keeps painting, the input waits its turn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "gui/busy_wait.h"

namespace tarvik {
namespace {

// Generous: only keeps a broken build from hanging, never measures anything.
constexpr auto kNoHang = std::chrono::seconds(60);

struct DuringWork {
    bool loopRan = false;  // the user-interface thread handled a timer meanwhile
    bool waitCursor = false;
    QString typed;
    QString progressText;
    bool otherThread = false;
};

// Runs RunWhileBusy with work that waits until the user-interface thread has looked around.
DuringWork Observe(const QString& progressText) {
    QLineEdit edit;
    edit.show();
    DuringWork seen;
    std::promise<void> looked;
    QTimer::singleShot(0, [&] {
        seen.loopRan = true;
        const QCursor* cursor = QApplication::overrideCursor();
        seen.waitCursor = cursor && cursor->shape() == Qt::WaitCursor;
        QTest::keyClicks(&edit, QStringLiteral("abc"));
        seen.typed = edit.text();
        if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()))
            seen.progressText = progress->labelText();
        looked.set_value();
    });
    const auto uiThread = std::this_thread::get_id();
    RunWhileBusy(
        [&] {
            seen.otherThread = std::this_thread::get_id() != uiThread;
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

TEST(BusyWait, WhatTheWorkThrowsArrivesHere) {
    EXPECT_THROW(RunWhileBusy([] { throw std::runtime_error("porucha"); }), std::runtime_error);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace tarvik
