#pragma once
// One command of tarvikset-cli. Each command group (cli_card.cpp, cli_container.cpp, ...)
// implements its ...Commands() function below and is registered by one line in
// cli_commands.cpp.
// Errors: handlers return the exit code; messages go through the global TErr and dialogs.
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_session.h"

namespace tarvik::cli {

class TConsoleDialogs;

inline constexpr int kExitOk = 0;      // success
inline constexpr int kExitFailed = 1;  // the operation failed (errors shown on stderr)
inline constexpr int kExitUsage = 2;   // bad command line

struct TCliContext {
    std::ostream& out;           // results
    std::ostream& err;           // usage errors (operation errors go through the dialog service)
    std::istream* in = nullptr;  // standard input ("-" as a file name)
    bool interactive = false;    // stdin is a terminal: questions can be asked
    TConsoleDialogs* dialogs = nullptr;  // the running command's dialogs; none while checking
};

// args: everything after the command name, e.g. {"show", "--json"} for "card show --json".
// Returns the exit code. Exceptions that escape are caught by the dispatcher and shown as an
// error (exit 1).
using TCliHandler =
    std::function<int(const TCliContext& ctx, const std::vector<std::string>& args)>;

// A second word: "show" of "card show". Its handler gets args[0] == name.
struct TCliSubcommand {
    std::string name;
    std::string usage;  // from the command word on: "card show [--json] [--show-secrets]"
    std::string help;
    TCliHandler handler;
    // Reads the same arguments before the program starts and touches nothing: kExitOk when
    // they are understood, else a usage error reported (kExitUsage). Empty: not checked early.
    TCliHandler check = {};
    // The command works on a card: without a card root it is refused before the program starts.
    bool needsCard = false;
};

struct TCliCommand {
    std::string name;     // first word on the command line: "card"
    std::string usage;    // one or more lines, e.g. "card show [--json] [--show-secrets]"
    std::string help;     // short description for --help
    TCliHandler handler;  // empty for a group: the dispatcher picks one of the subcommands
    std::vector<TCliSubcommand> subcommands = {};
    TCliHandler check = {};  // as TCliSubcommand::check
    bool needsCard = false;  // as TCliSubcommand::needsCard
};

// The card of a command that needs one, loaded as `mode` says. The command takes it once it has
// read its arguments and asked its questions, so a usage error or a slow answer leaves the card
// untouched and free.
class TCommandCard {
  public:
    explicit TCommandCard(TLoadMode mode);
    const std::string& ProgramDir() const { return session_.ProgramDir(); }
    // Loads the card.
    CardSession& Take();
    // Holds the card, so that no other program writes it from before the load until LetGo or the
    // command's end, and loads it; nullptr when another program holds it (the error is shown,
    // after `onBusy` has seen it in GlobalErr).
    [[nodiscard]] CardSession* TakeHeld(const std::function<void(const CardSession&)>& onBusy = {});
    // Lets other programs write the card before the command ends (a slow network test).
    void LetGo();

  private:
    TLoadMode mode_;
    CardSession session_;
    std::unique_ptr<CardSession::TCardHold> hold_;
};

using TCardHandler = std::function<int(const TCliContext& ctx, const std::vector<std::string>& args,
                                       TCommandCard& card)>;

// A subcommand or command that works on the card: the dispatcher refuses it without a card root
// and hands the handler the card of the program's folders (errors to GlobalErr), loaded as `mode`
// says.
TCliSubcommand CardSubcommand(std::string name, std::string usage, std::string help, TLoadMode mode,
                              TCardHandler handler, TCliHandler check);
TCliCommand CardCommand(std::string name, std::string usage, std::string help, TLoadMode mode,
                        TCardHandler handler, TCliHandler check);

// The check of a command whose arguments `parse` reads (nullopt: a usage error reported).
template <class Parse>
TCliHandler CheckedBy(Parse parse) {
    return [parse](const TCliContext& ctx, const std::vector<std::string>& args) {
        return parse(ctx, args) ? kExitOk : kExitUsage;
    };
}

// A command made of subcommands; its usage lists theirs.
TCliCommand CommandGroup(std::string name, std::string help, std::vector<TCliSubcommand> subs);

// The command groups; each is defined in its own cli_<group>.cpp.
std::vector<TCliCommand> CardCommands();       // card show, card set, card check
TCliSubcommand CardCheckCommand();             // card check (cli_card_check.cpp)
std::vector<TCliCommand> CertCommands();       // cert info
std::vector<TCliCommand> EetCommands();        // eet test, eet codes, eet check-answer
std::vector<TCliCommand> UpdateCommands();     // update list, update import, restore
std::vector<TCliCommand> ContainerCommands();  // container pack, container unpack
std::vector<TCliCommand> DemoCommands();       // demo
std::vector<TCliCommand> CardsCommands();      // cards (cli_cards.cpp)
std::vector<TCliCommand> JournalCommands();    // journal (cli_journal.cpp)

// All registered commands, in the order of the table in cli_commands.cpp.
const std::vector<TCliCommand>& RegisteredCommands();

// A usage error: prints msg and the usage text to ctx.err and returns kExitUsage.
int UsageError(const TCliContext& ctx, std::string_view usage, std::string_view msg);

// The options and the other arguments of one subcommand.
struct TCliArgs {
    std::vector<std::string> positional;
    std::set<std::string> flags;                // options without a value that were given
    std::map<std::string, std::string> values;  // options with a value
    bool Has(const std::string& flag) const { return flags.count(flag) > 0; }
    std::optional<std::string> Value(const std::string& option) const;
};

// Reads args[1...] (args[0] is the subcommand word): `flags` take no value, `valued` one
// ("--name VALUE" or "--name=VALUE"). Anything else beginning with "-" is an unknown option
// (named, with the option meant when it looks misspelt, or with the right place of a frame
// parameter); "--" ends the options. A usage error is reported with `usage`; nullopt then,
// and the caller ends with kExitUsage.
std::optional<TCliArgs> ParseCliArgs(const TCliContext& ctx, std::string_view usage,
                                     const std::vector<std::string>& args,
                                     const std::set<std::string>& flags,
                                     const std::set<std::string>& valued);

// The name among `names` that `typed` most likely misspells (ignoring case); nothing when none
// is close.
std::optional<std::string> ClosestName(std::string_view typed,
                                       const std::vector<std::string>& names);

// The value of an environment variable named by the user; nullopt with a usage message.
std::optional<std::string> SecretFromEnv(const TCliContext& ctx, std::string_view usage,
                                         const std::string& variable);

// Reports use CR LF; the console gets plain line ends.
std::string ConsoleLines(std::string_view text);

// Text from a certificate or a file as a terminal may show it: control characters (C0 but the
// line break when lineBreaks, DEL, C1) as \xNN, so that they cannot move the cursor, retitle the
// window or clear the screen.
std::string TerminalText(std::string_view text, bool lineBreaks = false);

}  // namespace tarvik::cli
