/*
 * Checks the window's per-taxpayer "Test" buttons and the "test all" action once
 * FillTaxpayerTestHook has wired them to the session. Results are read from the scripted dialogs.
 * Most cases point at certificates that cannot be found, so the test fails quickly with a known
 * report. The two interruption tests run the local simulator with --never-answer, and a WhenModal
 * callback presses the progress dialog's button while the service is holding the request.
 * TestAllTest catches the report window, reads its summary and its text, and closes it, so that
 * triggering the action returns.
 */
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "eet_service.h"
#include "gui/eet_test_wiring.h"
#include "gui/test_report_dialog.h"
#include "modal_helper.h"
#include "support/cert_factory.h"
#include "window_fixture.h"

namespace tarvik::test {
namespace {

// OpenWired opens the window and then wires the hook into that window's Hooks(). Any button click
// must come after it.
class EetTestWiringTest : public WindowFixture {
  protected:
    void OpenWired() {
        Open(true);
        FillTaxpayerTestHook(window->Hooks(), *session, GlobalErr());
    }
};

TEST_F(EetTestWiringTest, EachButtonTestsItsTaxpayerAndShowsTheReport) {
    OpenWired();
    session->Adjust([&](CardConfig& cfg) {
        cfg.Taxpayers[0].CertName = "p_key.pfx";  // no path: looked for in the card folder
        // A file inside a folder that was never created, so taxpayer 2's test stops at the missing
        // file, just as taxpayer 1's does.
        cfg.Taxpayers[1].CertPath = app.dir() + "elsewhere/t.p12";
    });
    const struct {
        const char* button;
        std::string expected;
    } cases[] = {
        {"btnTest", "Certifikát p_key.pfx\r\nCHYBA: Soubor s certifikátem nebyl nalezen\r\n"},
        {"btnCust2Test", "Certifikát t.p12\r\nCHYBA: Soubor s certifikátem nebyl nalezen\r\n"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.button);
        // Calls are cleared for each button, so each case counts only the dialogs that its own
        // click raised.
        dialogs.ClearCalls();
        W<QPushButton>(cs.button)->click();
        const auto infos = dialogs.CallsOf(TDialogCallKind::Info);
        ASSERT_EQ(infos.size(), 1u);
        EXPECT_EQ(infos[0].msg, cs.expected);
        EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Error).empty());
    }
    // No override cursor may be left set after either test has ended.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(GlobalErr().NoError());
}

TEST_F(EetTestWiringTest, NoCertificateIsAnErrorAndNothingRuns) {
    OpenWired();
    session->Adjust([&](CardConfig& cfg) {
        cfg.Taxpayers[1].CertName.clear();
        cfg.Taxpayers[1].CertPath.clear();
    });
    W<QPushButton>("btnCust2Test")->click();
    const auto errors = dialogs.CallsOf(TDialogCallKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    // With neither a name nor a path, the test does not run at all, so no report comes up.
    EXPECT_EQ(errors[0].msg, "Není nastaven certifikát");
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Info).empty());
}

// The journal notes the code of each taxpayer's last test; a test that got no coded answer
// leaves none, also where an earlier one had it.
TEST_F(EetTestWiringTest, LastTestOfEachTaxpayerIsNotedForTheJournal) {
    // Plain Open is used here because the hook is wired below with a pointer to tests, which
    // OpenWired cannot pass.
    Open(true);
    TTaxpayerTests tests;
    // Both slots start filled. Taxpayer 1's failing test must clear slot 0, while slot 1 stays as
    // it was because btnTest tests only the first taxpayer.
    tests[0] = TJournalTest{0, "2026-12-14T10:00:00+01:00"};
    tests[1] = TJournalTest{4, "2026-12-14T10:05:00+01:00"};
    const TJournalTest kept = *tests[1];
    FillTaxpayerTestHook(window->Hooks(), *session, GlobalErr(), &tests);
    session->Adjust(
        [&](CardConfig& cfg) { cfg.Taxpayers[0].CertName = "p_key.pfx"; });  // not on the card
    W<QPushButton>("btnTest")->click();
    EXPECT_FALSE(tests[0]);
    EXPECT_EQ(tests[1], kept);
}

