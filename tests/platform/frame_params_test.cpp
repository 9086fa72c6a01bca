/*
 * Tests how program arguments become named switches and values: the "-", "/" and "--" prefixes are
 * stripped, names are matched without regard to case, the first "=" or ":" ends the name, and the
 * first occurrence of a name wins. It also checks the command line rebuilt after the program path,
 * the CLI mode that stops at the first argument that is not a switch, the process-wide current
 * parameters, and the names of the running executable.
 */
#include "platform/frame_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/program_path.h"

namespace tarvik {
namespace {

TEST(FrameParams, NamesValuesAndSwitches) {
    // The first element is the program path and never counts as a switch; "plain" has no prefix,
    // so it never becomes a name.
    const FrameParams p({"/opt/card/TarvikSet", "-debug", "/STARTWAIT:0,5",
                         "-logfilename=/var/log/x:y", "-LogSuffix=a", "-logsuffix=b", "plain",
                         "/closewait=3"});
    struct Case {
        const char* name;
        std::optional<std::string> value;
    };
    // nullopt means the name is absent, while an empty string means it is present without a value;
    // Has must agree with has_value in every case.
    const Case cases[] = {
        {"debug", ""},
        {"DEBUG", ""},
        {"startwait", "0,5"},
        {"LogFileName", "/var/log/x:y"},  // the first "=" or ":" separates the value
        {"logsuffix", "a"},               // first occurrence wins
        {"closewait", "3"},
        {"plain", std::nullopt},
        {"nodebug", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.Value(c.name), c.value);
        EXPECT_EQ(p.Has(c.name), c.value.has_value());
    }
    EXPECT_EQ(p.ValueOr("missing", "dflt"), "dflt");
    EXPECT_EQ(p.ValueOr("startwait", "dflt"), "0,5");
}

TEST(FrameParams, CommandLineAfterTheProgramPath) {
    // The program path is dropped, and an argument with a space, like the empty argument, is
    // quoted.
    EXPECT_EQ(FrameParams({"/x/TarvikSet", "-debug", "-logfilename=my log.txt", ""}).CommandLine(),
              "-debug \"-logfilename=my log.txt\" \"\"");
    EXPECT_EQ(FrameParams({"/x/TarvikSet"}).CommandLine(), "");
    EXPECT_EQ(FrameParams().CommandLine(), "");
}

TEST(FrameParams, CliStopsAtTheCommand) {
    const char* argv[] = {"tarvikset-cli", "-appdir=/card", "/debug", "container",
                          "pack",          "/card/czech",   "-x=1"};
    // With the third argument true, parsing stops at "container" (index 3), so "-x=1" after the
    // command is left to the command and is never a switch.
    const FrameParams p(7, argv, true);
    EXPECT_EQ(p.FirstCommandIndex(), 3u);
    EXPECT_EQ(p.Args()[p.FirstCommandIndex()], "container");
    EXPECT_TRUE(p.Has("appdir"));
    EXPECT_TRUE(p.Has("debug"));
    EXPECT_FALSE(p.Has("x"));
    EXPECT_FALSE(p.Has("card/czech"));

    const FrameParams onlyParams(std::vector<std::string>{"cli", "-debug"}, true);
    // With no command, FirstCommandIndex equals the argument count, here 2, which is one past the
    // last index.
    EXPECT_EQ(onlyParams.FirstCommandIndex(), 2u);
}

TEST(FrameParams, TwoDashesAsALinuxUserWritesThem) {
    const FrameParams p({"p", "--appdir=/card", "--debug", "-x=1"});
    EXPECT_EQ(p.Value("appdir"), "/card");
    EXPECT_TRUE(p.Has("debug"));
    // Both dashes are stripped, so no name keeps a leading dash.
    EXPECT_FALSE(p.Has("-appdir"));
    EXPECT_EQ(p.Value("x"), "1");
}

TEST(FrameParams, CurrentParamsOfTheProcess) {
    SetCurrentFrameParams(FrameParams({"p", "-debug"}));
    EXPECT_TRUE(CurrentFrameParams().Has("Debug"));
    // Setting an empty FrameParams clears what was set before, so later tests start without
    // switches.
    SetCurrentFrameParams(FrameParams());
    EXPECT_FALSE(CurrentFrameParams().Has("debug"));
}

TEST(ProgramPath, NamesOfTheRunningProgram) {
    // The executable file is test_platform while ProgramName stays TarvikSet, so the program name
    // does not follow the file name.
    EXPECT_EQ(ExecutableFileName(), "test_platform");
    EXPECT_EQ(ExecutableDir() + ExecutableFileName(), ExecutablePath());
    EXPECT_EQ(ProgramName(), "TarvikSet");
}

}  // namespace
}  // namespace tarvik
