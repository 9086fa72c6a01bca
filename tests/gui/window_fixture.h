#pragma once
// A main window on a card in a temporary program folder, with scripted dialogs.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "app/dialogs.h"
#include "app/dialogs_scripted.h"
#include "app/folders.h"
#include "app/terr.h"
#include "card/card_session.h"
#include "gui/tarvik_set.h"
#include "support/test_support.h"

namespace tarvik::test {

class WindowFixture : public ::testing::Test {
  protected:
    WindowFixture() : scope(dialogs) {
        OverrideAppFolders(MakeAppFolders(app.dir(), "TarvikSet", tmp.dir()));
        InstallGlobalErrHandlers();
        GlobalErr().ClearError();
    }
    ~WindowFixture() override {
        window.reset();
        session.reset();
        GlobalErr().ClearError();
        ResetAppFolders();
    }

    // Creates the window (the start-up sequence loads the card) and shows it.
    TTarvikSet& Open(bool crypto = false) {
        Create([crypto] { return crypto; });
        return Show();
    }
    // Creates the window, not shown; cryptoAvailable answers whether the crypto library loads.
    void Create(std::function<bool()> cryptoAvailable) {
        window.reset();  // it points at the session it replaces
        session = std::make_unique<CardSession>(GlobalErr(), app.dir(), CardDir());
        TTarvikSetOptions options;
        options.registerDialogs = false;
        options.cryptoAvailable = std::move(cryptoAvailable);
        options.hooks = hooks;
        // Volumes mounted by other tests running meanwhile must not ask this window anything.
        options.volumePollMs = volumePollMs;
        if (!mountTable.empty()) options.mountTable = mountTable;
        options.taxpayerTests = taxpayerTests;
        window = std::make_unique<TTarvikSet>(*session, options);
    }
    // Shows the window and waits for the start-up work that follows its first picture.
    TTarvikSet& Show() {
        window->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window->StartUpPending(); }));
        return *window;
    }

    template <typename T>
    T* W(const char* name) {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    std::string CardDir() const { return app.dir() + "czech/"; }
    bool Invalid(const char* edit) {
        return W<QLineEdit>(edit)->palette().color(QPalette::Base) == QColor(255, 128, 128);
    }

    TempDir app;
    TempDir tmp;
    TScriptedDialogs dialogs;
    TScopedDialogService scope;
    TTarvikSetHooks hooks;
    int volumePollMs = 0;    // not watched
    std::string mountTable;  // empty: the kernel's own
    TTaxpayerTests* taxpayerTests = nullptr;
    std::unique_ptr<CardSession> session;
    std::unique_ptr<TTarvikSet> window;
};

}  // namespace tarvik::test
