// The window's "Test" on a Czech desktop: the toolkit takes the locale from the environment,
// and the amounts of the request must still carry a decimal point.
#include <QPushButton>

#include "eet_service.h"
#include "gui/eet_test_wiring.h"
#include "support/cert_factory.h"
#include "support/czech_locale.h"
#include "window_fixture.h"

namespace tarvik::test {
namespace {

// The fixture adds nothing to WindowFixture.
class EetLocaleTest : public WindowFixture {};

TEST_F(EetLocaleTest, TestButtonSendsPointDecimalsOnACzechDesktop) {
    LocalService service(tmp.path());
    // An empty url means the simulator never announced its address.
    ASSERT_FALSE(service.url.empty()) << "bin/eet-simulator did not start";
    // The ini file points TrustedCAFile at the service's CA, so the window trusts the local
    // service.
    WriteBytes(app.path() / "TarvikSet.ini", "[EET]\r\nTrustedCAFile=" + service.caFile + "\r\n");

    const auto now = std::chrono::system_clock::now();
    const TestCert ca =
        MakeCert(CASpec("Test CA", "Autorita", now - kCertDay, now + 30 * kCertDay));
    // The taxpayer certificate is signed by the test CA made just above.
    const TestCert taxpayer =
        MakeCert(TaxpayerSpec("CZ00000019", now - kCertDay, now + 300 * kCertDay), &ca);
    const auto p12 = tmp.path() / "taxpayer.p12";
    taxpayer.WritePkcs12(p12, "Heslo-1", P12Kind::TripleDes);

    Open(true);
    // The Test button only works once the hook is wired.
    FillTaxpayerTestHook(window->Hooks(), *session, GlobalErr());
    session->Adjust([&](CardConfig& cfg) {
        cfg.ServerAddress = service.url;
        cfg.MDOTimeoutSec = 10;
        cfg.Taxpayers[0] = {"CZ00000019", "1", "", "taxpayer.p12", p12.string(), "Heslo-1"};
    });

    // The Czech locale is set only now, after the window and session are ready and just before the
    // click, so it is in force while the request is built. Active() is false when the locale is
    // not available on the machine.
    ScopedCzechLocale czech;
    ASSERT_TRUE(czech.Active());
    W<QPushButton>("btnTest")->click();

    const auto infos = dialogs.CallsOf(TDialogCallKind::Info);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_NE(infos[0].msg.find("Server EET nalezen: " + service.url + "\r\nEET Odpověď: [0] "),
              std::string::npos)
        << infos[0].msg;
    const std::string request = ReadBytes(service.dumps / "request-1.xml");
    // The dumped request must give the total as 0.00 and must contain no amount written with a
    // decimal comma.
    EXPECT_NE(request.find(" celk_trzba=\"0.00\""), std::string::npos) << request;
    EXPECT_EQ(request.find("0,00"), std::string::npos) << request;
}

}  // namespace
}  // namespace tarvik::test
