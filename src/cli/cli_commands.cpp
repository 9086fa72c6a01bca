// The command table of tarvikset-cli (one line per command group) and the helpers its commands
// share.
#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "app/terr.h"
#include "cli/cli_command.h"
#include "cli/cli_frame_params.h"
#include "platform/utf8.h"

namespace tarvik::cli {

namespace {

// Moves each group's commands into one flat list. The order of the groups is the order of the
// table and of --help.
std::vector<TCliCommand> BuildTable() {
    // One line per command group, in the order of --help.
    // clang-format off
    std::vector<std::vector<TCliCommand>> groups{
        CardCommands(),
        CardsCommands(),
        JournalCommands(),
        CertCommands(),
        EetCommands(),
        ContainerCommands(),
        UpdateCommands(),
        DemoCommands(),
    };
    // clang-format on
    std::vector<TCliCommand> all;
    for (auto& group : groups)
        for (auto& c : group) all.push_back(std::move(c));
    return all;
}

}  // namespace

const std::vector<TCliCommand>& RegisteredCommands() {
    // A function-local static: built on the first call, under the language's once-only
    // initialization; every later call returns the same table.
    static const std::vector<TCliCommand> table = BuildTable();
    return table;
}

// The usage is the subcommands' usages, one per line. The handler is left empty so the dispatcher
// picks a subcommand, and the group keeps the default check and needsCard, which each subcommand
// sets for itself.
TCliCommand CommandGroup(std::string name, std::string help, std::vector<TCliSubcommand> subs) {
    std::string usage;
    for (const TCliSubcommand& s : subs) usage += (usage.empty() ? "" : "\n") + s.usage;
    return {std::move(name), std::move(usage), std::move(help), {}, std::move(subs)};
}

// Errors of the session go to GlobalErr. Constructing loads nothing; the card is loaded only by
// Take.
TCommandCard::TCommandCard(TLoadMode mode) : mode_(mode), session_(GlobalErr()) {}

CardSession& TCommandCard::Take() {
    session_.LoadCard(mode_);
    return session_;
}

// The hold is taken before the load, so no other program writes the card between the two steps.
CardSession* TCommandCard::TakeHeld(const std::function<void(const CardSession&)>& onBusy) {
    // Constructed in place: a hold cannot be moved.
    hold_.reset(new CardSession::TCardHold(session_.HoldCard()));
    // A hold that tests false means another program holds the card. onBusy runs before
    // HandleError, so it can still see the error in GlobalErr.
    if (!*hold_) {
        if (onBusy) onBusy(session_);
        GlobalErr().HandleError();
        return nullptr;
    }
    return &Take();
}

void TCommandCard::LetGo() {
    // Destroying the hold releases it; with no hold, reset on an empty pointer does nothing.
    hold_.reset();
}

namespace {

// Each run gets its own TCommandCard. The card is loaded only if the handler calls Take or
// TakeHeld, and any hold ends at the latest when the handler returns.
TCliHandler WithCard(TLoadMode mode, TCardHandler handler) {
    return [mode, handler = std::move(handler)](const TCliContext& ctx,
                                                const std::vector<std::string>& args) {
        TCommandCard card(mode);
        return handler(ctx, args, card);
    };
}

}  // namespace

TCliSubcommand CardSubcommand(std::string name, std::string usage, std::string help, TLoadMode mode,
                              TCardHandler handler, TCliHandler check) {
    // The last member is needsCard, so the dispatcher refuses the command without a card root.
    return {std::move(name),  std::move(usage),
            std::move(help),  WithCard(mode, std::move(handler)),
            std::move(check), true};
}

TCliCommand CardCommand(std::string name, std::string usage, std::string help, TLoadMode mode,
                        TCardHandler handler, TCliHandler check) {
    return {std::move(name),
            std::move(usage),
            std::move(help),
            WithCard(mode, std::move(handler)),
            {},
            std::move(check),
            true};
}

namespace {

// The words of a usage that name the command: "card show" of "card show [--json]".
std::string CommandWords(std::string_view usage) {
    std::string words;
    std::size_t start = 0;
    // Stops at the first word holding anything but lowercase letters and '-'. "card show [--json]"
    // gives "card show", and "cert info SOUBOR" gives "cert info", since S is uppercase. It also
    // stops at the first line break, so a group's usage gives only its first subcommand's words.
    while (start < usage.size()) {
        std::size_t end = usage.find_first_of(" \n", start);
        if (end == std::string_view::npos) end = usage.size();
        const std::string_view word = usage.substr(start, end - start);
        if (word.empty() ||
            word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string_view::npos)
            break;
        words += (words.empty() ? "" : " ") + std::string(word);
        if (end < usage.size() && usage[end] == '\n') break;
        start = end + 1;
    }
    return words;
}

// What to say about an option the command does not know.
std::string UnknownOption(const std::string& option, std::string_view usage,
                          const std::set<std::string>& flags, const std::set<std::string>& valued) {
    // A frame parameter given after the command is named with the place it belongs, e.g.
    // "tarvikset-cli --x card show ...".
    if (IsFrameParameter(option))
        return "Parametr rámce " + option + " patří před příkaz: tarvikset-cli " + option + " " +
               CommandWords(usage) + " ...";
    // A value is not echoed: it may be a secret.
    const std::string name = option.substr(0, option.find('='));
    // Example: "--pasword=abc" is reported as "--pasword=..." and only "--pasword" is compared
    // with the known names.
    std::string message = "Neznámý parametr: " + (name == option ? option : name + "=...");
    std::vector<std::string> names(flags.begin(), flags.end());
    names.insert(names.end(), valued.begin(), valued.end());
    // The candidates are the command's flags and then its valued options, each group in set order.
    if (const auto close = ClosestName(name, names)) message += "\nMyslíte " + *close + "?";
    return message;
}

}  // namespace

// Always returns kExitUsage; the parsers ignore that value and return nullopt, and their callers
// return kExitUsage.
int UsageError(const TCliContext& ctx, std::string_view usage, std::string_view msg) {
    ctx.err << msg << "\n";
    if (!usage.empty()) ctx.err << "Použití: tarvikset-cli " << usage << "\n";
    return kExitUsage;
}

std::optional<std::string> TCliArgs::Value(const std::string& option) const {
    const auto it = values.find(option);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::optional<TCliArgs> ParseCliArgs(const TCliContext& ctx, std::string_view usage,
                                     const std::vector<std::string>& args,
                                     const std::set<std::string>& flags,
                                     const std::set<std::string>& valued) {
    TCliArgs out;
    bool optionsEnded = false;
    // Starts at 1 because args[0] is the subcommand word.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const std::size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        // "-" alone names standard input.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out.positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (flags.count(a) > 0) {
            out.flags.insert(a);
        } else if (valued.count(a) > 0) {
            if (i + 1 >= args.size()) {
                UsageError(ctx, usage, "Chybí hodnota parametru " + a + ".");
                return std::nullopt;
            }
            // The next argument is taken as the value even when it starts with '-'. A repeated
            // option keeps its last value.
            out.values[a] = args[++i];
        } else if (eq != std::string::npos && valued.count(name) > 0) {
            out.values[name] = a.substr(eq + 1);
        } else {
            UsageError(ctx, usage, UnknownOption(a, usage, flags, valued));
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::string> ClosestName(std::string_view typed,
                                       const std::vector<std::string>& names) {
    // Folds ASCII letters only; bytes of multibyte characters are compared as they are.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    for (const std::string& name : names) {
        // Edit distance, one row at a time.
        std::vector<std::size_t> row(name.size() + 1);
        for (std::size_t j = 0; j <= name.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= typed.size(); ++i) {
            // diagonal holds the previous row's value at j - 1, and above holds it at j, so a
            // single row is enough.
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= name.size(); ++j) {
                const std::size_t above = row[j];
                const bool same = lower(typed[i - 1]) == lower(name[j - 1]);
                row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
                diagonal = above;
            }
        }
        // Two slips in a long name, one in a short one.
        const std::size_t allowed = std::max(typed.size(), name.size()) >= 6 ? 2 : 1;
        const std::size_t d = row[name.size()];
        // Only a strictly smaller distance replaces the best, so a tie keeps the earlier name.
        if (d <= allowed && (!best || d < bestDistance)) {
            best = name;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<std::string> SecretFromEnv(const TCliContext& ctx, std::string_view usage,
                                         const std::string& variable) {
    // An empty name counts as unset without calling getenv. A variable that is set but empty gives
    // an empty string, not an error.
    const char* value = variable.empty() ? nullptr : std::getenv(variable.c_str());
    if (value == nullptr) {
        UsageError(ctx, usage, "Proměnná prostředí " + variable + " není nastavena.");
        return std::nullopt;
    }
    return std::string(value);
}

std::string ConsoleLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') out += text[i];
    return out;
}

std::string TerminalText(std::string_view text, bool lineBreaks) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto escaped = [](unsigned char c) {
        return std::string("\\x") + kHex[c >> 4] + kHex[c & 0xf];
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A nonzero length marks a control character starting at i; i then jumps to its last byte.
        const std::size_t control = ControlCharLength(text, i);
        if (control == 0 || (lineBreaks && text[i] == '\n')) {
            out += text[i];
        } else {
            // A C1 control shows as its code point.
            i += control - 1;
            // Example: U+009B is the bytes C2 9B; the last byte, 9B, equals the code point, so it
            // shows as "\x9b".
            out += escaped(static_cast<unsigned char>(text[i]));
        }
    }
    return out;
}

}  // namespace tarvik::cli
