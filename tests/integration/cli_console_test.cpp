// The CLI in-process: dispatch, exit codes, exceptions and the console dialogs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/folders.h"
#include "app/terr.h"
#include "cli/cli_app.h"
#include "cli/console_dialogs.h"
#include "platform/cp1250.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace tarvik::test {
namespace {

using cli::TCliCommand;
using cli::TCliContext;
using cli::TConsoleDialogs;
using ::testing::HasSubstr;

// In-memory streams given to the dialogs and to RunCli in place of the process's stdin, stdout and
// stderr.
struct Console {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
};

TEST(ConsoleDialogsTest, QuestionsOnATerminal) {
    struct Case {
        std::string input;
        // The answer taken for an empty line.
        bool aDefault;
        bool answer;
    };
    // "a" and "ano" mean yes and "n" no; an empty line takes the default; end of input means no
    // even when the default is yes.
    const Case cases[] = {
        {"a\n", false, true}, {"ano\n", false, true}, {"n\n", true, false},
        {"\n", false, false}, {"\n", true, true},     {"", true, false},  // end of input
    };
    for (const Case& c : cases) {
        Console con;
        con.in.str(c.input);
        // The fourth argument tells the dialogs that a terminal is present.
        TConsoleDialogs d(con.in, con.out, con.err, true);
        EXPECT_EQ(d.zqMsgBoxYNObj({}, "Uložit provedené změny?", c.aDefault, {}, {}, {}), c.answer)
            << c.input;
        // The question goes to stdout, followed by a space, as the prompt.
        EXPECT_THAT(con.out.str(), HasSubstr("Uložit provedené změny? "));
    }
}

TEST(ConsoleDialogsTest, WithoutATerminalEveryQuestionAnswersNo) {
    Console con;
    // Input that could answer every question below, so that reading any of it would show.
    con.in.str("a\nheslo\nsoubor.uef\n");
    TConsoleDialogs d(con.in, con.out, con.err, false);
    // Without a terminal even a default of yes gives false.
    EXPECT_FALSE(d.zqMsgBoxYNObj({}, "Otázka?", true, {}, {}, {}));
    EXPECT_FALSE(d.zqMsgBoxOCObj({}, "Otázka?", true, {}, {}, {}));
    EXPECT_FALSE(d.zqMsgBoxYNErrObj({}, "Otázka?", true, {}, {}, {}));
    std::string value = "původní";
    // The input query fails and leaves the value untouched.
    EXPECT_FALSE(d.zqInputQueryExObj({}, "Heslo", "Zadejte heslo k certifikátu", value, "1"));
    EXPECT_EQ(value, "původní");
    // File selection gives an empty name.
    EXPECT_EQ(d.zqSelectFileObj({}, "uef", {}, {}, true, false), "");
    // A read position of 0 proves that not one character was read.
    EXPECT_EQ(con.in.tellg(), 0);  // nothing was read
}

TEST(ConsoleDialogsTest, MaskedInputSwitchesEchoOff) {
    Console con;
    con.in.str("tajne\n");
    std::vector<bool> echo;
    // The fifth argument is the echo switch; each call is recorded.
    TConsoleDialogs d(con.in, con.out, con.err, true, [&echo](bool on) { echo.push_back(on); });
    std::string value;
    // With "1" as the last argument the input is masked, unlike the "" of the plain input test.
    EXPECT_TRUE(d.zqInputQueryExObj({}, "Heslo", "Zadejte heslo k certifikátu", value, "1"));
    EXPECT_EQ(value, "tajne");
    // Echo goes off once before reading and back on once after it.
    EXPECT_EQ(echo, (std::vector<bool>{false, true}));
    // The typed secret is not written to stdout.
    EXPECT_THAT(con.out.str(), ::testing::Not(HasSubstr("tajne")));
}

TEST(ConsoleDialogsTest, PlainInputKeepsThePrefilledValueOnEnter) {
    Console con;
    con.in.str("\n1234\n");
    TConsoleDialogs d(con.in, con.out, con.err, true);
    std::string value = "0000";
    // An empty line keeps the prefilled "0000" and still counts as an answer.
    EXPECT_TRUE(d.zqInputQueryExObj({}, "Kód", "Zadejte kód pro obnovu nastavení", value, ""));
    EXPECT_EQ(value, "0000");
    EXPECT_TRUE(d.zqInputQueryExObj({}, "Kód", "Zadejte kód pro obnovu nastavení", value, ""));
    EXPECT_EQ(value, "1234");
}

TEST(ConsoleDialogsTest, MessagesToStdoutErrorsToStderr) {
    Console con;
    TConsoleDialogs d(con.in, con.out, con.err, false);
    // "<br>" becomes a line break; information goes to stdout.
    d.zqMsgInfoObj({}, "Hotovo<br>druhý řádek", {}, {}, {});
    // Code 103 formats its text around the file name, ending in two spaces; code 1 passes its text
    // through unchanged.
    d.zqMsgErrorObj({}, 103, "a.txt", {}, false, true);
    d.zqMsgErrorObj({}, 1, "Není nastaven certifikát", {}, false, true);
    EXPECT_EQ(con.out.str(), "Hotovo\ndruhý řádek\n");
    // Both errors go to stderr and nothing of them to stdout.
    EXPECT_EQ(con.err.str(), "Soubor a.txt nebyl nalezen  \nNení nastaven certifikát\n");
}

class CliRunTest : public ::testing::Test {
  protected:
    // Resets the folders that -appdir set, so later tests do not inherit this test's temporary
    // folder.
    ~CliRunTest() override { ResetAppFolders(); }

