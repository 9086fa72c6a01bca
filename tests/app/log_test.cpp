/*
 * Exercises TLogZq, the frame's log: how an entry becomes a line, which lines reach the file at
 * which level, the write cache with its time and size triggers, backups of large files, pruning of
 * old log files, and settings read from the settings file and command-line switches. LogTest opens
 * a log on the fixture's LogPath. The fixed clock makes every stamp and file age predictable, and
 * clock.Advance drives the cache and backup timers. FileText decodes the file from Windows-1250 so
 * expectations can be written in UTF-8.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/cached_file.h"
#include "app/log.h"
#include "app/log_line.h"
#include "frame_fixture.h"
#include "platform/cp1250.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace tarvik::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

class LogTest : public FrameFixture {
  protected:
    // A log writing to LOGDIR/TarvikSet.log at the given level, uncached.
    void Open(int level) {
        // A level above zero is what makes the log write at all; with no cache size set, each
        // written line goes to disk at once.
        log.SetLogFileName(LogPath());
        log.SetLogToFileLevel(level);
    }
    std::string FileText() const {
        // A missing file reads as empty, so a test can check that text is absent without a
        // separate existence check.
        return FileExists(LogPath()) ? Cp1250ToUtf8(ReadBytes(LogPath())) : std::string();
    }

    TLogZq log;
};

TEST_F(LogTest, LineHasTimeDeltaPrefixAndText) {
    Open(3);
    log.Log({}, 0, "první řádek");
    // Each line is the stamp with milliseconds, a five-digit delta from the previous entry, then
    // sender:text, with no colon when the sender is empty. Here 123 ms plus 42 gives 165 and a
    // delta of 00042.
    clock.Advance(42ms);
    log.Log("TTarvikSet", 0, "second");
    EXPECT_EQ(FileText(),
              "20190307 140509 123 00000 první řádek\r\n"
              "20190307 140509 165 00042 TTarvikSet:second\r\n");
}

TEST_F(LogTest, FileLevelDecidesWhatIsWritten) {
    struct Case {
        int fileLevel;
        bool normal;
        bool detail;
    };
    // Level 0 writes nothing, level 3 writes Log entries but not LogP details, and level 9 writes
    // both.
    for (const Case c : {Case{0, false, false}, Case{3, true, false}, Case{9, true, true}}) {
        TempDir dir;
        TLogZq l;
        l.SetLogFileName(dir.dir() + "x.log");
        l.SetLogToFileLevel(c.fileLevel);
        l.Log({}, 0, "normal");
        l.LogP({}, 0, "detail");
        const std::string text =
            FileExists(dir.dir() + "x.log") ? ReadBytes(dir.dir() + "x.log") : "";
        EXPECT_EQ(text.find("normal") != std::string::npos, c.normal) << c.fileLevel;
        EXPECT_EQ(text.find("detail") != std::string::npos, c.detail) << c.fileLevel;
        // The recent lines keep everything, written or not.
        EXPECT_EQ(l.LastLogLines().size(), 2u);
    }
}

TEST_F(LogTest, ErrorNumbersPrefixAndErrorTexts) {
    Open(3);
    log.Log("Sender", 4, "[MB:ERR]Chybný kód");
    log.Log({}, 1, "jen informace");
    log.Log({}, -5, "záporné číslo");
    log.Log({}, 103, "a.txt");
    log.LogEntry(3, {}, 103, "a.txt", lboNoPrepareErr);
    const auto lines = log.LastLogLines();
    // Errors 4 and 103 get Error:[n]: before the sender, 1 gives EInfo, and a negative number
    // prints no prefix. 103 with a file name expands to a sentence naming the file, unless
    // lboNoPrepareErr keeps the raw text.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_THAT(lines[0], HasSubstr(" 00000 Error:[4]:Sender:[MB:ERR]Chybný kód"));
    EXPECT_THAT(lines[1], HasSubstr(" EInfo:[1]:jen informace"));
    EXPECT_THAT(lines[2], HasSubstr(" 00000 záporné číslo"));
    EXPECT_THAT(lines[3], HasSubstr("Error:[103]:Soubor a.txt nebyl nalezen"));
    EXPECT_THAT(lines[4], testing::EndsWith("Error:[103]:a.txt"));
}

TEST(LogLineTest, TextIsCutJoinedTrimmedAndEscaped) {
    struct Case {
        std::string text;
        bool decodeHex;
        std::string expected;
    };
    // CRLF pairs shrink to a lone CR, so one entry stays one line. Surrounding whitespace is
    // trimmed, and lone LF, CR and tab pass through. Other control bytes become $ plus two hex
    // digits, and a literal $ is escaped as $24, so cena $5 becomes cena $245. With decodeHex,
    // $41$42 turn back into AB.
    const Case cases[] = {
        {"a\r\nb\r\nc", false, "a\rb\rc"},
        {"  trimmed\t \r\n", false, "trimmed"},
        {"lone\nLF and\rCR", false, "lone\nLF and\rCR"},
        {"tab\there", false, "tab\there"},
        {"cena $5", false, "cena $245"},
        {std::string("bell\x07 nul") + '\0' + "x", false, "bell$07 nul$00x"},
        {"hex $41$42", true, "hex AB"},
    };
    const TimePoint t = FixtureStartTime();
    // The second argument is printed as the delta, zero-padded to five digits.
    for (const Case& c : cases)
        EXPECT_EQ(BuildLogLine(t, 7, "", c.text, c.decodeHex),
                  "20190307 140509 123 00007 " + c.expected)
            << c.text;
}

TEST(LogLineTest, TextIsCutTo1024Characters) {
    std::string text;
    // 1100 two-byte letters are cut to 1024 letters, which is 2048 bytes, so the limit counts
    // characters, not bytes; for ASCII both counts agree and the tail is dropped.
    for (int i = 0; i < 1100; ++i) text += "ř";  // two bytes each
    const std::string prepared = PrepareLogText(text, false);
    EXPECT_EQ(prepared.size(), 2048u);
    EXPECT_EQ(PrepareLogText(std::string(1024, 'a') + "tail", false), std::string(1024, 'a'));
}

TEST_F(LogTest, ExceptionEntry) {
    Open(3);
    // An exception entry reads sender:context, then the exception's type name and its message; a
    // blank context is dropped along with the separator.
    log.LogException("Obj", std::runtime_error("boom"), 0, "Kontext");
    log.LogException({}, std::logic_error("bad"), 0, "  ");
    const auto lines = log.LastLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], testing::EndsWith(" Obj:Kontext std::runtime_error boom"));
    EXPECT_THAT(lines[1], testing::EndsWith(" 00000 std::logic_error bad"));
}

TEST_F(LogTest, RecentLinesRingDropsTheOldest) {
    log.SetLastLogLinesCount(3);
    for (int i = 1; i <= 5; ++i) log.Log({}, 0, "line " + std::to_string(i));
    const auto lines = log.LastLogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines.front(), testing::EndsWith("line 3"));
    EXPECT_THAT(lines.back(), testing::EndsWith("line 5"));
}

TEST_F(LogTest, DisabledLogWritesNothing) {
    Open(9);
    // Each switch suppresses entries until it is undone, so at level 9 with no cache, shown is the
    // only line that reaches the file.
    log.DisableLogTemporary();
    log.Log({}, 0, "hidden");
    log.EnableTemporaryDisabledLog();
    log.SetEnabled(false);
    log.Log({}, 0, "hidden too");
    log.SetEnabled(true);
    log.Log({}, 0, "shown");
    EXPECT_THAT(FileText(), Not(HasSubstr("hidden")));
    EXPECT_THAT(FileText(), HasSubstr("shown"));
}

TEST_F(LogTest, CacheIsFlushedAfterTheIntervalOnTheClock) {
    Open(3);
    // The cached line stays in memory at 999 ms and is written at exactly 1000 ms, so the flush
    // comes once the interval has fully passed.
    log.SetWriteTimeInterval(1000);
    log.SetLogCacheSize(10000);
    log.Log({}, 0, "cached");
    EXPECT_FALSE(FileExists(LogPath()));
    clock.Advance(999ms);
    log.FlushDue();
    EXPECT_FALSE(FileExists(LogPath()));
    clock.Advance(1ms);
    log.FlushDue();
    EXPECT_THAT(FileText(), HasSubstr("cached"));
}

// The flush timer's own thread writes what waits in the cache once the interval has passed,
// with no entry and no call from this thread.
TEST_F(LogTest, TheTimerFlushesTheCacheByItself) {
    Open(3);
    log.SetWriteTimeInterval(100);
    log.SetLogCacheSize(10000);
    log.Log({}, 0, "cached");
    clock.Advance(100ms);
    // The ten-second cap stops a timer that never fires from hanging the test; the loop polls
    // every 10 ms.
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    // The file appears before the timer's write has reached it.
    while (FileText().find("cached") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(10ms);
    EXPECT_THAT(FileText(), HasSubstr("cached"));
}

TEST_F(LogTest, CacheIsFlushedByAnEntryAfterTheInterval) {
    Open(3);
    log.SetLogCacheSize(10000);
    // No interval is set here, yet 1.5 s is enough for the second entry to write the first.
    log.Log({}, 0, "first");
    clock.Advance(1500ms);
    log.Log({}, 0, "second");  // checks the time of the first unwritten line
    EXPECT_THAT(FileText(), HasSubstr("first"));
}

TEST_F(LogTest, ErrorEntryAndFullCacheFlushAtOnce) {
    Open(3);
    // With a 200-byte cache, an error entry (105) writes everything pending at once. Other lines
    // wait until an entry overflows the cache, as the 300-character line does, and short goes out
    // with it.
    log.SetLogCacheSize(200);
    log.Log({}, 0, "pending");
    EXPECT_FALSE(FileExists(LogPath()));
    log.Log({}, 105, "x.dat");
    EXPECT_THAT(FileText(), HasSubstr("pending"));
    EXPECT_THAT(FileText(), HasSubstr("Error:[105]:"));

    log.Log({}, 0, "short");
    EXPECT_THAT(FileText(), Not(HasSubstr("short")));
    log.Log({}, 0, std::string(300, 'x'));
    EXPECT_THAT(FileText(), HasSubstr("short"));
}

TEST_F(LogTest, SwitchingTheCacheOffWritesThePendingText) {
    Open(3);
    log.SetLogCacheSize(10000);
    log.Log({}, 0, "pending");
    // Size zero writes what is waiting, so turning the cache off loses no text.
    log.SetLogCacheSize(0);
    EXPECT_THAT(FileText(), HasSubstr("pending"));
}

TEST_F(LogTest, FileIsWrittenInWindows1250) {
    Open(3);
    log.Log({}, 0, "žluťoučký kůň");
    // The file holds Windows-1250 bytes, so the raw bytes are compared with the converted text.
    EXPECT_THAT(ReadBytes(LogPath()), HasSubstr(Utf8ToCp1250("žluťoučký kůň")));
}

TEST_F(LogTest, UnwritableFolderLosesTheLineQuietly) {
    // A plain file named blocker makes the log folder impossible to create. An error entry, which
    // would be written at once, must not throw and leaves no file.
    WriteBytes(AppDir() + "blocker", "a file, not a folder");
    log.SetLogFileName(AppDir() + "blocker/sub/TarvikSet.log");
    log.SetLogToFileLevel(3);
    EXPECT_NO_THROW(log.Log({}, 105, "lost"));
    EXPECT_FALSE(FileExists(AppDir() + "blocker/sub/TarvikSet.log"));
}

TEST_F(LogTest, ErrorLogGetsErrorsAndTheRecentLinesReachTheLog) {
    Open(3);
    // With loWriteErrFiles, an error also goes to the .err.log beside the log. The recent-lines
    // ring is dumped into the main log after a ...LastLinesOnly marker, including the LogP detail
    // that level 3 would not write. The level-9 error reaches the main log only through that dump,
    // and 45000 is not taken as an error.
    log.SetLogOptions(loWriteErrFiles);
    log.LogP({}, 0, "detail before");
    log.LogEntry(9, {}, 105, "x.dat");  // level too low for the log file
    log.Log({}, 45000, "not a real error here");
    const std::string text = FileText();
    EXPECT_THAT(text, HasSubstr("...LastLinesOnly\r\n"));
    EXPECT_THAT(text, HasSubstr("detail before"));
    EXPECT_THAT(text, HasSubstr("Error:[105]:"));
    const std::string err = ReadBytes(AppDir() + "Log/TarvikSet.err.log");
    EXPECT_THAT(err, HasSubstr("Error:[105]:"));
    EXPECT_THAT(err, Not(HasSubstr("45000")));
    EXPECT_THAT(err, Not(HasSubstr("detail before")));
}

// The size check runs at most every ten seconds from the first one. The oversized file survives
// the entry 5 s later. At 10 s the file is moved, and it still holds that entry, so the move
// follows the write. The next entry starts a new file holding only itself.
TEST_F(LogTest, LargeFileMovesToLogBakAtMostEveryTenSeconds) {
    Open(3);
    log.Log({}, 0, "small");  // first size check: small, nothing moves
    WriteBytes(LogPath(), std::string(kLogBackupSize + 1, 'x'));
    clock.Advance(5s);
    log.Log({}, 0, "within ten seconds");
    EXPECT_TRUE(FileExists(LogPath()));

    clock.Advance(5s);
    log.Log({}, 0, "after ten seconds");
    EXPECT_FALSE(FileExists(LogPath()));
    // The name carries the clock at the move, the start time plus ten seconds.
    const std::string bak = AppDir() + "Log/LogBak/TarvikSet_20190307_140519.log";
    ASSERT_TRUE(FileExists(bak));
    EXPECT_THAT(ReadBytes(bak), HasSubstr("after ten seconds"));

    log.Log({}, 0, "new file");
    EXPECT_THAT(FileText(), HasSubstr("new file"));
    // Size equals the decoded length only because everything written here is ASCII.
    EXPECT_EQ(FileSize(LogPath()).value_or(0), FileText().size());
}

TEST(CachedFileTest, FileAtTheLimitStays) {
    TempDir dir;
    const ScopedClockOverride clock(FixtureStartTime());
    // Exactly 100 bytes against a limit of 100 does not move the file: the limit is inclusive.
    TCachedFileWithBak file(100);
    file.SetFileName(dir.dir() + "a.log", dir.dir() + "LogBak/");
    file.Write(std::string(100, 'x'), true);
    EXPECT_TRUE(FileExists(dir.dir() + "a.log"));
}

class LogPruneTest : public LogTest {
  protected:
    // Creates a one-byte file under the log folder and back-dates its write time by whole days
    // from the fixture clock.
    std::string Make(const std::string& rel, int daysOld) {
        const std::string path = AppDir() + "Log/" + rel;
        WriteBytes(path, "x");
        EXPECT_TRUE(SetFileLastWriteTime(path, Now() - std::chrono::hours(24) * daysOld));
        return path;
    }
};

// Done prunes with the default age the logged line names, 14 days: 15 days old goes, 13 stays.
// Only this program's .log files are candidates, including .err.log and backups; Other.log and
// TarvikSet.txt stay.
TEST_F(LogPruneTest, DoneDeletesOwnLogFilesOlderThanTheLimit) {
    Open(9);
    const std::string old15 = Make("LogBak/TarvikSet_20190220_100000.log", 15);
    const std::string old13 = Make("LogBak/TarvikSet_20190222_100000.log", 13);
    const std::string oldErr = Make("TarvikSet.err.log", 15);
    const std::string otherApp = Make("Other.log", 15);
    const std::string notLog = Make("TarvikSet.txt", 15);
    log.Done();
    EXPECT_FALSE(FileExists(old15));
    EXPECT_TRUE(FileExists(old13));
    EXPECT_FALSE(FileExists(oldErr));
    EXPECT_TRUE(FileExists(otherApp));
    EXPECT_TRUE(FileExists(notLog));
    EXPECT_THAT(FileText(), HasSubstr("DeletelLogsOlderThan 14"));
}

TEST_F(LogPruneTest, AutoDeleteOtherAppLogsConsidersEveryLogFile) {
    Open(3);
    // This option widens the candidates to every .log file in the folder, other programs'
    // included.
    log.SetLogOptions(loAutoDeleteOtherAppLogs);
    const std::string otherApp = Make("Other.log", 15);
    log.Done();
    EXPECT_FALSE(FileExists(otherApp));
}

TEST_F(LogPruneTest, FilesStampedFarAheadAndHugeAgesDeleteNothing) {
    Open(3);
    // A file stamped in 3000 is not old; nothing is older than two billion days.
    const struct {
        int days;
        int stampYear;
    } cases[] = {{30, 3000}, {2'000'000'000, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        const std::string err = Make("a.err", 0);
        EXPECT_TRUE(SetFileLastWriteTime(
            err, std::chrono::sys_days{std::chrono::year{c.stampYear} / 1 / 1}));
        // Each pass sets the age for other log files and prunes only that group. A stamp far in
        // the future gives a negative age, and a limit of two billion days exceeds any file's age,
        // so the file stays in both cases.
        log.SetDeleteOtherLogFilesOlderThan(c.days);
        log.DeleteJustOtherLogFiles();
        EXPECT_TRUE(FileExists(err));
    }
}

TEST_F(LogPruneTest, NoDeletionWithoutAge) {
    Open(3);
    // An age of zero turns automatic deletion off rather than deleting everything.
    log.SetAutodeleteOlderThan(0);
    const std::string old = Make("TarvikSet_x.log", 400);
    log.Done();
    EXPECT_TRUE(FileExists(old));
}

// This program's log and its backups go whatever their age, the file in use included, while other
// programs' logs stay.
TEST_F(LogPruneTest, DeleteJustLogFilesIgnoresTheAge) {
    Open(3);
    log.Log({}, 0, "current");
    const std::string bak = Make("LogBak/TarvikSet_20190306_100000.log", 1);
    const std::string other = Make("Other.log", 100);
    log.DeleteJustLogFiles();
    EXPECT_FALSE(FileExists(LogPath()));
    EXPECT_FALSE(FileExists(bak));
    EXPECT_TRUE(FileExists(other));
}

// .err, .sql and .7z files, in subfolders too, use their own default of 30 days: 31 days goes, 29
// stays. This program's .log file is outside this group even at 31 days.
TEST_F(LogPruneTest, OtherLogFilesUseTheirOwnAge) {
    Open(9);
    const std::string err31 = Make("sub/a.err", 31);
    const std::string sql31 = Make("b.sql", 31);
    const std::string zip31 = Make("LogFiles_1.7z", 31);
    const std::string err29 = Make("c.err", 29);
    const std::string log31 = Make("TarvikSet_y.log", 31);
    log.DeleteJustOtherLogFiles();
    EXPECT_FALSE(FileExists(err31));
    EXPECT_FALSE(FileExists(sql31));
    EXPECT_FALSE(FileExists(zip31));
    EXPECT_TRUE(FileExists(err29));
    EXPECT_TRUE(FileExists(log31));
    EXPECT_THAT(FileText(), HasSubstr("DeletelOtherLogsOlderThan 30"));
}

// Settings and switches.

class LogSettingsTest : public LogTest {
  protected:
    void WriteIni(const std::string& text) { WriteBytes(IniPath(), text); }
};

// With no settings file and no switches, the level stays 0, so nothing is written even for an
// error. The file name is already the default, and loading creates no settings file.
TEST_F(LogSettingsTest, NothingIsWrittenWithoutSettingsOrSwitches) {
    log.LoadIniLogSettings(true, true);
    log.Log({}, 105, "error");
    log.LogP({}, 0, "detail");
    log.Done();
    EXPECT_EQ(log.LogFileName(), LogPath());
    EXPECT_FALSE(FileExists(LogPath()));
    EXPECT_FALSE(FileExists(IniPath()));  // no settings file is created
}

// Each key sets one property; WriteErrFiles=1 makes loWriteErrFiles the only option bit, and
// DisplayLogLines=1 selects dllAlways.
TEST_F(LogSettingsTest, SettingsOfSectionGeneral) {
    WriteIni(
        "[General]\r\nLogToFileLevel=3\r\nLogFileCacheWriteLen=4096\r\nWriteTimeInterval=250\r\n"
        "LogAutodeleteOlderThan=7\r\nDeleteOtherLogFilesOlderThan=9\r\nLastLogLinesCount=5\r\n"
        "WriteErrFiles=1\r\nDisplayLogLines=1\r\n");
    log.LoadIniLogSettings(true, true);
    EXPECT_EQ(log.LogToFileLevel(), 3);
    EXPECT_EQ(log.LogCacheSize(), 4096);
    EXPECT_EQ(log.WriteTimeInterval(), 250);
    EXPECT_EQ(log.AutodeleteOlderThan(), 7);
    EXPECT_EQ(log.DeleteOtherLogFilesOlderThan(), 9);
    EXPECT_EQ(log.LastLogLinesCount(), 5);
    EXPECT_EQ(log.LogOptions(), static_cast<unsigned>(loWriteErrFiles));
    EXPECT_EQ(log.DisplayLogLines(), TDisplayLogLines::dllAlways);
}

// When the settings file exists but lacks the key, loading writes LogToFileLevel=0 into it, and
// level 0 still leaves no log file.
TEST_F(LogSettingsTest, LogToFileLevelIsAddedToAnExistingFileOnly) {
    WriteIni("[General]\r\nWriteErrFiles=0\r\n");
    log.LoadIniLogSettings(true, true);
    EXPECT_EQ(IniFile(IniPath()).ReadString("General", "LogToFileLevel", "missing"), "0");
    EXPECT_FALSE(FileExists(LogPath()));
}

TEST_F(LogSettingsTest, Switches) {
    struct Case {
        std::vector<std::string> params;
        int level;
        int cache;
        std::string line;  // logged line, empty: none
    };
    // Each case starts from level 5 and cache 4096 in the file. -debug forces level 9 with no
    // cache, /DEBUGSTD gives level 3 and keeps the file's cache, -nodebug sets level 0, and
    // -logcachesize sets only the cache. Switches take - or /, any letter case, and = or :, and
    // -debug overrides an earlier cache switch.
    const Case cases[] = {
        {{"-debug"}, 9, 0, "-debug, LOG LEVEL 9"},
        {{"/DEBUGSTD"}, 3, 4096, "-debug, LOG LEVEL 3"},
        {{"-nodebug"}, 0, 4096, "-nodebug, LOG DISABLED"},
        {{"-logcachesize=100"}, 5, 100, ""},
        {{"/logcachesize:77", "-debug"}, 9, 0, "-debug, LOG LEVEL 9"},
    };
    for (const Case& c : cases) {
        WriteIni("[General]\r\nLogToFileLevel=5\r\nLogFileCacheWriteLen=4096\r\n");
        SetParams(c.params);
        TLogZq l;
        l.LoadIniLogSettings(true, true);
        EXPECT_EQ(l.LogToFileLevel(), c.level) << c.params[0];
        EXPECT_EQ(l.LogCacheSize(), c.cache) << c.params[0];
        l.LoadIniLogSettings(true, true);  // each switch line once per run
        int found = 0;
        // After two loads, each switch line must still appear exactly once.
        for (const auto& line : l.LastLogLines())
            if (!c.line.empty() && line.find(c.line) != std::string::npos) ++found;
        EXPECT_EQ(found, c.line.empty() ? 0 : 1) << c.params[0];
    }
}

// -debug turns the cache off, so the detail is on disk right after LogP with no flush.
TEST_F(LogSettingsTest, DebugWritesEveryLineAtOnce) {
    SetParams({"-debug"});
    log.LoadIniLogSettings(true, true);
    log.LogP({}, 0, "detail");
    EXPECT_THAT(FileText(), HasSubstr("-debug, LOG LEVEL 9\r\n"));
    EXPECT_THAT(FileText(), HasSubstr("detail"));
}

TEST_F(LogSettingsTest, FileNameAndFolder) {
    struct Case {
        std::string ini;
        std::vector<std::string> params;
        std::string expected;  // relative to APPDIR
    };
    // LogLocation names a folder, with or without a trailing separator, or a whole .log file. A
    // relative -logfilename goes into that folder, and a suffix from the file or from -logsuffix,
    // which wins, goes before .log.
    const Case cases[] = {
        {"", {}, "Log/TarvikSet.log"},
        {"LogLocation=Logs\r\n", {}, "Logs/TarvikSet.log"},
        {"LogLocation=Logs/my.log\r\n", {}, "Logs/my.log"},
        {"LogLocation=Logs\\\r\n", {"-logfilename=other.log"}, "Logs/other.log"},
        {"LogFileNameSuffix=abc\r\n", {}, "Log/TarvikSet.abc.log"},
        {"LogFileNameSuffix=abc\r\n", {"-logsuffix=cli"}, "Log/TarvikSet.cli.log"},
        // Folder macros are replaced before use, never taken as folder names.
        {"LogLocation=%USRDATDIR%Logy\\\r\n", {}, "Logy/TarvikSet.log"},
        {"", {"-logfilename=%APPDIR%LogX/moje.log"}, "LogX/moje.log"},
        {"LogLocation=%appdir%/Jinde/\r\n", {}, "Jinde/TarvikSet.log"},
    };
    for (const Case& c : cases) {
        WriteIni("[General]\r\n" + c.ini);
        SetParams(c.params);
        TLogZq l;
        l.LoadIniLogSettings(true, true);
        EXPECT_EQ(l.LogFileName(), AppDir() + c.expected) << c.ini;
    }
    // An absolute -logfilename is used as given, and the error log and LogBak folder follow it
    // into its folder.
    WriteIni("");
    SetParams({"-logfilename=" + tmp.dir() + "abs/x.log"});
    TLogZq abs;
    abs.LoadIniLogSettings(true, true);
    EXPECT_EQ(abs.LogFileName(), tmp.dir() + "abs/x.log");
    EXPECT_EQ(abs.ErrLogFileName(), tmp.dir() + "abs/x.err.log");
    EXPECT_EQ(abs.LogBakDir(), tmp.dir() + "abs/LogBak/");
}

TEST_F(LogSettingsTest, ClearAndBakBefore) {
    // -CLEARLOGBEFORE deletes an existing log while loading. -BAKLOGBEFORE moves it to LogBak,
    // named with the start time because the clock has not moved.
    WriteBytes(LogPath(), "old\r\n");
    SetParams({"-CLEARLOGBEFORE"});
    TLogZq cleared;
    cleared.LoadIniLogSettings(true, true);
    EXPECT_FALSE(FileExists(LogPath()));

    WriteBytes(LogPath(), "old\r\n");
    SetParams({"-BAKLOGBEFORE"});
    TLogZq backed;
    backed.LoadIniLogSettings(true, true);
    EXPECT_FALSE(FileExists(LogPath()));
    EXPECT_TRUE(FileExists(AppDir() + "Log/LogBak/TarvikSet_20190307_140509.log"));
}

TEST_F(LogSettingsTest, LogFromZeroRestartsThePrintedTime) {
    // -LOGFROMZERO makes printed time count from zero at load, so 1234 ms later the time fields
    // read 000001 234.
    SetParams({"-LOGFROMZERO", "-debugstd"});
    log.LoadIniLogSettings(true, true);
    clock.Advance(1234ms);
    log.Log({}, 0, "x");
    EXPECT_THAT(log.LastLogLines().back(), testing::StartsWith("18991230 000001 234 "));
}

TEST_F(LogSettingsTest, SaveWritesTheLevel) {
    // Saving writes the current level under [General], creating the settings file, which did not
    // exist here.
    log.SetLogToFileLevel(7);
    log.SaveIniLogSettings();
    EXPECT_EQ(IniFile(IniPath()).ReadInteger("General", "LogToFileLevel"), 7);
}

TEST_F(LogTest, GlobalLogIsCreatedOnFirstUseAndFreed) {
    // GlobalLog creates the shared log on its first call, and FreeGlobalLog drops it, so the next
    // GlobalLog call starts a new log at level 0.
    GlobalLog().SetLogFileName(LogPath());
    GlobalLog().SetLogToFileLevel(3);
    Log({}, 0, "global");
    LogP({}, 0, "not written");
    FreeGlobalLog();
    EXPECT_THAT(FileText(), HasSubstr("global"));
    EXPECT_THAT(FileText(), Not(HasSubstr("not written")));
    // This call makes a new global log, which the following FreeGlobalLog releases so no later
    // test sees it.
    EXPECT_EQ(GlobalLog().LogToFileLevel(), 0);
    FreeGlobalLog();
}

}  // namespace
}  // namespace tarvik::test