// The test waits for a server that never answers, with the longest time limit; the progress
// shows it and "Přerušit" ends it at once, with a report that says so.
TEST_F(EetTestWiringTest, ProgressShowsTheWaitAndPrerusitEndsIt) {
    // The service accepts the request and never answers, so only the button can end the exchange.
    LocalService service(tmp.path(), {"--never-answer"});
    ASSERT_FALSE(service.url.empty()) << "bin/eet-simulator did not start";
    WriteBytes(app.path() / "TarvikSet.ini", "[EET]\r\nTrustedCAFile=" + service.caFile + "\r\n");
    const auto now = std::chrono::system_clock::now();
    const TestCert taxpayer =
        MakeCert(TaxpayerSpec("CZ00000019", now - kCertDay, now + 300 * kCertDay));
    const auto p12 = tmp.path() / "taxpayer.p12";
    taxpayer.WritePkcs12(p12, "Heslo-1", P12Kind::TripleDes);
    OpenWired();
    session->Adjust([&](CardConfig& cfg) {
        cfg.ServerAddress = service.url;
        // A 120 s limit, which the label has to show. It is also twice the 60 s bound checked
        // below, so passing that bound shows the test was cut short.
        cfg.MDOTimeoutSec = 120;
        cfg.Taxpayers[0] = {"CZ00000019", "1", "", "taxpayer.p12", p12.string(), "Heslo-1"};
    });

    QString label;
    bool requestHeld = false;
    bool shownAfterPress = false;
    WhenModal<QProgressDialog>([&](QProgressDialog* progress) {
        label = progress->labelText();
        // Pressed while the server holds the request, not before it is sent.
        for (int i = 0; i < 6000 && !requestHeld; ++i) {
            // The service's output contains this phrase once it is holding a request. The loop
            // waits for it for up to 6000 × 10 ms.
            requestHeld = service.Output().find("bez odpovědi") != std::string::npos;
            if (!requestHeld) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        auto* button = progress->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("Přerušit"));
        // A real mouse click on the dialog's only button. Its text is checked first, so the wrong
        // button is never pressed.
        QTest::mouseClick(button, Qt::LeftButton);
        // Read right after the click, which shows the dialog stays open while the test is still
        // winding down.
        shownAfterPress = progress->isVisible();
    });
    const auto start = std::chrono::steady_clock::now();
    W<QPushButton>("btnTest")->click();
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_TRUE(
        label.startsWith(QStringLiteral("Probíhá test spojení s EET serverem …\nUplynulo ")))
        << label.toStdString();
    EXPECT_TRUE(label.endsWith(QStringLiteral(" s (mezní doba odezvy 120 s)")))
        << label.toStdString();
    EXPECT_TRUE(requestHeld);
    EXPECT_TRUE(shownAfterPress);  // until the test has ended
    const auto infos = dialogs.CallsOf(TDialogCallKind::Info);
    ASSERT_EQ(infos.size(), 1u);
    // The report shows the communication error with the user's interruption, and the earlier
    // certificate step still appears as passed.
    EXPECT_NE(infos[0].msg.find("Komunikace se serverem " + service.url +
                                " CHYBA\r\nChyba komunikace s EET serverem\r\n"
                                "Test byl přerušen uživatelem"),
              std::string::npos)
        << infos[0].msg;
    EXPECT_NE(infos[0].msg.find("Kryptování certifikátem OK"), std::string::npos);
    // Far below the time limit: the exchange did not run to its end.
    EXPECT_LT(took, std::chrono::seconds(60));
    // No modal window may remain once the click has returned.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(GlobalErr().NoError());
}

// "Otestovat oba poplatníky": each taxpayer with a DIČ in turn, one report with a line on all
// of them on top.
class TestAllTest : public EetTestWiringTest {
  protected:
    // The summary and the report of the report window; nullopt when none came up.
    std::optional<std::pair<std::string, std::string>> TestAll() {
        // Stays nullopt when the action ends without a report window, for example after an error
        // message.
        std::optional<std::pair<std::string, std::string>> seen;
        QObject waiting;
        WhenModal<TTestReportDialog>(
            [&seen](TTestReportDialog* d) {
                // The callback reads both texts by object name before it closes the window,
                // because the window is gone once the trigger has returned.
                seen.emplace(
                    d->findChild<QLabel*>(QStringLiteral("lblSummary"))->text().toStdString(),
                    d->findChild<QPlainTextEdit*>(QStringLiteral("txtReport"))
                        ->toPlainText()
                        .toStdString());
                // Accepting closes the report, which lets trigger() return.
                d->accept();
            },
            &waiting);
        window->findChild<QAction*>(QStringLiteral("actTestAll"))->trigger();
        return seen;
    }
};

