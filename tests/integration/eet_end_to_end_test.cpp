// The taxpayer test of the window against the local EET service: what the technician sees for
// a good card and for each way a card or the service can be wrong.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/folders.h"
#include "app/terr.h"
#include "eet_request_builder.h"
#include "eet_sim_fixture.h"
#include "eetclient/taxpayer_test.h"
#include "support/cert_factory.h"
#include "support/test_support.h"

namespace tarvik::test {
namespace {

using namespace std::chrono;
using ::testing::HasSubstr;
using ::testing::Not;

// The one password used to write both PKCS#12 files and to fill every baseline input.
const std::string kPassword = "Heslo-77";
// The exact last line of a successful report, also used as text a failed report must not contain.
const std::string kCode0Answer =
    "EET Odpověď: [0] Datovou zprávu evidované tržby v ověřovacím módu se podařilo zpracovat";

// Splits on '\n' and drops every '\r', so CRLF reports compare line by line. A final newline adds
// no empty line, and blank lines survive: "a\r\n\r\nb" gives {"a", "", "b"}.
std::vector<std::string> Lines(const std::string& report) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : report) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The search resumes one character after each hit, so overlapping hits count: "aaa" holds "aa"
// twice.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class EetEndToEndTest : public ::testing::Test {
  protected:
    // Built once and shared by every test in the suite. Both taxpayer certificates carry the DIČ
    // of the baseline input and chain to the same CA, so only their validity differs: valid runs
    // from a day ago to 300 days ahead, and expired ended two days ago.
    static void SetUpTestSuite() {
        const CertTime now = system_clock::now();
        ca = std::make_unique<TestCert>(
            MakeCert(CASpec("Test CA", "Zkušební autorita", now - days{400}, now + days{900})));
        valid = std::make_unique<TestCert>(
            MakeCert(TaxpayerSpec("CZ00000019", now - days{1}, now + days{300}), ca.get()));
        expired = std::make_unique<TestCert>(
            MakeCert(TaxpayerSpec("CZ00000019", now - days{300}, now - days{2}), ca.get()));
    }
    static void TearDownTestSuite() {
        ca.reset();
        valid.reset();
        expired.reset();
    }

    // Each test gets a fresh temporary directory and points the app folders at it. That is where
    // the PKCS#12 files and the TarvikSet.ini of TrustSimulator are written.
    void SetUp() override {
        OverrideAppFolders(MakeAppFolders(dir.dir(), "TarvikSet", dir.dir()));
        valid->WritePkcs12(dir.path() / "taxpayer.p12", kPassword, P12Kind::TripleDes);
        expired->WritePkcs12(dir.path() / "expired.p12", kPassword, P12Kind::TripleDes);
        TrustSimulator(true);
    }
    void TearDown() override { ResetAppFolders(); }

    // With trust the ini names the simulator's ca.pem from its certificate directory as the
    // trusted CA file; without trust the [EET] section is empty.
    void TrustSimulator(bool trust) {
        WriteBytes(dir.path() / "TarvikSet.ini",
                   trust ? "[EET]\r\nTrustedCAFile=" + (CertDir() / "ca.pem").string() + "\r\n"
                         : "[EET]\r\n");
    }

    std::filesystem::path CertDir() const { return dir.path() / "sim-certs"; }

    // A baseline input that passes against a default simulator. Each failure case changes one
    // field of it.
    TTaxpayerTestInput Input(const std::string& url) const {
        TTaxpayerTestInput in;
        in.ServerAddress = url;
        in.MDOTimeoutSec = 5;
        in.CertFile = (dir.path() / "taxpayer.p12").string();
        in.Password = kPassword;
        in.DicPopl = "CZ00000019";
        in.PlaceID = "1";
        return in;
    }

    struct Outcome {
        bool ok = false;
        std::string report;
        milliseconds took{};
    };
    // Times the whole call with the steady clock, so timeout tests can check their bounds. The
    // TErr is not inspected.
    static Outcome Run(const TTaxpayerTestInput& in) {
        TErr err;
        Outcome o;
        const auto start = steady_clock::now();
        o.ok = RunTaxpayerTest(err, "", in, o.report);
        o.took = duration_cast<milliseconds>(steady_clock::now() - start);
        return o;
    }

    TempDir dir;
    static std::unique_ptr<TestCert> ca, valid, expired;
};
std::unique_ptr<TestCert> EetEndToEndTest::ca, EetEndToEndTest::valid, EetEndToEndTest::expired;

