// tarvikset-cli's JSON: "card show --json" applied to another card with "card set --from-json",
// the certificate check of "card set", and the JSON of cert info, check-answer and update list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <tuple>

#include "app/folders.h"
#include "cli/cli_app.h"
#include "support/cert_factory.h"
#include "support/cli_runner.h"
#include "support/process_runner.h"
#include "support/test_support.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

// Password of the shared test certificate; many cases check that it never shows in output.
constexpr const char* kPassword = "Heslo-json-7";

// Gives each test a fresh folder with two card folders "a" and "b" and a firma.p12 written from
// one certificate shared by the suite.
class CliJson : public ::testing::Test {
  protected:
    // One certificate is made here and shared by every test: CN CZ00000019, valid from a day ago
    // for 300 days.
    static void SetUpTestSuite() {
        const CertTime now = system_clock::now();
        taxpayer.emplace(MakeCert(TaxpayerSpec("CZ00000019", now - days{1}, now + days{300})));
    }
    // Releases the shared certificate when the suite ends.
    static void TearDownTestSuite() { taxpayer.reset(); }

    CliJson() {
        // Each card gets its czech/ subfolder, where the card files such as p_key.pfx and
        // p_cust.ini are written.
        for (const char* card : {"a", "b"}) fs::create_directories(tmp.path() / card / "czech");
        // Written again for each test as an AES-256 PKCS#12 protected by kPassword.
        taxpayer->WritePkcs12(CertFile(), kPassword, P12Kind::Aes256);
    }
    // Has a trailing separator, the form passed as the CLI's app folder.
    std::string Card(const std::string& name) const { return tmp.dir() + name + "/"; }
    std::string CertFile() const { return tmp.dir() + "firma.p12"; }

