// The local EET service itself: what it accepts, what it refuses with which EET code, and
// the ways it misbehaves on purpose. Requests are made by the tests, not by the client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <utility>

#include "eet_answer_reader.h"
#include "eet_request_builder.h"
#include "eet_sim_fixture.h"
#include "support/cert_factory.h"
#include "support/test_support.h"

namespace tarvik::test {
namespace {

using namespace std::chrono;
using ::testing::HasSubstr;

// This is the exact text of an answer with code 0. The first test compares it once its table is
// done, using a plain verification-mode request.
const std::string kCode0Text =
    "Datovou zprávu evidované tržby v ověřovacím módu se podařilo zpracovat";

// Each test gets its own temporary folder, while the three certificates are shared by the whole
// suite. They are made in SetUpTestSuite and freed in TearDownTestSuite.
class EetSimulatorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const CertTime now = system_clock::now();
        // The CA is valid from ten days back for 900 days. Both taxpayer certificates are issued
        // by it, are valid from one day back for 300 days, and differ only in the DIČ they carry.
        ca = std::make_unique<TestCert>(
            MakeCert(CASpec("Test CA", "Zkušební autorita", now - days{10}, now + days{900})));
        taxpayer = std::make_unique<TestCert>(
            MakeCert(TaxpayerSpec("CZ00000019", now - days{1}, now + days{300}), ca.get()));
        // This second certificate is passed to BuildSignedTrzba beside the taxpayer's for every
        // request.
        stranger = std::make_unique<TestCert>(
            MakeCert(TaxpayerSpec("CZ00000027", now - days{1}, now + days{300}), ca.get()));
    }
    // The static pointers are reset when the suite ends, not at program exit.
    static void TearDownTestSuite() {
        ca.reset();
        taxpayer.reset();
        stranger.reset();
    }

    // The folder lies inside the test's own temporary folder. Simulators started within one test
    // share it, while each test starts with no certificates there.
    std::filesystem::path CertDir() const { return dir.path() / "sim-certs"; }

    // If the builder returns an empty text, a non-fatal failure is recorded with its error. The
    // empty text is still returned, so the caller goes on.
    std::string Request(const TrzbaCase& c) {
        std::string err;
        const std::string text = BuildSignedTrzba(*taxpayer, *stranger, c, dir, err);
        EXPECT_FALSE(text.empty()) << err;
        return text;
    }

    // The answer is signed by the certificate it carries and that certificate is the
    // simulator's signing certificate.
    void ExpectSignedByService(const std::string& answer) {
        // The token file is per test and is overwritten on each call.
        const auto token = dir.path() / "token.pem";
        // First, xmlsec checks the answer's signature against the certificate it carries. Then
        // openssl verify checks that this certificate chains to the simulator's ca.pem.
        ASSERT_TRUE(WriteTokenCertificate(answer, token));
        EXPECT_TRUE(XmlsecVerifies(answer, token, dir));
        const ProcessResult chain = RunProcess({"/usr/bin/openssl", "verify", "-CAfile",
                                                (CertDir() / "ca.pem").string(), token.string()});
        // Exit code 0 means openssl accepted the chain. Its output is printed on failure.
        EXPECT_EQ(chain.exitCode, 0) << chain.out << chain.err;
    }

    TempDir dir;
    static std::unique_ptr<TestCert> ca, taxpayer, stranger;
};
std::unique_ptr<TestCert> EetSimulatorTest::ca, EetSimulatorTest::taxpayer,
    EetSimulatorTest::stranger;

