#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/dialogs_scripted.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/startup.h"
#include "app/terr.h"
#include "frame_fixture.h"
#include "platform/cp1250.h"
#include "platform/files.h"
#include "version.h"

namespace tarvik::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(StartWaitTest, SecondsToMilliseconds) {
    struct Case {
        std::string text;
        long long ms;
    };
    const Case cases[] = {
        {"2.5", 2500}, {"0,5", 500},  {" 3 ", 3000}, {"0.0005", 0},
        {"0,0015", 2}, {"0.0025", 2}, {"0.0035", 4}, {"abc", 0},
        {"", 0},       {"-1", 0},     {"1,2,3", 0},  {"99999999999", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(StartWaitMilliseconds(c.text), c.ms) << c.text;
}

// Name and "verze" with the version always appear; time stamp, size with a "b" suffix, "DvM" for
// the flag and "parametry:" with the parameters each appear only when non-empty or set.
TEST(StartupLineTest, PartsOnlyWhenKnown) {
    EXPECT_EQ(StartupLine("TarvikSet", "1.0.0", "07.03.2019 14:05:09", "123", true, "-debug"),
              "TarvikSet verze 1.0.0, 07.03.2019 14:05:09, 123b, DvM, parametry: -debug");
    EXPECT_EQ(StartupLine("TarvikSet", "1.0.0", "", "", false, ""), "TarvikSet verze 1.0.0");
}

class StartupTest : public FrameFixture {
  protected:
    StartupTest() {
        // The process id makes the marker unique per test process, so concurrent test runs do not
        // see each other's instance markers or shared memory.
        marker = "TarvikSetTest" + std::to_string(::getpid());
        // Five bytes, so the start-up line reports "5b".
        WriteBytes(AppDir() + "TarvikSet", "12345");  // stands in for the executable
        // Sets the file's write time to the fixture's fixed start time, which the first start-up
        // line prints as its time stamp.
        EXPECT_TRUE(SetFileLastWriteTime(AppDir() + "TarvikSet", FixtureStartTime()));
    }
    // Drops any scripted dialog service a test registered, so the global service never points at a
    // destroyed local object.
    ~StartupTest() override { RegisterDialogService(nullptr); }

    // Arguments start with the executable path and -appdir, then the test's own parameters; the
    // log later prints everything after the path, joined by spaces.
    TStartupOptions Options(std::vector<std::string> params) {
        TStartupOptions o;
        o.Args = {AppDir() + "TarvikSet", "-appdir=" + AppDir()};
        o.Args.insert(o.Args.end(), params.begin(), params.end());
        o.ExeFullPath = AppDir() + "TarvikSet";
        o.TmpDir = tmp.dir();
        // Logged as "CurrentDir: /".
        o.CallDir = "/";
        o.MarkerName = marker;
        o.MarkerDir = markers.dir();
        o.Sleep = [this](std::chrono::milliseconds ms) { sleeps.push_back(ms.count()); };
        o.OnFatalExit = [this](const std::string& m) { fatal.push_back(m); };
        return o;
    }
    // The log's lines without time stamp and delta.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        if (!FileExists(LogPath())) return lines;
        // The log is written in CP1250; converting it lets the Czech expectations compare as
        // UTF-8.
        const std::string text = Cp1250ToUtf8(ReadBytes(LogPath()));
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            // Each line opens with a fixed 26-character time stamp and delta, which is cut off
            // here.
            lines.push_back(text.substr(start + 26, end - start - 26));
            start = end + 2;
        }
        return lines;
    }

    std::string marker;
    TempDir markers;  // the instance markers' lock files, never /tmp
    // Milliseconds passed to Sleep, in call order.
    std::vector<long long> sleeps;
    // Messages passed to OnFatalExit instead of ending the process.
    std::vector<std::string> fatal;
};

