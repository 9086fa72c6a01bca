// tarvikset-cli demo: a copy of the demo card that comes with the program, to try it on.
#include <ostream>

#include "app/error_texts.h"
#include "app/terr.h"
#include "cli/cli_command.h"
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

// The demo card's files below target; false with the system's reason in error.
bool CopyCard(const std::string& source, const std::string& target, std::string& error) {
    for (const DirEntry& e : ListDirectory(source, true)) {
        const std::string to = target + e.path.substr(source.size());
        if (e.isSymlink) continue;
        if (e.isDirectory ? !ForceDirectories(to, &error) : !CopyFile(e.path, to, &error)) {
            error = to + ": " + error;
            return false;
        }
    }
    return true;
}

int Demo(const TCliContext& ctx, const std::vector<std::string>& args) {
    // The dispatcher passes everything after "demo"; the parser skips its first word.
    std::vector<std::string> words{"demo"};
    words.insert(words.end(), args.begin(), args.end());
    const auto parsed = ParseCliArgs(ctx, kUsage, words, {}, {});
    if (!parsed) return kExitUsage;
    if (parsed->positional.size() != 1)
        return UsageError(
            ctx, kUsage,
            parsed->positional.empty() ? "Chybí cílová složka." : "Nadbytečný parametr.");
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
        // No half card stays behind.
        DeleteTree(target + "czech");
        if (!existed) DeleteTree(target);
        return Failed("Ukázkovou kartu nelze zkopírovat do " + shown + " (" + error + ").");
    }
    ctx.out << "Ukázková karta je ve složce " << shown << ".\n"
            << "Vyzkoušejte ji: TarvikSet -appdir=" << shown << "\n";
    return kExitOk;
}

}  // namespace

std::vector<TCliCommand> DemoCommands() {
    return {{"demo", std::string(kUsage), std::string(kHelp), Demo}};
}

}  // namespace tarvik::cli
