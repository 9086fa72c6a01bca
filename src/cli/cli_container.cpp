// tarvikset-cli container pack / unpack: a folder into a box data file or an update
// package, and back.
#include <ostream>

#include "app/error_texts.h"
#include "app/terr.h"
#include "cli/cli_command.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "platform/files.h"

namespace tarvik::cli {
namespace {

constexpr std::string_view kPackUsage = "container pack DIR OUT [--update]";
constexpr std::string_view kUnpackUsage = "container unpack IN DIR [--update]";

std::string Usage() {
    return std::string(kPackUsage) + "\n" + std::string(kUnpackUsage);
}

struct TContainerArgs {
    std::string first;
    std::string second;
    bool update = false;
};

// args[0] is the subcommand; two paths and the optional --update follow. False: the usage
// error is shown and exitCode set.
bool ParseArgs(const TCliContext& ctx, const std::vector<std::string>& args, TContainerArgs& out,
               int& exitCode) {
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--update") {
            out.update = true;
        } else if (args[i].starts_with("--")) {
            exitCode = UsageError(ctx, Usage(), "Neznámý parametr: " + args[i]);
            return false;
        } else {
            paths.push_back(args[i]);
        }
    }
    if (paths.size() != 2) {
        exitCode = UsageError(ctx, Usage(), "Očekávány dvě cesty.");
        return false;
    }
    out.first = paths[0];
    out.second = paths[1];
    return true;
}

std::string_view RootTag(bool update) {
    return update ? kUpdateRootTag : kBoxDataRootTag;
}
std::string_view FilesTag(bool update) {
    return update ? kUpdateFilesTag : kBoxDataFilesTag;
}

int Pack(const TCliContext& ctx, const std::vector<std::string>& args) {
    TContainerArgs a;
    int exitCode = kExitOk;
    if (!ParseArgs(ctx, args, a, exitCode)) return exitCode;
    TErr& err = GlobalErr();
    // A missing folder would otherwise be taken as a mask and give an empty container.
    if (!DirectoryExists(a.first)) {
        err.AddError(kErrFileNotFound, a.first);
        err.HandleError();
        return kExitFailed;
    }
    const uint32_t key = ContainerKey();
    if (!FilesToXMLFile(err, a.second, a.first, key, key, FilesTag(a.update), RootTag(a.update))) {
        err.HandleError();
        return kExitFailed;
    }
    ctx.out << a.second << "\n";
    return kExitOk;
}

int Unpack(const TCliContext& ctx, const std::vector<std::string>& args) {
    TContainerArgs a;
    int exitCode = kExitOk;
    if (!ParseArgs(ctx, args, a, exitCode)) return exitCode;
    TErr& err = GlobalErr();
    std::string error;
    if (!ForceDirectories(a.second, &error)) {
        err.AddError(kErrFileAccess, error + " " + a.second);
        err.HandleError();
        return kExitFailed;
    }
    const uint32_t key = ContainerKey();
    std::vector<std::string> files;
    const bool ok = FilesFromXMLFile(err, a.first, a.second, &files, key, key, FilesTag(a.update),
                                     RootTag(a.update));
    for (const std::string& f : files) ctx.out << f << "\n";
    if (ok) return kExitOk;
    if (err.AddCounter() == 0)
        err.AddError(kErrUniversal,
                     "Soubor " + a.first + " není kontejner očekávaného druhu nebo je prázdný.");
    err.HandleError();
    return kExitFailed;
}

}  // namespace

std::vector<TCliCommand> ContainerCommands() {
    return {{"container", Usage(),
             "složka do souboru eetdata.raw (s --update do balíčku aktualizace) a zpět",
             [](const TCliContext& ctx, const std::vector<std::string>& args) {
                 if (!args.empty() && args[0] == "pack") return Pack(ctx, args);
                 if (!args.empty() && args[0] == "unpack") return Unpack(ctx, args);
                 return UsageError(ctx, Usage(), "Neznámý příkaz.");
             }}};
}

}  // namespace tarvik::cli
