#pragma once
// One command of tarvikset-cli. Each command group (cli_card.cpp, cli_container.cpp, ...)
// implements its ...Commands() function below and is registered by one line in
// cli_commands.cpp.
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::cli {

inline constexpr int kExitOk = 0;      // success
inline constexpr int kExitFailed = 1;  // the operation failed (errors shown on stderr)
inline constexpr int kExitUsage = 2;   // bad command line

struct TCliContext {
    std::ostream& out;  // results
    std::ostream& err;  // usage errors (operation errors go through the dialog service)
};

// args: everything after the command name, e.g. {"show", "--json"} for "card show --json".
// Returns the exit code. Exceptions that escape are caught by the dispatcher and shown as an
// error (exit 1).
using TCliHandler =
    std::function<int(const TCliContext& ctx, const std::vector<std::string>& args)>;

struct TCliCommand {
    std::string name;   // first word on the command line: "card"
    std::string usage;  // one or more lines, e.g. "card show [--json] [--show-secrets]"
    std::string help;   // short description for --help
    TCliHandler handler;
};

// The command groups; each is defined in its own cli_<group>.cpp.
std::vector<TCliCommand> CardCommands();       // card show, card set
std::vector<TCliCommand> CertCommands();       // cert info
std::vector<TCliCommand> EetCommands();        // eet test, eet codes, eet check-answer
std::vector<TCliCommand> UpdateCommands();     // update list, update import, restore
std::vector<TCliCommand> ContainerCommands();  // container pack, container unpack

// All registered commands, in the order of the table in cli_commands.cpp.
const std::vector<TCliCommand>& RegisteredCommands();

// A usage error: prints msg and the usage text to ctx.err and returns kExitUsage.
int UsageError(const TCliContext& ctx, std::string_view usage, std::string_view msg);

}  // namespace tarvik::cli
