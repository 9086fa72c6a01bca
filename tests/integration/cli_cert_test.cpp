// tarvikset-cli cert info, run as the technician runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/cert_factory.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using namespace std::chrono;

// Runs tarvikset-cli with the card root in dir; the password variable is set only for the child.
test::ProcessResult RunCli(const test::TempDir& dir, std::vector<std::string> args,
                           const std::string& passwordVar = {}, const std::string& password = {}) {
    // Builds the child's environment list: one NAME=value entry when a variable name is given, and
    // none at all otherwise, so a run without a password has no password variable.
    std::vector<std::string> env;
    if (!passwordVar.empty()) env.push_back(passwordVar + "=" + password);
    // The test's temporary folder is given as the program folder, so each test starts from its own
    // empty card root.
    return test::RunCliProcess(std::move(args), {.appDir = dir.dir(), .env = env});
}

// True when part occurs anywhere in text; an empty part always counts as found, since find("")
// returns 0.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Issuer organisation shared by the CA and the "Vydán" check; its accented letters make that check
// cover non-ASCII text in the output as well.
const std::string kOrg = "Zkušební certifikační autorita ČR";
// Password of every PKCS#12 file written here; several tests check that it never shows on stdout
// or stderr.
const std::string kPassword = "Tajne-heslo-77";

// Certificates are made on first use: key generation is the slow part of these tests.
class CliCertTest : public ::testing::Test {
  protected:
    // Releases the certificates shared by the suite once its last test has run.
    static void TearDownTestSuite() {
        ca.reset();
        valid.reset();
        ending.reset();
    }
    static const test::TestCert& Ca() {
        // Made on the first call only; valid from 100 days before to 900 days after the suite's
        // start, which spans both leaf certificates.
        if (!ca)
            ca = test::MakeCert(test::CASpec("Test CA", kOrg, now - days{100}, now + days{900}));
        return *ca;
    }
    // Ten days old and 200 days left, far outside the 30-day warning window; Ca() is created first
    // if it does not exist yet.
    static const test::TestCert& Valid() {
        if (!valid)
            valid = test::MakeCert(
                test::TaxpayerSpec("CZ1212121218", now - days{10}, now + days{200}), &Ca());
        return *valid;
    }
    static const test::TestCert& Ending() {
        // Expires 10 days and 2 hours after the start, so the time that passes before the tool
        // reads the file still leaves 10 whole days, as WarnsThirtyDaysAhead expects.
        if (!ending)
            ending = test::MakeCert(
                test::TaxpayerSpec("CZ699001234", now - days{10}, now + days{10} + hours{2}),
                &Ca());
        return *ending;
    }

    // One instant for the whole suite, taken at static initialisation; every validity period above
    // is measured from it.
    static inline const test::CertTime now = system_clock::now();
    // Empty until the accessor above first needs them; shared by all tests of the suite.
    static inline std::optional<test::TestCert> ca, valid, ending;
    // A new fixture, and so a new folder, is made for each test, so files written by one test are
    // never seen by another.
    test::TempDir dir;
};

TEST_F(CliCertTest, ShowsSubjectIssuerAndValidity) {
    const std::string file = dir.dir() + "p_key.pfx";
    // Written with RC2-40 encryption and with the CA included in the file.
    Valid().WritePkcs12(file, kPassword, test::P12Kind::Rc2_40, {Ca()});
    const test::ProcessResult run =
        RunCli(dir, {"cert", "info", file, "--password-env", "TARVIK_PW"}, "TARVIK_PW", kPassword);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The subject is printed in slash form, including the description attribute that TaxpayerSpec
    // adds.
    EXPECT_TRUE(Has(run.out, "Subjekt: /C=CZ/CN=CZ1212121218/description=pravnicka osoba\n"))
        << run.out;
    EXPECT_TRUE(Has(run.out, "CN: CZ1212121218\n"));
    EXPECT_TRUE(Has(run.out, "Vydán : " + kOrg + "\n"));
    EXPECT_TRUE(Has(run.out, "Platnost : "));
    // A certificate with 200 days left shows neither the expiry warning nor the invalid banner.
    EXPECT_FALSE(Has(run.out, "BLÍŽÍ SE") || Has(run.out, "NENÍ PLATNÝ"));
    // Both streams are searched together, so the password may leak to neither.
    EXPECT_FALSE(Has(run.out + run.err, kPassword));
}

// A certificate named through a link is read where the link leads.
TEST_F(CliCertTest, ALinkIsFollowedToItsFile) {
    Valid().WritePkcs12(dir.dir() + "2026.p12", kPassword, test::P12Kind::TripleDes);
    // The link target is relative, so it resolves next to the link: current.p12 leads to 2026.p12
    // in the same folder.
    std::filesystem::create_symlink("2026.p12", dir.dir() + "current.p12");
    const test::ProcessResult run = RunCli(
        dir, {"cert", "info", dir.dir() + "current.p12", "--password-env", "PW"}, "PW", kPassword);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "CN: CZ1212121218\n")) << run.out;
}

