// The command table of tarvikset-cli (one line per command group) and the helpers its commands
// share.
#include <cstdlib>
#include <ostream>

#include "cli/cli_command.h"

namespace tarvik::cli {

namespace {

std::vector<TCliCommand> BuildTable() {
    // One line per command group, in the order of --help.
    // clang-format off
    std::vector<std::vector<TCliCommand>> groups{
        CardCommands(),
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
    static const std::vector<TCliCommand> table = BuildTable();
    return table;
}

TCliCommand CommandGroup(std::string name, std::string help, std::vector<TCliSubcommand> subs) {
    std::string usage;
    for (const TCliSubcommand& s : subs) usage += (usage.empty() ? "" : "\n") + s.usage;
    return {std::move(name), std::move(usage), std::move(help), {}, std::move(subs)};
}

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
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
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
            out.values[a] = args[++i];
        } else {
            UsageError(ctx, usage, "Neznámý parametr: " + a);
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::string> SecretFromEnv(const TCliContext& ctx, std::string_view usage,
                                         const std::string& variable) {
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

std::vector<std::string> ReportLines(std::string_view text) {
    std::vector<std::string> lines;
    const std::string plain = ConsoleLines(text);
    std::size_t start = 0;
    while (start < plain.size()) {
        std::size_t end = plain.find('\n', start);
        if (end == std::string::npos) end = plain.size();
        lines.push_back(plain.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace tarvik::cli
