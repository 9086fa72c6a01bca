// tarvikset-cli card set / card show, run as a process on a card folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "support/cert_factory.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

// tarvikset-cli with the card root in root; extraEnv is added for the child only.
test::ProcessResult Cli(const test::TempDir& root, std::vector<std::string> args,
                        const std::vector<std::string>& extraEnv = {}) {
    // Runs the CLI as a child process with root's folder as the application directory, so every
    // call in a test reads and writes the same card; extraEnv carries passwords that
    // "password_env" assignments name, without touching this process's environment.
    return test::RunCliProcess(std::move(args), {.appDir = root.dir(), .env = extraEnv});
}

// Snapshot of "card show --json", with passwords in clear only when secrets is set. EXPECT rather
// than ASSERT lets a failing run still reach the parse, which throws on output that is not JSON
// and so fails the test there.
nlohmann::json ShowJson(const test::TempDir& root, bool secrets = false) {
    std::vector<std::string> args{"card", "show", "--json"};
    if (secrets) args.emplace_back("--show-secrets");
    const test::ProcessResult run = Cli(root, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(run.out);
}

// The Czech letters exist in Windows-1250, so this password can be stored and read back, unlike
// the values refused in ValuesWithoutAWindows1250FormChangeNothing.
constexpr const char* kPassword1 = "Heslo-čřšž-1";
constexpr const char* kPassword2 = "druhe heslo";

TEST(CliCardTest, SetThenShowReadsBackTheSameCard) {
    test::TempDir root;
    // Taxpayer 1's certificate is opened by kPassword1, which TARVIK_TEST_PW supplies below, so
    // the set verifies it without a warning.
    test::WriteUsableCert(root.path() / "certs" / "first.p12", kPassword1, "pkcs12 one");
    const std::string cert1 = root.dir() + "certs/first.p12";
    const test::ProcessResult set =
        Cli(root,
            {"card", "set", "cash_snr=1234567",
             "server=https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3", "timeout=500",
             "t1.dic=CZ1212121218", "t1.place=11", "t1.dic_pover=CZ00000019", "t1.cert=" + cert1,
             "t1.password_env=TARVIK_TEST_PW", "t2.dic=CZ699001234", "t2.place=2",
             "t2.password_env=TARVIK_TEST_PW2"},
            {std::string("TARVIK_TEST_PW=") + kPassword1,
             std::string("TARVIK_TEST_PW2=") + kPassword2});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    // The password comes only from the environment and must not be echoed on stdout or stderr.
    EXPECT_EQ(set.out.find(kPassword1), std::string::npos);
    EXPECT_EQ(set.err.find(kPassword1), std::string::npos);
    // The save puts a byte-for-byte copy of the given certificate into the card folder under the
    // fixed name p_key.pfx, and show then reports that copy, not the source path.
    EXPECT_EQ(test::ReadBytes(root.path() / "czech" / "p_key.pfx"), test::ReadBytes(cert1));

    const nlohmann::json j = ShowJson(root, true);
    EXPECT_EQ(j["card_dir"], root.dir() + "czech/");
    EXPECT_EQ(j["format_version"], 128);
    // The serial is padded with leading zeros to eight characters: the seven digits 1234567 read
    // back as 01234567.
    EXPECT_EQ(j["cash_snr"], "01234567");
    EXPECT_EQ(j["server"], "https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3");
    // The 500 given is not what comes back: the card holds 120.
    EXPECT_EQ(j["timeout"], 120);
    EXPECT_EQ(j["connection"], 0);
    EXPECT_EQ(j["set_customer"], true);
    const nlohmann::json& t1 = j["t1"];
    EXPECT_EQ(t1["dic"], "CZ1212121218");
    EXPECT_EQ(t1["place"], "11");
    EXPECT_EQ(t1["dic_pover"], "CZ00000019");
    EXPECT_EQ(t1["cert_name"], "p_key.pfx");
    EXPECT_EQ(t1["cert"], root.dir() + "czech/p_key.pfx");
    EXPECT_EQ(t1["password"], kPassword1);
    const nlohmann::json& t2 = j["t2"];
    EXPECT_EQ(t2["dic"], "CZ699001234");
    EXPECT_EQ(t2["place"], "2");
    EXPECT_EQ(t2["password"], kPassword2);
    // Taxpayer 2 was given no certificate, so its name reads back empty.
    EXPECT_EQ(t2["cert_name"], "");
    EXPECT_EQ(j["invalid_fields"], nlohmann::json::array());
    // Saving also writes eetdata.raw beside the card folder.
    EXPECT_TRUE(std::filesystem::exists(root.path() / "eetdata.raw"));
}

// The fields of "card show --json" as "card set" names them: "t1.dic" for "t1": {"dic": ...}.
std::map<std::string, nlohmann::json> ShownFields(const test::TempDir& root) {
    // Flattens one level of nesting: {"t1": {"dic": "X"}} becomes "t1.dic" -> "X", while top-level
    // values keep their own key. invalid_fields is a list of names, not a field, so it is left
    // out.
    std::map<std::string, nlohmann::json> fields;
    const nlohmann::json doc = ShowJson(root, true);
    for (const auto& [key, value] : doc.items()) {
        if (key == "invalid_fields") continue;
        if (!value.is_object()) {
            fields[key] = value;
            continue;
        }
        for (const auto& [sub, subValue] : value.items()) fields[key + "." + sub] = subValue;
    }
    return fields;
}

// Every field, show -> set -> show: "card set" changes the field under the name "card show"
// gives it, and nothing else; the fields that are only shown are refused by name.
TEST(CliCardTest, EveryFieldRoundTrips) {
    test::TempDir root;
    test::WriteBytes(root.path() / "certs" / "first.p12", "pkcs12 one");
    test::WriteBytes(root.path() / "certs" / "second.p12", "pkcs12 two");
    const std::string card = root.dir() + "czech/";
    const std::vector<std::string> env{std::string("PW1=") + kPassword1,
                                       std::string("PW2=") + kPassword2};
    // Gives the card a saved starting state before the first snapshot, so each case below is
    // measured against an existing card.
    ASSERT_EQ(Cli(root, {"card", "set", "t1.place=1"}).exitCode, 0);

    using Changes = std::map<std::string, nlohmann::json>;
    // One assignment and the exact set of shown fields it must change. shownOnly marks a name that
    // show lists but set must refuse with exit code 2.
    struct Case {
        std::string assignment;
        Changes changes;  // what "card show" gives differently afterwards
        bool shownOnly = false;
    };
    // The scope is already on, so turning it on again must leave every shown field as it was.
    std::vector<Case> cases{
        // A scope is the save's choice, not a value of the card: the next load has it on again
        // (off, the save removes the taxpayer files: CustomerScopeOffRemovesTheTaxpayerFiles).
        {"set_customer=1", {}},
        {"cash_snr=1234567", {{"cash_snr", "01234567"}}},
        {"server=https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3",
         {{"server", "https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3"}}},
        {"timeout=17", {{"timeout", 17}}},
        {"connection=1", {}, true},
        {"wifi_ssid=box", {}, true},
        {"wifi_pass=secret", {}, true},
        {"set_wifi=0", {}, true},
        {"set_com=0", {}, true},
    };
    // Each taxpayer's fields, with values of its own.
    const struct {
        std::string dic, place, dicPover, certFile, cardCopy, passwordEnv, password;
    } taxpayers[] = {
        {"CZ1212121218", "11", "CZ00000019", "first.p12", "p_key.pfx", "PW1", kPassword1},
        {"CZ699001234", "22", "CZ1212121218", "second.p12", "t_key.pfx", "PW2", kPassword2},
    };
    // Six cases per taxpayer, named with the "t1." or "t2." prefix. A certificate change moves two
    // shown fields, the card-copy path and its file name, which is p_key.pfx for taxpayer 1 and
    // t_key.pfx for taxpayer 2.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& t = taxpayers[i];
        const std::string n = "t" + std::to_string(i + 1) + ".";
        cases.push_back({n + "dic=" + t.dic, {{n + "dic", t.dic}}});
        cases.push_back({n + "place=" + t.place, {{n + "place", t.place}}});
        cases.push_back({n + "dic_pover=" + t.dicPover, {{n + "dic_pover", t.dicPover}}});
        cases.push_back({n + "cert=" + root.dir() + "certs/" + t.certFile,
                         {{n + "cert", card + t.cardCopy}, {n + "cert_name", t.cardCopy}}});
        // ShownFields shows secrets, so naming a variable changes the shown password to that
        // variable's value from env.
        cases.push_back({n + "password_env=" + t.passwordEnv, {{n + "password", t.password}}});
        cases.push_back({n + "cert_name=a.pfx", {}, true});
    }
    std::map<std::string, nlohmann::json> shown = ShownFields(root);
    // Cases run in order on one card, so each starts from the state the previous ones left. The
    // expected state is the last snapshot with only this case's changes applied; any other field
    // that moves fails the comparison.
    for (const Case& c : cases) {
        const std::string name = c.assignment.substr(0, c.assignment.find('='));
        // The serial changes: the backup of the old one is replaced on purpose.
        const test::ProcessResult set =
            Cli(root, {"card", "set", "--yes", "--replace-backup", c.assignment}, env);
        if (c.shownOnly) {
            EXPECT_EQ(set.exitCode, 2) << name;
            // The refusal must name the field.
            EXPECT_NE(set.err.find("Neznámé pole: " + name), std::string::npos) << set.err;
            // The refused name must appear in show's output, so the refusal is of a shown-only
            // field, not of a misspelled name.
            EXPECT_EQ(shown.count(name), 1U) << name << " is shown";
        } else {
            EXPECT_EQ(set.exitCode, 0) << name << ": " << set.err;
        }
        std::map<std::string, nlohmann::json> expected = shown;
        for (const auto& [key, value] : c.changes) {
            // A change equal to the value already shown would prove nothing, so every listed
            // change must differ from the state before the case.
            EXPECT_NE(shown[key], value) << key << " is changed by the case";
            expected[key] = value;
        }
        shown = ShownFields(root);
        EXPECT_EQ(shown, expected) << c.assignment;
    }
    // After every case has run, no field is left invalid.
    EXPECT_EQ(ShowJson(root)["invalid_fields"], nlohmann::json::array());
}

