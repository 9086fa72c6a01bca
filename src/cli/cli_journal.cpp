// tarvikset-cli journal: the journal of prepared cards, oldest first, as text, JSON or CSV.
#include <charconv>
#include <chrono>
#include <optional>
#include <ostream>

#include "app/card_journal.h"
#include "cli/cli_command.h"
#include "cli/cli_json.h"
#include "platform/clock.h"

namespace tarvik::cli {
namespace {

// --json and --csv exclude each other; both filters may be combined.
constexpr std::string_view kUsage = "journal [--json | --csv] [--expiring DNY] [--serial ČÍSLO]";
constexpr std::string_view kHelp =
    "historie připravených karet (nejstarší první): čas uložení, kořen karty, sériové číslo,\n"
    "poplatníci s DIČ, provozovnou, certifikátem a koncem jeho platnosti, poslední test EET\n"
    "--expiring DNY: jen záznamy, jejichž certifikát skončí do DNY dní (i ty už skončené)\n"
    "--serial ČÍSLO: jen záznamy karet pokladny s tímto sériovým číslem\n"
    "--json: pole záznamů jako v souboru deníku; --csv: pro tabulkový procesor (UTF-8)";

struct TJournalArgs {
    bool json = false;
    bool csv = false;
    std::optional<int> expiring;
    std::optional<std::string> serial;
};

// "journal" is put in front because the parser skips its first word.
std::optional<TJournalArgs> ParseJournal(const TCliContext& ctx,
                                         const std::vector<std::string>& args) {
    std::vector<std::string> words{"journal"};
    words.insert(words.end(), args.begin(), args.end());
    const auto parsed =
        ParseCliArgs(ctx, kUsage, words, {"--json", "--csv"}, {"--expiring", "--serial"});
    if (!parsed) return std::nullopt;
    if (!parsed->positional.empty()) {
        UsageError(ctx, kUsage, "Nadbytečný parametr: " + parsed->positional[0]);
        return std::nullopt;
    }
    // The serial is kept verbatim; how it is matched is left to SerialMatches.
    TJournalArgs out{parsed->Has("--json"), parsed->Has("--csv"), {}, parsed->Value("--serial")};
    if (out.json && out.csv) {
        UsageError(ctx, kUsage, "Zvolte jen jeden z parametrů --json a --csv.");
        return std::nullopt;
    }
    if (const auto days = parsed->Value("--expiring")) {
        int value = -1;
        const auto [p, ec] = std::from_chars(days->data(), days->data() + days->size(), value);
        // The whole text must be a non-negative decimal number: "", "7d", "-1" and an overflowing
        // value are rejected, while "0" is accepted.
        if (days->empty() || ec != std::errc() || p != days->data() + days->size() || value < 0) {
            UsageError(ctx, kUsage,
                       "Parametr --expiring čeká počet dní (celé číslo od 0), ne „" + *days + "“.");
            return std::nullopt;
        }
        out.expiring = value;
    }
    return out;
}

// One header line per record, then one line per taxpayer; a taxpayer without a certificate shows
// "–", and the end date and EET test appear only when present.
void PrintRecord(std::ostream& out, const TJournalRecord& r) {
    out << JournalTimeForDisplay(r.savedAt) << "  " << r.serial << "  " << r.cardRoot << "\n";
    for (const TJournalTaxpayer& t : r.taxpayers) {
        out << "  poplatník " << t.number << ": DIČ " << t.dic << ", provozovna " << t.place
            << ", certifikát " << (t.certFile.empty() ? "–" : t.certFile);
        if (!t.certEndsAt.empty()) out << " platí do " << JournalTimeForDisplay(t.certEndsAt);
        if (t.test)
            out << ", test EET [" << t.test->code << "] " << JournalTimeForDisplay(t.test->time);
        out << "\n";
    }
}

int Journal(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = ParseJournal(ctx, args);
    if (!parsed) return kExitUsage;
    const std::string path = JournalFilePath();
    TJournalContents journal = ReadJournal(path);
    for (const std::string& warning : journal.warnings)
        ctx.err << "Upozornění: " << warning << "\n";
    // Now is truncated to whole seconds before the expiry comparison.
    const auto now = std::chrono::floor<std::chrono::seconds>(Now());
    std::vector<TJournalRecord> shown;
    // Records are moved into shown. journal.records keeps its size, and below it is only asked
    // whether it is empty.
    for (TJournalRecord& r : journal.records) {
        // A record must pass both filters when both are given.
        if (parsed->expiring && !CertEndsWithin(r, *parsed->expiring, now)) continue;
        if (parsed->serial && !SerialMatches(r, *parsed->serial)) continue;
        shown.push_back(std::move(r));
    }
    if (parsed->csv) {
        ctx.out << JournalCsv(shown);
    } else if (parsed->json) {
        TJson list = TJson::array();
        // Each record is re-parsed from its journal line, so the JSON has the same shape as the
        // lines in the file.
        for (const TJournalRecord& r : shown) list.push_back(TJson::parse(JournalLine(r)));
        ctx.out << JsonText(list);
    } else {
        for (const TJournalRecord& r : shown) PrintRecord(ctx.out, r);
        // "History is empty" appears only when the file gave no records and no warnings; otherwise
        // nothing matched the filters.
        if (shown.empty())
            ctx.err << (journal.records.empty() && journal.warnings.empty()
                            ? "Historie je prázdná (" + path + ").\n"
                            : std::string("Žádný záznam neodpovídá.\n"));
    }
    // Exits successfully even when warnings were printed or no record was shown.
    return kExitOk;
}

}  // namespace

std::vector<TCliCommand> JournalCommands() {
    return {
        {"journal", std::string(kUsage), std::string(kHelp), Journal, {}, CheckedBy(ParseJournal)}};
}

}  // namespace tarvik::cli
