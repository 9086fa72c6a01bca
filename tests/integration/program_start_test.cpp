// How the programs start: which card they work on, and what they answer without one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/card_root.h"
#include "support/cli_runner.h"
#include "support/process_runner.h"
#include "support/test_support.h"
#include "version.h"

namespace tarvik::test {
namespace {

using ::testing::HasSubstr;

// The children start in the folder given (they inherit the current folder).
class ProgramStartTest : public ::testing::Test {
  protected:
    // The children inherit the current folder, so the test process moves into a fresh one. The
    // destructor moves back before that folder is removed.
    ProgramStartTest() : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(cwd.path());
    }
    ~ProgramStartTest() override { std::filesystem::current_path(previous); }

    // TMPDIR points at a separate temporary folder so that nothing temporary lands in cwd, which
    // one test requires to stay empty. Stdin is closed so that no prompt can wait for input.
    ProcessResult Cli(std::vector<std::string> args) const {
        return RunCliProcess(std::move(args),
                             {.env = {"TMPDIR=" + tmp.dir()}, .input = ChildStdin::Closed});
    }
    // For these tests a card is a root folder with a czech subfolder, and this creates only that.
    void MakeCard(const std::filesystem::path& root) const {
        std::filesystem::create_directories(root / "czech");
    }

    TempDir cwd;
    TempDir tmp;
    std::filesystem::path previous;
};

// Each of these commands needs a card and none exists. Each must exit with 2, mention -appdir=,
// and name both the program's folder and the current folder.
TEST_F(ProgramStartTest, CardCommandsWithoutACardExitWithTwo) {
    const std::vector<std::vector<std::string>> commands = {{"card", "show"},
                                                            {"card", "set", "cash_snr=1234567"},
                                                            {"eet", "test", "1"},
                                                            {"update", "import", "x.uef"},
                                                            {"restore"}};
    const std::string exeDir = BinPath("tarvikset-cli").parent_path().string() + "/";
    for (const auto& command : commands) {
        // 1 % size picks the second word, or the first word again for the one-word "restore" (1 %
        // 1 = 0).
        SCOPED_TRACE(command[0] + " " + command[1 % command.size()]);
        const ProcessResult r = Cli(command);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_THAT(r.err, HasSubstr("-appdir="));
        EXPECT_THAT(r.err, HasSubstr(exeDir));
        EXPECT_THAT(r.err, HasSubstr(cwd.dir()));
    }
    // Nothing was created where the user did not point.
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

TEST_F(ProgramStartTest, CommandsThatNeedNoCardRunWithout) {
    WriteBytes(cwd.path() / "src" / "a.txt", "obsah");
    // Packing, listing and help work with no card, and none of them creates the czech folder.
    ASSERT_EQ(Cli({"container", "pack", "src", "pkg.uef", "--update"}).exitCode, 0);
    const ProcessResult list = Cli({"update", "list", "pkg.uef"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_THAT(list.out, HasSubstr("a.txt"));
    EXPECT_EQ(Cli({"--help"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(cwd.path() / "czech"));
}

TEST_F(ProgramStartTest, GivenFolderThatDoesNotExistIsAnError) {
    // All three spellings of the parameter are accepted. The folder is given without a trailing
    // slash, and the message shows it with one.
    for (const std::string param : {"-appdir=", "--appdir=", "/appdir:"}) {
        SCOPED_TRACE(param);
        const ProcessResult r = Cli({param + cwd.dir() + "nikde", "card", "show"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_THAT(r.err, HasSubstr(MissingCardRootMessage(cwd.dir() + "nikde/")));
        EXPECT_FALSE(std::filesystem::exists(cwd.path() / "nikde"));
    }
}

TEST_F(ProgramStartTest, WhichCardIsShown) {
    TempDir given;
    struct Case {
        const char* name;
        std::vector<std::string> params;
        std::string root;
    };
    // cwd.dir() and given.dir() end in a slash, because the expected card_dir line appends
    // "czech/" directly.
    const Case cases[] = {
        {"the current folder holds the card", {}, cwd.dir()},
        {"-appdir= wins", {"-appdir=" + given.dir()}, given.dir()},
        {"two dashes as well", {"--appdir=" + given.dir()}, given.dir()},
    };
    MakeCard(cwd.path());
    MakeCard(given.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.params;
        args.insert(args.end(), {"card", "show"});
        const ProcessResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("card_dir: " + c.root + "czech/\n"));
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(ProgramStartTest, EmptyCardIsToldOnStderr) {
    // The folder exists but holds no card. The command still succeeds and only warns on stderr.
    const ProcessResult r = Cli({"-appdir=" + cwd.dir(), "card", "show"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.err, HasSubstr(EmptyCardMessage(cwd.dir())));
    EXPECT_FALSE(std::filesystem::exists(cwd.path() / "czech"));  // only a save creates it
}

// Help and version of the window need no display: the toolkit is never started for them.
TEST_F(ProgramStartTest, WindowAnswersHelpAndVersionWithoutADisplay) {
    // With both display variables empty and xcb forced, any toolkit start would find no display.
    // Success therefore shows that no toolkit start was attempted.
    const std::vector<std::string> noDisplay = {
        "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"};
    const ProcessResult help =
        RunProcess({BinPath("TarvikSet").string(), "--help"}, noDisplay, ChildStdin::Closed);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_THAT(help.out, HasSubstr("Použití: TarvikSet"));
    EXPECT_THAT(help.out, HasSubstr("-appdir=SLOŽKA"));
    EXPECT_THAT(help.out, HasSubstr("-debug"));
    const ProcessResult version =
        RunProcess({BinPath("TarvikSet").string(), "--version"}, noDisplay, ChildStdin::Closed);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    // The version output is exactly the program name, the version and a newline.
    EXPECT_EQ(version.out, std::string("TarvikSet ") + TARVIK_VERSION + "\n");
}

}  // namespace
}  // namespace tarvik::test
