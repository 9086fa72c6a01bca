#pragma once
// Other programs run from a test: the built tools and the reference command-line tools.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tarvik::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when it could not start or did not exit by itself
    std::string out;
    std::string err;
};

enum class ChildStdin { Null, Closed };

// This environment plus TZ=Europe/Prague plus extra "NAME=value" entries; an entry replaces an
// inherited one of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra);

// Starts argv[0] (a path) with env, stdout and stderr into the files given; -1 when it failed.
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outFile, const std::string& errFile,
                   ChildStdin input = ChildStdin::Null);

// Runs argv[0] (a path) to its end with ChildEnvironment(extraEnv); its exit code and output.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv = {},
                         ChildStdin input = ChildStdin::Null);

// As RunProcess, with stdout going to outFile (for example /dev/full); out stays empty.
ProcessResult RunProcessWithStdout(const std::vector<std::string>& argv, const std::string& outFile,
                                   const std::vector<std::string>& extraEnv = {},
                                   ChildStdin input = ChildStdin::Null);

// Runs a shell command line built only from our own temporary paths; its exit code.
int RunTool(const std::string& commandLine);

}  // namespace tarvik::test
