// tarvikset-cli journal and cards: what a save leaves in the journal of prepared cards, how the
// journal is printed and filtered, and the cards mounted in a reader (a real FAT file system).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/card_journal.h"
#include "support/cert_factory.h"
#include "support/cli_runner.h"
#include "support/fat_mount.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using namespace std::chrono;

constexpr const char* kPassword = "Heslo-journal-7";

class CliJournal : public ::testing::Test {
  protected:
    // tarvikset-cli on the card root with the journal in this test's data folder.
    test::ProcessResult Cli(std::vector<std::string> args,
                            std::vector<std::string> env = {}) const {
        env.push_back("XDG_DATA_HOME=" + data.dir());
        return test::RunCliProcess(std::move(args), {.appDir = root.dir(), .env = env});
    }
    std::string JournalFile() const { return data.dir() + "TarvikSet/journal.jsonl"; }

    test::TempDir root;
    test::TempDir data;
};

TEST_F(CliJournal, SuccessfulSaveIsNotedWithTheCertificatesEndAndNoSecret) {
    // Flooring to whole seconds lets `ends` round-trip exactly through the journal's ISO time
    // text, so the exact equality on cert_ends_at below can hold.
    const auto now = floor<seconds>(system_clock::now());
    // 20 days is between the two --expiring limits used below: 30 lists the record and 19 does
    // not.
    const auto ends = now + 20 * test::kCertDay;
    // A non-ASCII base name checks that it reaches the JSON, text and CSV forms unchanged.
    const std::string cert = root.dir() + "Pekařství.p12";
    test::MakeCert(test::TaxpayerSpec("CZ1212121218", now - test::kCertDay, ends))
        .WritePkcs12(cert, kPassword, test::P12Kind::TripleDes);

    // A save refused by --strict is no prepared card.
    EXPECT_EQ(Cli({"card", "set", "--strict", "cash_snr=12a"}).exitCode, 1);
    // The refused save must not even create the journal file.
    EXPECT_FALSE(std::filesystem::exists(JournalFile()));

    // The password reaches the CLI only through the PW variable, never on the command line; the
    // serial is given with seven digits.
    const test::ProcessResult set = Cli({"card", "set", "cash_snr=1234567", "t1.dic=CZ1212121218",
                                         "t1.place=11", "t1.cert=" + cert, "t1.password_env=PW"},
                                        {std::string("PW=") + kPassword});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    // The raw file is searched rather than the parsed records, so the password in any field or
    // form fails the check.
    const std::string file = test::ReadBytes(JournalFile());
    EXPECT_EQ(file.find(kPassword), std::string::npos);

    const test::ProcessResult json = Cli({"journal", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // --json prints the whole journal as one array, here of the single record from the successful
    // save.
    const nlohmann::json records = nlohmann::json::parse(json.out);
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json& r = records[0];
    EXPECT_EQ(r["card_root"], root.dir());
    // 1234567 is written zero-padded to eight digits.
    EXPECT_EQ(r["serial"], "01234567");
    const auto saved = ParseIsoTime(r["saved_at"].get<std::string>());
    ASSERT_TRUE(saved);
    // Five minutes either way allows for a slow run without accepting a wrong clock.
    EXPECT_LE(abs(*saved - now), minutes(5));
    ASSERT_EQ(r["taxpayers"].size(), 1u);  // taxpayer 2 has nothing
    const nlohmann::json& t = r["taxpayers"][0];
    EXPECT_EQ(t["dic"], "CZ1212121218");
    EXPECT_EQ(t["place"], "11");
    // Only the certificate's base name is recorded, not the full path under the card root.
    EXPECT_EQ(t["cert_file"], "Pekařství.p12");
    EXPECT_EQ(ParseIsoTime(t["cert_ends_at"].get<std::string>()), ends);
    EXPECT_TRUE(t["test"].is_null());

    // The filters: the certificate ends in 20 days.
    const struct {
        std::vector<std::string> args;
        bool listed;
    } filters[] = {
        {{"--expiring", "30"}, true},
        {{"--expiring=19"}, false},
        {{"--serial", "1234567"}, true},
        {{"--serial", "7654321"}, false},
        {{"--expiring", "30", "--serial", "1"}, false},
    };
    // Each filter set runs as its own process. The last case matches on --expiring, but "01234567"
    // contains "1" and is still not listed, so --serial is no substring match and a record shows
    // only when every given filter matches.
    for (const auto& f : filters) {
        std::vector<std::string> args{"journal"};
        args.insert(args.end(), f.args.begin(), f.args.end());
        const test::ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // f.args[0] names the failing case in the message.
        EXPECT_EQ(run.out.find("01234567") != std::string::npos, f.listed) << f.args[0] << run.out;
    }

    const test::ProcessResult text = Cli({"journal"});
    // The text form numbers taxpayers from 1 and writes the expiry after "platí do".
    EXPECT_NE(text.out.find("poplatník 1: DIČ CZ1212121218, provozovna 11, certifikát "
                            "Pekařství.p12 platí do "),
              std::string::npos)
        << text.out;
    const test::ProcessResult csv = Cli({"journal", "--csv"});
    // rfind at position 0 is a starts-with check: the CSV opens with its header row.
    EXPECT_EQ(csv.out.rfind("Uloženo,Kořen karty,", 0), 0u) << csv.out;
    // Column order checked here: serial, taxpayer number, DIČ, place, certificate file.
    EXPECT_NE(csv.out.find(",01234567,1,CZ1212121218,11,Pekařství.p12,"), std::string::npos);
}

// A regular file stands where XDG_DATA_HOME points, so no journal folder can be made under it.
TEST_F(CliJournal, UnwritableJournalOnlyWarns) {
    test::WriteBytes(data.dir() + "file", "not a folder");
    // RunCliProcess is called directly because Cli would add its own XDG_DATA_HOME for the
    // writable data folder.
    const test::ProcessResult set = test::RunCliProcess(
        {"card", "set", "cash_snr=1234567"},
        {.appDir = root.dir(), .env = {"XDG_DATA_HOME=" + data.dir() + "file"}});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    // The card itself is still written; only the journal entry is lost, with a warning.
    EXPECT_TRUE(std::filesystem::exists(root.dir() + "czech/p_cust.ini"));
    EXPECT_NE(set.err.find("Upozornění: Záznam o kartě se nepodařilo uložit do historie: "),
              std::string::npos)
        << set.err;
}

TEST_F(CliJournal, DamagedLineIsSkippedWithAWarning) {
    // A record with no taxpayers, written through JournalLine so the good line has the same format
    // the CLI writes.
    TJournalRecord r{"2026-12-14T17:20:05+01:00", "/media/x/", "00000042", {}};
    test::WriteBytes(JournalFile(), "{ broken\n" + JournalLine(r) + "\n");
    const test::ProcessResult run = Cli({"journal"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.err.find("poškozený řádek 1 přeskočen"), std::string::npos) << run.err;
    // The expected 17:20 is the clock time written in the record, shown as d.m.yyyy hh:mm with
    // seconds dropped.
    EXPECT_NE(run.out.find("14.12.2026 17:20  00000042  /media/x/"), std::string::npos) << run.out;
}

TEST_F(CliJournal, UsageErrors) {
    // Exclusive output forms, a negative, non-numeric or missing day count, a stray positional
    // argument, and --csv, which "cards" does not take.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"journal", "--json", "--csv"},
             {"journal", "--expiring", "-1"},
             {"journal", "--expiring", "abc"},
             {"journal", "--expiring"},
             {"journal", "extra"},
             {"cards", "extra"},
             {"cards", "--csv"},
         }) {
        const test::ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.back();
        // args[0] is "journal" or "cards", so the usage printed is that command's own.
        EXPECT_NE(run.err.find("Použití: tarvikset-cli " + args[0]), std::string::npos) << run.err;
    }
}

// Needs a mounted FAT volume from TFatMount; skipped with its reason when none can be mounted.
TEST(CliCards, ListsTheCardInTheReader) {
    test::TFatMount fat;
    if (!fat.Mounted()) GTEST_SKIP() << fat.Unavailable();
    // No appDir is passed: "cards" reports the volumes it finds, and each call is a fresh process.
    const auto cards = [] {
        const test::ProcessResult run = test::RunCliProcess({"cards", "--json"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return nlohmann::json::parse(run.out);
    };
    // Other volumes on the machine may be listed too, so the entry is picked by the mount folder.
    const auto find = [&fat](const nlohmann::json& list) -> const nlohmann::json* {
        for (const nlohmann::json& c : list)
            if (c["card_root"] == fat.dir()) return &c;
        return nullptr;
    };
    // An empty volume is no card yet.
    EXPECT_EQ(find(cards()), nullptr);

    const test::ProcessResult set = test::RunCliProcess(
        {"card", "set", "cash_snr=4321", "t1.dic=CZ1212121218"}, {.appDir = fat.dir()});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const nlohmann::json list = cards();
    const nlohmann::json* card = find(list);
    ASSERT_NE(card, nullptr) << list.dump();
    // 4321 is zero-padded to eight digits.
    EXPECT_EQ((*card)["serial"], "00004321");
    // What the file system says; FUSE's FAT says 0.
    EXPECT_TRUE((*card)["free_bytes"].is_number_unsigned());
    EXPECT_TRUE((*card)["label"].is_string());

    const test::ProcessResult text = test::RunCliProcess({"cards"});
    // The text form is tab-separated, with the card root first and the serial last on its line.
    EXPECT_NE(text.out.find(fat.dir() + "\t"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\t00004321\n"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace tarvik
