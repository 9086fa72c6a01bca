// tarvikset-cli update list / update import / restore, run as a process on a card in a
// temporary program folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/cli_runner.h"
#include "support/test_support.h"
#include "update/service_mode.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using TFileMap = std::map<std::string, std::string>;

// Fixture whose App() folder sits inside this test's own TempDir and is passed to every CLI
// process. Files one command leaves on the card are therefore what the next command, and the
// test's checks, see.
class CliUpdate : public ::testing::Test {
  protected:
    // The card root is given with -appdir= and must exist; the card folder need not.
    CliUpdate() { fs::create_directories(App()); }

    std::string App() const { return tmp.dir() + "app/"; }
    std::string Card() const { return App() + "czech/"; }

    test::ProcessResult Cli(std::vector<std::string> args,
                            const std::vector<std::string>& env = {}) const {
        // The two options go in front of the caller's arguments, so every command, including
        // Pack's own "container pack", runs with -debug against this fixture's folder.
        args.insert(args.begin(), {"-debug", "-appdir=" + App()});
        return test::RunCliProcess(std::move(args), {.env = env});
    }
    // Packs files (with a fixed time) through the tool itself, as a maker would.
    std::string Pack(const TFileMap& files, const std::string& target, bool update) const {
        const std::string src = tmp.dir() + "src/";
        fs::remove_all(src);
        for (const auto& [name, bytes] : files) {
            test::WriteBytes(src + name, bytes);
            EXPECT_TRUE(SetFileLastWriteTime(src + name,
                                             std::chrono::system_clock::from_time_t(1551963909)));
        }
        std::vector<std::string> args{"container", "pack", src, target};
        if (update) args.push_back("--update");
        EXPECT_EQ(Cli(args).exitCode, 0);
        return target;
    }
    std::map<std::string, std::string> CardFiles() const {
        std::map<std::string, std::string> files;
        // A missing card folder gives an empty map instead of letting directory_iterator throw, so
        // "nothing was written" compares as an empty map.
        if (!fs::exists(Card())) return files;
        for (const auto& e : fs::directory_iterator(Card()))
            files[e.path().filename().string()] = test::ReadBytes(e.path());
        return files;
    }
    std::string Log() const {
        const std::string log = App() + "Log/TarvikSet.log";
        // An absent log reads as empty, so find checks on it still run;
        // RestoreChecksTheCodeAndNeverLogsIt separately requires the log to be non-empty.
        return fs::exists(log) ? test::ReadBytes(log) : std::string();
    }

    test::TempDir tmp;
};

TEST_F(CliUpdate, ListShowsNameTimeAndSizeAndWritesNothing) {
    const std::string pkg =
        Pack({{"p_cust.ini", "016=1\r\n"}, {"cacert.pem", std::string(300, 'x')}},
             tmp.dir() + "fw.uef", true);
    const test::ProcessResult run = Cli({"update", "list", pkg});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // 1551963909 is 2019-03-07 14:05:09 in Prague.
    EXPECT_NE(run.out.find("p_cust.ini\t2019-03-07T14:05:09\t7\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cacert.pem\t2019-03-07T14:05:09\t300\n"), std::string::npos);
    // list must not create the card folder, which the constructor left absent.
    EXPECT_FALSE(fs::exists(Card()));
    EXPECT_EQ(run.err, "");

    // A name the card's FAT cannot hold is listed, with the import's refusal said beforehand.
    const std::string colon =
        Pack({{"p_cust.ini", "016=1\r\n"}, {"a:b.txt", "x"}}, tmp.dir() + "colon.uef", true);
    const test::ProcessResult listed = Cli({"update", "list", colon});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("a:b.txt\t"), std::string::npos) << listed.out;
    EXPECT_NE(listed.err.find("Upozornění: jméno a:b.txt karta FAT neuloží: update import tento "
                              "balíček odmítne."),
              std::string::npos)
        << listed.err;
    // The whole package is refused: even its valid p_cust.ini must not reach the card.
    EXPECT_NE(Cli({"update", "import", colon}).exitCode, 0);
    EXPECT_FALSE(fs::exists(Card() + "p_cust.ini"));

    // A box data file is no update package.
    const std::string raw = Pack({{"p_cust.ini", "016=1\r\n"}}, tmp.dir() + "x.raw", false);
    const test::ProcessResult wrong = Cli({"update", "list", raw});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("není balíček aktualizace"), std::string::npos) << wrong.err;
}

