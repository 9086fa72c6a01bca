// tarvikset-cli container pack / unpack: a folder into a box data file or an update
// package, and back.
#include <optional>
#include <ostream>

#include "app/error_texts.h"
#include "app/terr.h"
#include "cli/cli_command.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "platform/files.h"

namespace tarvik::cli {
namespace {

constexpr std::string_view kPackUsage = "container pack SLOŽKA VÝSTUP [--update]";
constexpr std::string_view kPackHelp =
    "soubory složky do souboru eetdata.raw (s --update do balíčku aktualizace)";
constexpr std::string_view kUnpackUsage = "container unpack VSTUP SLOŽKA [--update]";
constexpr std::string_view kUnpackHelp = "soubory kontejneru do složky";

// For pack, the folder and the output file; for unpack, the container and the target folder.
struct TContainerArgs {
    std::string first;
    std::string second;
    bool update = false;
};

// args[0] is the subcommand; two paths and the optional --update follow. nullopt: the usage
// error is shown.
std::optional<TContainerArgs> ParseArgs(const TCliContext& ctx, std::string_view usage,
                                        const std::vector<std::string>& args) {
    const auto parsed = ParseCliArgs(ctx, usage, args, {"--update"}, {});
    if (!parsed) return std::nullopt;
    if (parsed->positional.size() != 2) {
        UsageError(ctx, usage, "Očekávány dvě cesty.");
        return std::nullopt;
    }
    // Exactly two paths; after "--" a path may start with '-'.
    return TContainerArgs{parsed->positional[0], parsed->positional[1], parsed->Has("--update")};
}

std::optional<TContainerArgs> ParsePack(const TCliContext& ctx,
                                        const std::vector<std::string>& args) {
    return ParseArgs(ctx, kPackUsage, args);
}

std::optional<TContainerArgs> ParseUnpack(const TCliContext& ctx,
                                          const std::vector<std::string>& args) {
    return ParseArgs(ctx, kUnpackUsage, args);
}

std::string_view RootTag(bool update) {
    // The same flag picks both the root tag and the files tag, so pack and unpack with the same
    // --update setting use the same pair.
    return update ? kUpdateRootTag : kBoxDataRootTag;
}
std::string_view FilesTag(bool update) {
    return update ? kUpdateFilesTag : kBoxDataFilesTag;
}

int Pack(const TCliContext& ctx, const std::vector<std::string>& args) {
    const std::optional<TContainerArgs> parsed = ParsePack(ctx, args);
    if (!parsed) return kExitUsage;
    const TContainerArgs& a = *parsed;
    TErr& err = GlobalErr();
    // A missing folder would otherwise be taken as a mask and give an empty container.
    if (!DirectoryExists(a.first)) {
        err.AddError(kErrFileNotFound, a.first);
        err.HandleError();
        return kExitFailed;
    }
    // The value from ContainerKey is passed for both key parameters, in pack and in unpack alike.
    const uint32_t key = ContainerKey();
    if (!FilesToXMLFile(err, a.second, a.first, key, key, FilesTag(a.update), RootTag(a.update))) {
        // The failure recorded in err is shown here, and the output path is not printed.
        err.HandleError();
        return kExitFailed;
    }
    // On success only the output path goes to stdout, so a script can use it.
    ctx.out << a.second << "\n";
    return kExitOk;
}

int Unpack(const TCliContext& ctx, const std::vector<std::string>& args) {
    const std::optional<TContainerArgs> parsed = ParseUnpack(ctx, args);
    if (!parsed) return kExitUsage;
    const TContainerArgs& a = *parsed;
    TErr& err = GlobalErr();
    std::string error;
    // The target folder is made ready before unpacking. On failure the message from
    // ForceDirectories is put before the path.
    if (!ForceDirectories(a.second, &error)) {
        err.AddError(kErrFileAccess, error + " " + a.second);
        err.HandleError();
        return kExitFailed;
    }
    const uint32_t key = ContainerKey();
    std::vector<std::string> files;
    const bool ok = FilesFromXMLFile(err, a.first, a.second, &files, key, key, FilesTag(a.update),
                                     RootTag(a.update));
    // The files are printed before the result is checked, so stdout lists them even when the call
    // failed.
    for (const std::string& f : files) ctx.out << f << "\n";
    if (ok) return kExitOk;
    // When the read failed without recording any error, a general message is added, so HandleError
    // has something to show.
    if (err.AddCounter() == 0)
        err.AddError(kErrUniversal,
                     "Soubor " + a.first + " není kontejner očekávaného druhu nebo je prázdný.");
    err.HandleError();
    return kExitFailed;
}

}  // namespace

std::vector<TCliCommand> ContainerCommands() {
    // Both subcommands have early checks, and neither needs a card root.
    return {CommandGroup(
        "container", "kontejnery souborů: eetdata.raw a balíčky aktualizace",
        {{"pack", std::string(kPackUsage), std::string(kPackHelp), Pack, CheckedBy(ParsePack)},
         {"unpack", std::string(kUnpackUsage), std::string(kUnpackHelp), Unpack,
          CheckedBy(ParseUnpack)}})};
}

}  // namespace tarvik::cli
