/*
 * Starts child programs with posix_spawn, with stdin from /dev/null or closed and stdout and
 * stderr sent to files, then waits and returns the exit code with the captured text. The child's
 * environment is the parent's, merged with a fixed time zone and the caller's entries. RunProcess
 * adds stdout capture in its own temporary folder on top of RunProcessWithStdout, which captures
 * stderr the same way.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include "support/test_support.h"

extern char** environ;

namespace tarvik::test {
namespace {

std::string_view NameOf(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// A child ended by a signal has no exit status and reports -1.
int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::map<std::string, std::string, std::less<>> byName;
    // Keyed by the text before the first '=', or by the whole entry when it has none, so a later
    // entry with the same name replaces an earlier one.
    for (char** e = environ; *e; ++e) byName[std::string(NameOf(*e))] = *e;
    // Set after the inherited entries and before extra, so children run in Prague time whatever
    // the parent uses, while a "TZ=..." in extra still wins; the result comes out sorted by name.
    byName["TZ"] = "TZ=Europe/Prague";
    for (const std::string& entry : extra) byName[std::string(NameOf(entry))] = entry;
    std::vector<std::string> env;
    for (auto& item : byName) env.push_back(std::move(item.second));
    return env;
}

pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outFile, const std::string& errFile, ChildStdin input) {
    // Copies give posix_spawn writable char* buffers without touching the caller's strings; they
    // must live until the spawn returns.
    std::vector<std::string> argText(argv);
    std::vector<std::string> envText(env);
    std::vector<char*> args;
    for (std::string& a : argText) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input == ChildStdin::Closed)
        posix_spawn_file_actions_addclose(&actions, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    // An empty argv gives -1, and args[0] is taken as a path as written, with no PATH search.
    if (args[0] == nullptr ||
        posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv, ChildStdin input) {
    const TempDir capture;
    const std::string outFile = capture.dir() + "stdout.txt";
    ProcessResult run = RunProcessWithStdout(argv, outFile, extraEnv, input);
    if (std::filesystem::exists(outFile)) run.out = ReadBytes(outFile);
    return run;
}

ProcessResult RunProcessWithStdout(const std::vector<std::string>& argv, const std::string& outFile,
                                   const std::vector<std::string>& extraEnv, ChildStdin input) {
    const TempDir capture;
    const std::string errFile = capture.dir() + "stderr.txt";
    ProcessResult run;
    const pid_t pid = SpawnProcess(argv, ChildEnvironment(extraEnv), outFile, errFile, input);
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = ExitCodeOf(status);
        run.err = ReadBytes(errFile);
    }
    return run;
}

int RunTool(const std::string& commandLine) {
    return ExitCodeOf(std::system(commandLine.c_str()));
}

}  // namespace tarvik::test
