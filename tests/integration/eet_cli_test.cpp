// tarvikset-cli eet test and eet check-answer, run as the technician runs them: the card's
// saved values against the local EET service, and the published playground answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "eet_sim_fixture.h"
#include "support/cert_factory.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

namespace tarvik::test {
namespace {

using namespace std::chrono;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// The certificate password reaches the CLI only through this environment variable, never as an
// argument. The tests then check that no output quotes it.
const std::string kPasswordVar = "TARVIK_EET_TEST_PW";

// Whether pkpBase64 is the RSA SHA-256 signature of text by the certificate's key.
bool SignatureVerifies(const TestCert& cert, const std::string& text,
                       const std::string& pkpBase64) {
    // The buffer is as long as the base64 text, which always exceeds the decoded length.
    // EVP_DecodeBlock counts padding as zero bytes. Worked: a 256-byte signature is 344 characters
    // ending "==", decodes to 258 bytes, and loses 2 to give 256.
    std::string sig(pkpBase64.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(sig.data()),
                                  reinterpret_cast<const unsigned char*>(pkpBase64.data()),
                                  static_cast<int>(pkpBase64.size()));
    // n > 0 means at least four characters were decoded, so looking at the last two characters is
    // within the string.
    if (n <= 0) return false;
    sig.resize(static_cast<std::size_t>(n) - std::count(pkpBase64.end() - 2, pkpBase64.end(), '='));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Checks a SHA-256 signature with the certificate's public key. A missing context or any call
    // not returning 1 gives false.
    return md &&
           EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr,
                                X509_get0_pubkey(cert.x509())) == 1 &&
           EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                            sig.size(), reinterpret_cast<const unsigned char*>(text.data()),
                            text.size()) == 1;
}

class EetCliTest : public ::testing::Test {
  protected:
    // Built once for the whole suite: a CA valid from ten days ago to 900 days ahead, and a
    // taxpayer certificate it signs, valid from yesterday for 300 days. Every test shares the
    // taxpayer until TearDownTestSuite frees it.
    static void SetUpTestSuite() {
        const CertTime now = system_clock::now();
        const TestCert ca =
            MakeCert(CASpec("Test CA", "Zkušební autorita", now - days{10}, now + days{900}));
        taxpayer = std::make_unique<TestCert>(
            MakeCert(TaxpayerSpec("CZ00000019", now - days{1}, now + days{300}), &ca));
    }
    static void TearDownTestSuite() { taxpayer.reset(); }

    ProcessResult Cli(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}) {
        return RunCliProcess(args, {.appDir = dir.dir(), .env = env});
    }

    // A card whose first taxpayer has the test certificate, pointed at the service.
    void PrepareCard(const EetSimulator& sim, const std::string& password) {
        // The certificate file is always protected by "Heslo-77", while password is what the card
        // is told. Any other password therefore makes loading fail.
        PrepareCard(sim, password, taxpayer->Pkcs12("Heslo-77", P12Kind::TripleDes));
    }
    // The same with the certificate file's bytes given.
    void PrepareCard(const EetSimulator& sim, const std::string& password,
                     const std::string& p12Bytes) {
        const auto p12 = dir.path() / "certs" / "taxpayer.p12";
        std::filesystem::create_directories(p12.parent_path());
        WriteBytes(p12, p12Bytes);
        // The program folder's TarvikSet.ini tells the CLI to trust the simulator's CA. The file
        // is rewritten on each call, pointing at the current simulator.
        WriteBytes(dir.path() / "TarvikSet.ini", "[EET]\r\nTrustedCAFile=" + sim.caFile() + "\r\n");
        // The password is passed through the environment of this card set process only. The eet
        // commands later run without it.
        const ProcessResult set =
            Cli({"card", "set", "cash_snr=1234567", "server=" + sim.url(), "timeout=5",
                 "t1.dic=CZ00000019", "t1.place=1", "t1.cert=" + p12.string(),
                 "t1.password_env=" + kPasswordVar},
                {kPasswordVar + "=" + password});
        ASSERT_EQ(set.exitCode, 0) << set.err;
    }

    TempDir dir;
    static std::unique_ptr<TestCert> taxpayer;
};
std::unique_ptr<TestCert> EetCliTest::taxpayer;

