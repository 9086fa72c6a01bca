// tarvikset-cli's command-line conventions, run as a process: version, help of one command,
// unknown options, errors on stderr and what "card set" tells about values it changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/test_support.h"
#include "version.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A card root with its card folder, and the tool run on it with stdin closed.
class CliConventions : public ::testing::Test {
  protected:
    // Creates the card folder "czech" under the root, where the card commands work.
    CliConventions() { fs::create_directories(root.path() / "czech"); }

    ProcessResult Cli(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
        // TMPDIR points inside the root, so the tool's temporary files stay there; the test's own
        // entries are added after it.
        std::vector<std::string> childEnv{"TMPDIR=" + root.dir() + "tmp"};
        childEnv.insert(childEnv.end(), env.begin(), env.end());
        // stdin is closed, so no prompt can wait for input.
        return RunCliProcess(std::move(args),
                             {.appDir = root.dir(), .env = childEnv, .input = ChildStdin::Closed});
    }
    // True when the named file exists in the card folder.
    bool OnCard(const std::string& name) const { return fs::exists(root.path() / "czech" / name); }

    TempDir root;
};

TEST_F(CliConventions, VersionOfBothTools) {
    for (const std::string tool : {"tarvikset-cli", "eet-simulator"}) {
        // Runs each binary directly, without a card root.
        const ProcessResult r = RunProcess({BinPath(tool).string(), "--version"});
        EXPECT_EQ(r.exitCode, 0) << tool;
        // Exactly the tool's name, a space, the version and a newline.
        EXPECT_EQ(r.out, tool + " " + TARVIK_VERSION + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CliConventions, HelpOfOneCommandShowsOnlyThatCommand) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
    };
    // Each entry anchors on "\n  ", the start of an indented help line, so a name mentioned inside
    // another command's text does not count.
    const std::vector<Case> cases{
        {{"help"}, {"\n  card show", "\n  card set", "\n  cert info", "\n  restore"}, {}},
        {{"help", "card"}, {"\n  card show", "\n  card set"}, {"\n  cert info", "\n  eet test"}},
        {{"card", "--help"}, {"\n  card show", "\n  card set"}, {"\n  cert info"}},
        {{"card", "show", "--help"},
         {"\n  card show [--json] [--show-secrets]\n      "},
         {"\n  card set", "\n  cert info"}},
        {{"help", "eet", "check-answer"},
         {"\n  eet check-answer"},
         {"\n  eet test", "\n  eet codes"}},
        {{"eet", "test", "1", "--help"}, {"\n  eet test 1|2"}, {"\n  eet codes"}},
        {{"restore", "--help"}, {"\n  restore [--code-env PROMĚNNÁ | --code KÓD]"}, {"\n  card"}},
        {{"update", "list", "--help"}, {"\n  update list"}, {"\n  update import", "\n  restore"}},
    };
    // All cases run before the check after the loop, so no form of help may create the Log folder.
    for (const Case& c : cases) {
        const ProcessResult r = Cli(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Every form of help includes "Použití:".
        EXPECT_THAT(r.out, HasSubstr("Použití:"));
        for (const std::string& s : c.shown) EXPECT_THAT(r.out, HasSubstr(s));
        for (const std::string& s : c.notShown) EXPECT_THAT(r.out, Not(HasSubstr(s)));
    }
    // Help starts nothing: no log, no temporary folder.
    EXPECT_FALSE(fs::exists(root.path() / "Log"));
}

TEST_F(CliConventions, GroupWithoutItsSubcommandNamesThem) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // A group without a subcommand lists its subcommands in order; an unknown subcommand lists the
    // valid ones on a second line, also when asked through help.
    const std::vector<Case> cases{
        {{"card"}, "Příkaz card potřebuje podpříkaz: show, set, check."},
        {{"eet"}, "Příkaz eet potřebuje podpříkaz: test, codes, check-answer."},
        {{"container", "zip"}, "Neznámý podpříkaz: container zip\nPodpříkazy: pack, unpack"},
        {{"help", "update", "export"},
         "Neznámý podpříkaz: update export\nPodpříkazy: list, import"},
        {{"help", "nope"}, "Neznámý příkaz: nope"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Cli(c.args);
        // Exit 2, the message on stderr, and nothing on stdout.
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliConventions, UnknownOptionIsNamed) {
    // --bogus in several positions, including before a positional argument and before an
    // assignment.
    const std::vector<std::vector<std::string>> cases{
        {"card", "--bogus"},
        {"card", "show", "--bogus"},
        {"card", "set", "--bogus", "t1.place=1"},
        {"cert", "info", "x.p12", "--bogus"},
        {"eet", "test", "1", "--bogus"},
        {"eet", "codes", "--bogus"},
        {"eet", "check-answer", "answer.xml", "--bogus"},
        {"container", "pack", "a", "b", "--bogus"},
        {"update", "list", "--bogus", "fw.uef"},
        {"update", "import", "fw.uef", "--bogus"},
        {"restore", "--bogus"},
    };
    for (const std::vector<std::string>& args : cases) {
        const ProcessResult r = Cli(args);
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(r.exitCode, 2);
        // The option is named, followed by a newline.
        EXPECT_THAT(r.err, HasSubstr("Neznámý parametr: --bogus\n"));
        // Nothing about the other arguments, which were fine.
        for (const char* misleading : {"Zadejte", "Očekáván", "Chybí"})
            EXPECT_THAT(r.err, Not(HasSubstr(misleading)));
    }
    // The card set with a bogus option wrote no customer file, so it was rejected before any
    // change.
    EXPECT_FALSE(OnCard("p_cust.ini"));
    // An option that needs a value, given at the very end.
    const ProcessResult noValue = Cli({"restore", "--code"});
    EXPECT_EQ(noValue.exitCode, 2);
    EXPECT_THAT(noValue.err, HasSubstr("Chybí hodnota parametru --code."));
}

TEST_F(CliConventions, FailuresGoToStderr) {
    // A file that is not a package.
    WriteBytes(root.path() / "not-a-package.uef", "<x/>");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases{
        {{"eet", "test", "1"}, "Není nastaven certifikát"},
        {{"cert", "info", root.dir() + "missing.p12"}, "missing.p12"},
        {{"update", "list", root.dir() + "not-a-package.uef"}, "not-a-package.uef"},
        {{"eet", "check-answer", root.dir() + "missing.xml"}, "missing.xml"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Cli(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Each command fails with exit 1 and names the missing setting or file.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr(c.error));
        // The error goes to stderr only, never to stdout.
        EXPECT_THAT(r.out, Not(HasSubstr(c.error)));
        // No C++ type names reach the user.
        EXPECT_THAT(r.err, Not(HasSubstr("std::")));
    }
}

TEST_F(CliConventions, CardSetTellsWhatItChanged) {
    struct Case {
        std::string assignment;
        std::string notice;
    };
    // Out-of-range values are clamped, 200 to 120 and 0 to 1, and cash_snr is padded with zeros to
    // eight digits; each change is reported on stderr.
    const Case cases[] = {
        {"timeout=200", "Pole timeout bude uloženo jako 120 (zadáno 200;"},
        {"timeout=0", "Pole timeout bude uloženo jako 1 (zadáno 0;"},
        {"cash_snr=123", "Pole cash_snr bude uloženo jako 00000123 (zadáno 123;"},
    };
    for (const Case& c : cases) {
        // cash_snr changes the serial: the backup of the old one is replaced on purpose.
        const ProcessResult r = Cli({"card", "set", "--replace-backup", c.assignment});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.notice));
    }
    // Values kept as typed say nothing.
    const ProcessResult plain =
        Cli({"card", "set", "--replace-backup", "timeout=60", "cash_snr=12345678"});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_THAT(plain.err, Not(HasSubstr("bude uloženo jako")));
}

TEST_F(CliConventions, CustomerOffWithoutTerminalNeedsYes) {
    // Setting a customer field creates the customer files on the card.
    ASSERT_EQ(Cli({"card", "set", "t1.dic=CZ12345678"}).exitCode, 0);
    ASSERT_TRUE(OnCard("p_cust.ini"));
    // Without a terminal and without --yes, turning customers off is refused with exit 2; the
    // message lists the files it would delete and names --yes.
    const ProcessResult refused = Cli({"card", "set", "set_customer=0"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, HasSubstr("p_cust.ini, t_cust.ini"));
    EXPECT_THAT(refused.err, HasSubstr("--yes"));
    // The refused run leaves both files in place.
    EXPECT_TRUE(OnCard("p_cust.ini"));
    EXPECT_TRUE(OnCard("t_cust.ini"));

    // With --yes both customer files are removed.
    const ProcessResult confirmed = Cli({"card", "set", "--yes", "set_customer=0"});
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err;
    EXPECT_FALSE(OnCard("p_cust.ini"));
    EXPECT_FALSE(OnCard("t_cust.ini"));
    // Nothing left to remove: no question.
    EXPECT_EQ(Cli({"card", "set", "set_customer=0"}).exitCode, 0);
}

}  // namespace
}  // namespace tarvik::test
