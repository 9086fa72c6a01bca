/*
 * Builds the tarvikset-cli command line and runs it through the process runner, optionally from
 * another working folder and with stdout sent to a file instead of captured.
 */
#include "support/cli_runner.h"

#include "support/test_support.h"

namespace tarvik::test {

std::vector<std::string> CliArgv(std::vector<std::string> args, const std::string& appDir) {
    if (!appDir.empty()) args.insert(args.begin(), "-appdir=" + appDir);
    // Inserted at the front after "-appdir=", so the order comes out as program path, then
    // "-appdir=...", then the caller's args.
    args.insert(args.begin(), BinPath("tarvikset-cli").string());
    return args;
}

ProcessResult RunCliProcess(std::vector<std::string> args, const CliOptions& options) {
    std::vector<std::string> argv = CliArgv(std::move(args), options.appDir);
    // env -C: the test program itself stays in its folder.
    if (!options.workDir.empty())
        argv.insert(argv.begin(), {"/usr/bin/env", "-C", options.workDir});
    if (!options.stdoutFile.empty())
        return RunProcessWithStdout(argv, options.stdoutFile, options.env, options.input);
    return RunProcess(argv, options.env, options.input);
}

}  // namespace tarvik::test
