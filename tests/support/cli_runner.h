#pragma once
// tarvikset-cli of this build run as a process, the way every command-line test runs it.
#include <string>
#include <vector>

#include "support/process_runner.h"

namespace tarvik::test {

// Every field may stay empty.
struct CliOptions {
    std::string appDir{};            // goes first as "-appdir=" + appDir
    std::vector<std::string> env{};  // "NAME=value" entries for the child only
    ChildStdin input = ChildStdin::Null;
    std::string stdoutFile{};  // stdout into this file (for example /dev/full); out stays empty
    std::string workDir{};     // the folder the program starts in, else the test's own
};

// The command line of the program with "-appdir=" + appDir (unless empty) and args.
std::vector<std::string> CliArgv(std::vector<std::string> args, const std::string& appDir = {});

// Runs the program to its end with ChildEnvironment(options.env); its exit code and output.
ProcessResult RunCliProcess(std::vector<std::string> args, const CliOptions& options = {});

}  // namespace tarvik::test
