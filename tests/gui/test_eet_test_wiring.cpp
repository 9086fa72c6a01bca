/*
 * Checks the wiring that puts a taxpayer certificate test behind each taxpayer's test button. A
 * click on either button shows exactly one information dialog with that taxpayer's report and no
 * error. A taxpayer with neither a certificate name nor a path gets a single error dialog and no
 * report.
 */
#include <QApplication>
#include <QPushButton>

#include "gui/eet_test_wiring.h"
#include "window_fixture.h"

namespace tarvik::test {
namespace {

class EetTestWiringTest : public WindowFixture {
  protected:
    // Open(true) has to come first: FillTaxpayerTestHook writes into the hooks of the window that
    // Open creates, and true makes the crypto library count as available.
    void OpenWired() {
        Open(true);
        FillTaxpayerTestHook(window->Hooks(), *session, GlobalErr());
    }
};

TEST_F(EetTestWiringTest, EachButtonTestsItsTaxpayerAndShowsTheReport) {
    OpenWired();
    CardConfig& c = session->Config();
    c.Taxpayers[0].CertName = "p_key.pfx";  // no path: looked for in the card folder
    // The file named here does not exist, so both rows end in the not-found error. The report
    // names only the file name t.p12, not the folder.
    c.Taxpayers[1].CertPath = app.dir() + "elsewhere/t.p12";
    const struct {
        const char* button;
        std::string expected;
    } cases[] = {
        {"btnTest", "Certifikát p_key.pfx\r\nCHYBA: Soubor s certifikátem nebyl nalezen\r\n"},
        {"btnCust2Test", "Certifikát t.p12\r\nCHYBA: Soubor s certifikátem nebyl nalezen\r\n"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.button);
        // Cleared for each row, so the counts below cover only this row's click and not the one
        // before it.
        dialogs.ClearCalls();
        W<QPushButton>(cs.button)->click();
        const auto infos = dialogs.CallsOf(TDialogCallKind::Info);
        ASSERT_EQ(infos.size(), 1u);
        EXPECT_EQ(infos[0].msg, cs.expected);
        EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Error).empty());
    }
    // After both tests no busy cursor is left behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(GlobalErr().NoError());
}

TEST_F(EetTestWiringTest, NoCertificateIsAnErrorAndNothingRuns) {
    OpenWired();
    session->Config().Taxpayers[1].CertName.clear();
    session->Config().Taxpayers[1].CertPath.clear();
    W<QPushButton>("btnCust2Test")->click();
    const auto errors = dialogs.CallsOf(TDialogCallKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].msg, "Není nastaven certifikát");
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Info).empty());
}

}  // namespace
}  // namespace tarvik::test