// "/" and "\\" inside names: the certificate opens and every name shows as it is.
TEST_F(CliCertTest, NamesWithSlashesAndBackslashesShowAsTheyAre) {
    // The issuer organisation holds a backslash sequence and "/CN=", text that would change if the
    // printer split names on "/" or read escapes.
    const test::TestCert issuer =
        test::MakeCert(test::CASpec("CA", "Autorita\\x41/CN=Jiná", now - days{1}, now + days{90}));
    // Subject attributes are given in this order; O hides a decoy "/CN=CZ11111111" and OU holds a
    // backslash.
    const test::TestCert cert = test::MakeCert(
        {{{"C", "CZ"}, {"O", "Firma/CN=CZ11111111"}, {"OU", "A\\B"}, {"CN", "CZ00000019"}},
         now - days{1},
         now + days{90},
         false,
         {}},
        &issuer);
    const std::string file = dir.dir() + "names.p12";
    cert.WritePkcs12(file, kPassword, test::P12Kind::Aes256);
    const test::ProcessResult run =
        RunCli(dir, {"cert", "info", file, "--password-env", "TARVIK_PW"}, "TARVIK_PW", kPassword);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Attributes are joined with "/" without escaping, so the decoy CN shows inside the printed
    // subject.
    EXPECT_TRUE(Has(run.out, "Subjekt: /C=CZ/O=Firma/CN=CZ11111111/OU=A\\B/CN=CZ00000019\n"))
        << run.out;
    // The CN line must still give the real attribute CZ00000019, although the printed subject
    // shows CN=CZ11111111 before it.
    EXPECT_TRUE(Has(run.out, "CN: CZ00000019\n")) << run.out;
    // "\\x41" reaches the output as those four characters, not as a decoded byte.
    EXPECT_TRUE(Has(run.out, "Vydán : Autorita\\x41/CN=Jiná\n")) << run.out;
}

TEST_F(CliCertTest, WarnsThirtyDaysAhead) {
    const std::string file = dir.dir() + "ending.p12";
    // Written with AES-256 encryption.
    Ending().WritePkcs12(file, kPassword, test::P12Kind::Aes256);
    const test::ProcessResult run =
        RunCli(dir, {"cert", "info", file, "--password-env", "PW"}, "PW", kPassword);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The warning takes two lines and counts the whole days left: 10 here, thanks to the extra two
    // hours in Ending().
    EXPECT_TRUE(Has(run.out, "BLÍŽÍ SE KONEC PLATNOSTI CERTIFIKÁTU,\nDO KONCE ZBÝVÁ 10 DNŮ.\n"))
        << run.out;
    // A line of 91 exclamation marks closed by a period.
    EXPECT_TRUE(Has(run.out, std::string(91, '!') + ".\n"));
}

// Its data are shown, and it is a failure like one that is not valid yet.
TEST_F(CliCertTest, PlaygroundCertificateIsExpired) {
    // A stored fixture, opened with its own password variable and value.
    const test::ProcessResult run =
        RunCli(dir,
               {"cert", "info", test::FixturePath("EET_CA1_Playground-CZ00000019.p12").string(),
                "--password-env", "EET_PW"},
               "EET_PW", "eet");
    // The data are printed, yet the run fails with exit 1 because the certificate has expired.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Has(run.out, "CN: CZ00000019\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "Vydán : Česká Republika – Generální finanční ředitelství\n"));
    EXPECT_TRUE(Has(run.out, "CERTIFIKÁT NENÍ PLATNÝ!!!"));
    // The validity period is shown as day.month.year hour:minute on both ends.
    EXPECT_TRUE(Has(run.out, "Platnost : 30.09.2016 11:03 - 30.09.2019 11:03\n"));
    // On stdout the error follows the data after a line break and carries the "CHYBA: " prefix;
    // stderr has the same reason without that prefix.
    EXPECT_TRUE(Has(run.out, "\nCHYBA: Platnost certifikátu skončila 30.09.2019 11:03: "))
        << run.out;
    EXPECT_TRUE(Has(run.err, "Platnost certifikátu skončila 30.09.2019 11:03: ")) << run.err;
}

TEST_F(CliCertTest, PemCertificateNeedsNoPassword) {
    const std::string file = dir.dir() + "ca.pem";
    Ca().WriteCertPem(file);
    // Neither a password option nor a variable is given; a PEM certificate opens without either.
    const test::ProcessResult run = RunCli(dir, {"cert", "info", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "CN: Test CA\n")) << run.out;
}

