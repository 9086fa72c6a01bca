/*
 * Decides which card root the program works on, in a fixed order, and builds the Czech messages
 * around that choice. FindCardRoot only inspects. A non-empty appdir parameter wins even if that
 * folder does not exist; otherwise the executable's folder, then the current folder, is taken only
 * when it holds the card folder. ChooseCardRoot then verifies that a parameter folder exists, asks
 * the user to pick a folder when nothing was found, and passes other results through unchanged.
 */
#include "app/card_root.h"

#include "app/dialogs.h"
#include "app/error_texts.h"
#include "app/folders.h"
#include "platform/files.h"
#include "platform/frame_params.h"

namespace tarvik {

TCardRoot FindCardRoot(const FrameParams& params, std::string_view exeDir,
                       std::string_view currentDir) {
    TCardRoot root;
    root.exeDir = NormalizeDir(exeDir);
    root.currentDir = NormalizeDir(currentDir);
    // An empty -appdir= counts as absent and falls through to the folder search.
    if (const auto given = params.Value("appdir"); given && !given->empty()) {
        root.from = TCardRootFrom::Parameter;
        // A relative value is resolved against the current folder.
        root.dir = NormalizeDir(*given, root.currentDir);
    } else if (HasCardFolder(root.exeDir)) {
        root.from = TCardRootFrom::Executable;
        root.dir = root.exeDir;
    } else if (HasCardFolder(root.currentDir)) {
        root.from = TCardRootFrom::CurrentDir;
        root.dir = root.currentDir;
    }
    return root;
}

bool HasCardFolder(std::string_view root) {
    // IncludeTrailingSlash lets a root given with or without "/" be tested alike.
    return DirectoryExists(IncludeTrailingSlash(root) + std::string(kCardFolderName));
}

std::string NoCardRootMessage(const TCardRoot& root) {
    return "Karta nebyla nalezena: složka programu " + root.exeDir + " ani aktuální složka " +
           root.currentDir + " neobsahuje složku " + std::string(kCardFolderName) +
           ".\nSpusťte program v kořenové složce karty nebo ji zadejte parametrem -appdir=SLOŽKA.";
}

std::string MissingCardRootMessage(std::string_view dir) {
    return "Složka karty " + std::string(dir) +
           " neexistuje.\nZadejte parametrem -appdir= existující kořenovou složku karty.";
}

std::string EmptyCardMessage(std::string_view dir) {
    return "Ve složce " + CardRootForDisplay(dir) + " není složka " + std::string(kCardFolderName) +
           ", karta je prázdná.\nUložením nastavení se karta v této složce vytvoří.";
}

std::optional<TCardRoot> ChooseCardRoot(const TCardRoot& found) {
    switch (found.from) {
        case TCardRootFrom::Parameter:
            // Only a given folder is checked here; the Executable and CurrentDir results were
            // already found to hold the card folder.
            if (DirectoryExists(found.dir)) return found;
            MsgError(kErrInfo, MissingCardRootMessage(found.dir));
            return std::nullopt;
        case TCardRootFrom::None: {
            const std::string chosen =
                SelectFolder({}, "Vyberte kořenovou složku karty", found.currentDir);
            // An empty result means the user cancelled.
            if (chosen.empty()) return std::nullopt;
            TCardRoot root = found;
            root.from = TCardRootFrom::Chosen;
            // A chosen folder is not required to hold the card folder.
            root.dir = NormalizeDir(chosen, found.currentDir);
            return root;
        }
        default:
            return found;
    }
}

void NoteEmptyCard(std::string_view root) {
    if (!HasCardFolder(root)) MsgInfo(EmptyCardMessage(root));
}

std::string CardRootForDisplay(std::string_view root) {
    std::string text(root);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace tarvik
