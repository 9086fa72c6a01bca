// tarvikset-cli update list / update import / restore: the firmware update import and the
// restore of the last settings without a window.
#include <optional>
#include <ostream>

#include "app/error_texts.h"
#include "app/terr.h"
#include "card/card_check.h"
#include "card/card_session.h"
#include "cli/cli_command.h"
#include "cli/cli_json.h"
#include "cli/console_dialogs.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "platform/czech_format.h"
#include "platform/files.h"
#include "platform/program_path.h"
#include "update/box_restore.h"
#include "update/service_mode.h"
#include "update/update_import.h"

namespace tarvik::cli {
namespace {

constexpr std::string_view kListUsage = "update list BALÍČEK [--json]";
constexpr std::string_view kListHelp =
    "soubory balíčku aktualizace firmware (jméno, čas, velikost); nic nezapisuje";
constexpr std::string_view kImportUsage =
    "update import BALÍČEK [--code-env PROMĚNNÁ | --code KÓD]";
constexpr std::string_view kImportHelp =
    "Načíst aktualizaci firmware: rozbalí balíček na kartu a provede jeho pokyny; žádá-li\n"
    "balíček obnovu s ověřovacím kódem, bez terminálu ho vezme z proměnné prostředí\n"
    "(--code-env) nebo z --code, jinak skončí chybou";
constexpr std::string_view kRestoreUsage = "restore [--code-env PROMĚNNÁ | --code KÓD]";
constexpr std::string_view kRestoreHelp =
    "Načíst poslední nastavení: po kontrole kódu obnoví kartu ze souboru eetdata.raw; kód\n"
    "z proměnné prostředí (--code-env), z --code, nebo se zeptá na terminálu";
// The prompt of the restore that an update package asks for.
constexpr std::string_view kVerificationCaption = "Ověřovací kód";

// A code given with --code or --code-env (not both); nullopt with a usage error reported.
std::optional<std::optional<std::string>> CodeOption(const TCliContext& ctx, std::string_view usage,
                                                     const TCliArgs& parsed) {
    // The outer nullopt means a usage error. An inner nullopt means no code was given, in which
    // case restore asks on the terminal.
    const std::optional<std::string> code = parsed.Value("--code");
    const std::optional<std::string> variable = parsed.Value("--code-env");
    if (code && variable) {
        UsageError(ctx, usage, "Zadejte kód jen jednou: --code-env PROMĚNNÁ, nebo --code KÓD.");
        return std::nullopt;
    }
    if (!variable) return code;
    // The code comes from the named environment variable; a failure there becomes a usage error.
    const std::optional<std::string> secret = SecretFromEnv(ctx, usage, *variable);
    if (!secret) return std::nullopt;
    return secret;
}

// The arguments of "update list" and "update import": one package and the options given.
std::optional<TCliArgs> PackageArgs(const TCliContext& ctx, std::string_view usage,
                                    const std::vector<std::string>& args,
                                    const std::set<std::string>& flags,
                                    const std::set<std::string>& valued = {}) {
    // Every package command needs exactly one positional, the package path.
    auto parsed = ParseCliArgs(ctx, usage, args, flags, valued);
    if (parsed && parsed->positional.size() != 1) {
        UsageError(ctx, usage, "Zadejte jeden balíček aktualizace.");
        return std::nullopt;
    }
    return parsed;
}

std::optional<TCliArgs> ParseList(const TCliContext& ctx, const std::vector<std::string>& args) {
    return PackageArgs(ctx, kListUsage, args, {"--json"});
}

// The entries of a package, read without writing anything.
int List(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = ParseList(ctx, args);
    if (!parsed) return kExitUsage;
    const std::string& package = parsed->positional[0];
    TErr& err = GlobalErr();
    // The package is read as a files XML container with the update tags; the container key decodes
    // both the file and the data parts.
    TFilesXmlStorage storage(err);
    storage.XMLRootName = kUpdateRootTag;
    storage.XMLFilesTagName = kUpdateFilesTag;
    storage.DecodeXORCardFile = ContainerKey();
    storage.DecodeXORCardData = storage.DecodeXORCardFile;
    TJson entries = TJson::array();
    // The callback collects each entry's base name, local ISO time or null, and size.
    const bool ok = storage.FilesListXMLData(
        package, {},
        [&](const std::string& file, uint64_t size, std::optional<std::chrono::sys_seconds> date) {
            entries.push_back(
                {{"name", ExtractFileName(file)},
                 {"time", date ? TJson(FormatIsoLocalNoOffset(*date)) : TJson(nullptr)},
                 {"size", size}});
            return true;
        });
    // A package that reads but holds no entries counts as a failure, like one that cannot be read.
    if (ok && !entries.empty()) {
        // Listed as it is, but the technician learns now what the import will say.
        for (const auto& e : entries) {
            const std::string name = e["name"].get<std::string>();
            // The warning does not stop the listing or change its exit code.
            if (HasFatForbiddenChar(name))
                ctx.err << "Upozornění: jméno " << TerminalText(name)
                        << " karta FAT neuloží: update import tento balíček odmítne.\n";
        }
        if (parsed->Has("--json")) {
            ctx.out << JsonText(entries);
            return kExitOk;
        }
        for (const auto& e : entries)
            ctx.out << e["name"].get<std::string>() << "\t"
                    << (e["time"].is_null() ? std::string("-") : e["time"].get<std::string>())
                    << "\t" << e["size"].get<std::uint64_t>() << "\n";
        return kExitOk;
    }
    // The generic message is added only when the storage reported nothing itself.
    if (!err.IsError())
        err.AddError(kErrUniversal, "Soubor " + package +
                                        " není balíček aktualizace nebo neobsahuje žádné soubory.");
    if (parsed->Has("--json")) ctx.out << JsonText(JsonFailure(ConsoleLines(err.EStr())));
    err.HandleError();
    return kExitFailed;
}

// code keeps CodeOption's inner optional: empty when neither --code nor --code-env was given.
struct TCodeArgs {
    std::vector<std::string> positional;
    std::optional<std::string> code;
};

std::optional<TCodeArgs> ParseImport(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = PackageArgs(ctx, kImportUsage, args, {}, {"--code", "--code-env"});
    if (!parsed) return std::nullopt;
    const auto code = CodeOption(ctx, kImportUsage, *parsed);
    if (!code) return std::nullopt;
    return TCodeArgs{parsed->positional, *code};
}

// The box works with the imported files, but the backup still holds the older ones.
void ReportLaggingBackup(const TCliContext& ctx, const CardSession& session) {
    // Stays silent when there is no box data file, when the comparison is unreadable, or when
    // nothing differs. The suggested command saves the card with its current timeout value
    // unchanged.
    if (!FileExists(session.BoxDataFilePath())) return;
    const TBackupComparison backup = CompareBackup(session);
    if (!backup.readable || backup.differ.empty()) return;
    ctx.err << "Záloha " << ExtractFileName(session.BoxDataFilePath())
            << " je teď starší než karta (liší se: " << DifferingNames(backup.differ)
            << "), obnova by vrátila starší soubory; obnovíte ji uložením karty: tarvikset-cli "
               "card set timeout="
            << session.Config().MDOTimeoutSec << "\n";
}

int Import(const TCliContext& ctx, const std::vector<std::string>& args, TCommandCard& card) {
    const std::optional<TCodeArgs> parsed = ParseImport(ctx, args);
    if (!parsed) return kExitUsage;
    const std::string& package = parsed->positional[0];
    const std::string caption(kVerificationCaption);
    // The given code is preset as the answer to the verification prompt. After the import,
    // UnansweredInputs shows whether the prompt came with no answer, and PresetWaiting shows
    // whether the preset was never used.
    if (parsed->code) ctx.dialogs->PresetInput(caption, *parsed->code);
    TErr& err = GlobalErr();
    CardSession& session = card.Take();
    // The restore helper is built in service mode and passed to the import, which can run a
    // restore when the package asks for one.
    TBoxRestore restore(session, err, {ServiceMode(), {}, {}});
    // The package may carry the window program under its name; it goes to the card's program
    // folder.
    const TImportResult r = ImportUpdate(session, restore, err, ExpandPath(package, CurrentDir()),
                                         ExecutableDir() + ProgramName());
    // A restore the package asks for is never skipped without a word.
    if (ctx.dialogs->UnansweredInputs().count(caption) > 0) {
        // Fails even when the import itself reported success, because the requested restore did
        // not happen.
        ctx.err << "Balíček žádá obnovu posledního nastavení s ověřovacím kódem, ale bez "
                   "terminálu se nelze zeptat: nastavení nebylo obnoveno.\nZadejte kód "
                   "parametrem --code-env PROMĚNNÁ (nebo --code KÓD) a import opakujte.\n";
        return kExitFailed;
    }
    // An unused code only draws a notice; the exit code still follows r.ok.
    if (ctx.dialogs->PresetWaiting(caption))
        ctx.err << "Balíček obnovu s ověřovacím kódem nežádá, zadaný kód nebyl použit.\n";
    // The backup check runs only after a successful import.
    if (r.ok) ReportLaggingBackup(ctx, session);
    return r.ok ? kExitOk : kExitFailed;
}

std::optional<TCodeArgs> ParseRestore(const TCliContext& ctx,
                                      const std::vector<std::string>& args) {
    // The dispatcher passes everything after "restore"; the parser skips its first word.
    std::vector<std::string> words{"restore"};
    words.insert(words.end(), args.begin(), args.end());
    // Takes no positional and only --code or --code-env.
    const auto parsed = ParseCliArgs(ctx, kRestoreUsage, words, {}, {"--code", "--code-env"});
    if (!parsed) return std::nullopt;
    // Not echoed: it may be the code typed without --code.
    if (!parsed->positional.empty()) {
        UsageError(ctx, kRestoreUsage, "Nadbytečný parametr.");
        return std::nullopt;
    }
    const auto code = CodeOption(ctx, kRestoreUsage, *parsed);
    if (!code) return std::nullopt;
    return TCodeArgs{{}, *code};
}

int Restore(const TCliContext& ctx, const std::vector<std::string>& args, TCommandCard& card) {
    const std::optional<TCodeArgs> parsed = ParseRestore(ctx, args);
    if (!parsed) return kExitUsage;
    const std::optional<std::string>& code = parsed->code;
    TErr& err = GlobalErr();
    CardSession& session = card.Take();
    TBoxRestore restore(session, err, {ServiceMode(), {}, {}});
    // A nullopt code leaves the restore to ask for the code on the terminal.
    const TRestoreResult result = restore.btnReadFromDataClick(code);
    switch (result) {
        case TRestoreResult::rrRestored:
            ctx.out << "Nastavení bylo obnoveno ze souboru " << session.BoxDataFilePath() << ".\n";
            // Errors collected during a successful restore are still handled before exiting with
            // 0.
            err.HandleError();
            return kExitOk;
        case TRestoreResult::rrCancelled:
            ctx.err << "Obnova nastavení byla zrušena.\n";
            break;
        case TRestoreResult::rrWrongCode:
            ctx.err << "Kód nesouhlasí nebo soubor " << session.BoxDataFilePath()
                    << " chybí či neobsahuje sériové číslo pokladny; karta zůstala beze změny.\n";
            break;
        case TRestoreResult::rrNoData:
            ctx.err << "Soubor " << session.BoxDataFilePath()
                    << " chybí, je poškozený nebo je prázdný; karta zůstala beze změny.\n";
            break;
        case TRestoreResult::rrDamaged:  // the error says what and that the card is unchanged
        // rrFailed, like rrDamaged, relies on the error already collected in err, which
        // HandleError reports below.
        case TRestoreResult::rrFailed:
            break;
    }
    err.HandleError();
    return kExitFailed;
}

}  // namespace

// list runs without a card; import and restore take the card with lmFull.
std::vector<TCliCommand> UpdateCommands() {
    return {
        CommandGroup(
            "update", "balíčky aktualizace firmware",
            {{"list", std::string(kListUsage), std::string(kListHelp), List, CheckedBy(ParseList)},
             CardSubcommand("import", std::string(kImportUsage), std::string(kImportHelp), lmFull,
                            Import, CheckedBy(ParseImport))}),
        CardCommand("restore", std::string(kRestoreUsage), std::string(kRestoreHelp), lmFull,
                    Restore, CheckedBy(ParseRestore))};
}

}  // namespace tarvik::cli
