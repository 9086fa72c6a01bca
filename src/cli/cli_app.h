#pragma once
// tarvikset-cli as a whole: frame parameters, start-up, console dialogs, one command, end.
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/cli_command.h"

namespace tarvik::cli {

struct TCliStreams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool interactive;  // stdin is a terminal
};

// args[0] is the program path. Returns the exit code (0, 1 or 2).
int RunCli(const std::vector<std::string>& args, const TCliStreams& streams,
           const std::vector<TCliCommand>& commands = RegisteredCommands());

// The text of --version.
std::string VersionText();

// The text of --help.
std::string HelpText(const std::vector<TCliCommand>& commands = RegisteredCommands());

}  // namespace tarvik::cli