// One schema-checking simulator answers every case. Each answer, accepted or refused, must be a
// signed, schema-valid envelope with a wsu id on the body and the same fixed UUID.
TEST_F(EetSimulatorTest, ChecksEveryPartOfTheRequestAndAnswersSigned) {
    struct Case {
        const char* name;
        TrzbaCase request;
        // -1 here marks an accepted answer. It is not the EET code -1, which only
        // ForcedAnswerCodesCarryTheirOwnTexts uses.
        int code;  // -1: Potvrzeni
    };
    // Each request starts from the default TrzbaCase and changes one field, so every case differs
    // from the plain verification request in one thing only.
    TrzbaCase registration;
    registration.verification = false;
    TrzbaCase badPlace;
    badPlace.place = "0";
    TrzbaCase changedBody;
    changedBody.bodyChangedAfterSigning = true;
    TrzbaCase foreignToken;
    foreignToken.tokenOfAnotherCert = true;
    TrzbaCase pkpOfOther;
    pkpOfOther.pkpOfOtherText = true;
    TrzbaCase wrongBkp;
    wrongBkp.wrongBkp = true;
    TrzbaCase badDic;
    badDic.dic = "CZ12345678";  // the IČO check digit would be 9
    // The expected codes are 0 for verification mode, 3 for the schema, 4 for any signature fault,
    // 5 for BKP and 6 for DIČ. Only registration is expected to be confirmed with a FIK.
    const Case cases[] = {
        {"verification mode", {}, 0},
        {"registration", registration, -1},
        {"premises outside the schema", badPlace, 3},
        {"body changed after signing", changedBody, 4},
        {"token of another certificate", foreignToken, 4},
        {"PKP over another plaintext", pkpOfOther, 4},
        {"BKP not the digest of PKP", wrongBkp, 5},
        {"DIČ with a wrong check digit", badDic, 6},
    };
    // Without --schema the premises case would pass; SchemaIsCheckedOnlyWhenGiven shows this.
    EetSimulator sim(CertDir(), {"--schema", FixturePath("EETXMLSchema.xsd").string()});
    ASSERT_TRUE(sim.started());
    for (const Case& c : cases) {
        // The trace names the current case in every failure message inside the loop.
        SCOPED_TRACE(c.name);
        const HttpAnswer http = PostSoap(sim, Request(c.request));
        // The whole test ends at the first post without an HTTP answer, since none of the later
        // checks would mean anything.
        ASSERT_TRUE(http.answered) << http.error;
        // Refusals come back with HTTP 200 as well.
        EXPECT_EQ(http.status, 200);
        const AnswerFacts a = ReadAnswer(http.body);
        EXPECT_EQ(a.rootName, "soapenv:Envelope");
        EXPECT_TRUE(a.bodyHasWsuId);
        EXPECT_TRUE(a.schemaValid);
        EXPECT_EQ(a.uuid, "1a2b3c4d-0000-4abc-8def-00aa11bb22cc");
        ExpectSignedByService(http.body);
        // The registration answer must report code -100. Its FIK must be five hex groups of
        // 8-4-4-4-12 digits followed by a two-digit hex group, e.g.
        // 0123abcd-0000-4abc-8def-00aa11bb22cc-3f.
        if (c.code < 0) {
            EXPECT_EQ(a.code, -100);
            EXPECT_THAT(a.fik, ::testing::MatchesRegex(
                                   "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}-"
                                   "[0-9a-f]{2}"));
        } else {
            // All other answers carry the case's code and no FIK.
            EXPECT_EQ(a.code, c.code);
            EXPECT_EQ(a.fik, "");
        }
    }
    // A fresh default request is posted once the loop is done, and its code 0 text must match
    // exactly.
    EXPECT_EQ(ReadAnswer(PostSoap(sim, Request({})).body).errorText, kCode0Text);
}

