// tarvikset-cli update list / update import / restore: the firmware update import and the
// restore of the last settings without a window.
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

constexpr std::string_view kListUsage = "update list PKG";
constexpr std::string_view kImportUsage = "update import PKG";
constexpr std::string_view kRestoreUsage = "restore [--code KÓD]";

std::string UpdateUsage() {
    return std::string(kListUsage) + "\n" + std::string(kImportUsage);
}

// The entries of a package, read without writing anything.
int List(const TCliContext& ctx, const std::string& package) {
    TErr& err = GlobalErr();
    TFilesXmlStorage storage(err);
    storage.XMLRootName = kUpdateRootTag;
    storage.XMLFilesTagName = kUpdateFilesTag;
    storage.DecodeXORCardFile = ContainerKey();
    storage.DecodeXORCardData = storage.DecodeXORCardFile;
    std::size_t count = 0;
    const bool ok = storage.FilesFromXMLDataEx(
        package, {},
        [&](const std::string& file, const std::string& data,
            std::optional<std::chrono::sys_seconds> date) {
            ctx.out << ExtractFileName(file) << "\t" << (date ? FormatIsoLocalNoOffset(*date) : "-")
                    << "\t" << data.size() << "\n";
            ++count;
            return true;
        });
    if (ok && count > 0) return kExitOk;
    if (!err.IsError())
        err.AddError(kErrUniversal, "Soubor " + package +
                                        " není balíček aktualizace nebo neobsahuje žádné soubory.");
    err.HandleError();
    return kExitFailed;
}

int Import(const std::string& package) {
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
    std::optional<std::string> code;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--code" && i + 1 < args.size()) {
            code = args[++i];
        } else {
            return UsageError(ctx, kRestoreUsage, "Neznámý parametr: " + args[i]);
        }
    }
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
    return {{"update", UpdateUsage(),
             "obsah balíčku aktualizace firmware (nic nezapisuje) a jeho načtení na kartu",
             [](const TCliContext& ctx, const std::vector<std::string>& args) {
                 if (args.size() != 2)
                     return UsageError(ctx, UpdateUsage(), "Očekáván příkaz a balíček.");
                 if (args[0] == "list") return List(ctx, args[1]);
                 if (args[0] == "import") return Import(args[1]);
                 return UsageError(ctx, UpdateUsage(), "Neznámý příkaz.");
             }},
            {"restore", std::string(kRestoreUsage),
             "Načíst poslední nastavení: po kontrole kódu obnoví kartu ze souboru eetdata.raw",
             Restore}};
}

}  // namespace tarvik::cli
