/*
 * Derives the program's folders from the executable folder, the system temp folder and the start
 * file "<program>.set.ini", and installs them in one global TAppFolders. InitAppFolders first
 * builds the defaults with MakeAppFolders, then applies the start file's user data folder and
 * settings file name, and only then probes the disk for a writable private temporary folder.
 * Writes to the global take a mutex, but the accessors, ReplaceDirMacros, ShortFileName and
 * TmpDatDirIsOwn read it without the lock. They return empty texts until InitAppFolders or
 * OverrideAppFolders has run, and a later install or reset replaces what the returned references
 * show.
 */
#include "app/folders.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/utf8.h"

namespace tarvik {

namespace {

// Taken only by the functions that install or reset gFolders; readers do not take it.
std::mutex gFoldersLock;
TAppFolders gFolders;

// UTF-8 continuation bytes have the bit pattern 10xxxxxx; every other byte starts a character.
bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The last n characters (not bytes) of s.
std::string_view LastChars(std::string_view s, size_t n) {
    // Walks back from the end and counts one character at each lead byte: "ábc" (4 bytes) with n =
    // 2 stops at 'b' and gives "bc". When n exceeds the character count, the whole text is
    // returned.
    size_t pos = s.size();
    while (n > 0 && pos > 0) {
        --pos;
        if (!IsUtf8Continuation(s[pos])) --n;
    }
    return s.substr(pos);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Compares byte by byte, so texts of different byte length never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// Writable: the folder can be created and a test file in it written, read back and deleted.
bool IsWritableDir(const std::string& dir) {
    // A folder can exist and still refuse writes, so the full write, read-back and delete round
    // trip is required. The delete is attempted even when the read-back failed, and a failed
    // delete also counts as not writable.
    if (!ForceDirectories(dir)) return false;
    // Appended directly, so dir must already end with "/".
    const std::string probe = dir + "~zqwrite.tmp";
    constexpr std::string_view kProbe = "TarvikSet";
    if (!WriteFileBytes(probe, kProbe)) return false;
    const bool readBack = ReadFileBytes(probe).value_or("") == kProbe;
    return DeleteFile(probe) && readBack;
}

std::string NewTmpFolder(const std::string& base) {
    std::string tmpl = base + "tmpXXXXXX";
    // mkdtemp needs a writable buffer: it replaces the six X's in place and creates the folder
    // with owner-only access, or fails and leaves nothing.
    if (!mkdtemp(tmpl.data())) return {};
    return tmpl + "/";
}

// TMPDATDIR of one base folder, empty when none of the series can be written.
std::string TmpDatDirUnder(const std::string& base, const std::string& programName) {
    // Tried in order, with base "/tmp/" and program "TarvikSet": "/tmp/Temp_ZQ/TarvikSet/",
    // "/tmp/Temp_ZQ/TarvikSet.dir/", a new "/tmp/tmpXXXXXX/" folder, and finally "/tmp/" itself.
    const std::string root = base + "Temp_ZQ/" + programName;
    for (const std::string& dir : {root + "/", root + ".dir/"})
        if (IsWritableDir(dir)) return dir;
    const std::string fresh = NewTmpFolder(base);
    if (!fresh.empty() && IsWritableDir(fresh)) return fresh;
    if (IsWritableDir(base)) return base;
    return {};
}

std::string ChooseTmpDatDir(const std::string& tmpDir, const std::string& usrDatDir,
                            const std::string& programName) {
    // A bare root ("/") is no place for the private folder.
    if (tmpDir.size() > 1) {
        std::string dir = TmpDatDirUnder(tmpDir, programName);
        if (!dir.empty()) return dir;
    }
    std::string dir = TmpDatDirUnder(usrDatDir, programName);
    // When neither base has a writable folder, the temp folder is returned unprobed, even "/" or
    // empty.
    return dir.empty() ? tmpDir : dir;
}

// Values from the start file may use "\" separators.
std::string SlashPath(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The user data folder and the folders below it.
void SetUsrDatDir(TAppFolders& f, const std::string& usrDatDir) {
    // usrDatDir must end with "/" because subfolder names are appended directly. The callers pass
    // NormalizeDir output. LogBakDir is built from LogDir, so it also moves with the user data
    // folder.
    f.UsrDatDir = usrDatDir;
    f.SetDatDir = usrDatDir + "Settings/";
    f.LocalDataDir = usrDatDir + "LocalData/";
    f.TemplatesDatDir = usrDatDir + "Templates/";
    f.TransformDatDir = usrDatDir + "Transform/";
    f.BakDatDir = usrDatDir + "Backup/";
    f.ExpDatDir = usrDatDir + "Export/";
    f.LogDir = usrDatDir + "Log/";
    f.LogBakDir = f.LogDir + "LogBak/";
}

}  // namespace

// Example: "data\..\logs" with base "/opt/app/" becomes "/opt/app/data/../logs", then
// "/opt/app/logs/". A relative dir with an empty base stays relative, and an empty dir gives "/".
std::string NormalizeDir(std::string_view dir, std::string_view base) {
    std::string text(dir);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::filesystem::path p(text);
    if (p.is_relative() && !base.empty()) p = std::filesystem::path(std::string(base)) / p;
    std::string out = p.lexically_normal().string();
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out + "/";
}

TAppFolders MakeAppFolders(std::string_view appDir, std::string_view programName,
                           std::string_view tmpDir) {
    // No folder is created here. TmpDatDir gets only its default name, and CallDir is read from
    // the process's current folder.
    TAppFolders f;
    f.ProgramName = std::string(programName);
    f.AppDir = NormalizeDir(appDir);
    f.ExeFullPath = f.AppDir + f.ProgramName;
    f.CallDir = CurrentDir();
    f.TmpDir = NormalizeDir(tmpDir);
    f.TmpDatDir = f.TmpDir + "Temp_ZQ/" + f.ProgramName + "/";
    f.LibDir = f.AppDir + "lib/";
    f.IniDatDir = f.AppDir;
    SetUsrDatDir(f, f.AppDir);
    f.IniFileName = f.IniDatDir + f.ProgramName + ".ini";
    return f;
}

const TAppFolders& InitAppFolders(const TFolderSetupInput& input) {
    // The caller's executable path and start folder replace those MakeAppFolders derived.
    TAppFolders f = MakeAppFolders(input.AppDir, input.ProgramName, input.TmpDir);
    f.ExeFullPath = input.ExeFullPath;
    f.CallDir = NormalizeDir(input.CallDir);

    // The start file is always read from AppDir, never from the user data folder it may name.
    const IniFile start(f.AppDir + f.ProgramName + ".set.ini");
    const std::string usrDatDir = SlashPath(start.ReadString("Program", "UserDataDirectory"));
    // A relative value is taken from AppDir: "..\data" with AppDir "/opt/app/" gives "/opt/data/".
    if (!usrDatDir.empty()) SetUsrDatDir(f, NormalizeDir(usrDatDir, f.AppDir));
    // Must come after the user data folder is set, since that folder is the second base tried.
    f.TmpDatDir = ChooseTmpDatDir(f.TmpDir, f.UsrDatDir, f.ProgramName);
    const std::string iniName = SlashPath(start.ReadString("Program", "IniFileName"));
    if (!iniName.empty()) f.IniFileName = ExpandPath(iniName, f.AppDir);

    // The lock covers only the install. The returned reference points at the global itself.
    std::lock_guard lock(gFoldersLock);
    gFolders = std::move(f);
    return gFolders;
}

void OverrideAppFolders(const TAppFolders& folders) {
    std::lock_guard lock(gFoldersLock);
    gFolders = folders;
}

void ResetAppFolders() {
    std::lock_guard lock(gFoldersLock);
    gFolders = TAppFolders{};
}

// Unlocked read; call this only after the folders are installed.
const TAppFolders& AppFolders() {
    return gFolders;
}
const std::string& APPDIR() {
    return gFolders.AppDir;
}
const std::string& CALLDIR() {
    return gFolders.CallDir;
}
const std::string& TMPDIR() {
    return gFolders.TmpDir;
}
const std::string& TMPDATDIR() {
    return gFolders.TmpDatDir;
}
const std::string& LIBDIR() {
    return gFolders.LibDir;
}
const std::string& USRDATDIR() {
    return gFolders.UsrDatDir;
}
const std::string& INIDATDIR() {
    return gFolders.IniDatDir;
}
const std::string& SETDATDIR() {
    return gFolders.SetDatDir;
}
const std::string& LOCALDATADIR() {
    return gFolders.LocalDataDir;
}
const std::string& TEMPLATESDATDIR() {
    return gFolders.TemplatesDatDir;
}
const std::string& TRANSFORMDATDIR() {
    return gFolders.TransformDatDir;
}
const std::string& BAKDATDIR() {
    return gFolders.BakDatDir;
}
const std::string& EXPDATDIR() {
    return gFolders.ExpDatDir;
}
const std::string& LOGDIR() {
    return gFolders.LogDir;
}
const std::string& LOGBAKDIR() {
    return gFolders.LogBakDir;
}
const std::string& ExeFullPath() {
    return gFolders.ExeFullPath;
}
const std::string& IniFileName() {
    return gFolders.IniFileName;
}

std::string StartFileName() {
    return gFolders.AppDir + gFolders.ProgramName + ".set.ini";
}

std::string ReplaceDirMacros(std::string_view path) {
    // Pointers into the global, so each expansion uses the folders installed at call time.
    const std::array<std::pair<std::string_view, const std::string*>, 15> macros{{
        {"APPDIR", &gFolders.AppDir},
        {"CALLDIR", &gFolders.CallDir},
        {"TMPDIR", &gFolders.TmpDir},
        {"TMPDATDIR", &gFolders.TmpDatDir},
        {"LIBDIR", &gFolders.LibDir},
        {"USRDATDIR", &gFolders.UsrDatDir},
        {"INIDATDIR", &gFolders.IniDatDir},
        {"SETDATDIR", &gFolders.SetDatDir},
        {"LOCALDATADIR", &gFolders.LocalDataDir},
        {"TEMPLATESDATDIR", &gFolders.TemplatesDatDir},
        {"TRANSFORMDATDIR", &gFolders.TransformDatDir},
        {"BAKDATDIR", &gFolders.BakDatDir},
        {"EXPDATDIR", &gFolders.ExpDatDir},
        {"LOGDIR", &gFolders.LogDir},
        {"LOGBAKDIR", &gFolders.LogBakDir},
    }};
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '%') {
            // Only a name between two "%" that matches a macro is replaced. Anything else is
            // copied one character at a time, so "%FOO%APPDIR%" gives "%FOO" followed by AppDir.
            size_t end = path.find('%', i + 1);
            if (end != std::string_view::npos) {
                std::string_view name = path.substr(i + 1, end - i - 1);
                auto it = std::find_if(macros.begin(), macros.end(), [name](const auto& m) {
                    return EqualsNoCase(m.first, name);
                });
                if (it != macros.end()) {
                    out += *it->second;
                    i = end + 1;
                    // The folder ends with "/" already.
                    if (i < path.size() && (path[i] == '/' || path[i] == '\\') &&
                        !it->second->empty())
                        ++i;
                    continue;
                }
            }
        }
        out += path[i++];
    }
    return out;
}

// Splits only at "/". Example: AppDir "/opt/app/" and "/opt/app/czech/p_cust.ini" give
// "czech/p_cust.ini".
std::string ShortFileName(std::string_view path) {
    size_t slash = path.find_last_of('/');
    std::string_view fileName = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string folder(slash == std::string_view::npos ? std::string_view{}
                                                       : path.substr(0, slash + 1));
    const std::string& appDir = gFolders.AppDir;
    if (!appDir.empty()) {
        // The search resumes at the erase position, so text joined by an erase is checked again.
        for (size_t pos = folder.find(appDir); pos != std::string::npos;
             pos = folder.find(appDir, pos))
            folder.erase(pos, appDir.size());
    }
    // Counts characters rather than bytes, so a UTF-8 name is never cut inside a character.
    if (Utf8CharCount(folder) > 20) folder = "..." + std::string(LastChars(folder, 18));
    return folder + std::string(fileName);
}

// False for the mkdtemp folder, for a base folder used as a fall-back, and when TmpDatDir is
// empty.
bool TmpDatDirIsOwn() {
    const TAppFolders& f = gFolders;
    if (f.TmpDatDir.empty()) return false;
    for (const std::string& base : {f.TmpDir, f.UsrDatDir}) {
        if (base.empty()) continue;
        const std::string root = base + "Temp_ZQ/" + f.ProgramName;
        if (f.TmpDatDir == root + "/" || f.TmpDatDir == root + ".dir/") return true;
    }
    return false;
}

}  // namespace tarvik