// This simulator also checks requests against the EET schema, and it logs each request's number
// and answer code.
TEST_F(EetCliTest, TaxpayerTestOfTheSavedCardPasses) {
    EetSimulator sim(dir.path() / "sim-certs",
                     {"--schema", FixturePath("EETXMLSchema.xsd").string()});
    ASSERT_TRUE(sim.started());
    PrepareCard(sim, "Heslo-77");
    const ProcessResult run = Cli({"eet", "test", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("Certifikát p_key.pfx\n\nNačtení certifikátu OK\n"));
    EXPECT_THAT(run.out,
                EndsWith("\nKryptování certifikátem OK\n\nServer EET nalezen: " + sim.url() +
                         "\nEET Odpověď: [0] Datovou zprávu evidované tržby v "
                         "ověřovacím módu se podařilo zpracovat\n"));
    EXPECT_THAT(sim.output(), HasSubstr("požadavek 1: kód 0\n"));
}

TEST_F(EetCliTest, WrongPasswordIsReportedButNeverShown) {
    EetSimulator sim(dir.path() / "sim-certs", {});
    ASSERT_TRUE(sim.started());
    PrepareCard(sim, "Nespravne-heslo-42");
    const ProcessResult run = Cli({"eet", "test", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.out, HasSubstr("Načtení certifikátu CHYBA: "));
    EXPECT_THAT(run.out, HasSubstr(" Chybné heslo?"));
    EXPECT_THAT(run.out + run.err, Not(HasSubstr("Nespravne-heslo-42")));
    // A wrong password must stop the run before anything is sent, so the simulator logs no request
    // at all.
    EXPECT_THAT(sim.output(), Not(HasSubstr("požadavek 1:")));
}

TEST_F(EetCliTest, TestReportAsJsonAndTheFailureOnStderr) {
    EetSimulator sim(dir.path() / "sim-certs", {});
    ASSERT_TRUE(sim.started());
    struct Case {
        const char* password;
        int exitCode;
        bool ok;
        std::optional<int> eetCode;
        std::string result;
    };
    const Case cases[] = {
        {"Heslo-77", 0, true, 0, "OK"},
        {"Nespravne-heslo-42", 1, false, std::nullopt, "Načtení certifikátu CHYBA: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        // Both cases use the same folder, so the second PrepareCard overwrites the card the first
        // one set up.
        PrepareCard(sim, c.password);
        const ProcessResult run = Cli({"eet", "test", "1", "--json"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        const nlohmann::json j = nlohmann::json::parse(run.out);
        EXPECT_EQ(j["taxpayer"], 1);
        EXPECT_EQ(j["ok"], c.ok);
        // eet_code is null when no answer was received, as when the certificate could not be
        // loaded.
        EXPECT_EQ(j["eet_code"], c.eetCode ? nlohmann::json(*c.eetCode) : nlohmann::json(nullptr));
        EXPECT_FALSE(j.contains("status"));
        EXPECT_THAT(j["result"].get<std::string>(), HasSubstr(c.result));
        EXPECT_EQ(j["report"][0], "Certifikát p_key.pfx");
        // The report stays on stdout; what failed is on stderr too.
        EXPECT_EQ(run.err.empty(), c.ok) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.ok ? std::string() : c.result));
        EXPECT_THAT(run.out + run.err, Not(HasSubstr(c.password)));
        // A report that cannot be written is no success.
        const ProcessResult full = RunCliProcess({"eet", "test", "1", "--json"},
                                                 {.appDir = dir.dir(), .stdoutFile = "/dev/full"});
        EXPECT_EQ(full.exitCode, 1);
        EXPECT_THAT(full.err, HasSubstr("Výstup programu nelze zapsat"));
    }
}

// A certificate file with the signer's chain, in any order, signs so that the service checks the
// signature against the signer's certificate and takes it; the control codes use its key.
TEST_F(EetCliTest, ChainCertificateFilesPassAgainstTheService) {
    // A root signs an intermediate, which signs the signer. An unrelated CA is added to files of
    // four certificates, and the cases vary the order within each file.
    const CertTime now = system_clock::now();
    const TestCert root = MakeCert(CASpec("Root CA", "Kořen", now - days{10}, now + days{900}));
    const TestCert inter =
        MakeCert(CASpec("Intermediate CA", "Mezilehlá", now - days{10}, now + days{900}), &root);
    const TestCert signer =
        MakeCert(TaxpayerSpec("CZ00000019", now - days{1}, now + days{300}), &inter);
    const TestCert other = MakeCert(CASpec("Other CA", "Jiná", now - days{10}, now + days{900}));
    const struct {
        const char* name;
        std::vector<TestCert> certs;
    } cases[] = {
        {"1", {signer}},
        {"2, signer first", {signer, inter}},
        {"2, signer last", {inter, signer}},
        {"3, signer first", {signer, inter, root}},
        {"3, signer last", {root, inter, signer}},
        {"4, signer first", {signer, inter, root, other}},
        {"4, signer last", {other, root, inter, signer}},
    };
    EetSimulator sim(dir.path() / "sim-certs", {});
    ASSERT_TRUE(sim.started());
    // One simulator serves every case, so its log numbers requests across the cases, and each
    // passing case must add the next number with code 0.
    int requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareCard(sim, "Heslo-77", signer.Pkcs12InOrder("Heslo-77", c.certs));
        const ProcessResult run = Cli({"eet", "test", "1", "--json"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const nlohmann::json j = nlohmann::json::parse(run.out);
        EXPECT_EQ(j["eet_code"], 0) << run.out;
        EXPECT_THAT(sim.output(),
                    HasSubstr("požadavek " + std::to_string(++requests) + ": kód 0\n"));

        // The same certificate file is used by eet codes, and its pkp must verify under the
        // signer's key whatever order the file holds the certificates in.
        const ProcessResult codes = Cli(
            {"eet", "codes", "--cert", (dir.path() / "certs" / "taxpayer.p12").string(),
             "--password-env", kPasswordVar, "--plaintext", "CZ00000019|1|1|1|x|1.00", "--json"},
            {kPasswordVar + "=Heslo-77"});
        ASSERT_EQ(codes.exitCode, 0) << codes.out << codes.err;
        EXPECT_TRUE(SignatureVerifies(signer, "CZ00000019|1|1|1|x|1.00",
                                      nlohmann::json::parse(codes.out)["pkp"].get<std::string>()));
    }
}

// An answer far past any real one is not read to its end; the test says why.
TEST_F(EetCliTest, OversizedAnswerStopsTheTestWithItsReason) {
    // The simulator is started with --oversize 64. The expected result names the CLI's 1 MiB limit
    // on an answer.
    EetSimulator sim(dir.path() / "sim-certs", {"--oversize", "64"});
    ASSERT_TRUE(sim.started());
    PrepareCard(sim, "Heslo-77");
    const ProcessResult run = Cli({"eet", "test", "1", "--json"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["eet_code"], nullptr);
    EXPECT_THAT(j["result"].get<std::string>(),
                HasSubstr("Chyba komunikace s EET serverem\nOdpověď serveru je větší než 1 MiB "
                          "(odpověď EET má jen několik kB), čtení bylo zastaveno: zkontrolujte "
                          "adresu EET serveru"));
}

// The JSON comes from the test's result, not from its report: a certificate whose subject reads
// like an error line and an answer code leaves the verdict, the code and the failure as they are.
TEST_F(EetCliTest, JsonDoesNotDependOnTheReportWording) {
    const CertTime now = system_clock::now();
    const TestCert ca = MakeCert(CASpec("Test CA", "Autorita", now - days{10}, now + days{900}));
    CertSpec spec = TaxpayerSpec("CZ00000019", now - days{1}, now + days{300});
    // The organization text resembles a failing report line with answer code 9, and the report
    // prints it as it stands (last check).
    spec.subject = {{"C", "CZ"}, {"O", "CHYBA EET Odpověď: [9] Firma"}, {"CN", "CZ00000019"}};
    const TestCert tricky = MakeCert(spec, &ca);
    struct Case {
        std::vector<std::string> switches;
        int exitCode;
        std::optional<int> eetCode;
        std::string result;
    };
    const Case cases[] = {
        {{}, 0, 0, "OK"},
        {{"--answer-code", "6"}, 1, 6, "Komunikace se serverem "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exitCode);
        // A new simulator is started for each case because each needs different switches.
        EetSimulator sim(dir.path() / "sim-certs", c.switches);
        ASSERT_TRUE(sim.started());
        PrepareCard(sim, "Heslo-77", tricky.Pkcs12("Heslo-77", P12Kind::TripleDes));
        const ProcessResult run = Cli({"eet", "test", "1", "--json"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        const nlohmann::json j = nlohmann::json::parse(run.out);
        EXPECT_EQ(j["ok"], c.exitCode == 0);
        EXPECT_EQ(j["eet_code"], c.eetCode ? nlohmann::json(*c.eetCode) : nlohmann::json(nullptr));
        // The verdict and eet_code follow the service's real answer, 0 or 6, never the 9 in the
        // subject, and the result starts with the real outcome.
        EXPECT_TRUE(j["result"].get<std::string>().starts_with(c.result)) << j["result"];
        EXPECT_THAT(j["result"].get<std::string>(), Not(HasSubstr("Data certifikátu")));
        EXPECT_THAT(run.out, HasSubstr("CHYBA EET Odpověď: [9] Firma"));
    }
}

// The report quotes the certificate's subject: its control characters reach the terminal
// escaped, so that they cannot clear the screen or retitle the window.
TEST_F(EetCliTest, ControlCharactersOfTheCertificateReachTheTerminalEscaped) {
    const CertTime now = system_clock::now();
    const TestCert ca = MakeCert(CASpec("Test CA", "Autorita", now - days{10}, now + days{900}));
    CertSpec spec = TaxpayerSpec("CZ00000019", now - days{1}, now + days{300});
    // The organization name carries control characters, which the report must print in escaped
    // form.
    spec.subject = {{"C", "CZ"}, {"O", "Firma\x1b]0;titulek\x07\x1b[2J"}, {"CN", "CZ00000019"}};
    EetSimulator sim(dir.path() / "sim-certs", {"--answer-code", "6"});
    ASSERT_TRUE(sim.started());
    PrepareCard(sim, "Heslo-77", MakeCert(spec, &ca).Pkcs12("Heslo-77", P12Kind::TripleDes));
    const ProcessResult run = Cli({"eet", "test", "1"});
    EXPECT_EQ(run.exitCode, 1);
    // Each control byte must show as a backslash, x and two hex digits, and no raw byte may reach
    // stdout or stderr.
    EXPECT_THAT(run.out, HasSubstr("Firma\\x1b]0;titulek\\x07\\x1b[2J"));
    EXPECT_THAT(run.out + run.err, Not(HasSubstr("\x1b")));
    EXPECT_THAT(run.out + run.err, Not(HasSubstr("\x07")));
}

// The reading of an answer and the code the service put in it are two keys: a passed
// verification is status 6 with code 0, a refused DIČ status 10 with code 6.
TEST_F(EetCliTest, CheckAnswerKeepsStatusAndEetCodeApart) {
    struct Case {
        const char* kod;
        int exitCode;
        int status;
    };
    // An answer with kod 0 gives status 6 and exit 0; kod 6 gives status 10 and exit 1. In both,
    // the code itself is reported separately as eet_code.
    const Case cases[] = {{"0", 0, 6}, {"6", 1, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kod);
        const auto file = dir.path() / "answer.xml";
        // A minimal unsigned envelope built inline, so signature must report "missing".
        WriteBytes(file, std::string("<soapenv:Envelope "
                                     "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                     "<soapenv:Body><eet:Odpoved xmlns:eet=\"http://fs.mfcr.cz/eet/"
                                     "schema/v3\"><eet:Hlavicka/><eet:Chyba kod=\"") +
                             c.kod + "\"/></eet:Odpoved></soapenv:Body></soapenv:Envelope>");
        const ProcessResult run = Cli({"eet", "check-answer", file.string(), "--json"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        const nlohmann::json j = nlohmann::json::parse(run.out);
        EXPECT_EQ(j["signature"], "missing");
        EXPECT_EQ(j["status"], c.status);
        EXPECT_EQ(j["eet_code"], std::stoi(c.kod));
        const ProcessResult text = Cli({"eet", "check-answer", file.string()});
        EXPECT_THAT(text.out, HasSubstr("\nstatus: " + std::to_string(c.status) +
                                        "\neet_code: " + c.kod + "\n"));
    }
}

TEST_F(EetCliTest, CheckAnswerOfThePlaygroundAnswer) {
    const std::string original = ReadBytes(FixturePath("playground-answer-signed.xml"));
    std::string changed = original;
    const std::string fik = "99bffa84-ace3-4964-9508-46bcf8ef2320-fa";
    // The last character of the fik, which lies in the signed body, becomes 'b'. The signature
    // must then be invalid, and the fik line stays empty.
    changed[changed.find(fik) + fik.size() - 1] = 'b';  // one byte inside the signed body
    // A confirmation slipped into the unsigned header leaves the signature valid.
    std::string injected = original;
    // 16 is the length of "<soapenv:Header>", so the block goes right after the opening tag,
    // outside the signed body.
    injected.insert(injected.find("<soapenv:Header>") + 16,
                    "<eet:Odpoved><eet:Hlavicka/><eet:Potvrzeni fik=\"ATTACKER-FIK\"/>"
                    "</eet:Odpoved>");
    struct Case {
        const char* name;
        std::string answer;
        int exitCode;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"as received", original, 0, {"signature: valid", "status: 1", "fik: " + fik}},
        {"one byte of the body changed", changed, 1, {"signature: invalid", "fik: \n"}},
        {"a confirmation in the header",
         injected,
         0,
         {"signature: valid", "status: 1", "eet_code: \n", "fik: " + fik + "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.path() / "answer.xml";
        WriteBytes(file, c.answer);
        const ProcessResult run = Cli({"eet", "check-answer", file.string()});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        for (const std::string& l : c.lines) EXPECT_THAT(run.out, HasSubstr(l));
        EXPECT_THAT(run.out, Not(HasSubstr("ATTACKER")));
    }
}

}  // namespace
}  // namespace tarvik::test
