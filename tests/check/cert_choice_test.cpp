// Choosing a taxpayer's certificate: what is read, what the DIČ becomes, what the "X" keeps.
#include "check/cert_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "app/log_capture.h"
#include "card/card_session_fixture.h"
#include "support/cert_factory.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using enum TCertVerdictKind;

// This one password protects every file written here.
constexpr std::string_view kPassword = "eet";

// A usable certificate (RSA 2048, valid now) whose CN is cn.
void WriteWithCn(const fs::path& file, std::string_view cn) {
    test::WriteCertCase(test::CertCase::Rsa2048, file, kPassword, cn);
}

void WriteWithoutCn(const fs::path& file) {
    // The validity runs from a day ago to a year ahead, so only the missing CN differs from a
    // usable certificate.
    const auto now = std::chrono::system_clock::now();
    test::CertSpec spec = test::TaxpayerSpec("", now - test::kCertDay, now + 365 * test::kCertDay);
    spec.subject = {{"C", "CZ"}, {"O", "Firma"}};
    test::MakeCert(spec).WritePkcs12(file, kPassword, test::P12Kind::TripleDes);
}

TEST(CertChoiceTest, ReadsJudgesAndTakesTheDicAsTheCallerSays) {
    using W = std::function<void(const fs::path&)>;
    // These wrappers give each row a writer of its own. A null writer leaves the row's file
    // missing.
    const auto cn = [](std::string value) -> W {
        return [value](const fs::path& f) { WriteWithCn(f, value); };
    };
    const auto certCase = [](test::CertCase c) -> W {
        return [c](const fs::path& f) { test::WriteCertCase(c, f, kPassword); };
    };
    // Each row sets only what differs from these defaults. By default, dcReplace lets a differing
    // CN replace the DIČ, and a regular file is required.
    const struct {
        const char* name;
        W write = {};  // null: no file
        std::string dic;
        TDicFromCert policy = TDicFromCert::dcReplace;
        std::string password = std::string(kPassword);
        TCertReading reading = TCertReading::crRegularOnly;
        // What comes of it.
        bool read = true;
        TCertVerdictKind kind = cvUsable;
        std::string dicAfter;
        bool taken = false;
        bool differs = false;
        std::string problem = {};  // the start of the only problem; empty: none
    } rows[] = {
        {.name = "CN = DIČ",
         .write = cn("CZ00000019"),
         .dic = "CZ00000019",
         .dicAfter = "CZ00000019"},
        {.name = "CN = DIČ, kept",
         .write = cn("CZ00000019"),
         .dic = "CZ00000019",
         .policy = TDicFromCert::dcKeep,
         .dicAfter = "CZ00000019"},
        {.name = "CN differs, replaced",
         .write = cn("CZ00000019"),
         .dic = "CZ12345678",
         .dicAfter = "CZ00000019",
         .taken = true},
        {.name = "empty DIČ filled",
         .write = cn("CZ00000019"),
         .dic = "",
         .dicAfter = "CZ00000019",
         .taken = true},
        {.name = "CN differs, kept",
         .write = cn("CZ00000019"),
         .dic = "CZ12345678",
         .policy = TDicFromCert::dcKeep,
         .dicAfter = "CZ12345678",
         .differs = true},
        // The DIČ goes to EET as it is: one letter case apart is another DIČ.
        {.name = "CN differs in letter case",
         .write = cn("CZ00000019"),
         .dic = "cz00000019",
         .policy = TDicFromCert::dcKeep,
         .dicAfter = "cz00000019",
         .differs = true},
        {.name = "no CN leaves it",
         .write = WriteWithoutCn,
         .dic = "CZ12345678",
         .dicAfter = "CZ12345678"},
        // Control characters would reach the terminal and the card: no DIČ, whatever the policy.
        {.name = "CN with terminal escapes leaves it",
         .write = cn("CZ00000019 \x1b]0;x\x07\x1b[2J"),
         .dic = "CZ12345678",
         .dicAfter = "CZ12345678",
         .differs = true},
        {.name = "CN with a line break leaves an empty one",
         .write = cn("CZ00000019\n017=http://x"),
         .dic = "",
         .dicAfter = "",
         .differs = true},
        {.name = "CN with a C1 control leaves it",
         .write = cn("CZ00000019\xc2\x9b"
                     "2J"),
         .dic = "CZ12345678",
         .dicAfter = "CZ12345678",
         .differs = true},
        {.name = "CN with diacritics is taken",
         .write = cn("Přílišžluťoučký"),
         .dic = "",
         .dicAfter = "Přílišžluťoučký",
         .taken = true},
        // EET cannot take it; the caller decides, the DIČ it names is read all the same.
        {.name = "expired",
         .write = certCase(test::CertCase::Expired),
         .dic = "CZ12345678",
         .kind = cvUnusable,
         .dicAfter = "CZ00000019",
         .taken = true,
         .problem = "Platnost certifikátu skončila "},
        {.name = "not yet valid",
         .write = certCase(test::CertCase::NotYetValid),
         .dic = "CZ12345678",
         .kind = cvUnusable,
         .dicAfter = "CZ00000019",
         .taken = true,
         .problem = "Certifikát ještě není platný, platí až od "},
        {.name = "wrong password",
         .write = cn("CZ00000019"),
         .dic = "CZ12345678",
         .password = "spatne",
         .kind = cvWrongPassword,
         .dicAfter = "CZ12345678"},
        {.name = "no password: nothing read",
         .write = cn("CZ00000019"),
         .dic = "CZ12345678",
         .password = "",
         .read = false,
         .dicAfter = "CZ12345678"},
        {.name = "missing file", .dic = "CZ12345678", .kind = cvMissing, .dicAfter = "CZ12345678"},
        {.name = "missing file the window picked",
         .dic = "CZ12345678",
         .reading = TCertReading::crAsPicked,
         .kind = cvMissing,
         .dicAfter = "CZ12345678"},
    };
    // Each row writes firma1.p12, firma2.p12 and so on, so a row without a writer names a file
    // that was never made.
    test::TempDir tmp;
    int i = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = tmp.dir() + "firma" + std::to_string(++i) + ".p12";
        if (r.write) r.write(file);
        TaxpayerSettings t;
        t.DicPopl = r.dic;
        // A stale name is set so the checks below can show that the chosen file's name always
        // replaces it, even when nothing is read.
        t.CertName = "old.p12";
        t.CertPassword = r.password;
        const TCertChoice choice = ChooseCertificate(t, file, r.password, r.policy, r.reading);
        // The path and the name follow the chosen file whatever the verdict, including a missing
        // file and a wrong password.
        EXPECT_EQ(t.CertPath, file);
        EXPECT_EQ(t.CertName, "firma" + std::to_string(i) + ".p12");
        EXPECT_EQ(choice.read, r.read);
        // The verdict kind is checked only when the certificate was read. With an empty password
        // nothing is read, and the kind is left unchecked.
        if (r.read) {
            EXPECT_EQ(choice.verdict.kind, r.kind);
        }
        // With dcReplace, a usable or date-expired CN overwrites the DIČ and sets dicTaken. With
        // dcKeep, the typed DIČ stays and dicDiffers is set. A CN with control characters is never
        // taken under either policy, but it still counts as differing.
        EXPECT_EQ(t.DicPopl, r.dicAfter);
        EXPECT_EQ(choice.dicTaken, r.taken);
        EXPECT_EQ(choice.dicDiffers, r.differs);
        if (r.problem.empty()) {
            EXPECT_TRUE(choice.verdict.problems.empty());
        } else {
            ASSERT_EQ(choice.verdict.problems.size(), 1u);
            // rfind with position 0 tests that the text starts with the prefix, because the
            // message goes on past the prefix.
            EXPECT_EQ(choice.verdict.problems[0].rfind(r.problem, 0), 0u)
                << choice.verdict.problems[0];
        }
    }
}