TEST_F(EetEndToEndTest, GoodCardPassesWithTheSuccessReport) {
    const auto dumps = dir.path() / "dumps";
    // The schema switch makes the service validate the request, and the dump directory keeps it as
    // request-1.xml for the xmlsec1 check below.
    EetSimulator sim(CertDir(), {"--schema", FixturePath("EETXMLSchema.xsd").string(), "--dump-dir",
                                 dumps.string()});
    ASSERT_TRUE(sim.started());
    const Outcome o = Run(Input(sim.url()));
    EXPECT_TRUE(o.ok) << o.report;

    const std::vector<std::string> lines = Lines(o.report);
    // Eleven lines are the minimum: five head lines, at least one validity line, and five tail
    // lines.
    ASSERT_GE(lines.size(), 11u) << o.report;
    EXPECT_EQ(lines[0], "Certifikát taxpayer.p12");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Načtení certifikátu OK");
    EXPECT_THAT(lines[3], ::testing::StartsWith(" Data certifikátu: "));
    EXPECT_THAT(lines[3], HasSubstr("CZ00000019"));
    EXPECT_EQ(lines[4], " DIČ cerifikátu a Perkon se shodují (CZ00000019)");
    // The number of validity lines is not fixed, so they are scanned from index 5 up to the first
    // empty line, each needing a leading space.
    std::size_t i = 5;
    for (; i < lines.size() && !lines[i].empty(); ++i)
        EXPECT_THAT(lines[i], ::testing::StartsWith(" ")) << "validity line " << i;
    EXPECT_GT(i, 5u) << "no validity lines";
    // Everything from the blank line after the validity block must match the five expected lines
    // exactly, with nothing extra.
    const std::vector<std::string> tail(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                        lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"", "Kryptování certifikátem OK", "",
                                              "Server EET nalezen: " + sim.url(), kCode0Answer}));

    // The service checked schema, signature, DIČ, PKP and BKP of what the client sent; the
    // request also verifies with the reference tool.
    EXPECT_THAT(sim.output(), HasSubstr("požadavek 1: kód 0\n"));
    // The request is verified against the taxpayer's own certificate written as PEM.
    const auto certPem = dir.path() / "taxpayer.pem";
    valid->WriteCertPem(certPem);
    EXPECT_TRUE(XmlsecVerifies(ReadBytes(dumps / "request-1.xml"), certPem, dir));
}