TEST_F(StartupTest, StartupLinesAndEndSequence) {
    TAppFrame frame;
    ASSERT_TRUE(frame.Startup(Options({"-debugstd", "-startwait=2.5", "-closewait=3"})));
    EXPECT_EQ(APPDIR(), AppDir());
    // Only the start wait has run so far: 2.5 s becomes 2500 ms; the close wait of 3 s is added by
    // Shutdown.
    EXPECT_EQ(sleeps, std::vector<long long>{2500});
    EXPECT_TRUE(DirectoryExists(TMPDATDIR()));
    const std::string tmpDatDir = TMPDATDIR();
    frame.Shutdown();
    EXPECT_EQ(sleeps, (std::vector<long long>{2500, 3000}));
    // The temporary data folder lives only between Startup and Shutdown.
    EXPECT_FALSE(DirectoryExists(tmpDatDir));

    const std::string params = "-appdir=" + AppDir() + " -debugstd -startwait=2.5 -closewait=3";
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 9u);
    // The first line reports the log level chosen by -debugstd; it is followed by the start-up
    // line with time stamp and size and then by the one without them.
    EXPECT_EQ(lines[0], "-debug, LOG LEVEL 3");
    EXPECT_EQ(lines[1],
              "TarvikSet verze " TARVIK_VERSION ", 07.03.2019 14:05:09, 5b, parametry: " + params);
    EXPECT_EQ(lines[2], "TarvikSet verze " TARVIK_VERSION ", parametry: " + params);
    EXPECT_EQ(lines[3], "AppDir:     " + AppDir());
    EXPECT_THAT(lines[4], testing::MatchesRegex("DatDir:     .* \\[volných [0-9,]+ [kMGTP]?B "
                                                "\\([0-9]+ B\\)\\]"));
    EXPECT_EQ(lines[5], "CurrentDir: /");
    EXPECT_EQ(lines[6], "TmpDatDir:  " + tmpDatDir);
    EXPECT_EQ(lines[7], "StartupWaiting miliseconds: 2500");
    EXPECT_EQ(lines[8], "CloseWaiting seconds: 3");
}

TEST_F(StartupTest, StartWaitWithQuestionAnswersAtOnce) {
    TAppFrame frame;
    // A second field of 1 turns the wait into a question; with no dialog service the message box
    // is answered automatically, so no sleep happens and the log records the question with answer
    // 1.
    ASSERT_TRUE(frame.Startup(Options({"-debugstd", "/STARTWAIT:5;1"})));
    frame.Shutdown();
    EXPECT_TRUE(sleeps.empty());
    EXPECT_THAT(LogLines(), testing::Contains("StartupWaiting miliseconds: 5000"));
    EXPECT_THAT(LogLines(), testing::Contains("[MB:OC:auto:auto]Spustit aplikaci TarvikSet?:1"));
}

TEST_F(StartupTest, StartWaitOwnQuestionAndCommaSeconds) {
    TAppFrame frame;
    // The third field replaces the default question text, and the seconds are read with a decimal
    // comma.
    ASSERT_TRUE(frame.Startup(Options({"-debugstd", "-startwait=0,5;2,1;Jedeme?"})));
    frame.Shutdown();
    EXPECT_TRUE(sleeps.empty());
    EXPECT_THAT(LogLines(), testing::Contains("[MB:OC:auto:auto]Jedeme?:1"));
}

TEST_F(StartupTest, CloseWaitUnreadableIsZero) {
    TAppFrame frame;
    // An unreadable close wait becomes no sleep, but the log still prints the raw text.
    ASSERT_TRUE(frame.Startup(Options({"-debugstd", "-closewait=abc"})));
    frame.Shutdown();
    EXPECT_TRUE(sleeps.empty());
    EXPECT_THAT(LogLines(), testing::Contains("CloseWaiting seconds: abc"));
}

TEST_F(StartupTest, NothingIsLoggedWithoutSettings) {
    TAppFrame frame;
    // Without -debug parameters or an ini file, even an added error creates neither a log file nor
    // a Log folder.
    ASSERT_TRUE(frame.Startup(Options({})));
    GlobalErr().AddError(4, "Chybný kód");
    frame.Shutdown();
    EXPECT_FALSE(FileExists(LogPath()));
    EXPECT_FALSE(DirectoryExists(AppDir() + "Log"));
}

