/*
 * Remembers, for each kind of file, the folder of the last chosen file in section "LastFolders" of
 * the settings file. KindKey turns a chooser's extension list into the key that both functions
 * share. Both skip the settings file while IniFileName() is empty.
 */
#include "app/last_folders.h"

#include "app/folders.h"
#include "app/log.h"
#include "app/text_util.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace tarvik {

namespace {

constexpr std::string_view kSection = "LastFolders";

// The settings key of a kind: "p12;pfx" -> "p12_pfx"; letter case, dots and stars do not
// make another kind.
std::string KindKey(std::string_view extensions) {
    // Example: " *.P12; *.pfx" is trimmed and lower-cased, then "*", "." and spaces are dropped
    // and separators become "_": "p12_pfx". An empty list gives "_".
    std::string key;
    for (char c : LowerCaseUtf8(Trim(extensions))) {
        if (c == '*' || c == '.' || c == ' ') continue;
        key += c == ',' || c == ';' ? '_' : c;
    }
    return key.empty() ? "_" : key;
}

}  // namespace

std::string FileChooserFolder(std::string_view extensions) {
    if (!IniFileName().empty()) {
        const std::string folder = IniFile(IniFileName()).ReadString(kSection, KindKey(extensions));
        // A remembered folder that no longer exists falls back to the user data folder.
        if (!folder.empty() && DirectoryExists(folder)) return folder;
    }
    return USRDATDIR();
}

void RememberChosenFile(std::string_view extensions, const std::string& file) {
    const std::string folder = ExtractFilePath(file);
    if (IniFileName().empty() || folder.empty()) return;
    IniFile ini(IniFileName());
    const std::string key = KindKey(extensions);
    // An unchanged folder is not written again, so repeated choices do not rewrite the settings
    // file.
    if (ini.ReadString(kSection, key) == folder) return;
    if (!ini.WriteString(kSection, key, folder))
        Log({}, 0, "Poslední složku nelze uložit do " + IniFileName() + ": " + ini.LastError());
}

}  // namespace tarvik
