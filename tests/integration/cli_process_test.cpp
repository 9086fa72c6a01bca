// tarvikset-cli as a process: help, usage errors and the start-up it shares with the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "platform/cp1250.h"
#include "platform/files.h"
#include "support/cli_runner.h"
#include "support/process_runner.h"
#include "support/test_support.h"

namespace tarvik::test {
namespace {

using ::testing::HasSubstr;

// Runs the CLI with stdin closed and a temporary folder of its own (instances share TMPDATDIR).
ProcessResult Cli(const TempDir& dir, std::vector<std::string> args) {
    return RunCliProcess(std::move(args),
                         {.env = {"TMPDIR=" + dir.dir() + "tmp"}, .input = ChildStdin::Closed});
}

TEST(CliProcessTest, HelpListsTheRegisteredCommands) {
    TempDir dir;
    const ProcessResult r = Cli(dir, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.out, HasSubstr("Použití: tarvikset-cli"));
    for (const cli::TCliCommand& c : cli::RegisteredCommands())
        EXPECT_THAT(r.out, HasSubstr(c.usage.substr(0, c.usage.find('\n')))) << c.name;
    EXPECT_EQ(r.err, "");
}

TEST(CliProcessTest, UsageErrorsExitWithTwo) {
    TempDir dir;
    const ProcessResult unknown = Cli(dir, {"-appdir=" + dir.dir(), "nope"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_THAT(unknown.err, HasSubstr("Neznámý příkaz: nope"));
    const ProcessResult none = Cli(dir, {"-appdir=" + dir.dir(), "-debug"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_THAT(none.err, HasSubstr("Chybí příkaz."));
    EXPECT_FALSE(DirectoryExists(dir.dir() + "Log"));  // no start-up for a usage error
}

TEST(CliProcessTest, StartsLikeTheWindow) {
    TempDir dir;
    const ProcessResult r =
        Cli(dir, {"-appdir=" + dir.dir(), "-debugstd", "card", "show", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = Cp1250ToUtf8(ReadBytes(dir.dir() + "Log/TarvikSet.log"));
    EXPECT_THAT(log, HasSubstr(" -debug, LOG LEVEL 3\r\n"));
    EXPECT_THAT(log, HasSubstr(" tarvikset-cli verze "));
    EXPECT_THAT(log,
                HasSubstr(", parametry: -appdir=" + dir.dir() + " -debugstd card show --json"));
    EXPECT_THAT(log, HasSubstr(" AppDir:     " + dir.dir() + "\r\n"));
    EXPECT_THAT(log, HasSubstr(" TmpDatDir:  " + dir.dir() + "tmp/Temp_ZQ/TarvikSet/\r\n"));
    EXPECT_FALSE(DirectoryExists(dir.dir() + "tmp/Temp_ZQ/TarvikSet"));  // removed at the end
}

TEST(CliProcessTest, AUsageErrorOfTheCommandStartsNothing) {
    for (const cli::TCliCommand& cmd : cli::RegisteredCommands()) {
        TempDir dir;
        std::vector<std::string> args{"-appdir=" + dir.dir(), "-debugstd", cmd.name};
        if (!cmd.subcommands.empty()) args.push_back(cmd.subcommands.front().name);
        args.emplace_back("--no-such-option");
        const ProcessResult r = Cli(dir, args);
        EXPECT_EQ(r.exitCode, 2) << cmd.name;
        EXPECT_THAT(r.err, HasSubstr("Neznámý parametr: --no-such-option")) << cmd.name;
        EXPECT_FALSE(DirectoryExists(dir.dir() + "Log")) << cmd.name;
        EXPECT_FALSE(DirectoryExists(dir.dir() + "tmp/Temp_ZQ")) << cmd.name;
    }
}

// A crash must leave no core with the passwords the process held: the CLI runs without core
// dumps. It is looked at while it waits for its JSON on a named pipe.
TEST(CliProcessTest, RunsWithoutCoreDumps) {
    TempDir dir;
    const std::string fifo = dir.dir() + "card.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = SpawnProcess(CliArgv({"card", "set", "--from-json", fifo}, dir.dir()),
                                   ChildEnvironment({"TMPDIR=" + dir.dir()}), dir.dir() + "out.txt",
                                   dir.dir() + "err.txt");
    ASSERT_GT(pid, 0);
    // Opening the writing end waits until the CLI opened the reading end.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string limits = ReadBytes(proc + "/limits");
    struct stat st {};
    const bool statOk = ::stat(proc.c_str(), &st) == 0;
    ASSERT_EQ(::write(writer, "{}", 2), 2);
    ::close(writer);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    EXPECT_THAT(limits, ::testing::ContainsRegex("Max core file size +0 +0 "));
    // Not dumpable: its /proc entries belong to root (only visible when the test is not root).
    if (::getuid() != 0) {
        ASSERT_TRUE(statOk);
        EXPECT_EQ(st.st_uid, 0u);
    }
}

}  // namespace
}  // namespace tarvik::test