// A certificate the user named is read through its link, as the save copies it; a file of the
// card counts only as a regular file. A FIFO is never opened: its reading would wait.
TEST(CertChoiceTest, LinksAndFifos) {
    test::TempDir tmp;
    const std::string target = tmp.dir() + "CZ00000019.p12";
    const std::string link = tmp.dir() + "aktualni.p12";
    const std::string fifo = tmp.dir() + "fronta.p12";
    WriteWithCn(target, "CZ00000019");
    fs::create_symlink(target, link);
    // The link points at a usable certificate, and the FIFO has mode 0600. The three readings then
    // differ only in how they treat these two.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        TCertReading reading;
        bool linkOpens;
    } readings[] = {
        {"window", TCertReading::crAsPicked, true},
        {"command line", TCertReading::crNamed, true},
        {"card file", TCertReading::crRegularOnly, false},
    };
    for (const auto& r : readings) {
        SCOPED_TRACE(r.name);
        TaxpayerSettings t;
        TCertChoice choice =
            ChooseCertificate(t, link, std::string(kPassword), TDicFromCert::dcReplace, r.reading);
        EXPECT_EQ(choice.verdict.opened, r.linkOpens);
        EXPECT_EQ(choice.verdict.kind, r.linkOpens ? cvUsable : cvMissing);
        // The DIČ is filled only when the link was opened. A link refused as missing leaves it
        // empty.
        EXPECT_EQ(t.DicPopl, r.linkOpens ? "CZ00000019" : "");
        // CertPath keeps the link itself, not its target.
        EXPECT_EQ(t.CertPath, link);

        TaxpayerSettings f;
        // The FIFO must come back as missing under every reading. If it were opened, this test
        // would block.
        choice =
            ChooseCertificate(f, fifo, std::string(kPassword), TDicFromCert::dcReplace, r.reading);
        EXPECT_FALSE(choice.verdict.opened);
        EXPECT_EQ(choice.verdict.kind, cvMissing);
    }
}