TEST_F(StartupTest, ServiceModeAndSecretsInTheFirstLine) {
    TAppFrame frame;
    auto o = Options({"-debugstd", "card", "set", "t1.password=tajne", "restore", "--code", "1234",
                      "--CODE=5678"});
    // Service mode adds "DvM" to the start-up line.
    o.ServiceMode = [] { return true; };
    ASSERT_TRUE(frame.Startup(o));
    frame.Shutdown();
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[1], HasSubstr(", DvM, parametry: "));
    // Values after "password=", after a separate "--code" argument and after "--CODE=" are masked
    // as "***"; the other arguments pass through unchanged.
    EXPECT_THAT(lines[1], HasSubstr("t1.password=*** restore --code *** --CODE=***"));
    EXPECT_THAT(lines[1], Not(HasSubstr("tajne")));
    EXPECT_THAT(lines[1], Not(HasSubstr("1234")));
    EXPECT_THAT(lines[1], Not(HasSubstr("5678")));
}

TEST_F(StartupTest, GlobalErrorObjectReportsThroughDialogsAndLog) {
    // The ini level alone turns logging on, without any -debug parameter.
    WriteBytes(IniPath(), "[General]\r\nLogToFileLevel=3\r\n");
    TAppFrame frame;
    ASSERT_TRUE(frame.Startup(Options({})));
    GlobalErr().AddError(4, "Chybný kód");
    // Without a registered dialog service nothing is shown, yet both adds are logged, giving the
    // count of 2 below.
    GlobalErr().HandleError();  // no implementation yet: shown nowhere
    TScriptedDialogs dialogs;
    RegisterDialogService(&dialogs);
    GlobalErr().AddError(4, "Chybný kód");
    GlobalErr().HandleError();
    RegisterDialogService(nullptr);
    frame.Shutdown();
    ASSERT_EQ(dialogs.CallsOf(TDialogCallKind::Error).size(), 1u);
    EXPECT_THAT(dialogs.CallsOf(TDialogCallKind::Error)[0].shownText,
                testing::StartsWith("Chybný kód"));
    int logged = 0;
    for (const auto& l : LogLines())
        if (l == "Error:[4]:Chybný kód") ++logged;
    EXPECT_EQ(logged, 2);
}

TEST_F(StartupTest, TooLittleDiskSpaceEndsTheStart) {
    WriteBytes(IniPath(),
               "[General]\r\nLogToFileLevel=3\r\nMinimumDiskSpace=9000000000000000000\r\n");
    TAppFrame frame;
    // Startup returns false after the fatal exit, and the start-up wait is skipped.
    EXPECT_FALSE(frame.Startup(Options({"-startwait=1"})));
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_THAT(fatal[0], testing::MatchesRegex("Nedostatek místa na disku .* \\(.*, min\\. "
                                                "7993,61 PB\\)"));
    EXPECT_TRUE(sleeps.empty());  // no start-up wait after the fatal exit
    EXPECT_THAT(LogLines(),
                testing::Contains("FatalAppExitZQ Fatální ukončení aplikace " + fatal[0]));
    frame.Shutdown();
}

TEST_F(StartupTest, WithoutACardTheProgramsOwnFilesAreBesideIt) {
    TStartupOptions o = Options({});
    // Without -appdir, and with "/" holding no card, the ini and APPDIR fall back to the
    // executable's own folder.
    o.Args = {AppDir() + "TarvikSet", "-debugstd"};  // no -appdir; "/" holds no card either
    TAppFrame frame;
    ASSERT_TRUE(frame.Startup(o));
    EXPECT_EQ(frame.CardRoot().from, TCardRootFrom::None);
    EXPECT_EQ(APPDIR(), AppDir());
    EXPECT_EQ(IniFileName(), AppDir() + "TarvikSet.ini");
    frame.Shutdown();
    // No card folder is created beside the executable.
    EXPECT_FALSE(DirectoryExists(AppDir() + "czech"));
}