    int Run(std::vector<std::string> args, const std::vector<TCliCommand>& commands,
            bool interactive = false) {
        // Puts the program path and -appdir before the test's arguments; the handler still sees
        // only the arguments after its command name.
        args.insert(args.begin(), {app.dir() + "tarvikset-cli", "-appdir=" + app.dir()});
        // The last flag tells the dialogs whether a terminal is present.
        return cli::RunCli(args, {con.in, con.out, con.err, interactive}, commands);
    }
    std::string LogText() const {
        const std::string path = app.dir() + "Log/TarvikSet.log";
        // The log is stored in CP1250 and converted to UTF-8 before Czech text is compared; empty
        // when no log was written.
        return FileExists(path) ? Cp1250ToUtf8(ReadBytes(path)) : std::string();
    }

    TempDir app;
    Console con;
};

TEST_F(CliRunTest, ExitCodesAndUsage) {
    std::vector<std::string> seen;
    const std::vector<TCliCommand> commands{
        {"ok", "ok ARG", "uspěje",
         [&seen](const TCliContext&, const std::vector<std::string>& a) {
             seen = a;
             return cli::kExitOk;
         }},
        {"bad", "bad", "",
         [](const TCliContext& ctx, const std::vector<std::string>&) {
             return cli::UsageError(ctx, "bad", "Chybný parametr");
         }},
    };
    // Arguments after the command name reach the handler unchanged, --json included.
    EXPECT_EQ(Run({"ok", "x", "--json"}, commands), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"x", "--json"}));
    // UsageError gives exit 2 and prints its message, then "Použití:" with that command's usage
    // line.
    EXPECT_EQ(Run({"bad"}, commands), 2);
    EXPECT_THAT(con.err.str(), HasSubstr("Chybný parametr\nPoužití: tarvikset-cli bad\n"));
    // An unknown command is a usage error too, and so is having no command at all.
    EXPECT_EQ(Run({"nope"}, commands), 2);
    EXPECT_THAT(con.err.str(), HasSubstr("Neznámý příkaz: nope"));
    EXPECT_EQ(Run({}, commands), 2);
    EXPECT_EQ(Run({"ok", "--help"}, commands), 0);
    EXPECT_THAT(con.out.str(), HasSubstr("  ok ARG\n"));
    // Clears stdout so that the next check sees only the general help.
    con.out.str("");
    EXPECT_EQ(Run({"--help"}, commands), 0);
    // General help indents each usage line by two spaces and its description by six on the next
    // line; an empty description adds no line.
    EXPECT_THAT(con.out.str(), HasSubstr("  ok ARG\n      uspěje\n  bad\n"));
}

TEST_F(CliRunTest, ExceptionsAreShownAsErrors) {
    const std::vector<TCliCommand> commands{
        {"boom", "boom", "",
         [](const TCliContext&, const std::vector<std::string>&) -> int {
             throw std::runtime_error("zlé");
         }},
    };
    // -debugstd is given before the command name.
    EXPECT_EQ(Run({"-debugstd", "boom"}, commands), 1);
    // Exit 1, and stderr gets the message tagged [101] with the command name and what(), but no
    // exception type name.
    EXPECT_THAT(con.err.str(), HasSubstr("[101]:Chyba aplikace boom: zlé"));
    EXPECT_THAT(con.err.str(), ::testing::Not(HasSubstr("std::")));
    // The log records the failure as an error box.
    EXPECT_THAT(LogText(), HasSubstr("Error:[101]:[MB:ERR][101]:Chyba aplikace"));
}

