// The journal of prepared cards: its lines and file, damaged lines, the spreadsheet form, the
// filters, and two programs appending at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/card_journal.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using namespace std::chrono;

// A record whose card root holds quotes, a comma and a space, with one taxpayer carrying an EET
// test and one without, so the CSV test meets quoting and empty test columns.
TJournalRecord TwoTaxpayers() {
    return {"2026-12-14T17:20:05+01:00",
            "/media/technik/KARTA \"A\", 1/",
            "00001234",
            {{1, "CZ1212121218", "11", "Pekařství, s.r.o.p12", "2027-03-01T12:00:00+01:00",
              TJournalTest{0, "2026-12-14T17:19:30+01:00"}},
             {2, "CZ00000019", "2", "druhý.pfx", "2026-12-20T00:00:00+01:00", std::nullopt}}};
}

// Returns only the permission bits; a failed stat is reported, but the zeroed mode is still
// returned.
mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

class CardJournal : public ::testing::Test {
  protected:
    std::string Path() const { return dir.dir() + "data/TarvikSet/journal.jsonl"; }
    void Append(const TJournalRecord& r) {
        std::string error;
        // ASSERT inside a helper returns only from the helper, so the calling test goes on after a
        // failed append.
        ASSERT_TRUE(AppendJournalRecord(Path(), r, error)) << error;
    }
    test::TempDir dir;
};

TEST_F(CardJournal, RecordsComeBackAsWrittenOldestFirst) {
    TJournalRecord second = TwoTaxpayers();
    second.savedAt = "2026-12-14T18:00:00+01:00";
    // A record without taxpayers must still come back exactly as written.
    second.taxpayers.clear();
    Append(TwoTaxpayers());
    Append(second);
    const TJournalContents read = ReadJournal(Path());
    EXPECT_TRUE(read.warnings.empty());
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0], TwoTaxpayers());
    EXPECT_EQ(read.records[1], second);
}

TEST_F(CardJournal, FolderAndFileAreOwnerOnly) {
    Append(TwoTaxpayers());
    // The data folder is created owner-only along with the file.
    EXPECT_EQ(Mode(dir.dir() + "data/TarvikSet"), 0700u);
    EXPECT_EQ(Mode(Path()), 0600u);
    // A journal copied in with wider rights is narrowed at the next save.
    ASSERT_EQ(::chmod(Path().c_str(), 0644), 0);
    Append(TwoTaxpayers());
    EXPECT_EQ(Mode(Path()), 0600u);
}

TEST_F(CardJournal, MissingJournalIsEmptyWithoutWarning) {
    const TJournalContents read = ReadJournal(Path());
    EXPECT_TRUE(read.records.empty());
    EXPECT_TRUE(read.warnings.empty());
}

TEST_F(CardJournal, DamagedLinesAreSkippedWithTheirNumbers) {
    const std::string good = JournalLine(TwoTaxpayers());
    test::WriteBytes(Path(), good + "\n" +                    // 1
                                 "{\"saved_at\": \"x\"}\n" +  // 2: no taxpayers
                                 "not json at all\n" +        // 3
                                 "\n" +                       // 4: blank, skipped
                                 R"({"saved_at":"x","taxpayers":[{"number":3}]})"
                                 "\n" +  // 5
                                 good +
                                 "\r\n" +                           // 6
                                 good.substr(0, good.size() / 2));  // 7: cut by a crash
    // The cut line does not swallow the next record.
    Append(TwoTaxpayers());
    const TJournalContents read = ReadJournal(Path());
    EXPECT_EQ(read.records.size(), 3u);
    ASSERT_EQ(read.warnings.size(), 4u);
    for (const auto& [i, line] : std::vector<std::pair<int, int>>{{0, 2}, {1, 3}, {2, 5}, {3, 7}})
        EXPECT_NE(read.warnings[i].find("řádek " + std::to_string(line) + " "), std::string::npos)
            << read.warnings[i];
}