TEST_F(StartupTest, InstanceMarkersOfTestsStayInTheirFolder) {
    TAppFrame frame;
    ASSERT_TRUE(frame.Startup(Options({})));
    frame.Shutdown();
    // The instance lock file goes to MarkerDir, and nothing is left in /tmp.
    EXPECT_TRUE(FileExists(markers.dir() + "MUTEX_ZQAPP_GLOBAL_" + marker + ".lock"));
    EXPECT_FALSE(FileExists("/tmp/MUTEX_ZQAPP_GLOBAL_" + marker + ".lock"));
    EXPECT_FALSE(FileExists("/tmp/MUTEX_ZQAPP_GLOBAL_" + marker + ".guard"));
}

TEST_F(StartupTest, DisplayRotationIsOnlyLogged) {
    WriteBytes(IniPath(), "[General]\r\nLogToFileLevel=9\r\nDisplayRotation=2\r\n");
    TAppFrame frame;
    ASSERT_TRUE(frame.Startup(Options({})));
    frame.Shutdown();
    EXPECT_THAT(LogLines(), testing::Contains("DisplayRotation 2 (nepodporováno)"));
    // At log level 9 the default log-retention days are logged too.
    EXPECT_THAT(LogLines(), testing::Contains("DeletelOtherLogsOlderThan 30"));
    EXPECT_THAT(LogLines(), testing::Contains("DeletelLogsOlderThan 14"));
}

TEST_F(StartupTest, FirstInstanceWritesTheFirstRunValues) {
    TAppFrame frame;
    ASSERT_TRUE(frame.Startup(Options({})));
    NamedSharedMemory shm;
    // Opening the same name in the same folder attaches to the memory the first instance made,
    // which CreatedHere confirms by returning false.
    ASSERT_TRUE(
        shm.Create("Global\\SHAREDMEM_ZQAPP_GLOBAL_" + marker, 1024, nullptr, markers.dir()));
    EXPECT_FALSE(shm.CreatedHere());
    const std::string text(shm.Data());
    EXPECT_THAT(text, testing::StartsWith("FirstRunUser="));
    EXPECT_THAT(text, HasSubstr("\r\nFirstRun=07.03.2019 14:05:09\r\n"));
    // The block is CRLF-separated key=value lines: FirstRunUser, FirstRun as a formatted time
    // stamp and FirstRunEx as the same time as a digit string.
    EXPECT_THAT(text, testing::EndsWith("\r\nFirstRunEx=20190307140509123\r\n"));
    // Released before Shutdown so this handle does not outlive the instance.
    shm.Release();
    frame.Shutdown();
}

TEST_F(StartupTest, SecondInstanceLeavesTheTemporaryFolderAlone) {
    TAppFrame first;
    ASSERT_TRUE(first.Startup(Options({})));
    EXPECT_FALSE(first.OtherInstanceRan());
    const std::string tmpDatDir = TMPDATDIR();
    WriteBytes(tmpDatDir + "sub/work.tmp", "in use");

    TAppFrame second;
    ASSERT_TRUE(second.Startup(Options({})));
    // The second instance finds the first one's marker and must not empty the shared temporary
    // folder that the first one is using.
    EXPECT_TRUE(second.OtherInstanceRan());
    EXPECT_TRUE(FileExists(tmpDatDir + "sub/work.tmp"));
    second.Shutdown();  // whichever ends first removes it
    EXPECT_FALSE(DirectoryExists(tmpDatDir));
    first.Shutdown();

    // A later first instance empties what was left.
    WriteBytes(tmpDatDir + "left.tmp", "stale");
    TAppFrame third;
    ASSERT_TRUE(third.Startup(Options({})));
    EXPECT_FALSE(third.OtherInstanceRan());
    // With no other instance running, Startup empties what an earlier run left behind.
    EXPECT_FALSE(FileExists(tmpDatDir + "left.tmp"));
    third.Shutdown();
}

}  // namespace
}  // namespace tarvik::test