// A certificate EET cannot take is exit 1 with the reason on stdout after its data, on stderr,
// and in the JSON object; the one it takes is exit 0.
TEST_F(CliCertTest, CertificateEETCannotTakeIsAFailure) {
    using test::CertCase;
    // One row per kind of certificate that WriteCertCase can write.
    const struct {
        CertCase kind;
        bool opens;  // the data are shown
        // Empty for the one accepted kind; otherwise the text expected in the output. Kinds that
        // do not open hold it without the "CHYBA: " prefix.
        std::string reason;
    } rows[] = {
        {CertCase::Rsa2048, true, ""},
        {CertCase::Rsa4096, true,
         "CHYBA: Klíč certifikátu je RSA 4096 bitů, EET přijímá jen klíč RSA 2048 bitů"},
        {CertCase::EcP256, true, "CHYBA: Klíč certifikátu je EC 256 bitů"},
        {CertCase::WithoutKey, false, "soubor neobsahuje soukromý klíč"},
        {CertCase::EmptyFile, false, "soubor je prázdný"},
        {CertCase::DamagedFile, false, "soubor je poškozený"},
        {CertCase::NotYetValid, true, "CHYBA: Certifikát ještě není platný, platí až od "},
        {CertCase::Expired, true, "CHYBA: Platnost certifikátu skončila "},
    };
    // Every row overwrites this same file.
    const std::string file = dir.dir() + "firma.p12";
    for (const auto& r : rows) {
        // Adds the kind's name to any failure reported inside this iteration.
        SCOPED_TRACE(test::CertCaseName(r.kind));
        test::WriteCertCase(r.kind, file, kPassword);
        const test::ProcessResult run =
            RunCli(dir, {"cert", "info", file, "--password-env", "PW"}, "PW", kPassword);
        // Exit 0 only for the row with no reason.
        EXPECT_EQ(run.exitCode, r.reason.empty() ? 0 : 1) << run.out << run.err;
        // The CN line is printed exactly when the certificate's data could be read.
        EXPECT_EQ(Has(run.out, "CN: CZ00000019\n"), r.opens) << run.out;
        if (r.reason.empty()) {
            // An accepted certificate leaves stderr completely empty.
            EXPECT_EQ(run.err, "");
            continue;
        }
        // On stdout after the data; stderr and JSON without the "CHYBA: " of the text form.
        const std::string why = r.opens ? r.reason.substr(std::string("CHYBA: ").size()) : r.reason;
        EXPECT_TRUE(Has(run.err, why)) << run.err;
        // No raw library error code appears in either stream.
        EXPECT_FALSE(Has(run.out + run.err, "error:00000000")) << run.out << run.err;
        if (r.opens) {
            // For a certificate that opens, the full reason with its prefix starts a line after
            // the data.
            EXPECT_TRUE(Has(run.out, "\n" + r.reason)) << run.out;
        }

        // The same file again, now asking for JSON.
        const test::ProcessResult json =
            RunCli(dir, {"cert", "info", file, "--password-env", "PW", "--json"}, "PW", kPassword);
        EXPECT_EQ(json.exitCode, 1);
        // stdout must hold exactly one JSON document; parse throws otherwise and the test fails.
        const auto doc = nlohmann::json::parse(json.out);
        EXPECT_FALSE(doc["ok"].get<bool>());
        // value() yields "" when "result" is missing, so a missing key fails this check instead of
        // throwing.
        EXPECT_TRUE(Has(doc.value("result", ""), why)) << json.out;
        // The "cn" key is present exactly when the text form shows the data.
        EXPECT_EQ(doc.contains("cn"), r.opens) << json.out;
    }
}