TEST_F(TestAllTest, ReportsEachTaxpayerWithADicUnderItsName) {
    OpenWired();
    const struct {
        const char* name;
        std::string dic1, cert1, dic2, cert2;
        std::string summary;  // empty: an error instead of a report
        std::string report;
    } cases[] = {
        {"both", "CZ00000019", "p_key.pfx", "CZ699001237", "",
         "Test EET – Poplatník 1 (CZ00000019): selhal, Poplatník 2 (CZ699001237): není nastaven "
         "certifikát.",
         "Poplatník 1 (CZ00000019)\nCertifikát p_key.pfx\nCHYBA: Soubor s certifikátem nebyl "
         "nalezen\n\nPoplatník 2 (CZ699001237)\nCHYBA: Není nastaven certifikát"},
        {"second only", "", "p_key.pfx", "CZ699001237", "t.p12",
         "Test EET – Poplatník 2 (CZ699001237): selhal.",
         "Poplatník 2 (CZ699001237)\nCertifikát t.p12\nCHYBA: Soubor s certifikátem nebyl "
         "nalezen"},
        {"no DIČ", "", "p_key.pfx", "", "t.p12", "", ""},
    };
    // The action is enabled from the start, before any DIČ has been changed.
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("actTestAll"))->isEnabled());
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        dialogs.ClearCalls();
        // Each case replaces both taxpayers' DIČ and certificate. CertPath is cleared whenever
        // cert2 is empty, so taxpayer 2 in "both" has no certificate at all.
        session->Adjust([&](CardConfig& cfg) {
            cfg.Taxpayers[0].DicPopl = cs.dic1;
            cfg.Taxpayers[0].CertName = cs.cert1;
            cfg.Taxpayers[1].DicPopl = cs.dic2;
            cfg.Taxpayers[1].CertName = cs.cert2;
            cfg.Taxpayers[1].CertPath = cs.cert2.empty() ? "" : app.dir() + "elsewhere/" + cs.cert2;
        });
        const auto seen = TestAll();
        const auto errors = dialogs.CallsOf(TDialogCallKind::Error);
        // When no taxpayer has a DIČ, an error message comes instead of a report, and no report
        // window opens.
        if (cs.summary.empty()) {
            EXPECT_FALSE(seen);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].msg, "Žádný poplatník nemá vyplněné DIČ");
        } else {
            EXPECT_TRUE(errors.empty());
            ASSERT_TRUE(seen);
            // A taxpayer without a DIČ is left out of both the summary and the report, as "second
            // only" shows.
            EXPECT_EQ(seen->first, cs.summary);
            EXPECT_EQ(seen->second, cs.report);
        }
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Stopping the first taxpayer's test stops the second one too; the report says which ran.
TEST_F(TestAllTest, PrerusitStopsTheRest) {
    LocalService service(tmp.path(), {"--never-answer"});
    ASSERT_FALSE(service.url.empty()) << "bin/eet-simulator did not start";
    WriteBytes(app.path() / "TarvikSet.ini", "[EET]\r\nTrustedCAFile=" + service.caFile + "\r\n");
    const auto now = std::chrono::system_clock::now();
    const auto p12 = tmp.path() / "taxpayer.p12";
    MakeCert(TaxpayerSpec("CZ00000019", now - kCertDay, now + 300 * kCertDay))
        .WritePkcs12(p12, "Heslo-1", P12Kind::TripleDes);
    OpenWired();
    session->Adjust([&](CardConfig& cfg) {
        cfg.ServerAddress = service.url;
        cfg.MDOTimeoutSec = 120;
        cfg.Taxpayers[0] = {"CZ00000019", "1", "", "taxpayer.p12", p12.string(), "Heslo-1"};
        // Both taxpayers are the same, so the second one would also wait on the silent server if
        // it were started.
        cfg.Taxpayers[1] = cfg.Taxpayers[0];
    });
    int progresses = 0;
    QString label;
    WhenModal<QProgressDialog>([&](QProgressDialog* progress) {
        ++progresses;
        label = progress->labelText();
        // Waits, as in the single test, until the service holds the first request before pressing
        // the button.
        for (int i = 0; i < 6000 && service.Output().find("bez odpovědi") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    });
    const auto seen = TestAll();
    // Only one progress dialog opened, so the second taxpayer was never started.
    EXPECT_EQ(progresses, 1);
    EXPECT_TRUE(label.contains(QStringLiteral("\nPoplatník 1 (CZ00000019)\n")))
        << label.toStdString();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->first,
              "Test EET – Poplatník 1 (CZ00000019): přerušen, Poplatník 2 (CZ00000019): nespuštěn "
              "(test byl přerušen).");
    EXPECT_NE(seen->second.find("Test byl přerušen uživatelem"), std::string::npos);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace tarvik::test
