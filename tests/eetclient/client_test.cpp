/*
 * Drives the EET client TEETCzech and the taxpayer test RunTaxpayerTest against local services and
 * certificates created in a temporary folder. The fixture creates the folders and certificates
 * once for the suite and writes their CA file into the ini file under EET and TrustedCAFile; one
 * test swaps that entry for its own certificate set and writes the suite's entry back. The tests
 * cover the configuration checks, how the password is kept, playground detection, the step-by-step
 * report and its data form, refusal of non-HTTPS addresses, certificate problems and the
 * once-a-day certificate check. A failing taxpayer test shows up in the report and the result,
 * while TErr stays empty.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/folders.h"
#include "app/log.h"
#include "app/terr.h"
#include "app/text_util.h"
#include "crypto/xml_signature.h"
#include "eet_test_env.h"
#include "eetclient/eet_client.h"
#include "eetclient/soap_envelope.h"
#include "eetclient/taxpayer_test.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// An answer signed the way the service signs: the Body carries wsu:Id and the signature over it
// comes with the signer's certificate.
std::string SignedAnswer(const test::EetCerts& certs, const std::string& odpovedInner) {
    // Wraps the inner answer in a SOAP envelope whose Body carries wsu:Id Body-1, the id the
    // signing call below refers to.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:eet=\"http://fs.mfcr.cz/eet/schema/v3\"><soapenv:Header><wsse:Security "
        "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd\"/></soapenv:Header>"
        "<soapenv:Body xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-utility-1.0.xsd\" wsu:Id=\"Body-1\"><eet:Odpoved>" +
        odpovedInner + "</eet:Odpoved></soapenv:Body></soapenv:Envelope>";
    TXMLSignatureSet set = EETSignatureSet();
    set.XMLDontAddDataIDPrefix = true;
    TErr err;
    // Signs the text in place; a failure is recorded with the error text, but the text is still
    // returned so the test goes on.
    if (!SignXMLWithCert(err, xml, "Body", "", kSoapEnvNs, set, certs.password, certs.p12,
                         "Body-1"))
        ADD_FAILURE() << err.EStr();
    return xml;
}

// Shows the scrambled form that the client keeps.
class InspectedClient : public TEETCzech {
  public:
    using TEETCzech::TEETCzech;
    // Gives a test access to the stored form of the password, so it can check that the plain text
    // is not kept there.
    const std::string& Scrambled() const { return fPasswordEncoded; }
};

class ClientTest : public ::testing::Test {
  protected:
    // Runs once for the suite: the certificates go into the temporary folder, and their CA file is
    // written to the ini file for every client created by the tests.
    static void SetUpTestSuite() {
        folders_ = new test::AppFoldersInTemp;
        certs_ = new test::EetCerts(folders_->Dir());
        EXPECT_TRUE(IniFile(IniFileName()).WriteString("EET", "TrustedCAFile", certs_->caPem));
    }
    // Deletes the certificates before the folder they were created in.
    static void TearDownTestSuite() {
        delete certs_;
        delete folders_;
    }

    // Gives a complete input for the suite's certificate; tests then change one field to make a
    // chosen step fail. PlaceID 11 comes back as id_provoz in the sent request.
    TTaxpayerTestInput Input(const std::string& url) const {
        TTaxpayerTestInput in;
        in.ServerAddress = url;
        in.MDOTimeoutSec = 5;
        in.CertFile = certs_->p12;
        in.Password = certs_->password;
        in.DicPopl = "CZ00000019";
        in.PlaceID = "11";
        return in;
    }

    static test::AppFoldersInTemp* folders_;
    static test::EetCerts* certs_;
};

test::AppFoldersInTemp* ClientTest::folders_ = nullptr;
test::EetCerts* ClientTest::certs_ = nullptr;

TEST_F(ClientTest, ConfigReadyChecksInOrder) {
    // Each row expects only the first failure, because the fields are checked in order: the row
    // with everything empty reports only the server. CZ with ten digits and a six-digit place
    // pass; seven digits, lower-case cz, place 0 and a seven-digit place fail. A missing file is
    // looked for by its bare name in the current folder, and the message names that path.
    const struct {
        const char* name;
        std::string server, cert, password, dic, dicPover, place;
        std::string error;  // empty: ready
    } cases[] = {
        {"ready", "https://s", certs_->p12, "p", "CZ00000019", "", "1", ""},
        {"ready with appointing DIČ and long values", "https://s", certs_->p12, "p", "CZ1234567890",
         "CZ12345678", "999999", ""},
        {"no server", "", "", "", "", "", "", "Adresa EET serveru není definována!"},
        {"no certificate", "https://s", "", "p", "CZ00000019", "", "1",
         "EET: Není nastaven certifikát"},
        {"certificate missing", "https://s", folders_->Path("x/none.p12"), "p", "CZ00000019", "",
         "1", "EET: Certifikát nebyl nalezen " + ShortFileName(CurrentDir() + "none.p12")},
        {"no password", "https://s", certs_->p12, "", "CZ00000019", "", "1",
         "EET: Chybí heslo certifikátu"},
        {"DIČ with 7 digits", "https://s", certs_->p12, "p", "CZ1234567", "", "1",
         "EET: Chybné DIČ poplatníka [CZ1234567]"},
        {"appointing DIČ in lower case", "https://s", certs_->p12, "p", "CZ00000019", "cz12345678",
         "1", "EET: Chybné DIČ pověřujícího poplatníka [cz12345678]"},
        {"premises 0", "https://s", certs_->p12, "p", "CZ00000019", "", "0",
         "EET: Chybná identifikace prodejny [0]"},
        {"premises with 7 digits", "https://s", certs_->p12, "p", "CZ00000019", "", "1234567",
         "EET: Chybná identifikace prodejny [1234567]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TErr err;
        TEETCzech client(err);
        // The last argument is the timeout in milliseconds, as MDOTimeout shows in the next test.
        client.InitEETServer(c.server, c.cert, c.password, "", "", 5000);
        client.InitCompany(c.dic, c.dicPover, c.place, false, false);
        EXPECT_EQ(client.ConfigReady(), c.error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(err.ErrCounter(), 1);
            EXPECT_EQ(err.XLastErrorExtraText(), c.error);
        }
    }
}

TEST_F(ClientTest, SettingsPasswordAndCertificateLookup) {
    TErr err;
    InspectedClient client(err);
    // Before InitEETServer the timeout is 5000; the 3000 passed below replaces it.
    EXPECT_EQ(client.MDOTimeout(), 5000);
    client.InitEETServer("https://s", "nowhere/taxpayer.p12", "tajné heslo", "", "", 3000);
    EXPECT_EQ(client.CertPassword(), "tajné heslo");
    // The stored form is not empty and does not hold the plain text, yet CertPassword gives the
    // plain text back.
    EXPECT_FALSE(client.Scrambled().empty());
    EXPECT_EQ(client.Scrambled().find("tajné"), std::string::npos);
    EXPECT_EQ(client.MDOTimeout(), 3000);
    // A configured file that is not there is looked for in the search folder by its name.
    client.CertSrchDir = folders_->Dir();
    EXPECT_EQ(client.CertificateFileName(), certs_->p12);
    // Clear empties the password, the server and the certificate alike.
    client.Clear();
    EXPECT_EQ(client.CertPassword(), "");
    EXPECT_EQ(client.ServerAddress(), "");
    EXPECT_EQ(client.CertificateFileName(), "");
}

TEST_F(ClientTest, PlaygroundAddresses) {
    // Playground means the playground host with the explicit port 443, in any letter case and with
    // any path; without the port, or with another host, it does not.
    const std::pair<const char*, bool> cases[] = {
        {"https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3", true},
        {"HTTPS://PG.EET.CZ:443/eet/services/EETServiceSOAP/V2", true},
        {"https://pg.eet.cz:443/other", true},
        {"https://pg.eet.cz/eet/services/EETServiceSOAP/v3", false},
        {"https://prod.eet.cz:443/eet/services/EETServiceSOAP/v3", false},
        {"", false},
    };
    for (const auto& [address, playground] : cases) {
        TErr err;
        TEETCzech client(err);
        client.InitEETServer(address, "", "", "", "", 5000);
        EXPECT_EQ(client.IsNeprodukcniProstredi(), playground) << address;
    }
    TErr err;
    TEETCzech client(err);
    EXPECT_EQ(client.GetProductionServerAddress(),
              "https://prod.eet.cz:443/eet/services/EETServiceSOAP/v3");
    // The published identity is complete, even though its file is not here.
    EXPECT_FALSE(client.InitCzechTest());
    EXPECT_EQ(err.XLastErrorExtraText(),
              "EET: Certifikát nebyl nalezen " +
                  ShortFileName(CurrentDir() + "EET_CA1_Playground-CZ00000019.p12"));
    // The place 123456 and taxpayer status are set even though InitCzechTest returned false.
    EXPECT_EQ(client.CfgPlaceID(), "123456");
    EXPECT_TRUE(client.IsTaxPayer());
}

TEST_F(ClientTest, SuccessfulTestReport) {
    GlobalLog().SetEnabled(true);
    // Keeps 500 lines so the whole run can be searched for the password afterwards.
    GlobalLog().SetLastLogLinesCount(500);
    GlobalLog().ClearLastLogLines();
    const std::string answer = SignedAnswer(
        *certs_,
        "<eet:Hlavicka/><eet:Chyba kod=\"0\">Datovou zprávu evidované tržby v ověřovacím módu "
        "se podařilo zpracovat</eet:Chyba>");
    // The local service answers every request with the same signed answer carrying code 0.
    test::LocalEetService service(*certs_, [&answer](const std::string&) { return answer; });
    TErr err;
    std::string report;
    EXPECT_TRUE(RunTaxpayerTest(err, "T", Input(service.Url()), report)) << report;
    const std::string expectedStart =
        "Certifikát taxpayer.p12\r\n\r\nNačtení certifikátu OK\r\n Data certifikátu: ";
    EXPECT_TRUE(report.starts_with(expectedStart)) << report;
    EXPECT_NE(report.find("\r\n DIČ cerifikátu a Perkon se shodují (CZ00000019)\r\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(report.ends_with(
        "\r\n\r\nKryptování certifikátem OK\r\n\r\nServer EET nalezen: " + service.Url() +
        "\r\nEET Odpověď: [0] Datovou zprávu evidované tržby v ověřovacím módu se podařilo "
        "zpracovat\r\n"))
        << report;
    EXPECT_TRUE(err.NoError()) << err.EStr();
    const std::string sent = service.LastRequest().body;
    // Place 11 from Input and verification mode show up as attributes of the sent request.
    EXPECT_NE(sent.find("id_provoz=\"11\""), std::string::npos);
    EXPECT_NE(sent.find("overeni=\"true\""), std::string::npos);
    // The password shows nowhere.
    EXPECT_EQ(report.find(certs_->password), std::string::npos);
    for (const std::string& line : GlobalLog().LastLogLines())
        EXPECT_EQ(line.find(certs_->password), std::string::npos) << line;
    // Empties the kept log lines so later tests do not see them.
    GlobalLog().ClearLastLogLines();
}

TEST_F(ClientTest, FailedTestReports) {
    test::LocalEetService rejecting(*certs_, [](const std::string&) {
        return test::UnsignedAnswer("<eet:Hlavicka/><eet:Chyba kod=\"4\"/>");
    });
    // Nothing accepts connections on port 1, so the refused-connection block below reaches the
    // server step and fails there.
    const std::string closedUrl = "https://localhost:1/eet/services/EETServiceSOAP/v3";
    const struct {
        const char* name;
        // Each row changes one field of the input; rows that need an answer get the rejecting
        // service's address.
        void (*change)(TTaxpayerTestInput&, const std::string&);
        std::string expectedEnd;
    } cases[] = {
        {"certificate file missing",
         [](TTaxpayerTestInput& in, const std::string&) { in.CertFile = "/nonexistent/x.p12"; },
         "Certifikát x.p12\r\nCHYBA: Soubor s certifikátem nebyl nalezen\r\n"},
        {"wrong password",
         [](TTaxpayerTestInput& in, const std::string&) { in.Password = "wrong"; },
         " Chybné heslo?"},
        {"wrong password with diacritics",
         [](TTaxpayerTestInput& in, const std::string&) { in.Password = "špatné"; },
         " Chybné heslo? (heslo certifikátu nesmí obsahovat diakritiku nebo nestandardní "
         "znaky)\r\n"},
        {"bad DIČ", [](TTaxpayerTestInput& in, const std::string&) { in.DicPopl = "CZ1234567"; },
         "Kryptování certifikátem CHYBA: EET: Chybné DIČ poplatníka [CZ1234567]"},
        {"error code 4 with empty text, shown once",
         [](TTaxpayerTestInput& in, const std::string& url) { in.ServerAddress = url; },
         " CHYBA\r\nEET Odpověď: [4] Neplatný podpis SOAP zprávy\r\n"},
        {"stopped by the user",
         [](TTaxpayerTestInput& in, const std::string& url) {
             in.ServerAddress = url;
             // The cancel flag is set before the test starts, so the communication step ends as
             // interrupted.
             in.Cancel = std::make_shared<std::atomic<bool>>(true);
         },
         " CHYBA\r\nChyba komunikace s EET serverem\r\nTest byl přerušen uživatelem\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTaxpayerTestInput in = Input(closedUrl);
        c.change(in, rejecting.Url());
        TErr err;
        std::string report;
        EXPECT_FALSE(RunTaxpayerTest(err, "T", in, report));
        // Both sides are trimmed, so only the final text counts and not the line ends around it.
        EXPECT_TRUE(Trim(report).ends_with(Trim(c.expectedEnd))) << report;
        // Test failures go into the report text, not into TErr.
        EXPECT_TRUE(err.NoError()) << err.EStr();
    }
    {
        SCOPED_TRACE("refused connection");
        TErr err;
        std::string report;
        EXPECT_FALSE(RunTaxpayerTest(err, "T", Input(closedUrl), report));
        EXPECT_NE(report.find("Komunikace se serverem " + closedUrl +
                              " CHYBA\r\nChyba komunikace s EET serverem\r\nSpojení odmítnuto ("),
                  std::string::npos)
            << report;
        // The crypt step, which comes before the server step, still passes.
        EXPECT_NE(report.find("Kryptování certifikátem OK"), std::string::npos);
    }
}

// What the test says as data: the steps it took with their states, the service's code and what
// failed; the report is rendered from it.
TEST_F(ClientTest, TestResultAsData) {
    using enum TTestStepKind;
    using enum TTestStepState;
    const std::string answer = SignedAnswer(*certs_, "<eet:Hlavicka/><eet:Chyba kod=\"0\"/>");
    test::LocalEetService passing(*certs_, [&answer](const std::string&) { return answer; });
    test::LocalEetService rejecting(*certs_, [](const std::string&) {
        return test::UnsignedAnswer("<eet:Hlavicka/><eet:Chyba kod=\"4\"/>");
    });
    const struct {
        const char* name;
        std::string address;
        std::string certFile;  // empty: the test certificate
        std::vector<TTestStepKind> steps;
        bool ok;
        std::optional<int> eetCode;
        std::string failure;
    } cases[] = {
        {"passes", passing.Url(), "", {tskCertFile, tskCertLoad, tskCrypt, tskServer}, true, 0, ""},
        {"no certificate file",
         passing.Url(),
         "/nonexistent/x.p12",
         {tskCertFile},
         false,
         std::nullopt,
         "CHYBA: Soubor s certifikátem nebyl nalezen"},
        {"refused with code 4",
         rejecting.Url(),
         "",
         {tskCertFile, tskCertLoad, tskCrypt, tskServer},
         false,
         4,
         "Komunikace se serverem " + rejecting.Url() +
             " CHYBA\nEET Odpověď: [4] Neplatný podpis SOAP zprávy"},
        {"plain http",
         "http://localhost:1/x",
         "",
         {tskCertFile, tskCertLoad, tskCrypt, tskServer},
         false,
         std::nullopt,
         "Komunikace se serverem http://localhost:1/x CHYBA\nAdresa EET serveru musí začínat "
         "https:// (jiné spojení není šifrované), nic nebylo odesláno"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTaxpayerTestInput in = Input(c.address);
        if (!c.certFile.empty()) in.CertFile = c.certFile;
        TErr err;
        // The data form of a run: the steps taken in order with their states, the service's code
        // and the failure text.
        const TTaxpayerTestResult result = RunTaxpayerTest(err, "T", in);
        EXPECT_EQ(result.Ok, c.ok);
        ASSERT_EQ(result.Steps.size(), c.steps.size());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(result.Steps[i].Kind, c.steps[i]) << i;
            const bool last = i + 1 == c.steps.size();
            // Every step is ok in a passing run; in a failing run only the last step is failed,
            // because the steps stop at the first failure.
            EXPECT_EQ(result.Steps[i].State, c.ok || !last ? tssOk : tssFailed) << i;
        }
        // The code is set only when the service answered; the missing-file and plain-http rows
        // never reach the service.
        EXPECT_EQ(result.EetCode, c.eetCode);
        // The failure text joins its lines with \n, while the rendered report uses \r\n.
        EXPECT_EQ(result.Failure, c.failure);
        std::string report;
        // Running again with the text form must give the same verdict and exactly the text that
        // TaxpayerTestReport renders from the data.
        EXPECT_EQ(RunTaxpayerTest(err, "T", in, report), c.ok);
        EXPECT_EQ(report, TaxpayerTestReport(result));
    }
}

// A certificate EET cannot take stops the test at the certificate with a line that says why,
// after the lines the report always has; a password that was right gets no blame.
TEST_F(ClientTest, CertificateEETCannotTakeStopsTheTestWithItsReason) {
    using test::CertCase;
    const std::string closedUrl = "https://localhost:1/eet/services/EETServiceSOAP/v3";
    const struct {
        CertCase kind;
        bool opens;          // "Načtení certifikátu OK" and its data lines
        std::string reason;  // the line that says what is wrong; empty: none, the test goes on
    } rows[] = {
        {CertCase::Rsa2048, true, ""},
        {CertCase::Rsa4096, true,
         "\r\n CHYBA: Klíč certifikátu je RSA 4096 bitů, EET přijímá jen klíč RSA 2048 bitů: "
         "použijte certifikát EET s klíčem RSA 2048 bitů.\r\n"},
        {CertCase::EcP256, true,
         "\r\n CHYBA: Klíč certifikátu je EC 256 bitů, EET přijímá jen klíč RSA 2048 bitů: "},
        {CertCase::WithoutKey, false,
         "Certifikát case.p12 nelze "
         "načíst: soubor neobsahuje soukromý klíč, jen certifikát (EET s ním nepodepíše; "
         "exportujte certifikát i s klíčem)"},
        {CertCase::EmptyFile, false, "Certifikát case.p12 nelze načíst: soubor je prázdný"},
        {CertCase::DamagedFile, false,
         "Certifikát case.p12 nelze načíst: soubor je poškozený nebo to není certifikát PKCS#12 "
         "(pfx, p12)"},
        {CertCase::NotYetValid, true, "\r\n CHYBA: Certifikát ještě není platný, platí až od "},
    };
    test::TempDir dir;
    for (const auto& r : rows) {
        SCOPED_TRACE(test::CertCaseName(r.kind));
        TTaxpayerTestInput in = Input(closedUrl);
        in.CertFile = dir.dir() + "case.p12";
        // Each row writes its kind of file under the same name with the input's password, so every
        // report names case.p12.
        test::WriteCertCase(r.kind, in.CertFile, in.Password);
        TErr err;
        std::string report;
        EXPECT_FALSE(RunTaxpayerTest(err, "T", in, report));
        EXPECT_TRUE(err.NoError()) << err.EStr();
        EXPECT_TRUE(report.starts_with("Certifikát case.p12\r\n\r\nNačtení certifikátu")) << report;
        // No row blames the password, not even those whose file cannot be opened.
        EXPECT_EQ(report.find("Chybné heslo?"), std::string::npos) << report;
        // Files that do not open fail on the load line itself; the others first show the
        // certificate data lines.
        if (!r.opens) {
            EXPECT_NE(report.find("\r\nNačtení certifikátu CHYBA: "), std::string::npos) << report;
        } else {
            for (const char* line :
                 {"\r\nNačtení certifikátu OK\r\n Data certifikátu: ",
                  "\r\n DIČ cerifikátu a Perkon se shodují (CZ00000019)\r\n", "\r\n Platnost : "})
                EXPECT_NE(report.find(line), std::string::npos) << line << report;
        }
        // Only the plain RSA 2048 row reaches the crypt step with no CHYBA line; every other row
        // stops before that step.
        if (r.reason.empty()) {
            EXPECT_NE(report.find("Kryptování certifikátem OK"), std::string::npos) << report;
            EXPECT_EQ(report.find(" CHYBA: "), std::string::npos) << report;
        } else {
            EXPECT_NE(report.find(r.reason), std::string::npos) << report;
            EXPECT_EQ(report.find("Kryptování certifikátem"), std::string::npos) << report;
        }
    }
}

// The request carries the certificate and the taxpayer's data: for any address but an HTTPS one
// the server step says so and nothing leaves (a listener at the address sees no connection).
TEST_F(ClientTest, ServerStepSendsOnlyOverHttps) {
    test::LoopbackListener listener;
    const std::string at =
        "127.0.0.1:" + std::to_string(listener.Port()) + "/eet/services/EETServiceSOAP/v3";
    const std::string addresses[] = {
        "http://" + at, "HTTP://" + at, "ftp://" + at, "gopher://" + at,     at,
        "//" + at,      "https:/" + at, "https://",    "file:///etc/passwd",
    };
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        TErr err;
        std::string report;
        EXPECT_FALSE(RunTaxpayerTest(err, "T", Input(address), report));
        EXPECT_TRUE(report.ends_with("Kryptování certifikátem OK\r\n\r\nKomunikace se serverem " +
                                     address +
                                     " CHYBA\r\nAdresa EET serveru musí začínat https:// (jiné "
                                     "spojení není šifrované), nic nebylo odesláno\r\n"))
            << report;
        EXPECT_TRUE(err.NoError()) << err.EStr();
    }
    // None of the rows above opened a connection to the listener.
    EXPECT_FALSE(listener.Connected());

    // The same place with https: the request goes out (and the listener never answers).
    TTaxpayerTestInput in = Input("https://" + at);
    // One second keeps the wait short, and the report names this timeout.
    in.MDOTimeoutSec = 1;
    TErr err;
    std::string report;
    EXPECT_FALSE(RunTaxpayerTest(err, "T", in, report));
    EXPECT_NE(report.find("Chyba komunikace s EET serverem\r\nServer neodpověděl do 1 s ("),
              std::string::npos)
        << report;
    EXPECT_TRUE(listener.Connected());
}

TEST_F(ClientTest, SwitchesAndDifferentDicInTheReport) {
    TErr err;
    TEETCzech client(err);
    // Verification mode adds the third warning line; nothing here turns evidence on, so both lines
    // saying it is off come first.
    client.EET_ModOvereni = true;
    client.InitEETServer("https://localhost:1/x", certs_->p12, certs_->password, "", "", 5000);
    // A DIČ that differs from the certificate's is only a warning: the crypt step still passes.
    client.InitCompany("CZ99999999", "", "1", false, false);
    std::string report;
    EXPECT_FALSE(client.TestEETServerConnectRaw("T", report));
    EXPECT_TRUE(
        report.starts_with("Evidence tržeb je vypnutá globálně, účty nebudou zpracovány!\r\n"
                           "Evidence tržeb je vypnutá, účty nebudou zpracovány!\r\n"
                           "Je aktivní mód ověření, účty nebudou ukládány na EET server!\r\n\r\n"
                           "Certifikát taxpayer.p12\r\n"))
        << report;
    EXPECT_NE(
        report.find(" VAROVÁNÍ: Rozdílné DIČ cerifikátu (CZ00000019) a Perkon (CZ99999999)\r\n"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("Kryptování certifikátem OK"), std::string::npos) << report;
}

TEST_F(ClientTest, CertificateCheckOnceADay) {
    test::TempDir dir;
    // The certificate's validity ends ten days from now.
    test::EetCerts expiring(dir.dir(), "CZ00000019", 10 * 24h);
    // Pins the clock to now so that Advance can move it by exactly one day.
    ScopedClockOverride clock(std::chrono::system_clock::now());
    TErr err;
    TEETCzech client(err);
    client.InitCompany("CZ00000019", "", "1", false, false);
    const auto check = [&] {
        return client.TestEETCert(cctTestExpiring, expiring.p12, expiring.password, "p", "", 30);
    };
    // The first check of a day gives OK# with details that name the file; a second check with the
    // same key on the same day gives just OK.
    const std::string first = check();
    EXPECT_TRUE(first.starts_with("OK#")) << first;
    EXPECT_NE(first.find("taxpayer.p12"), std::string::npos) << first;
    EXPECT_EQ(check(), "OK");
    // Another key is checked on its own.
    EXPECT_NE(client.TestEETCert(cctTestExpiring, expiring.p12, expiring.password, "t", "", 30),
              "OK");
    clock.Advance(24h);
    // A day later the check runs in full again.
    EXPECT_TRUE(check().starts_with("OK#"));
    // Key p was already checked today, so even with no file and no password the answer is OK.
    EXPECT_EQ(client.TestEETCert(cctTestExpiring, "", "", "p", "", 30), "OK");

    // A missing file or a wrong password gives ERR# with a reason, and neither sets TErr.
    const std::string missing =
        client.TestEETCert(0, folders_->Path("none/none.p12"), "", "", "", 30);
    EXPECT_TRUE(missing.starts_with("ERR#")) << missing;
    EXPECT_NE(missing.find("Soubor certifikátu nebyl nalezen"), std::string::npos) << missing;
    const std::string wrong = client.TestEETCert(0, expiring.p12, "wrong", "", "", 30);
    EXPECT_TRUE(wrong.starts_with("ERR#")) << wrong;
    EXPECT_TRUE(err.NoError());
}

// An expired certificate stops at the certificate with the reason in Czech, before any signing
// would fail with the library's own words.
TEST_F(ClientTest, ExpiredCertificateStopsTheTestWithItsReason) {
    test::TempDir dir;
    // The certificate's validity ended two hours ago.
    test::EetCerts expired(dir.dir(), "CZ00000019", -2h);
    TTaxpayerTestInput in = Input("https://localhost:1/x");
    in.CertFile = expired.p12;
    TErr err;
    const TTaxpayerTestResult result = RunTaxpayerTest(err, "T", in);
    const std::string report = TaxpayerTestReport(result);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(err.NoError()) << err.EStr();
    EXPECT_NE(report.find("\r\nNačtení certifikátu OK\r\n Data certifikátu: "), std::string::npos)
        << report;
    EXPECT_NE(report.find("\r\n CHYBA: Platnost certifikátu skončila "), std::string::npos)
        << report;
    // Failure carries the same CHYBA line that the report shows.
    EXPECT_TRUE(result.Failure.starts_with(" CHYBA: Platnost certifikátu skončila ")) << report;
    EXPECT_EQ(report.find("Kryptování certifikátem"), std::string::npos) << report;
    EXPECT_EQ(report.find("EOpenSSLError"), std::string::npos) << report;
    ASSERT_FALSE(result.Steps.empty());
    // The run stops at the load step, so no crypt step follows it.
    EXPECT_EQ(result.Steps.back().Kind, TTestStepKind::tskCertLoad);
}

TEST_F(ClientTest, ExpiringCertificatePassesWithTheFramedWarning) {
    test::TempDir dir;
    test::EetCerts expiring(dir.dir(), "CZ00000019", 10 * 24h);
    // The service in this test uses this certificate set's CA, so the ini entry is swapped for the
    // run.
    EXPECT_TRUE(IniFile(IniFileName()).WriteString("EET", "TrustedCAFile", expiring.caPem));
    const std::string answer = SignedAnswer(expiring, "<eet:Hlavicka/><eet:Chyba kod=\"0\"/>");
    test::LocalEetService service(expiring, [&answer](const std::string&) { return answer; });
    TTaxpayerTestInput in = Input(service.Url());
    in.CertFile = expiring.p12;
    TErr err;
    std::string report;
    const bool ok = RunTaxpayerTest(err, "T", in, report);
    // The suite's CA entry is written back before the checks, so a failed check does not leave
    // this entry for the other tests.
    EXPECT_TRUE(IniFile(IniFileName()).WriteString("EET", "TrustedCAFile", certs_->caPem));
    EXPECT_TRUE(ok) << report;
    // The warning about the near end is framed by a line starting with !!!, and the server step
    // still passes.
    EXPECT_NE(report.find("\r\n !!!"), std::string::npos) << report;
    EXPECT_NE(report.find("BLÍŽÍ SE KONEC PLATNOSTI"), std::string::npos) << report;
    EXPECT_NE(report.find("Server EET nalezen: "), std::string::npos) << report;
}

}  // namespace
}  // namespace tarvik
