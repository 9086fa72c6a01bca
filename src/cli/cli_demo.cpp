// tarvikset-cli demo: a copy of the demo card that comes with the program, to try it on.
#include <filesystem>
#include <optional>
#include <ostream>

#include "app/error_texts.h"
#include "app/terr.h"
#include "app/text_util.h"
#include "card/cust_file.h"
#include "cli/cli_command.h"
#include "container/files_xml_storage.h"
#include "platform/files.h"
#include "platform/program_path.h"

namespace tarvik::cli {
namespace {

constexpr std::string_view kUsage = "demo SLOŽKA";
constexpr std::string_view kHelp =
    "ukázková karta (dva poplatníci s ukázkovými certifikáty) do nové nebo prázdné složky;\n"
    "heslo ukázkových certifikátů uvádí man tarvikset-cli";

// Installed as <prefix>/share/tarvikset/demo-card beside <prefix>/bin; a build folder has the
// same layout.
std::string DemoCardDir() {
    return ExecutableDir() + "../share/tarvikset/demo-card/";
}

int Failed(const std::string& message) {
    GlobalErr().AddError(kErrUniversal, message);
    GlobalErr().HandleError();
    return kExitFailed;
}

// The files a save leaves owner-only: the copy is a card like any other.
bool HoldsSecrets(const std::string& path) {
    const std::string name = ExtractFileName(path);
    return IsSecretCardFile(name) || EqualsIgnoreCase(name, kBoxDataFileName);
}

// The demo card's files below target; false with the system's reason in error.
bool CopyCard(const std::string& source, const std::string& target, std::string& error) {
    for (const DirEntry& e : ListDirectory(source, true)) {
        const std::string to = target + e.path.substr(source.size());
        if (e.isSymlink) continue;
        if (e.isDirectory ? !ForceDirectories(to, &error) : !CopyFile(e.path, to, &error)) {
            error = to + ": " + error;
            return false;
        }
        std::error_code ec;
        if (!e.isDirectory && HoldsSecrets(to))
            std::filesystem::permissions(
                to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
        if (ec) {
            error = to + ": " + ec.message();
            return false;
        }
    }
    return true;
}

// The one target folder; nullopt when the command line is wrong (reported).
std::optional<TCliArgs> ParseDemo(const TCliContext& ctx, const std::vector<std::string>& args) {
    // The dispatcher passes everything after "demo"; the parser skips its first word.
    std::vector<std::string> words{"demo"};
    words.insert(words.end(), args.begin(), args.end());
    auto parsed = ParseCliArgs(ctx, kUsage, words, {}, {});
    if (parsed && parsed->positional.size() != 1) {
        UsageError(ctx, kUsage,
                   parsed->positional.empty() ? "Chybí cílová složka." : "Nadbytečný parametr.");
        return std::nullopt;
    }
    return parsed;
}

int Demo(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = ParseDemo(ctx, args);
    if (!parsed) return kExitUsage;
    const std::string target =
        IncludeTrailingSlash(ExpandPath(parsed->positional[0], CurrentDir()));
    const std::string shown = ExcludeTrailingSlash(target);

    const std::string source = DemoCardDir();
    if (!DirectoryExists(source + "czech"))
        return Failed("Ukázková karta nebyla nalezena (" + ExcludeTrailingSlash(source) +
                      "). Nainstalujte TarvikSet znovu.");
    if (EntryExists(shown) && !DirectoryExists(target))
        return Failed(shown + " není složka. Zvolte novou nebo prázdnou složku.");
    if (EntryExists(target + "czech"))
        return Failed("Ve složce " + shown +
                      " už je karta; ukázková karta ji nepřepíše. Zvolte novou nebo prázdnou "
                      "složku.");
    const bool existed = DirectoryExists(target);
    if (existed && !ListDirectory(target).empty())
        return Failed("Složka " + shown +
                      " není prázdná; ukázková karta se kopíruje jen do nové nebo prázdné "
                      "složky.");

    std::string error;
    if (!ForceDirectories(target, &error))
        return Failed("Složku " + shown + " nelze vytvořit (" + error + ").");
    if (!CopyCard(source, target, error)) {
        // No half card stays behind, as far as it can be removed; the failure is reported.
        (void)DeleteTree(target + "czech");
        if (!existed) (void)DeleteTree(target);
        return Failed("Ukázkovou kartu nelze zkopírovat do " + shown + " (" + error + ").");
    }
    ctx.out << "Ukázková karta je ve složce " << shown << ".\n"
            << "Vyzkoušejte ji: TarvikSet -appdir=" << shown << "\n";
    return kExitOk;
}

}  // namespace

std::vector<TCliCommand> DemoCommands() {
    return {{"demo", std::string(kUsage), std::string(kHelp), Demo, {}, CheckedBy(ParseDemo)}};
}

}  // namespace tarvik::cli