// The window's reading logs its errors as the window's other errors are; the command line's
// stays quiet.
TEST(CertChoiceTest, OnlyTheWindowsReadingIsLogged) {
    test::TempDir tmp;
    const std::string file = tmp.dir() + "firma.p12";
    WriteWithCn(file, "CZ00000019");
    for (const auto& [reading, logged] : {std::pair{TCertReading::crAsPicked, true},
                                          std::pair{TCertReading::crRegularOnly, false}}) {
        SCOPED_TRACE(logged ? "window" : "card set");
        // The capture holds only the lines logged during this iteration.
        const test::LogCapture log;
        EXPECT_EQ(JudgeCertFile(file, "spatne", reading).kind, cvWrongPassword);
        ASSERT_EQ(log.lines.size(), logged ? 1u : 0u);
        if (logged) {
            // The window's entry is expected at level 3 and carries the "CheckCert:" tag.
            EXPECT_EQ(log.lines[0].level, 3);
            EXPECT_NE(log.lines[0].text.find("CheckCert:"), std::string::npos) << log.lines[0].text;
        }
    }
}

using CertChoiceSaveTest = CardSessionTest;

// "X" clears what the field shows and the password; the save still copies the chosen file.
TEST_F(CertChoiceSaveTest, ClearedNameKeepsTheChosenFileForTheSave) {
    // The file lies outside the card folder, so the save has to copy it in.
    const std::string file = root.dir() + "ext/firma.p12";
    fs::create_directories(root.path() / "ext");
    WriteWithCn(file, "CZ00000019");
    CardSession s = NewSession();
    s.Edit([&](CardConfig& c) {
        TaxpayerSettings& t = c.Taxpayers[0];
        t.CertPassword = std::string(kPassword);
        (void)ChooseCertificate(t, file, t.CertPassword, TDicFromCert::dcReplace,
                                TCertReading::crAsPicked);
        // The name and the password are cleared, but CertPath and the DIČ that was already read
        // stay.
        ClearCertificateName(t);
    });
    const TaxpayerSettings& t = s.Config().Taxpayers[0];
    EXPECT_EQ(t.CertName, "");
    EXPECT_EQ(t.CertPassword, "");
    EXPECT_EQ(t.CertPath, file);
    EXPECT_EQ(t.DicPopl, "CZ00000019");

    ASSERT_TRUE(Save(s));
    // Taxpayer 1's certificate is saved as p_key.pfx, and it has the chosen file's exact bytes.
    EXPECT_EQ(Read("p_key.pfx"), test::ReadBytes(file));
    // After a full reload, the name shown is that of the card copy. The password stays empty, and
    // the DIČ survives the round trip.
    s.LoadCard(lmFull);
    EXPECT_EQ(s.Config().Taxpayers[0].CertName, "p_key.pfx");
    EXPECT_EQ(s.Config().Taxpayers[0].CertPassword, "");
    EXPECT_EQ(s.Config().Taxpayers[0].DicPopl, "CZ00000019");
}

}  // namespace
}  // namespace tarvik
