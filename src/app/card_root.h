#pragma once
// Which card the program works on: the card root (APPDIR) by the frame parameter, the
// program's own folder or the current folder, and the Czech texts that tell the user about it.
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

class FrameParams;

// The box's configuration folder below the card root.
inline constexpr std::string_view kCardFolderName = "czech";

enum class TCardRootFrom { Parameter, Executable, CurrentDir, Chosen, None };

struct TCardRoot {
    TCardRootFrom from = TCardRootFrom::None;
    std::string dir;         // absolute, one trailing "/"; empty with None
    std::string exeDir;      // where the rule looked
    std::string currentDir;  // (for the message when nothing was found)
};

// The folder of -appdir=DIR (/appdir:DIR, --appdir=DIR; relative to currentDir), else exeDir
// when it holds the card folder, else currentDir when it does, else none. Only looks.
TCardRoot FindCardRoot(const FrameParams& params, std::string_view exeDir,
                       std::string_view currentDir);

// Whether the root holds the card folder "czech".
bool HasCardFolder(std::string_view root);

// "Where is the card" for the user: none found (names -appdir= and the folders looked at), a
// given folder that does not exist, a card root without its card folder.
std::string NoCardRootMessage(const TCardRoot& root);
std::string MissingCardRootMessage(std::string_view dir);
std::string EmptyCardMessage(std::string_view dir);

// The window's start: the root the rule found, else the folder the user picks (SelectFolder).
// Nothing when the user cancels, or when the given folder does not exist (shown as an error).
std::optional<TCardRoot> ChooseCardRoot(const TCardRoot& found);

// Tells once (MsgInfo) that the card root has no card folder and a save will create it.
void NoteEmptyCard(std::string_view root);

// The root as the window's caption shows it: without the trailing "/" (except "/" itself).
std::string CardRootForDisplay(std::string_view root);

}  // namespace tarvik
