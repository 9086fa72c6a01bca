// tarvikset-cli cards: the mounted volumes that hold a card, so a script can loop over the cards
// in a reader.
#include <optional>
#include <ostream>

#include "app/mounted_volumes.h"
#include "check/card_volumes.h"
#include "cli/cli_command.h"
#include "cli/cli_json.h"
#include "platform/czech_format.h"

namespace tarvik::cli {
namespace {

constexpr std::string_view kUsage = "cards [--json]";
constexpr std::string_view kHelp =
    "připojené svazky s kartou (složkou czech), jeden na řádek oddělený tabulátory: kořen karty,\n"
    "jmenovka svazku, volné místo, sériové číslo pokladny; nic nemění\n"
    "--json: pole objektů card_root, label, free_bytes, serial";

// ParseCliArgs skips args[0] as the subcommand word, but this command has no second word, so
// "cards" is put first. Any positional argument is refused. The early check and the run use this
// same parser.
std::optional<TCliArgs> ParseCards(const TCliContext& ctx, const std::vector<std::string>& args) {
    std::vector<std::string> words{"cards"};
    words.insert(words.end(), args.begin(), args.end());
    auto parsed = ParseCliArgs(ctx, kUsage, words, {"--json"}, {});
    if (parsed && !parsed->positional.empty()) {
        UsageError(ctx, kUsage, "Nadbytečný parametr: " + parsed->positional[0]);
        return std::nullopt;
    }
    return parsed;
}

int Cards(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = ParseCards(ctx, args);
    if (!parsed) return kExitUsage;
    // Volumes are read only after parsing, so a usage error touches nothing.
    const std::vector<TCardVolume> cards = CardVolumes(MountedVolumes());
    // In JSON a missing free space becomes null; the text form leaves that column empty, so each
    // row keeps its four tab-separated fields.
    if (parsed->Has("--json")) {
        TJson list = TJson::array();
        for (const TCardVolume& c : cards)
            list.push_back({{"card_root", c.root},
                            {"label", c.label},
                            {"free_bytes", c.freeBytes ? TJson(*c.freeBytes) : TJson(nullptr)},
                            {"serial", c.serial}});
        ctx.out << JsonText(list);
        return kExitOk;
    }
    for (const TCardVolume& c : cards)
        ctx.out << c.root << "\t" << c.label << "\t"
                << (c.freeBytes ? FormatByteSize(*c.freeBytes) : std::string()) << "\t" << c.serial
                << "\n";
    // An empty list still exits with kExitOk. The note goes to stderr, so a script looping over
    // stdout gets no lines.
    if (cards.empty()) ctx.err << "Není připojen žádný svazek se složkou czech.\n";
    return kExitOk;
}

}  // namespace

std::vector<TCliCommand> CardsCommands() {
    // It has an early check but is not a card command, so it runs without a card root.
    return {{"cards", std::string(kUsage), std::string(kHelp), Cards, {}, CheckedBy(ParseCards)}};
}

}  // namespace tarvik::cli