// Texts are compared exactly. The first case posts plain text instead of XML, which must give code
// 2.
TEST_F(EetSimulatorTest, ErrorTextsAreTheServiceTexts) {
    struct Case {
        std::string body;
        int code;
        std::string text;
    };
    TrzbaCase badDic;
    badDic.dic = "CZ12345678";
    TrzbaCase wrongBkp;
    wrongBkp.wrongBkp = true;
    TrzbaCase changed;
    changed.bodyChangedAfterSigning = true;
    TrzbaCase badPlace;
    // This premises value also fails the schema, beside the "0" used in the other tests.
    badPlace.place = "1234567";
    // The requests are built while the table is made, before any simulator starts.
    const Case cases[] = {
        {"this is not XML", 2, "Kódování XML není platné"},
        {Request(badPlace), 3, "XML zpráva nevyhověla XML schématu"},
        {Request(changed), 4, "Neplatný podpis SOAP zprávy"},
        {Request(wrongBkp), 5, "Neplatný bezpečnostní kód poplatníka (BKP)"},
        {Request(badDic), 6, "DIČ poplatníka má chybnou strukturu"},
    };
    EetSimulator sim(CertDir(), {"--schema", FixturePath("EETXMLSchema.xsd").string()});
    ASSERT_TRUE(sim.started());
    for (const Case& c : cases) {
        const AnswerFacts a = ReadAnswer(PostSoap(sim, c.body).body);
        EXPECT_EQ(a.code, c.code) << c.text;
        EXPECT_EQ(a.errorText, c.text);
    }
}

// Without --schema the simulator does not validate against the schema. The premises value that
// gives code 3 above is accepted here with code 0.
TEST_F(EetSimulatorTest, SchemaIsCheckedOnlyWhenGiven) {
    TrzbaCase badPlace;
    badPlace.place = "0";
    EetSimulator sim(CertDir(), {});
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(ReadAnswer(PostSoap(sim, Request(badPlace)).body).code, 0);
}