TEST_F(CardJournal, NoLineOfTwoAppendingProgramsIsLost) {
    constexpr int kEach = 300;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        // Two forked processes stand for two programs appending to one file at once.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TJournalRecord r = TwoTaxpayers();
            // Long lines: a write that is not whole would show.
            r.cardRoot = std::string(3000, p == 0 ? 'a' : 'b');
            std::string error;
            for (int i = 0; i < kEach; ++i) {
                r.serial = std::to_string(i);
                // _exit leaves the child without running the test's teardown or flushing stdio
                // buffers copied from the parent.
                if (!AppendJournalRecord(Path(), r, error)) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const TJournalContents read = ReadJournal(Path());
    EXPECT_TRUE(read.warnings.empty());
    // Each child appends 300 records of about 3000 bytes, so 600 whole lines must come back
    // without a damaged one.
    ASSERT_EQ(read.records.size(), 2u * kEach);
    // Each program's records in its own order.
    int next[2] = {0, 0};
    for (const TJournalRecord& r : read.records) {
        // The letter a or b in the card root tells the writers apart; each writer's serials must
        // rise by one.
        const int p = r.cardRoot[0] == 'a' ? 0 : 1;
        EXPECT_EQ(r.serial, std::to_string(next[p]++));
    }
}

TEST(CardJournalCsv, SpreadsheetForm) {
    TJournalRecord bare = TwoTaxpayers();
    bare.taxpayers.clear();
    bare.cardRoot = "/media/x/";
    // Times lose their T and offset, fields with a comma or quote are quoted with quotes doubled,
    // a taxpayer without a test leaves its last two columns empty, a record without taxpayers
    // gives one row, and rows end in CRLF.
    EXPECT_EQ(JournalCsv({TwoTaxpayers(), bare}),
              "Uloženo,Kořen karty,Sériové číslo,Poplatník,DIČ,Provozovna,Certifikát,"
              "Platnost certifikátu do,Kód testu EET,Čas testu\r\n"
              "2026-12-14 17:20:05,\"/media/technik/KARTA \"\"A\"\", 1/\",00001234,1,"
              "CZ1212121218,11,\"Pekařství, s.r.o.p12\",2027-03-01 12:00:00,0,"
              "2026-12-14 17:19:30\r\n"
              "2026-12-14 17:20:05,\"/media/technik/KARTA \"\"A\"\", 1/\",00001234,2,"
              "CZ00000019,2,druhý.pfx,2026-12-20 00:00:00,,\r\n"
              "2026-12-14 17:20:05,/media/x/,00001234,,,,,,,\r\n");
    // A line break in a field stays inside its quotes.
    bare.cardRoot = "a\nb";
    EXPECT_NE(JournalCsv({bare}).find("\"a\nb\""), std::string::npos);
}

TEST(CardJournalFilters, CertificatesEndingWithinDays) {
    const auto now = sys_days(2026y / 12 / 14) + hours(16);  // 17:00 in Prague
    // A certificate is kept when its end falls no later than the given number of days after now,
    // with the offset of the end taken into account; now is 16:00 UTC.
    const struct {
        const char* endsAt;
        int days;
        bool kept;
    } cases[] = {
        {"2026-12-20T00:00:00+01:00", 10, true},
        {"2026-12-20T00:00:00+01:00", 5, false},
        {"2026-12-01T00:00:00+01:00", 0, true},   // already ended
        {"2026-12-14T17:00:01+01:00", 0, false},  // still a second to go
        {"2026-12-14T16:59:59+01:00", 0, true},
        {"2026-12-14T16:30:00+00:00", 0, false},  // the offset counts: 17:30 in Prague
        {"", 10000, false},                       // unknown end is never expiring
        {"01.03.2027", 10000, false},
    };
    for (const auto& c : cases) {
        TJournalRecord r = TwoTaxpayers();
        r.taxpayers.resize(1);
        r.taxpayers[0].certEndsAt = c.endsAt;
        EXPECT_EQ(CertEndsWithin(r, c.days, now), c.kept) << c.endsAt << " within " << c.days;
    }
}

TEST(CardJournalFilters, SerialAndText) {
    const TJournalRecord r = TwoTaxpayers();
    // The serial matches a whole number typed with or without its leading zeros and with
    // surrounding spaces, never a part of it such as 123.
    for (const char* s : {"00001234", "1234", " 1234 "}) EXPECT_TRUE(SerialMatches(r, s)) << s;
    for (const char* s : {"12340", "123", ""}) EXPECT_FALSE(SerialMatches(r, s)) << s;
    // The cases show text matched as a part of the serial or DIČ, ignoring letter case, and not of
    // the provozovna or certificate name; an empty text matches.
    for (const char* t : {"", "0000123", "cz0000", "CZ1212121218"})
        EXPECT_TRUE(RecordMatches(r, t)) << t;
    for (const char* t : {"CZ9", "Pekařství", "11"}) EXPECT_FALSE(RecordMatches(r, t)) << t;
}

TEST(CardJournalPath, FromTheUsersDataFolder) {
    const struct {
        const char* xdg;
        const char* home;
        const char* path;
    } cases[] = {
        {"/x/data", "/home/u", "/x/data/TarvikSet/journal.jsonl"},
        {"/x/data/", "/home/u", "/x/data/TarvikSet/journal.jsonl"},
        {"", "/home/u", "/home/u/.local/share/TarvikSet/journal.jsonl"},
        {"relative", "/home/u", "/home/u/.local/share/TarvikSet/journal.jsonl"},
        {nullptr, nullptr, ""},
    };
    // The environment is saved first and put back after the cases, since the cases change both
    // variables.
    const std::string savedXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // XDG_DATA_HOME counts only as an absolute path, a trailing slash is not doubled, otherwise
    // HOME/.local/share is used, and with neither the path is empty.
    for (const auto& c : cases) {
        c.xdg ? ::setenv("XDG_DATA_HOME", c.xdg, 1) : ::unsetenv("XDG_DATA_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(JournalFilePath(), c.path) << (c.xdg ? c.xdg : "(none)");
    }
    ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    ::setenv("HOME", savedHome.c_str(), 1);
    std::string error;
    ::unsetenv("HOME");
    // With HOME unset, appending to an empty journal path fails and fills the error text.
    EXPECT_FALSE(AppendJournalRecord("", TwoTaxpayers(), error));
    EXPECT_FALSE(error.empty());
    ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace tarvik
