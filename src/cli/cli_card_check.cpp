// tarvikset-cli card check: is the card ready for the box? The card items come from src/card;
// the certificate items and the taxpayer test from src/check.
#include <optional>
#include <ostream>

#include "app/terr.h"
#include "card/card_check.h"
#include "card/card_session.h"
#include "check/card_verdicts.h"
#include "cli/cli_command.h"
#include "cli/cli_json.h"
#include "platform/files.h"

namespace tarvik::cli {
namespace {

using enum TCheckState;

constexpr std::string_view kUsage = "card check [--online] [--ca SOUBOR] [--json] [--strict]";
constexpr std::string_view kHelp =
    "kontrola karty před vložením do boxu (nic nemění): soubory poplatníků a pole, certifikáty,\n"
    "záloha eetdata.raw, soubory boxu, jména souborů; řádek OK / VAROVÁNÍ / CHYBA na položku\n"
    "--online: také test EET každého poplatníka; --strict: i varování je návratový kód 1\n"
    "--ca: také řetěz certifikátu každého poplatníka k autoritě ze souboru (PEM nebo DER,\n"
    "  jeden certifikát nebo několik)\n"
    "--json: ok, errors, warnings, items: [{key, state, text}]";

std::string CaFile(const std::string& typed) {
    return ExpandPath(typed, CurrentDir());
}

std::optional<TCliArgs> ParseCheck(const TCliContext& ctx, const std::vector<std::string>& args) {
    auto parsed = ParseCliArgs(ctx, kUsage, args, {"--online", "--json", "--strict"}, {"--ca"});
    if (parsed && !parsed->positional.empty()) {
        UsageError(ctx, kUsage, "Nadbytečný parametr: " + parsed->positional[0]);
        return std::nullopt;
    }
    if (const auto ca = parsed ? parsed->Value("--ca") : std::nullopt;
        ca && !RegularFileExists(CaFile(*ca))) {
        UsageError(ctx, kUsage, "Soubor autority nebyl nalezen: " + TerminalText(*ca));
        return std::nullopt;
    }
    return parsed;
}

int Check(const TCliContext& ctx, const std::vector<std::string>& args, TCommandCard& card) {
    const auto parsed = ParseCheck(ctx, args);
    if (!parsed) return kExitUsage;
    // One consistent state of the card; let go before the network test.
    const CardSession* taken = card.TakeHeld([&](const CardSession& busy) {
        if (parsed->Has("--json"))
            ctx.out << JsonText(
                JsonFailure(ConsoleLines(GlobalErr().EStr()), {{"card_dir", busy.CardDir()}}));
    });
    if (!taken) return kExitFailed;
    const CardSession& session = *taken;
    const auto ca = parsed->Value("--ca");
    // Without --ca an empty path is passed.
    std::vector<TCheckItem> items = CheckCardOffline(session, ca ? CaFile(*ca) : std::string());
    // Released once the offline items are built, so the online test, which may wait on the
    // network, keeps no other program from the card; the session is still read after this.
    card.LetGo();
    if (parsed->Has("--online")) {
        std::vector<TCheckItem> online = CheckCardOnline(session);
        items.insert(items.end(), online.begin(), online.end());
    }

    // Each item adds to at most one count, since its state is either error or warning. Example:
    // states OK, WARNING, WARNING give errors 0 and warnings 2.
    int errors = 0;
    int warnings = 0;
    for (const TCheckItem& item : items) {
        errors += item.state == ckError ? 1 : 0;
        warnings += item.state == ckWarning ? 1 : 0;
    }
    // Errors always fail; warnings fail only with --strict. So the example above is ok unless
    // --strict is given, and then the exit code is 1.
    const bool ok = errors == 0 && (warnings == 0 || !parsed->Has("--strict"));
    // JSON mode prints only the object, without the closing summary line; its ok, errors and
    // warnings match that line.
    if (parsed->Has("--json")) {
        TJson list = TJson::array();
        for (const TCheckItem& item : items)
            list.push_back({{"key", item.key},
                            {"state", std::string(CheckStateText(item.state))},
                            {"text", item.text}});
        ctx.out << JsonText({{"ok", ok},
                             {"card_dir", session.CardDir()},
                             {"errors", errors},
                             {"warnings", warnings},
                             {"items", list}});
    } else {
        // Item texts are escaped for the terminal, so their control characters cannot break the
        // one-line-per-item layout.
        for (const TCheckItem& item : items)
            ctx.out << CheckStateText(item.state) << " " << item.key << ": "
                    << TerminalText(item.text) << "\n";
        ctx.out << (ok ? "Karta je připravena" : "Karta není připravena") << " (chyby: " << errors
                << ", varování: " << warnings << ").\n";
    }
    // Exit code 0 for ok, otherwise the failure code; usage errors return earlier.
    return ok ? kExitOk : kExitFailed;
}

}  // namespace

TCliSubcommand CardCheckCommand() {
    // The card is checked as it is: lmCheck leaves its network files.
    return CardSubcommand("check", std::string(kUsage), std::string(kHelp), lmCheck, Check,
                          CheckedBy(ParseCheck));
}

}  // namespace tarvik::cli