TEST_F(CliCertTest, FailuresAndUsage) {
    const std::string file = dir.dir() + "p_key.pfx";
    Valid().WritePkcs12(file, kPassword, test::P12Kind::TripleDes);
    // A named pipe beside the certificate; the test stops here if it cannot be made.
    ASSERT_EQ(::mkfifo((dir.dir() + "fifo.p12").c_str(), 0600), 0);

    // A file that does not open: plain Czech and what to do, no library internals.
    const struct {
        const char* name;
        std::string file;
        // nullopt means the run gets neither --password-env nor any variable.
        std::optional<std::string> password;
        // Text expected after "CHYBA: " on stderr; password messages name just the file name,
        // not-found messages the full path.
        std::string reason;
    } failures[] = {
        {"wrong password", file, "spatne-heslo",
         "Heslo k certifikátu p_key.pfx nesouhlasí: zkontrolujte heslo v proměnné prostředí "
         "(--password-env PROMĚNNÁ)."},
        {"no password", file, std::nullopt,
         "Certifikát p_key.pfx je chráněn heslem: zadejte proměnnou prostředí s heslem"},
        {"missing file", dir.dir() + "missing.p12", kPassword,
         "Soubor certifikátu nebyl nalezen: " + dir.dir() + "missing.p12"},
        // Never opened: its reading would wait for a writer.
        {"FIFO", dir.dir() + "fifo.p12", kPassword,
         "Soubor certifikátu nebyl nalezen: " + dir.dir() + "fifo.p12"},
    };
    // Reused by both loops below.
    test::ProcessResult run;
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        // Each failure is checked in text form and in JSON form.
        for (const bool json : {false, true}) {
            std::vector<std::string> args = {"cert", "info", f.file};
            if (f.password) args.insert(args.end(), {"--password-env", "PW"});
            if (json) args.push_back("--json");
            // An empty variable name makes RunCli add no environment entry.
            run = RunCli(dir, args, f.password ? "PW" : "", f.password.value_or(""));
            EXPECT_EQ(run.exitCode, 1);
            // Both forms put the prefixed message on stderr.
            EXPECT_TRUE(Has(run.err, "CHYBA: " + f.reason)) << run.err;
            // None of these library or exception details may reach the user.
            for (const char* internal : {"EOpenSSLError", "error:", "routines", "[101]"})
                EXPECT_FALSE(Has(run.out + run.err, internal)) << run.out << run.err;
            // The wrong password is never echoed back.
            EXPECT_FALSE(Has(run.out + run.err, "spatne-heslo"));
            if (json) {
                const auto doc = nlohmann::json::parse(run.out);
                EXPECT_FALSE(doc["ok"].get<bool>());
                // get<std::string>() throws if "result" is missing or not a string, which also
                // fails the test.
                EXPECT_TRUE(Has(doc["result"].get<std::string>(), f.reason)) << run.out;
            } else {
                // In text form a file that does not open prints nothing to stdout.
                EXPECT_EQ(run.out, "");
            }
        }
    }

    // Each argument list is a usage error: a missing subcommand, file or value, an unknown
    // subcommand, an unset variable, or a password given on the command line.
    struct Usage {
        std::vector<std::string> args;
    } usages[] = {
        {{"cert"}},
        {{"cert", "show", file}},
        {{"cert", "info"}},
        {{"cert", "info", file, "--password-env"}},
        {{"cert", "info", file, "--password-env", "TARVIK_UNSET_VARIABLE"}},
        {{"cert", "info", file, "--password", kPassword}},  // never from the command line
        {{"cert", "info", file, kPassword}},
    };
    for (const auto& u : usages) {
        // None of these runs sets a password variable.
        run = RunCli(dir, u.args);
        // The last argument identifies the failing case.
        EXPECT_EQ(run.exitCode, 2) << u.args.back();
        // Even a password typed on the command line is never repeated in the output.
        EXPECT_FALSE(Has(run.out + run.err, kPassword));
    }
}

// Control characters of a certificate reach the terminal escaped, and JSON as JSON escapes them.
TEST_F(CliCertTest, ControlCharactersOfACertificateAreShownEscaped) {
    // The CN holds a terminal title sequence ending in BEL and a clear-screen sequence, both
    // starting with ESC.
    const std::string cn = "CZ00000019 \x1b]0;titulek\x07\x1b[2J";
    const test::TestCert cert = test::MakeCert({{{"C", "CZ"}, {"O", "Firma\x1b[31m"}, {"CN", cn}},
                                                now - days{1},
                                                now + days{90},
                                                false,
                                                {}},
                                               &Ca());
    const std::string file = dir.dir() + "escape.p12";
    cert.WritePkcs12(file, kPassword, test::P12Kind::TripleDes);
    const test::ProcessResult run =
        RunCli(dir, {"cert", "info", file, "--password-env", "PW"}, "PW", kPassword);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Each control byte is shown as \x followed by two lower-case hex digits; printable characters
    // stay as they are.
    EXPECT_TRUE(Has(run.out, "CN: CZ00000019 \\x1b]0;titulek\\x07\\x1b[2J\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "Subjekt: /C=CZ/O=Firma\\x1b[31m/CN=CZ00000019 \\x1b]0;")) << run.out;
    // No raw ESC byte reaches either stream.
    EXPECT_FALSE(Has(run.out + run.err, "\x1b")) << run.out;
    // No raw BEL byte either.
    EXPECT_FALSE(Has(run.out + run.err, "\x07")) << run.out;

    const test::ProcessResult json =
        RunCli(dir, {"cert", "info", file, "--password-env", "PW", "--json"}, "PW", kPassword);
    // JSON must escape control characters itself, so no raw ESC appears in its stdout.
    EXPECT_FALSE(Has(json.out, "\x1b"));
    // Parsing brings back the exact original CN, so the escaping loses nothing.
    EXPECT_EQ(nlohmann::json::parse(json.out)["cn"], cn);
}

}  // namespace
}  // namespace tarvik