TEST_F(EetSimulatorTest, MisbehavesOnRequest) {
    // The --external-entity answer refers to this file. Its marker must never appear in the
    // answer: the entity is declared and referenced but not expanded.
    const auto entityTarget = dir.path() / "secret.txt";
    WriteBytes(entityTarget, "secret-marker");
    struct Case {
        std::vector<std::string> switches;
        std::function<void(const HttpAnswer&)> check;
    };
    const Case cases[] = {
        {{"--unsigned"},
         [](const HttpAnswer& h) {
             // --unsigned gives an accepted answer with no signature, no wsu id on the body and no
             // security token.
             const AnswerFacts a = ReadAnswer(h.body);
             EXPECT_EQ(a.code, 0);
             EXPECT_FALSE(a.hasSignature);
             EXPECT_FALSE(a.bodyHasWsuId);
             EXPECT_THAT(h.body, ::testing::Not(HasSubstr("BinarySecurityToken")));
         }},
        {{"--tampered"},
         [this](const HttpAnswer& h) {
             // --tampered still gives code 0 and a schema-valid answer; only the signature check
             // over the carried token fails.
             const AnswerFacts a = ReadAnswer(h.body);
             EXPECT_EQ(a.code, 0);
             EXPECT_TRUE(a.schemaValid);
             const auto token = dir.path() / "token.pem";
             ASSERT_TRUE(WriteTokenCertificate(h.body, token));
             EXPECT_FALSE(XmlsecVerifies(h.body, token, dir));
         }},
        {{"--prefix", "soap"},
         [this](const HttpAnswer& h) {
             // --prefix replaces the envelope prefix everywhere, so no soapenv: is left, and the
             // signature still verifies.
             const AnswerFacts a = ReadAnswer(h.body);
             EXPECT_EQ(a.rootName, "soap:Envelope");
             EXPECT_THAT(h.body, ::testing::Not(HasSubstr("soapenv:")));
             EXPECT_EQ(a.code, 0);
             ExpectSignedByService(h.body);
         }},
        {{"--warning", "3"},
         [this](const HttpAnswer& h) {
             // --warning adds warning code 3 with its own text to an accepted answer, which stays
             // signed and schema-valid.
             const AnswerFacts a = ReadAnswer(h.body);
             EXPECT_EQ(a.code, 0);
             EXPECT_EQ(a.warningCode, "3");
             EXPECT_EQ(a.warningText, "Chybná hodnota PKP");
             EXPECT_TRUE(a.schemaValid);
             ExpectSignedByService(h.body);
         }},
        {{"--http-status", "500"},
         [](const HttpAnswer& h) {
             // With status 500 the body is a SOAP Fault with no answer element in it.
             EXPECT_EQ(h.status, 500);
             EXPECT_THAT(h.body, HasSubstr("Fault"));
             EXPECT_FALSE(ReadAnswer(h.body).hasOdpoved);
         }},
        {{"--garbage"},
         [](const HttpAnswer& h) {
             // --garbage keeps status 200 and a non-empty body that ReadAnswer cannot parse.
             EXPECT_EQ(h.status, 200);
             EXPECT_FALSE(h.body.empty());
             EXPECT_FALSE(ReadAnswer(h.body).parsed);
         }},
        {{"--external-entity", entityTarget.string()},
         [&entityTarget](const HttpAnswer& h) {
             EXPECT_THAT(h.body, HasSubstr("<!ENTITY sim SYSTEM \"file://" + entityTarget.string() +
                                           "\">"));
             EXPECT_THAT(h.body, HasSubstr("&sim;"));
             EXPECT_THAT(h.body, ::testing::Not(HasSubstr("secret-marker")));
         }},
        {{"--delay", "50"}, [](const HttpAnswer& h) { EXPECT_EQ(ReadAnswer(h.body).code, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches.front());
        // Each case starts its own simulator and stops it when the iteration ends, so switches
        // never combine.
        EetSimulator sim(CertDir(), c.switches);
        ASSERT_TRUE(sim.started());
        const HttpAnswer http = PostSoap(sim, Request({}));
        // Every case must get an HTTP answer, the 500 and garbage ones included.
        ASSERT_TRUE(http.answered) << http.error;
        c.check(http);
    }
}

// --never-answer takes the request and stays silent. The 300 ms timeout ends the post and the
// simulator logs request 1 as unanswered. Stop then returns 0, so the simulator ended by itself
// with status 0.
TEST_F(EetSimulatorTest, NeverAnsweringServerStillStopsAtOnce) {
    EetSimulator sim(CertDir(), {"--never-answer"});
    ASSERT_TRUE(sim.started());
    const HttpAnswer http = PostSoap(sim, Request({}), 300);
    EXPECT_FALSE(http.answered);
    EXPECT_THAT(sim.output(), HasSubstr("požadavek 1: bez odpovědi"));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(EetSimulatorTest, Tls13OnlyServerRefusesTls12) {
    EetSimulator sim(CertDir(), {"--tls13-only"});
    ASSERT_TRUE(sim.started());
    // PostSoap speaks exactly TLS 1.2 by default, and that gets no answer here; TLS 1.3 gets one.
    EXPECT_FALSE(PostSoap(sim, Request({})).answered);
    EXPECT_TRUE(PostSoap(sim, Request({}), 10000, TLS1_3_VERSION).answered);
}

TEST_F(EetSimulatorTest, DefaultServerSpeaksTls12Only) {
    EetSimulator sim(CertDir(), {});
    ASSERT_TRUE(sim.started());
    // The default server is the reverse of --tls13-only: TLS 1.2 is answered, TLS 1.3 is not.
    EXPECT_TRUE(PostSoap(sim, Request({})).answered);
    EXPECT_FALSE(PostSoap(sim, Request({}), 10000, TLS1_3_VERSION).answered);
}

// What the client must refuse: a server that still speaks only the old versions.
TEST_F(EetSimulatorTest, OldTlsOnlyServerSpeaksTls10And11Only) {
    EetSimulator sim(CertDir(), {"--old-tls-only"});
    ASSERT_TRUE(sim.started());
    // The default TLS 1.2 gets no answer, while both 1.0 and 1.1 get one. The failing version
    // number is printed.
    EXPECT_FALSE(PostSoap(sim, Request({})).answered);
    for (const int version : {TLS1_VERSION, TLS1_1_VERSION})
        EXPECT_TRUE(PostSoap(sim, Request({}), 10000, version).answered) << version;
}

// --answer-code forces the code of an answer to a valid request. Each forced code must come with
// its own text, and std::stoi turns the switch value into the expected number.
TEST_F(EetSimulatorTest, ForcedAnswerCodesCarryTheirOwnTexts) {
    const struct {
        const char* code;
        const char* text;
    } cases[] = {
        {"-1", "Dočasná technická chyba zpracování, odešlete prosím datovou zprávu později"},
        {"7", "Datová zpráva je příliš velká"},
        {"8", "Datová zpráva nebyla zpracována kvůli technické chybě nebo chybě dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EetSimulator sim(CertDir(), {"--answer-code", c.code});
        ASSERT_TRUE(sim.started());
        const AnswerFacts a = ReadAnswer(PostSoap(sim, Request({})).body);
        EXPECT_EQ(a.code, std::stoi(c.code));
        EXPECT_EQ(a.errorText, c.text);
    }
}

TEST_F(EetSimulatorTest, PortInUseEndsTheSecondServiceWithAMessage) {
    EetSimulator first(CertDir(), {});
    ASSERT_TRUE(first.started());
    const std::string port = std::to_string(first.port());
    // The second simulator is given the first one's port. It must fail to start with the
    // port-in-use message on stderr, while the first one keeps answering.
    EetSimulator second(CertDir(), {"--port", port});
    // On failure its stdout is printed, to show what it did instead.
    EXPECT_FALSE(second.started()) << second.output();
    EXPECT_THAT(second.errors(),
                HasSubstr("na 127.0.0.1:" + port + " nelze naslouchat: port je obsazený"));
    EXPECT_TRUE(PostSoap(first, Request({})).answered);
}

TEST_F(EetSimulatorTest, HelpPrintsTheUsageInCzech) {
    // The program is run directly rather than through EetSimulator, since --help only prints and
    // exits. The usage must go to stdout, with stderr empty.
    const ProcessResult run = RunProcess({BinPath("eet-simulator").string(), "--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out, HasSubstr("Použití: eet-simulator --cert-dir SLOŽKA"));
    EXPECT_THAT(run.out,
                HasSubstr("  --never-answer           požadavek přijme a nikdy neodpoví\n"));
    EXPECT_EQ(run.err, "");
}

// Folders it cannot make end the start with the reason in the desktop's language; the dump
// folder used to end the process with an uncaught exception.
TEST_F(EetSimulatorTest, FoldersItCannotMakeEndTheStartWithAReason) {
    // A regular file stands where a folder is needed, so creating anything under it fails with
    // "Not a directory".
    const std::filesystem::path file = dir.path() / "plain-file";
    WriteBytes(file, "x");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--cert-dir", (file / "certs").string()},
         "certifikáty služby ve složce " + (file / "certs").string() + " nelze připravit: "},
        {{"--cert-dir", CertDir().string(), "--dump-dir", (file / "dumps").string()},
         "složku " + (file / "dumps").string() + " nelze vytvořit: "},
    };
    for (const Case& c : cases) {
        // Each case runs under the Czech and the C locale. The message ends with the system's
        // reason in that locale.
        for (const auto& [locale, reason] :
             {std::pair{"cs_CZ.UTF-8", "není adresářem"}, std::pair{"C", "Not a directory"}}) {
            SCOPED_TRACE(c.message + locale);
            std::vector<std::string> argv{BinPath("eet-simulator").string(), "--port", "0"};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            const ProcessResult run = RunProcess(argv, {std::string("LC_ALL=") + locale});
            // These start failures exit with 1, not with the 2 of usage errors, and stderr must be
            // exactly this one line.
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "eet-simulator: " + c.message + reason + "\n");
        }
    }
}

TEST_F(EetSimulatorTest, CertificatesAreMadeOnceAndKeysKeptPrivate) {
    std::string firstCa;
    {
        EetSimulator sim(CertDir(), {});
        ASSERT_TRUE(sim.started());
        EXPECT_THAT(sim.output(), HasSubstr("soubor důvěryhodné CA: " + sim.caFile()));
        firstCa = ReadBytes(sim.caFile());
    }
    // Both private key files must be readable and writable by the owner only (0600).
    for (const char* key : {"server.key", "service.key"}) {
        struct stat st {};
        ASSERT_EQ(stat((CertDir() / key).c_str(), &st), 0) << key;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
    }
    EetSimulator again(CertDir(), {});
    ASSERT_TRUE(again.started());
    // Identical CA bytes show that the second start reused the certificates instead of making new
    // ones.
    EXPECT_EQ(ReadBytes(again.caFile()), firstCa);
    EXPECT_TRUE(PostSoap(again, Request({})).answered);
}

// Dumps are numbered per request and compared byte for byte with what was sent and received.
TEST_F(EetSimulatorTest, DumpFolderKeepsRequestAndAnswer) {
    const auto dumps = dir.path() / "dumps";
    EetSimulator sim(CertDir(), {"--dump-dir", dumps.string()});
    ASSERT_TRUE(sim.started());
    const std::string request = Request({});
    const HttpAnswer http = PostSoap(sim, request);
    ASSERT_TRUE(http.answered);
    EXPECT_EQ(ReadBytes(dumps / "request-1.xml"), request);
    EXPECT_EQ(ReadBytes(dumps / "answer-1.xml"), http.body);
}

TEST_F(EetSimulatorTest, BadArgumentsAreUsageErrors) {
    const std::string certs = CertDir().string();
    // The cases cover a non-numeric and an out-of-range port, the prefixes "eet" and one with a
    // space, warning 0, status 42, a negative delay and code -2. They also cover switches missing
    // their values, an unknown switch and the two exclusive TLS switches.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "chybí parametr --cert-dir"},
        {{"--port", "x", "--cert-dir", certs}, "chybný port: x"},
        {{"--port", "70000", "--cert-dir", certs}, "chybný port: 70000"},
        {{"--prefix", "eet", "--cert-dir", certs}, "chybný prefix jmenného prostoru: eet"},
        {{"--prefix", "a b", "--cert-dir", certs}, "chybný prefix jmenného prostoru: a b"},
        {{"--warning", "0", "--cert-dir", certs}, "chybný kód varování: 0"},
        {{"--http-status", "42", "--cert-dir", certs}, "chybný stav HTTP: 42"},
        {{"--delay", "-1", "--cert-dir", certs}, "chybné zpoždění: -1"},
        {{"--answer-code", "-2", "--cert-dir", certs}, "chybný kód chyby EET: -2"},
        {{"--cert-dir"}, "parametr --cert-dir potřebuje hodnotu"},
        {{"--cert-dir", certs, "--delay"}, "parametr --delay potřebuje hodnotu"},
        {{"--listen-everywhere", "--cert-dir", certs}, "neznámý parametr: --listen-everywhere"},
        {{"--tls13-only", "--old-tls-only", "--cert-dir", certs},
         "--tls13-only a --old-tls-only se navzájem vylučují"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> argv{BinPath("eet-simulator").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult run = RunProcess(argv);
        // Every case exits with 2 and prints its message, prefixed with the program name, followed
        // by the usage.
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_THAT(run.err, HasSubstr("eet-simulator: " + message + "\n"));
        EXPECT_THAT(run.err, HasSubstr("Použití: eet-simulator --cert-dir SLOŽKA"));
    }
}

}  // namespace
}  // namespace tarvik::test