TEST_F(EetEndToEndTest, FailureReportsNameTheCause) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        std::function<void(TTaxpayerTestInput&)> change;
        // Each present text must occur exactly once in the report.
        std::vector<std::string> present;  // {URL} stands for the server address
        std::vector<std::string> absent;
        // Whether the simulator logged request 1, that is, whether a request got past TLS to the
        // service.
        bool reachesServer;
    };
    const std::string serverFailed = "Komunikace se serverem {URL} CHYBA";
    // Cases with a null change alter only the simulator through switches. The untrusted case
    // ignores the input and rewrites the ini after the loop has restored trust.
    const Case cases[] = {
        {"missing certificate",
         {},
         [this](TTaxpayerTestInput& in) { in.CertFile = (dir.path() / "nope.p12").string(); },
         {"Certifikát nope.p12\nCHYBA: Soubor s certifikátem nebyl nalezen\n"},
         {"Načtení certifikátu"},
         false},
        {"wrong password",
         {},
         [](TTaxpayerTestInput& in) { in.Password = "spatne"; },
         {"\nNačtení certifikátu CHYBA: "},
         {"Kryptování", "Chybné heslo? (", "spatne"},
         false},
        {"wrong password with diacritics",
         {},
         [](TTaxpayerTestInput& in) { in.Password = "špatné"; },
         {" Chybné heslo? (heslo certifikátu nesmí obsahovat diakritiku nebo nestandardní "
          "znaky)"},
         {"Kryptování", "špatné"},
         false},
        {"DIČ too short",
         {},
         [](TTaxpayerTestInput& in) { in.DicPopl = "CZ1234567"; },
         {"Kryptování certifikátem CHYBA: EET: Chybné DIČ poplatníka [CZ1234567]"},
         {"Server EET nalezen"},
         false},
        {"premises 0",
         {},
         [](TTaxpayerTestInput& in) { in.PlaceID = "0"; },
         {"Kryptování certifikátem CHYBA: EET: Chybná identifikace prodejny [0]"},
         {"Server EET nalezen"},
         false},
        {"premises of seven digits",
         {},
         [](TTaxpayerTestInput& in) { in.PlaceID = "1234567"; },
         {"EET: Chybná identifikace prodejny [1234567]"},
         {"Server EET nalezen"},
         false},
        {"expired certificate",
         {},
         [this](TTaxpayerTestInput& in) { in.CertFile = (dir.path() / "expired.p12").string(); },
         {"Certifikát expired.p12\n"},
         {"Server EET nalezen"},
         false},
        {"error 4 with an empty Chyba",
         {"--answer-code", "4", "--no-error-text"},
         nullptr,
         {serverFailed, "EET Odpověď: [4] Neplatný podpis SOAP zprávy"},
         {"Server EET nalezen"},
         true},
        {"untrusted server certificate",
         {},
         [this](TTaxpayerTestInput&) { TrustSimulator(false); },
         {serverFailed, "Chyba komunikace s EET serverem\nCertifikát serveru není důvěryhodný ("},
         {"Server EET nalezen"},
         false},
        {"server speaking TLS 1.3 only",
         {"--tls13-only"},
         nullptr,
         {serverFailed,
          "Chyba komunikace s EET serverem\nZabezpečené spojení (TLS 1.2) se serverem nelze "
          "navázat ("},
         {"Server EET nalezen"},
         false},
        {"server speaking TLS 1.0 and 1.1 only",
         {"--old-tls-only"},
         nullptr,
         {serverFailed,
          "Chyba komunikace s EET serverem\nZabezpečené spojení (TLS 1.2) se serverem nelze "
          "navázat ("},
         {"Server EET nalezen"},
         false},
        {"HTTP error status with a SOAP fault",
         {"--http-status", "500"},
         nullptr,
         {serverFailed, "XML chybí node Odpoved", "Chybná odpověď EET serveru"},
         {"Server EET nalezen"},
         true},
        {"answer that is not XML",
         {"--garbage"},
         nullptr,
         {serverFailed, "Chybná odpověď EET serveru"},
         {"Server EET nalezen"},
         true},
        {"tampered answer",
         {"--tampered"},
         nullptr,
         {serverFailed, "EET: podpis odpovědi EET serveru je chybný"},
         {"Server EET nalezen", kCode0Answer},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Trust is reset for each case, since the previous case may have turned it off.
        TrustSimulator(true);
        // Each case gets its own simulator, so its output file shows only this case's requests.
        EetSimulator sim(CertDir(), c.switches);
        ASSERT_TRUE(sim.started());
        TTaxpayerTestInput in = Input(sim.url());
        if (c.change) c.change(in);
        const Outcome o = Run(in);
        EXPECT_FALSE(o.ok);
        std::string report;
        // Rebuilding the report with bare '\n' lets present texts use '\n' between lines whatever
        // line ends the client wrote.
        for (const std::string& l : Lines(o.report)) report += l + "\n";
        // Replaces only the first "{URL}", whose length is 5.
        auto withUrl = [&](std::string text) {
            const std::size_t at = text.find("{URL}");
            if (at != std::string::npos) text.replace(at, 5, sim.url());
            return text;
        };
        for (const std::string& p : c.present) {
            EXPECT_THAT(report, HasSubstr(withUrl(p)));
            // Counting guards against a message being written twice in the report.
            EXPECT_EQ(Count(report, withUrl(p)), 1u) << p;
        }
        for (const std::string& a : c.absent) EXPECT_THAT(report, Not(HasSubstr(a)));
        EXPECT_EQ(sim.output().find("požadavek 1:") != std::string::npos, c.reachesServer)
            << sim.output();
    }
}

// A verification answer that counts as unsigned is still read and passes; only a confirmation
// would need the signature.
TEST_F(EetEndToEndTest, VerificationAnswerCountedAsUnsignedStillPasses) {
    // Each switch set is traced by its first element.
    const std::vector<std::string> switches[] = {{"--unsigned"}, {"--prefix", "soap"}};
    for (const auto& s : switches) {
        SCOPED_TRACE(s[0]);
        EetSimulator sim(CertDir(), s);
        ASSERT_TRUE(sim.started());
        const Outcome o = Run(Input(sim.url()));
        EXPECT_TRUE(o.ok) << o.report;
        // The raw report is checked here, so the line break between the two lines is CRLF.
        EXPECT_THAT(o.report,
                    HasSubstr("Server EET nalezen: " + sim.url() + "\r\n" + kCode0Answer));
        EXPECT_THAT(o.report, Not(HasSubstr("chybí podpis")));
    }
}