    // TMPDIR keeps the CLI's temporary files inside the test folder, and a closed stdin makes any
    // read from it end at once.
    ProcessResult Cli(const std::string& card, std::vector<std::string> args,
                      std::vector<std::string> env = {}) const {
        env.push_back("TMPDIR=" + tmp.dir());
        return RunCliProcess(std::move(args),
                             {.appDir = Card(card), .env = env, .input = ChildStdin::Closed});
    }
    // Passwords appear as "***" unless `secrets` adds --show-secrets; a failed run is reported but
    // still parsed.
    Json Show(const std::string& card, bool secrets = false) const {
        std::vector<std::string> args{"card", "show", "--json"};
        if (secrets) args.emplace_back("--show-secrets");
        const ProcessResult r = Cli(card, args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Json::parse(r.out);
    }
    // Card "a" with both taxpayers filled and a certificate for the first.
    void FillCardA() const {
        // No t1.dic is typed, so it comes from the certificate (CZ00000019, as the next test
        // shows); each taxpayer's password comes from its own variable.
        const ProcessResult r =
            Cli("a",
                {"card", "set", "cash_snr=12345678", "timeout=30", "t1.place=11",
                 "t1.dic_pover=CZ1212121218", "t1.cert=" + CertFile(), "t1.password_env=PW",
                 "t2.dic=CZ699001234", "t2.place=2", "t2.password_env=PW_T2"},
                {std::string("PW=") + kPassword, "PW_T2=druhe"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Writes `j` as compact JSON into the test folder under `name`.
    void WriteJson(const std::string& name, const Json& j) const {
        WriteBytes(tmp.path() / name, j.dump());
    }

    TempDir tmp;
    // optional so the certificate can be built in SetUpTestSuite and dropped in TearDownTestSuite.
    static inline std::optional<TestCert> taxpayer;
};

TEST_F(CliJson, ShowUsesTheFieldNamesOfSet) {
    FillCardA();
    const Json j = Show("a");
    for (const char* key : {"cash_snr", "server", "timeout", "set_customer"})
        EXPECT_TRUE(j.contains(key)) << key;
    for (const char* t : {"t1", "t2"})
        for (const char* key : {"dic", "place", "dic_pover", "cert", "password"})
            EXPECT_TRUE(j[t].contains(key)) << t << "." << key;
    // The chosen certificate is copied into the card and shown at its card path, not the source
    // path.
    EXPECT_EQ(j["t1"]["cert"], Card("a") + "czech/p_key.pfx");
    EXPECT_EQ(j["t1"]["password"], "***");
    // Taxpayer 2 has no certificate, shown as an empty string rather than a missing key.
    EXPECT_EQ(j["t2"]["cert"], "");

    // The text form uses the same names.
    const ProcessResult text = Cli("a", {"card", "show"});
    // Same field names in the text form, one "name: value" line each; t1.dic here is the DIČ taken
    // from the certificate.
    EXPECT_THAT(text.out, HasSubstr("\nt1.dic: CZ00000019\n"));
    EXPECT_THAT(text.out, HasSubstr("\nt1.password: ***\n"));
}

TEST_F(CliJson, ShowOfOneCardAppliesToAnother) {
    FillCardA();
    // The JSON from "card show" carries masked passwords, so it cannot pass on the real ones.
    WriteJson("a.json", Show("a"));
    const ProcessResult r = Cli("b", {"card", "set", "--from-json", tmp.dir() + "a.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json a = Show("a");
    Json b = Show("b");
    // Card b gets a byte-identical copy of the certificate.
    EXPECT_EQ(ReadBytes(tmp.path() / "b" / "czech" / "p_key.pfx"), ReadBytes(CertFile()));
    // Passwords are not taken from JSON without --with-secrets.
    EXPECT_EQ(b["t1"]["password"], "");
    EXPECT_EQ(b["t2"]["password"], "");
    // Drops the fields that name each card's own folder (card_dir, cert), the passwords and
    // invalid_fields; everything else must match.
    for (Json* j : {&a, &b}) {
        j->erase("card_dir");
        j->erase("invalid_fields");
        for (const char* t : {"t1", "t2"}) {
            (*j)[t].erase("password");
            (*j)[t].erase("cert");
        }
    }
    EXPECT_EQ(a, b);
}

TEST_F(CliJson, PasswordsFromJsonOnlyWhenAskedFor) {
    FillCardA();
    WriteJson("hidden.json", Show("a"));
    WriteJson("secrets.json", Show("a", true));
    // Names only the variable that holds t1's password, not the password itself.
    WriteJson("env.json", Json{{"t1", {{"password_env", "PW2"}}}});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string t1Password;
    };
    // The hidden file with --with-secrets exits 2 and sets no password; a readable file without
    // the switch sets none; the named variable works without the switch.
    const Case cases[] = {
        {"hidden without the switch", {"--from-json", tmp.dir() + "hidden.json"}, 0, ""},
        {"hidden with the switch",
         {"--from-json", tmp.dir() + "hidden.json", "--with-secrets"},
         2,
         ""},
        {"readable without the switch", {"--from-json", tmp.dir() + "secrets.json"}, 0, ""},
        {"readable with the switch",
         {"--from-json", tmp.dir() + "secrets.json", "--with-secrets"},
         0,
         kPassword},
        {"named variable", {"--from-json", tmp.dir() + "env.json"}, 0, "z-promenne"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new card: also the backup of the previous case goes, which holds another serial.
        fs::remove_all(tmp.path() / "b");
        fs::create_directories(tmp.path() / "b" / "czech");
        std::vector<std::string> args{"card", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // PW2 is set in every case, but only env.json names it.
        const ProcessResult r = Cli("b", args, {"PW2=z-promenne"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // The password must not be echoed in any case, even when it is applied.
        EXPECT_THAT(r.out + r.err, Not(HasSubstr(kPassword)));
        EXPECT_EQ(Show("b", true)["t1"]["password"], c.t1Password);
    }
}

TEST_F(CliJson, FromJsonReadsFlatKeysStandardInputAndRefusesUnknownKeys) {
    // Dotted top-level keys are accepted like nested ones; timeout is a JSON number and
    // set_customer a boolean.
    WriteJson("flat.json", Json{{"t1.place", "5"}, {"timeout", 9}, {"set_customer", true}});
    EXPECT_EQ(Cli("b", {"card", "set", "--from-json", tmp.dir() + "flat.json"}).exitCode, 0);
    EXPECT_EQ(Show("b")["t1"]["place"], "5");
    EXPECT_EQ(Show("b")["timeout"], 9);

    // "-" is standard input; a later FIELD=VALUE wins over the JSON.
    WriteJson("stdin.json", Json{{"t2", {{"place", "7"}, {"dic", "CZ699001234"}}}});
    // A shell line so stdin can be redirected from a file; t2.place=8 comes after the JSON's 7 and
    // wins.
    const std::string line = BinPath("tarvikset-cli").string() + " -appdir=" + Card("b") +
                             " card set --from-json - t2.place=8 < " + tmp.dir() + "stdin.json";
    EXPECT_EQ(RunTool(line), 0);
    EXPECT_EQ(Show("b")["t2"]["dic"], "CZ699001234");
    EXPECT_EQ(Show("b")["t2"]["place"], "8");

    // An unknown field, a taxpayer beyond t2, an array instead of an object, and an array where a
    // string belongs: each is a usage error.
    for (const Json& bad : {Json{{"t1", {{"colour", "red"}}}}, Json{{"t3.dic", "x"}},
                            Json::array({1, 2}), Json{{"t1", {{"dic", {1, 2}}}}}}) {
        WriteJson("bad.json", bad);
        const ProcessResult r = Cli("b", {"card", "set", "--from-json", tmp.dir() + "bad.json"});
        EXPECT_EQ(r.exitCode, 2) << bad.dump();
    }
    WriteBytes(tmp.path() / "broken.json", "{\"t1\": ");
    // Truncated JSON is a usage error too.
    EXPECT_EQ(Cli("b", {"card", "set", "--from-json", tmp.dir() + "broken.json"}).exitCode, 2);
    // None of the refused imports changed the card.
    EXPECT_EQ(Show("b")["t2"]["place"], "8");
}

TEST_F(CliJson, ChosenCertificateIsOpenedAndGivesTheDic) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        std::string password;
        std::string dic;
        std::string message;
    };
    // A wrong password is still no failure of the save (exit 0); the DIČ is just left empty with a
    // message.
    const Case cases[] = {
        {"DIČ taken from the certificate",
         {},
         kPassword,
         "CZ00000019",
         "Pole t1.dic převzato z certifikátu: CZ00000019"},
        {"a typed DIČ that differs is kept with a warning",
         {"t1.dic=CZ12345678"},
         kPassword,
         "CZ12345678",
         "t1.dic CZ12345678 se liší od DIČ v certifikátu firma.p12: CZ00000019"},
        {"wrong password", {}, "spatne", "", "certifikát firma.p12 nelze otevřít zadaným heslem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The czech folder is recreated so each case starts from an empty card.
        fs::remove_all(tmp.path() / "b" / "czech");
        fs::create_directories(tmp.path() / "b" / "czech");
        std::vector<std::string> args{"card", "set", "t1.cert=" + CertFile(), "t1.password_env=PW"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult r = Cli("b", args, {"PW=" + c.password});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        // Not even a wrong password is echoed.
        EXPECT_THAT(r.err, Not(HasSubstr(c.password)));
        EXPECT_EQ(Show("b")["t1"]["dic"], c.dic);
    }
}

// A chosen certificate EET cannot take is refused with the reason the window and "cert info"
// give, not blamed on the password, and the card stays as it was.
TEST_F(CliJson, ChosenCertificateEETCannotTakeIsRefused) {
    // Gives card b a place of 5, so the snapshot shows that the refused sets below, which ask for
    // place 9, change nothing.
    ASSERT_EQ(Cli("b", {"card", "set", "t1.place=5"}).exitCode, 0);
    // Taken with secrets so the password is compared too.
    const Json before = Show("b", true);
    const struct {
        CertCase kind;
        std::string reason;
    } cases[] = {
        {CertCase::EmptyFile, "soubor je prázdný"},
        {CertCase::DamagedFile, "soubor je poškozený nebo to není certifikát"},
        {CertCase::WithoutKey, "soubor neobsahuje soukromý klíč"},
        {CertCase::Rsa4096, "EET přijímá jen klíč RSA 2048 bitů"},
        {CertCase::NotYetValid, "Certifikát ještě není platný"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CertCaseName(c.kind));
        const std::string file = tmp.dir() + "vadny.p12";
        // Each broken kind overwrites the same vadny.p12.
        WriteCertCase(c.kind, file, kPassword);
        const ProcessResult r =
            Cli("b", {"card", "set", "t1.cert=" + file, "t1.password_env=PW", "t1.place=9"},
                {std::string("PW=") + kPassword});
        // Exit 2, unlike the wrong-password case, which saves with exit 0.
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_THAT(r.err, HasSubstr("Certifikát vadny.p12 nelze pro EET použít:"));
        EXPECT_THAT(r.err, HasSubstr(c.reason));
        EXPECT_THAT(r.err, Not(HasSubstr("zadaným heslem")));
        EXPECT_THAT(r.err, Not(HasSubstr(kPassword)));
        // The whole card, passwords included, is unchanged: t1.place is still 5.
        EXPECT_EQ(Show("b", true), before);
    }
}

TEST_F(CliJson, CertInfoAsJson) {
    // The certificate's own CN is expected back as "cn".
    const ProcessResult r = Cli("a", {"cert", "info", CertFile(), "--password-env", "PW", "--json"},
                                {std::string("PW=") + kPassword});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["cn"], "CZ00000019");
    EXPECT_EQ(j["file"], CertFile());
    EXPECT_THAT(j["subject"].get<std::string>(), HasSubstr("CN=CZ00000019"));
    EXPECT_EQ(j["not_after"].get<std::string>().size(), 19U);  // 2027-10-09T12:00:00
    ASSERT_TRUE(j["report"].is_array());
    EXPECT_FALSE(j["report"].empty());
}

// A failure is still one JSON object on stdout, and the error is on stderr as well.
TEST_F(CliJson, FailuresAsJsonObjects) {
    // A file that exists but is no update package.
    WriteBytes(tmp.path() / "not-a-package.uef", "<x/>");
    struct Case {
        std::vector<std::string> args;
        std::string file;  // "file" of the object, when the command gives one
    };
    // A missing file, a wrong password, a missing signing certificate, a missing answer and a
    // non-package.
    const std::vector<Case> cases{
        {{"cert", "info", tmp.dir() + "missing.p12", "--json"}, tmp.dir() + "missing.p12"},
        {{"cert", "info", CertFile(), "--password-env", "PW", "--json"}, CertFile()},
        {{"eet", "codes", "--cert", tmp.dir() + "missing.p12", "--password-env", "PW",
          "--plaintext", "x", "--json"},
         ""},
        {{"eet", "check-answer", tmp.dir() + "missing.xml", "--json"}, ""},
        {{"update", "list", tmp.dir() + "not-a-package.uef", "--json"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // PW holds a wrong password for every case; only the commands given --password-env read
        // it.
        const ProcessResult r = Cli("a", c.args, {"PW=spatne-heslo"});
        EXPECT_EQ(r.exitCode, 1);
        const Json j = Json::parse(r.out);
        EXPECT_EQ(j["ok"], false);
        const std::string result = j["result"].get<std::string>();
        EXPECT_FALSE(result.empty());
        // "result" can span lines, so only its first line is looked for on stderr.
        EXPECT_THAT(r.err, HasSubstr(result.substr(0, result.find('\n'))));
        if (!c.file.empty()) {
            EXPECT_EQ(j["file"], c.file);
        }
        EXPECT_THAT(r.out + r.err, Not(HasSubstr("spatne-heslo")));
    }
}

TEST_F(CliJson, CodesAsJsonAreTheLinesOfTheTextForm) {
    const std::vector<std::string> args{"eet",
                                        "codes",
                                        "--cert",
                                        CertFile(),
                                        "--password-env",
                                        "PW",
                                        "--plaintext",
                                        "CZ00000019|1|POK1|1|2016-08-05T00:30:12+02:00|34113.00"};
    const ProcessResult text = Cli("a", args, {std::string("PW=") + kPassword});
    std::vector<std::string> jsonArgs = args;
    jsonArgs.emplace_back("--json");
    const ProcessResult json = Cli("a", jsonArgs, {std::string("PW=") + kPassword});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const Json j = Json::parse(json.out);
    // The text form is exactly the two JSON values, labelled PKP and BKP, one per line.
    EXPECT_EQ(text.out, "PKP: " + j["pkp"].get<std::string>() +
                            "\nBKP: " + j["bkp"].get<std::string>() + "\n");
    EXPECT_EQ(j["bkp"].get<std::string>().size(), 44U);  // five dash-joined groups of 8 hex digits
}

TEST_F(CliJson, CheckAnswerAsJson) {
    // Checks a signed answer from the fixtures, expected to verify.
    const ProcessResult r = Cli(
        "a",
        {"eet", "check-answer", FixturePath("playground-answer-signed.xml").string(), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["signature"], "valid");
    EXPECT_EQ(j["status"], 1);
    EXPECT_EQ(j["eet_code"], nullptr);  // a confirmation carries no code
    EXPECT_EQ(j["fik"], "99bffa84-ace3-4964-9508-46bcf8ef2320-fa");
    EXPECT_EQ(j["ok"], true);
}

TEST_F(CliJson, UpdateListAsJson) {
    // p_cust.ini holds five bytes and cacert.pem none, the sizes expected from the listing.
    WriteBytes(tmp.path() / "pkg" / "p_cust.ini", "12345");
    WriteBytes(tmp.path() / "pkg" / "cacert.pem", "");
    const std::string package = tmp.dir() + "fw.uef";
    ASSERT_EQ(Cli("a", {"container", "pack", tmp.dir() + "pkg", package, "--update"}).exitCode, 0);
    const ProcessResult r = Cli("a", {"update", "list", package, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json j = Json::parse(r.out);
    ASSERT_TRUE(j.is_array());
    // Keyed by name, so the order of entries in the listing does not matter.
    std::map<std::string, std::size_t> sizes;
    for (const Json& e : j) {
        sizes[e["name"]] = e["size"];
        EXPECT_TRUE(e["time"].is_string());
    }
    EXPECT_EQ(sizes, (std::map<std::string, std::size_t>{{"cacert.pem", 0}, {"p_cust.ini", 5}}));
}

// The question before the taxpayer files go, answered on a terminal.
TEST_F(CliJson, CustomerOffAsksOnATerminal) {
    // "n" keeps the taxpayer files and the run exits 1; "a" removes them and exits 0.
    for (const auto& [answer, removed] : {std::pair{"n\n", false}, std::pair{"a\n", true}}) {
        // Gives card b a taxpayer so p_cust.ini exists for the question to be about.
        ASSERT_EQ(Cli("b", {"card", "set", "t1.dic=CZ12345678"}).exitCode, 0);
        std::istringstream in(answer);
        std::ostringstream out;
        std::ostringstream err;
        // Runs in this process with string streams, so the answer is read from `in`; the final
        // true is the flag this test sets for its terminal case.
        const int code = cli::RunCli(
            {Card("b") + "tarvikset-cli", "-appdir=" + Card("b"), "card", "set", "set_customer=0"},
            {in, out, err, true});
        // Clears the folders the in-process run set up before the next run.
        ResetAppFolders();
        EXPECT_EQ(code, removed ? 0 : 1) << err.str();
        EXPECT_THAT(out.str(), HasSubstr("smažou soubory poplatníků a certifikáty (p_cust.ini"));
        EXPECT_EQ(fs::exists(tmp.path() / "b" / "czech" / "p_cust.ini"), !removed) << answer;
    }
}

// "tN.password=-" asks on the terminal without echo; no answer leaves the card as it was.
TEST_F(CliJson, PasswordAskedOnATerminal) {
    // A typed answer saves both place and password; empty input ends without an answer and exits
    // 1.
    for (const auto& [input, code, password] :
         {std::tuple{"tajne-z-terminalu\n", 0, "tajne-z-terminalu"}, std::tuple{"", 1, ""}}) {
        // Each case starts from an empty card.
        fs::remove_all(tmp.path() / "b" / "czech");
        fs::create_directories(tmp.path() / "b" / "czech");
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        const int exitCode = cli::RunCli({Card("b") + "tarvikset-cli", "-appdir=" + Card("b"),
                                          "card", "set", "t1.place=3", "t1.password=-"},
                                         {in, out, err, true});
        ResetAppFolders();
        EXPECT_EQ(exitCode, code) << err.str();
        EXPECT_THAT(out.str(), HasSubstr("Heslo certifikátu poplatníka 1"));
        // The typed password never appears in either stream.
        EXPECT_THAT(out.str() + err.str(), Not(HasSubstr("tajne-z-terminalu")));
        const Json shown = Show("b", true);
        EXPECT_EQ(shown["t1"]["password"], password);
        // Without an answer the whole set is dropped, so the place stays empty too.
        EXPECT_EQ(shown["t1"]["place"], code == 0 ? "3" : "");
    }
}

}  // namespace
}  // namespace tarvik::test
