// The command table of tarvikset-cli: one line per command group.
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

int UsageError(const TCliContext& ctx, std::string_view usage, std::string_view msg) {
    ctx.err << msg << "\n";
    if (!usage.empty()) ctx.err << "Použití: tarvikset-cli " << usage << "\n";
    return kExitUsage;
}

}  // namespace tarvik::cli