// An ASCII wrong password ends the report with the bare hint, while the diacritics case adds a
// parenthesised explanation.
TEST_F(EetEndToEndTest, WrongAsciiPasswordEndsWithTheShortHint) {
    EetSimulator sim(CertDir(), {});
    ASSERT_TRUE(sim.started());
    TTaxpayerTestInput in = Input(sim.url());
    in.Password = "spatne";
    const Outcome o = Run(in);
    EXPECT_FALSE(o.ok);
    EXPECT_THAT(o.report, ::testing::EndsWith(" Chybné heslo?"));
}

TEST_F(EetEndToEndTest, SilentServerEndsAtTheTimeLimit) {
    EetSimulator sim(CertDir(), {"--never-answer"});
    ASSERT_TRUE(sim.started());
    TTaxpayerTestInput in = Input(sim.url());
    // With a 1 s limit, the report must name that limit and the run must take at least 1 s but
    // well under 15 s.
    in.MDOTimeoutSec = 1;
    const Outcome o = Run(in);
    EXPECT_FALSE(o.ok);
    EXPECT_THAT(o.report, HasSubstr("Komunikace se serverem " + sim.url() + " CHYBA"));
    EXPECT_THAT(o.report,
                HasSubstr("Chyba komunikace s EET serverem\r\nServer neodpověděl do 1 s"));
    // Bounded by the limit: it waited for it, and did not hang on after it.
    EXPECT_GE(o.took, seconds{1});
    EXPECT_LT(o.took, seconds{15});
}

TEST_F(EetEndToEndTest, RefusedConnectionEndsAtOnceWithTheClientsMessage) {
    std::string url;
    {
        // The simulator is stopped when this block ends, so the URL points at a port where nothing
        // listens.
        EetSimulator gone(CertDir(), {});
        ASSERT_TRUE(gone.started());
        url = gone.url();
    }
    TTaxpayerTestInput in = Input(url);
    // The limit is set high so that finishing in under 30 s shows the refusal ended the call, not
    // the timer.
    in.MDOTimeoutSec = 60;
    const Outcome o = Run(in);
    EXPECT_FALSE(o.ok);
    const std::vector<std::string> lines = Lines(o.report);
    const auto at = std::find(lines.begin(), lines.end(), "Chyba komunikace s EET serverem");
    ASSERT_NE(at, lines.end()) << o.report;
    ASSERT_NE(at + 1, lines.end());
    EXPECT_TRUE((at + 1)->starts_with("Spojení odmítnuto (")) << *(at + 1);
    const std::string& reason = *(at + 1);
    // The last non-space character must be ')', so trailing spaces are allowed. The starts_with
    // check above guarantees the line is not blank.
    EXPECT_EQ(reason[reason.find_last_not_of(' ')], ')') << "the HTTP client's message";
    EXPECT_LT(o.took, seconds{30});
}

TEST_F(EetEndToEndTest, ExternalEntityOfAnAnswerIsNeverRead) {
    const auto fifo = dir.path() / "entity-target";
    // Opening a FIFO for writing blocks until some reader opens it, so any read of the entity
    // target by the client shows up as the writer waking while clientDone is still false.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EetSimulator sim(CertDir(), {"--external-entity", fifo.string()});
    ASSERT_TRUE(sim.started());
    // Whoever opens the target for reading lets this writer through.
    std::atomic<bool> clientDone{false}, readDuringTest{false};
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (!clientDone) readDuringTest = true;
        if (fd >= 0) {
            (void)!write(fd, "secret-marker", 13);
            close(fd);
        }
    });
    const Outcome o = Run(Input(sim.url()));
    clientDone = true;
    // A non-blocking read open succeeds at once and lets the blocked writer through, so join can
    // return; readDuringTest stays false because clientDone is already set.
    const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0) close(release);
    EXPECT_FALSE(readDuringTest);
    EXPECT_THAT(o.report, Not(HasSubstr("secret-marker")));
    // The answer itself must still be parsed to code 0.
    EXPECT_THAT(o.report, HasSubstr("EET Odpověď: [0]"));
}

}  // namespace
}  // namespace tarvik::test