// Without --show-secrets both output forms mask passwords as "***", and the text form prints one
// "name: value" line per field.
TEST(CliCardTest, PasswordsHiddenWithoutShowSecrets) {
    test::TempDir root;
    ASSERT_EQ(Cli(root, {"card", "set", "t1.password_env=PW1", "t2.password_env=PW2"},
                  {std::string("PW1=") + kPassword1, std::string("PW2=") + kPassword2})
                  .exitCode,
              0);
    const nlohmann::json j = ShowJson(root);
    EXPECT_EQ(j["t1"]["password"], "***");
    EXPECT_EQ(j["t2"]["password"], "***");

    const test::ProcessResult text = Cli(root, {"card", "show"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("t1.password: ***\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find(kPassword1), std::string::npos);
    EXPECT_EQ(text.out.find(kPassword2), std::string::npos);
    // The mask depends only on the flag: the same text form with --show-secrets prints taxpayer
    // 2's password in clear.
    EXPECT_NE(Cli(root, {"card", "show", "--show-secrets"}).out.find(kPassword2),
              std::string::npos);
}

// A card's own bytes reach the terminal escaped: Windows-1250 has no character for 0x90, which
// becomes the C1 control U+0090, and a terminal would start a device control string with it.
TEST(CliCardTest, ControlCharactersOfTheCardAreShownEscaped) {
    test::TempDir root;
    // The card file is written directly, bypassing "card set", so it can hold a byte that set
    // would never write.
    std::filesystem::create_directories(root.path() / "czech");
    test::WriteBytes(root.path() / "czech" / "p_cust.ini",
                     std::string("002=CZ1212121218\r\n003=1\x90\r\n016=12345678\r\n"));
    const test::ProcessResult text = Cli(root, {"card", "show"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The text form prints the byte as the four characters \x90 after the valid "1", and the check
    // below rejects its UTF-8 encoding C2 90 anywhere on stdout.
    EXPECT_NE(text.out.find("t1.place: 1\\x90\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("\xc2\x90"), std::string::npos) << "raw C1 control on the terminal";
    // The JSON form carries the decoded character itself, since parsing turns the output back into
    // the value.
    EXPECT_EQ(ShowJson(root)["t1"]["place"], "1\u0090");
}

// Invalid values do not stop the save: set exits 0, names the bad fields on stderr and writes them
// as given.
TEST(CliCardTest, InvalidFieldsAreWarnedAboutAndSavedAnyway) {
    test::TempDir root;
    // A server address without TLS is as invalid as a wrong DIČ.
    const std::string plain = "http://pg.eet.cz:443/eet/services/EETServiceSOAP/v3";
    const test::ProcessResult set =
        Cli(root, {"card", "set", "t1.dic=cz123", "cash_snr=12a", "server=" + plain});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_NE(set.err.find("t1.dic"), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("server"), std::string::npos) << set.err;
    const nlohmann::json j = ShowJson(root);
    EXPECT_EQ(j["t1"]["dic"], "cz123");
    // A value that is not all digits is still padded to eight characters: "12a" becomes
    // "0000012a".
    EXPECT_EQ(j["cash_snr"], "0000012a");
    EXPECT_EQ(j["server"], plain);
    // The comparison is of whole arrays, so the order matters. The list also names t1.cert,
    // t1.password and t1.place, which this set never gave a value.
    EXPECT_EQ(j["invalid_fields"], nlohmann::json::array({"t1.cert", "t1.password", "cash_snr",
                                                          "t1.dic", "t1.place", "server"}));
}

TEST(CliCardTest, UsageErrorsChangeNothing) {
    test::TempDir root;
    // Each entry is a separate run that must end with exit code 2: no assignment, a third
    // taxpayer, a missing "=", a non-numeric timeout, a scope value other than 0 or 1, a CR LF
    // inside a value, a missing certificate file, an unset variable, a password given directly
    // rather than through the environment, an unknown option, and an unknown show format.
    for (std::vector<std::string> args : {
             std::vector<std::string>{"card", "set"},
             {"card", "set", "t3.dic=CZ12345678"},
             {"card", "set", "t1.dic"},
             {"card", "set", "timeout=abc"},
             {"card", "set", "set_customer=yes"},
             {"card", "set", "t1.place=1\r\n017=x"},
             {"card", "set", "t1.cert=/nonexistent/cert.p12"},
             {"card", "set", "t1.password_env=TARVIK_TEST_UNSET_VARIABLE"},
             {"card", "set", "t1.password=druhe heslo"},
             {"card", "set", "--strict"},
             {"card", "show", "--xml"},
         }) {
        const test::ProcessResult run = Cli(root, args);
        EXPECT_EQ(run.exitCode, 2) << args.back();
    }
    // Any accepted set would have created p_cust.ini, as CustomerScopeOffRemovesTheTaxpayerFiles
    // shows, so its absence proves every run changed nothing.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "czech" / "p_cust.ini"));
}

// The taxpayer files hold Windows-1250 text: a value with other characters would reach the box
// as question marks, so it is refused by name and the card stays as it was.
TEST(CliCardTest, ValuesWithoutAWindows1250FormChangeNothing) {
    test::TempDir root;
    // The starting card needs a saved file to compare against, and PW gives taxpayer 1 a password.
    ASSERT_EQ(Cli(root, {"card", "set", "t1.place=1", "t1.password_env=PW"}, {"PW=heslo"}).exitCode,
              0);
    const std::string before = test::ReadBytes(root.path() / "czech" / "p_cust.ini");
    const std::string password = "pw\u2713\u65E5";
    const struct {
        std::string assignment;
        const char* field;
    } cases[] = {
        {"t2.password_env=TARVIK_TEST_PW", "t2.password_env"},
        {"t1.place=1\u2713", "t1.place"},
        {"server=https://\u65E5\u672C.cz/eet", "server"},
        {"t2.dic_pover=CZ\u2713", "t2.dic_pover"},
    };
    for (const auto& c : cases) {
        // Every run also carries the valid t1.place=2, so an unchanged file shows that one bad
        // value stops the whole command, not just its own field.
        const test::ProcessResult run =
            Cli(root, {"card", "set", "t1.place=2", c.assignment}, {"TARVIK_TEST_PW=" + password});
        EXPECT_EQ(run.exitCode, 2) << c.field;
        EXPECT_NE(run.err.find(std::string("Hodnota pole ") + c.field +
                               " obsahuje znaky, které karta neumí uložit"),
                  std::string::npos)
            << run.err;
        // The error names the field but never echoes the offending password.
        EXPECT_EQ(run.err.find(password), std::string::npos) << "a password is never shown";
    }
    EXPECT_EQ(test::ReadBytes(root.path() / "czech" / "p_cust.ini"), before);
}

TEST(CliCardTest, CustomerScopeOffRemovesTheTaxpayerFiles) {
    test::TempDir root;
    ASSERT_EQ(Cli(root, {"card", "set", "t1.dic=CZ12345678"}).exitCode, 0);
    ASSERT_TRUE(std::filesystem::exists(root.path() / "czech" / "p_cust.ini"));
    // Turning the scope off needs --yes here, and the save then deletes both taxpayer files
    // instead of writing them.
    ASSERT_EQ(Cli(root, {"card", "set", "--yes", "set_customer=0"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(root.path() / "czech" / "p_cust.ini"));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "czech" / "t_cust.ini"));
}

// What card set says about a certificate and its password, on a card whose taxpayer 1 has a
// usable certificate: a certificate EET cannot take is refused and changes nothing; a password
// that does not open the certificate is saved with a warning, whether the certificate comes with
// it or is the card's copy; a CN with control characters gives no DIČ and shows escaped.
TEST(CliCardTest, CertificateAndPasswordVerdicts) {
    // A CN that is a valid DIČ followed by terminal escape sequences. It is written raw into
    // escape.p12 and must come out only escaped.
    const std::string cn = "CZ00000019 \x1b]0;titulek\x07\x1b[2J";
    const struct {
        const char* name;
        std::vector<std::string> assignments;
        std::string password;  // in PW
        int exitCode;
        std::string inErr;  // empty: nothing about the certificate or its password
        bool changed;
    } cases[] = {
        {"expired certificate",
         {"t1.cert=CERTS/expired.p12", "t1.password_env=PW"},
         kPassword2,
         2,
         "Certifikát expired.p12 nelze pro EET použít:\nPlatnost certifikátu skončila ",
         false},
        {"password alone that opens the card's copy",
         {"t1.password_env=PW"},
         kPassword2,
         0,
         "",
         false},
        {"password alone that does not",
         {"t1.password_env=PW"},
         "jine-heslo",
         0,
         "Upozornění: Heslo k certifikátu p_key.pfx nesouhlasí",
         true},
        {"certificate with a password that does not open it",
         {"t1.cert=CERTS/second.p12", "t1.password_env=PW"},
         "jine-heslo",
         0,
         "Upozornění: Heslo k certifikátu second.p12 nesouhlasí",
         true},
        // The save copies the file a link leads to, so the check reads it too.
        {"certificate behind a link",
         {"t1.cert=CERTS/current.p12", "t1.password_env=PW"},
         kPassword2,
         0,
         "",
         true},
        {"FIFO named as the certificate",
         {"t1.cert=CERTS/fifo.p12", "t1.password_env=PW"},
         kPassword2,
         2,
         "Soubor certifikátu nebyl nalezen: ",
         false},
        {"CN with control characters",
         {"t1.cert=CERTS/escape.p12", "t1.password_env=PW"},
         kPassword2,
         0,
         "CN certifikátu escape.p12 obsahuje řídicí znaky (CZ00000019 \\x1b]0;titulek\\x07"
         "\\x1b[2J), DIČ z něj převzato nebylo",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        const std::filesystem::path certs = root.path() / "certs";
        // Every case gets a fresh root in which all certificates open with kPassword2. t1.dic is
        // never assigned, so its CZ1212121218 at the end comes from the setup certificate.
        test::WriteUsableCert(certs / "first.p12", kPassword2, "", "CZ1212121218");
        test::WriteUsableCert(certs / "second.p12", kPassword2, "", "CZ1212121218");
        test::WriteCertCase(test::CertCase::Expired, certs / "expired.p12", kPassword2,
                            "CZ1212121218");
        const auto now = std::chrono::system_clock::now();
        // A certificate for the escaped CN, valid from a day ago to 300 days ahead, so it is
        // neither expired nor not yet valid.
        test::MakeCert({{{"C", "CZ"}, {"CN", cn}},
                        now - test::kCertDay,
                        now + 300 * test::kCertDay,
                        false,
                        {}})
            .WritePkcs12(certs / "escape.p12", kPassword2, test::P12Kind::TripleDes);
        // A relative link in the same folder, so current.p12 resolves to second.p12.
        std::filesystem::create_symlink("second.p12", certs / "current.p12");
        // A FIFO is not a regular file, and the case naming it expects the certificate to be
        // refused as not found.
        ASSERT_EQ(::mkfifo((certs / "fifo.p12").c_str(), 0600), 0);
        // Gives taxpayer 1 a usable certificate and its password, which the "password alone" cases
        // then check against the card's copy.
        ASSERT_EQ(Cli(root,
                      {"card", "set", "t1.place=1", "t1.cert=" + (certs / "first.p12").string(),
                       "t1.password_env=PW"},
                      {std::string("PW=") + kPassword2})
                      .exitCode,
                  0);
        // The state covers both the shown fields, secrets included, and the bytes of the card's
        // copy, so swapping the certificate counts as a change even when no shown value moves.
        const auto state = [&root] {
            return ShowJson(root, true).dump() +
                   test::ReadBytes(root.path() / "czech" / "p_key.pfx");
        };
        const std::string before = state();

        std::vector<std::string> args{"card", "set"};
        for (std::string a : c.assignments) {
            // Replaces the five characters "CERTS" and keeps the slash:
            // "t1.cert=CERTS/expired.p12" becomes "t1.cert=" + certs + "/expired.p12".
            if (const auto at = a.find("CERTS/"); at != std::string::npos)
                a.replace(at, 5, certs.string());
            args.push_back(a);
        }
        const test::ProcessResult run = Cli(root, args, {"PW=" + c.password});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.inErr.empty())
            EXPECT_EQ(run.err.find("ertifik"), std::string::npos) << run.err;
        else
            EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
        // No raw ESC byte may reach stderr, including from the escape.p12 CN.
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "raw escape on the terminal";
        EXPECT_EQ(run.err.find(c.password), std::string::npos) << "a password is never shown";
        // A refusal must leave the state untouched. A password that already opens the card's copy
        // saves the same state, so that case also expects no change.
        EXPECT_EQ(state() != before, c.changed);
        // The DIČ is never taken from a CN with control characters.
        EXPECT_EQ(ShowJson(root)["t1"]["dic"], "CZ1212121218");
    }
}

}  // namespace
}  // namespace tarvik