TEST_F(CliUpdate, ImportUnpacksFollowsTheInstructionsAndReportsFaults) {
    const std::string pkg =
        Pack({{"p_cust.ini", "016=4321\r\n"}, {"tarvikfw.ini", "[Settings]\r\nmessage=Hotovo\r\n"}},
             tmp.dir() + "fw.uef", true);
    const test::ProcessResult run = Cli({"update", "import", pkg});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Aktualizace byla načtena."), std::string::npos) << run.out;
    // The message text comes from the package's tarvikfw.ini. That file does not itself end up on
    // the card, as the map below shows.
    EXPECT_NE(run.out.find("Hotovo"), std::string::npos) << run.out;
    EXPECT_EQ(CardFiles(), (std::map<std::string, std::string>{{"p_cust.ini", "016=4321\r\n"}}));

    // Plain text that is no container. The error names the file, and the card keeps the single
    // file from the earlier import.
    test::WriteBytes(tmp.dir() + "bad.uef", "no package");
    const test::ProcessResult bad = Cli({"update", "import", tmp.dir() + "bad.uef"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("bad.uef (Soubor není balíček aktualizace.)"), std::string::npos)
        << bad.err;
    EXPECT_EQ(CardFiles().size(), 1u);
}

TEST_F(CliUpdate, RestoreChecksTheCodeAndNeverLogsIt) {
    // Box data file in the program folder, the source that restore reads.
    Pack({{"p_cust.ini", "016=123\r\n"}, {"t_cust.ini", "003=2\r\n"}}, App() + "eetdata.raw",
         false);
    // The card's p_cust.ini differs from the data file's, so a successful restore is visible.
    // before is the snapshot that failing runs must leave unchanged.
    test::WriteBytes(Card() + "p_cust.ini", "016=999\r\n");
    const auto before = CardFiles();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> env = {};
    };
    // "0123x" fails both as an option and through the environment. The succeeding cases give
    // "00000123" and "123", so the check accepts the code with or without leading zeros.
    const Case cases[] = {
        {{"restore", "--code", "0123x"}, 1},
        {{"restore", "--code-env", "KOD"}, 1, {"KOD=0123x"}},
        {{"restore"}, 1},  // no terminal: the prompt is cancelled
        {{"restore", "--code", "00000123"}, 0},
        {{"restore", "--code-env", "KOD"}, 0, {"KOD=123"}},
    };
    for (const Case& c : cases) {
        const test::ProcessResult run = Cli(c.args, c.env);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Only failing runs are compared with the snapshot, since successful ones replace the
        // card's files.
        if (c.exitCode != 0) {
            EXPECT_EQ(CardFiles(), before);
        }
    }
    // After the successful runs the card holds the data file's contents, including t_cust.ini,
    // which the card did not have before.
    EXPECT_EQ(test::ReadBytes(Card() + "p_cust.ini"), "016=123\r\n");
    EXPECT_EQ(test::ReadBytes(Card() + "t_cust.ini"), "003=2\r\n");
    const std::string log = Log();
    EXPECT_FALSE(log.empty());
    // The log must exist, yet hold neither the rejected code nor the accepted one given on the
    // command line.
    EXPECT_EQ(log.find("0123x"), std::string::npos);
    EXPECT_EQ(log.find("00000123"), std::string::npos);
}

// A package whose instructions ask for the restore with the code of the day: under a script the
// code comes from the environment or the command line; without it the import fails and says so.
TEST_F(CliUpdate, TheRestoreAPackageAsksForIsDoneOrReportedNeverSkipped) {
    Pack({{"p_cust.ini", "016=123\r\n"}, {"t_cust.ini", "003=2\r\n"}}, App() + "eetdata.raw",
         false);
    const std::string pkg =
        Pack({{"box.cfg", "x=1\r\n"}, {"tarvikfw.ini", "[Settings]\r\noptions=3\r\n"}},
             tmp.dir() + "fw.uef", true);
    // The code of the day depends on the date, so this process switches to Prague time before
    // computing it; tzset applies the new TZ to its local-time conversions.
    setenv("TZ", "Europe/Prague", 1);
    tzset();
    const std::string today = ServiceVerificationCode(Now(), kDefaultServiceCodeDigits);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> env;
        int exitCode;
        std::string message;
        bool restored;
    };
    const Case cases[] = {
        {"no code and no terminal", {}, {}, 1, "--code-env PROMĚNNÁ", false},
        {"a wrong code", {"--code-env", "KOD"}, {"KOD=00000000"}, 1, "Chybný kód", false},
        {"the code from the environment", {"--code-env", "KOD"}, {"KOD=" + today}, 0, "", true},
        {"the code on the command line", {"--code", today}, {}, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a card holding only a changed p_cust.ini. A restore then shows as
        // p_cust.ini going back to 016=123 and t_cust.ini appearing.
        fs::remove_all(Card());
        test::WriteBytes(Card() + "p_cust.ini", "016=999\r\n");
        std::vector<std::string> args{"update", "import", pkg};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const test::ProcessResult run = Cli(args, c.env);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        // In the successful cases message is "", and find("") returns 0, so the check always
        // passes for them.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(test::ReadBytes(Card() + "p_cust.ini"),
                  c.restored ? "016=123\r\n" : "016=999\r\n");
        EXPECT_EQ(fs::exists(Card() + "t_cust.ini"), c.restored);
    }
    // After all four cases the log must not contain the day's code, whether it came from the
    // environment or the command line.
    EXPECT_EQ(Log().find(today), std::string::npos);

    // A code the package does not ask for is not used, and the user learns it.
    const std::string plain = Pack({{"box.cfg", "x=2\r\n"}}, tmp.dir() + "plain.uef", true);
    // This package has no tarvikfw.ini, so the code "1" is not needed. The import still succeeds
    // but warns on stderr.
    const test::ProcessResult unused = Cli({"update", "import", plain, "--code", "1"});
    EXPECT_EQ(unused.exitCode, 0) << unused.err;
    EXPECT_NE(unused.err.find("zadaný kód nebyl použit"), std::string::npos) << unused.err;
}

TEST_F(CliUpdate, RestoreWithoutUsableDataFileFails) {
    test::WriteBytes(Card() + "p_cust.ini", "016=123\r\n");
    // No eetdata.raw exists yet. The second attempt uses a file that is no container. Both exit
    // with 1, and the card's file stays as it was.
    EXPECT_EQ(Cli({"restore", "--code", "123"}).exitCode, 1);
    test::WriteBytes(App() + "eetdata.raw", "damaged");
    EXPECT_EQ(Cli({"restore", "--code", "123"}).exitCode, 1);
    EXPECT_EQ(test::ReadBytes(Card() + "p_cust.ini"), "016=123\r\n");
}

}  // namespace
}  // namespace tarvik
