// tarvikset-cli update list / update import / restore: the firmware update import and the
// restore of the last settings without a window.
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "app/error_texts.h"
#include "app/terr.h"
#include "card/card_session.h"
#include "cli/cli_command.h"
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
constexpr std::string_view kImportUsage = "update import BALÍČEK";
constexpr std::string_view kImportHelp =
    "Načíst aktualizaci firmware: rozbalí balíček na kartu a provede jeho pokyny";
constexpr std::string_view kRestoreUsage = "restore [--code KÓD]";
constexpr std::string_view kRestoreHelp =
    "Načíst poslední nastavení: po kontrole kódu obnoví kartu ze souboru eetdata.raw";

// The arguments of "update list" and "update import": one package and the flags given.
std::optional<TCliArgs> PackageArgs(const TCliContext& ctx, std::string_view usage,
                                    const std::vector<std::string>& args,
                                    const std::set<std::string>& flags) {
    auto parsed = ParseCliArgs(ctx, usage, args, flags, {});
    if (parsed && parsed->positional.size() != 1) {
        UsageError(ctx, usage, "Zadejte jeden balíček aktualizace.");
        return std::nullopt;
    }
    return parsed;
}

// The entries of a package, read without writing anything.
int List(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = PackageArgs(ctx, kListUsage, args, {"--json"});
    if (!parsed) return kExitUsage;
    const std::string& package = parsed->positional[0];
    TErr& err = GlobalErr();
    TFilesXmlStorage storage(err);
    storage.XMLRootName = kUpdateRootTag;
    storage.XMLFilesTagName = kUpdateFilesTag;
    storage.DecodeXORCardFile = ContainerKey();
    storage.DecodeXORCardData = storage.DecodeXORCardFile;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    const bool ok = storage.FilesListXMLData(
        package, {},
        [&](const std::string& file, uint64_t size,
            std::optional<std::chrono::system_clock::time_point> date) {
            entries.push_back({{"name", ExtractFileName(file)},
                               {"time", date ? nlohmann::ordered_json(FormatIsoLocalNoOffset(*date))
                                             : nlohmann::ordered_json(nullptr)},
                               {"size", size}});
            return true;
        });
    if (ok && !entries.empty()) {
        if (parsed->Has("--json")) {
            ctx.out << entries.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                    << "\n";
            return kExitOk;
        }
        for (const auto& e : entries)
            ctx.out << e["name"].get<std::string>() << "\t"
                    << (e["time"].is_null() ? std::string("-") : e["time"].get<std::string>())
                    << "\t" << e["size"].get<std::uint64_t>() << "\n";
        return kExitOk;
    }
    if (!err.IsError())
        err.AddError(kErrUniversal, "Soubor " + package +
                                        " není balíček aktualizace nebo neobsahuje žádné soubory.");
    err.HandleError();
    return kExitFailed;
}

int Import(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = PackageArgs(ctx, kImportUsage, args, {});
    if (!parsed) return kExitUsage;
    const std::string& package = parsed->positional[0];
    TErr& err = GlobalErr();
    CardSession session(err);
    session.LoadCard(lmFull);
    TBoxRestore restore(session, err, {ServiceMode(), {}, {}});
    // The package may carry the window program, which lives beside this tool.
    const TImportResult r = ImportUpdate(session, restore, err, ExpandPath(package, CurrentDir()),
                                         ExecutableDir() + ProgramName());
    return r.ok ? kExitOk : kExitFailed;
}

int Restore(const TCliContext& ctx, const std::vector<std::string>& args) {
    // The dispatcher passes everything after "restore"; the parser skips its first word.
    std::vector<std::string> words{"restore"};
    words.insert(words.end(), args.begin(), args.end());
    const auto parsed = ParseCliArgs(ctx, kRestoreUsage, words, {}, {"--code"});
    if (!parsed) return kExitUsage;
    // Not echoed: it may be the code typed without --code.
    if (!parsed->positional.empty()) return UsageError(ctx, kRestoreUsage, "Nadbytečný parametr.");
    const std::optional<std::string> code = parsed->Value("--code");
    TErr& err = GlobalErr();
    CardSession session(err);
    session.LoadCard(lmFull);
    TBoxRestore restore(session, err, {ServiceMode(), {}, {}});
    const TRestoreResult result = restore.btnReadFromDataClick(code);
    switch (result) {
        case TRestoreResult::rrRestored:
            ctx.out << "Nastavení bylo obnoveno ze souboru " << session.BoxDataFilePath() << ".\n";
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
        case TRestoreResult::rrFailed:
            break;
    }
    err.HandleError();
    return kExitFailed;
}

}  // namespace

std::vector<TCliCommand> UpdateCommands() {
    return {CommandGroup("update", "balíčky aktualizace firmware",
                         {{"list", std::string(kListUsage), std::string(kListHelp), List},
                          {"import", std::string(kImportUsage), std::string(kImportHelp), Import}}),
            {"restore", std::string(kRestoreUsage), std::string(kRestoreHelp), Restore}};
}

}  // namespace tarvik::cli