TEST_F(CliRunTest, ErrorsOfTheGlobalErrorObjectGoToStderr) {
    const std::vector<TCliCommand> commands{
        {"fail", "fail", "",
         [](const TCliContext&, const std::vector<std::string>&) {
             GlobalErr().AddError(105, "a.dat");
             GlobalErr().AddError(114, "b.dat");
             // Handling the two queued errors prints each on its own line with its code.
             GlobalErr().HandleError();
             return cli::kExitFailed;
         }},
    };
    EXPECT_EQ(Run({"fail"}, commands), 1);
    // Exactly these two lines; the two trailing spaces are part of each message.
    EXPECT_EQ(con.err.str(),
              "[105]:Chyba IO u souboru a.dat  \n[114]:Chyba přístupu k souboru b.dat  \n");
}

TEST_F(CliRunTest, AnErrorShownOrAQuestionNotAskedIsNoSuccess) {
    struct Case {
        const char* name;
        std::function<void()> body;  // run by a command that then reports success
        int exitCode;
    };
    const Case cases[] = {
        {"nothing shown", [] {}, 0},
        {"an information", [] { MsgError(1, "Jen informace"); }, 0},
        {"an error of a step that counts as done",
         [] {
             // The handler still returns success, yet the error it showed makes the exit 1.
             GlobalErr().AddError(114, "eetdata.raw");
             GlobalErr().HandleError();
         },
         1},
        {"an error box", [] { MsgError(4, "Chybný kód"); }, 1},
        {"an input that found no terminal",
         [] {
             std::string value;
             // Run has no terminal by default, so this input cannot be asked, and that fails the
             // run.
             InputQueryEx({}, "Ověřovací kód", "Zadejte ověřovací kód", "1", value);
         },
         1},
    };
    for (const Case& c : cases) {
        const std::vector<TCliCommand> commands{
            {"step", "step", "",
             [&c](const TCliContext&, const std::vector<std::string>&) {
                 c.body();
                 return cli::kExitOk;
             }},
        };
        EXPECT_EQ(Run({"step"}, commands), c.exitCode) << c.name;
    }
    // stderr keeps growing across the cases, so it is checked once after the loop.
    EXPECT_THAT(con.err.str(), HasSubstr("Bez terminálu se nelze zeptat na \"Ověřovací kód\""));
}

TEST(ConsoleDialogsTest, APresetEntryAnswersItsInputOnce) {
    Console con;
    TConsoleDialogs d(con.in, con.out, con.err, false);
    // Answers the input with this caption once, without a terminal.
    d.PresetInput("Ověřovací kód", "38170112");
    EXPECT_TRUE(d.PresetWaiting("Ověřovací kód"));
    std::string value;
    EXPECT_TRUE(d.zqInputQueryExObj({}, "Ověřovací kód", "Zadejte ověřovací kód", value, "1"));
    EXPECT_EQ(value, "38170112");
    // The preset is used up by the input above.
    EXPECT_FALSE(d.PresetWaiting("Ověřovací kód"));
    EXPECT_TRUE(d.UnansweredInputs().empty());
    // Used once; the next input finds no terminal.
    EXPECT_FALSE(d.zqInputQueryExObj({}, "Ověřovací kód", "Zadejte ověřovací kód", value, "1"));
    // The input that had no answer is recorded by its caption.
    EXPECT_EQ(d.UnansweredInputs(), (std::set<std::string>{"Ověřovací kód"}));
    // The preset value is never printed.
    EXPECT_THAT(con.out.str() + con.err.str(), ::testing::Not(HasSubstr("38170112")));
}

TEST_F(CliRunTest, ClosedStdinAnswersNoAndTheAnswerIsLogged) {
    bool answer = true;
    const std::vector<TCliCommand> commands{
        {"ask", "ask", "",
         [&answer](const TCliContext&, const std::vector<std::string>&) {
             // Asks a yes/no question whose default is yes.
             answer = MsgBoxYN("Pokračovat?", true);
             return cli::kExitOk;
         }},
    };
    // A terminal is reported, but the input stream is already at its end.
    EXPECT_EQ(Run({"-debugstd", "ask"}, commands, true), 0);  // terminal, but at end of input
    EXPECT_FALSE(answer);
    // The log records that the question was answered automatically with 0.
    EXPECT_THAT(LogText(), HasSubstr("[MB:YN:auto]Pokračovat?:0"));
}

}  // namespace
}  // namespace tarvik::test
