// The log's settings (section "General" of the settings file) and its command-line switches.
#include <charconv>
#include <optional>

#include "app/folders.h"
#include "app/log_impl.h"
#include "platform/frame_params.h"
#include "platform/ini_file.h"
#include "platform/program_path.h"

namespace tarvik {

namespace {

constexpr std::string_view kGeneral = "General";

std::optional<int> ParseInt(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int ReadInt(const IniFile& ini, std::string_view key, int def) {
    return static_cast<int>(ini.ReadInteger(kGeneral, key, def));
}

// A location value may name a folder, a file name or both, with folder macros (%USRDATDIR%);
// relative folders are taken from APPDIR. Without a trailing "/" a last part with an extension (and
// not an existing folder) is the file name.
void ApplyLocation(std::string_view raw, std::string& dir, std::string& fileName) {
    std::string value = ReplaceDirMacros(raw);
    std::replace(value.begin(), value.end(), '\\', '/');
    while (!value.empty() && value.back() == ' ') value.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (value.empty()) return;
    const bool folderOnly = value.back() == '/' || ExtractFileExt(value).empty() ||
                            DirectoryExists(ExpandPath(value, APPDIR()));
    if (folderOnly) {
        dir = NormalizeDir(value, APPDIR());
        return;
    }
    const std::string folder = ExtractFilePath(value);
    if (!folder.empty()) dir = NormalizeDir(folder, APPDIR());
    fileName = ExtractFileName(value);
}

// The log file's place and name (the settings file, then -logfilename and -logsuffix) and the
// switches that start it afresh.
void LoadLogLocation(TLogZq& log, const IniFile& ini, bool haveIni, const FrameParams& params) {
    const std::string program =
        AppFolders().ProgramName.empty() ? ProgramName() : AppFolders().ProgramName;
    std::string fileName = program + ".log";
    std::string dir = LOGDIR();
    if (haveIni) ApplyLocation(ini.ReadString(kGeneral, "LogLocation"), dir, fileName);
    if (auto v = params.Value("logfilename")) ApplyLocation(*v, dir, fileName);

    std::string suffix = haveIni ? ini.ReadString(kGeneral, "LogFileNameSuffix") : "";
    if (auto v = params.Value("logsuffix")) suffix = *v;
    const std::string baseName = fileName;
    if (!suffix.empty()) {
        const std::string ext = ExtractFileExt(fileName);
        fileName = fileName.substr(0, fileName.size() - ext.size()) + "." + suffix + ext;
    }
    log.SetLogFileName(dir.empty() ? std::string() : dir + fileName, baseName);

    if (!log.LogFileName().empty()) {
        if (params.Has("LOGFROMZERO")) log.SetLogTimeToZeroNow(false);
        if (params.Has("CLEARLOGBEFORE")) log.ClearBothLog();
        if (params.Has("BAKLOGBEFORE")) log.BakNow(false);
    }
}

// The log's settings in the settings file; returns the cache size they give.
int LoadLogSettings(TLogZq& log, IniFile& ini) {
    const int display = ReadInt(ini, "DisplayLogLines", -1);
    if (display >= 0 && display <= 5)
        log.SetDisplayLogLines(static_cast<TDisplayLogLines>(display));
    const int cacheSize = ReadInt(ini, "LogFileCacheWriteLen", 0);
    log.SetAutodeleteOlderThan(ReadInt(ini, "LogAutodeleteOlderThan", 14));
    unsigned opts =
        log.LogOptions() & ~(loAutoDeleteOtherAppLogs | loLogStringsNoDisplay | loWriteErrFiles);
    if (ini.ReadBool(kGeneral, "AutoDeleteOtherAppLogs")) opts |= loAutoDeleteOtherAppLogs;
    if (ini.ReadBool(kGeneral, "LogStringsNoDisplay")) opts |= loLogStringsNoDisplay;
    if (ini.ReadBool(kGeneral, "WriteErrFiles")) opts |= loWriteErrFiles;
    log.SetLogOptions(opts);
    log.SetWriteTimeInterval(ReadInt(ini, "WriteTimeInterval", 1000));
    log.SetLastLogLinesCount(ReadInt(ini, "LastLogLinesCount", 50));
    log.SetDeleteOtherLogFilesOlderThan(ReadInt(ini, "DeleteOtherLogFilesOlderThan", 30));
    // Only shows the key to whoever edits the file; a read-only file stays without it.
    if (ini.FileExists() && !ini.ValueExists(kGeneral, "LogToFileLevel"))
        (void)ini.WriteInteger(kGeneral, "LogToFileLevel", 0);
    log.SetLogToFileLevel(ReadInt(ini, "LogToFileLevel", 0));
    return cacheSize;
}

}  // namespace

void TLogZq::LoadIniLogSettings(bool fInitLogSettings, bool fInitLogPreferences) {
    try {
        IniFile ini(IniFileName());
        const bool haveIni = !IniFileName().empty();
        const FrameParams& params = CurrentFrameParams();

        if (fInitLogPreferences) LoadLogLocation(*this, ini, haveIni, params);
        int cacheSize = LogCacheSize();
        if (fInitLogSettings && haveIni) cacheSize = LoadLogSettings(*this, ini);
        if (auto v = params.Value("logcachesize"))
            if (auto n = ParseInt(*v)) cacheSize = *n;

        if (params.Has("debug")) {
            SetLogToFileLevel(kLogLevelDetail);
            cacheSize = 0;
        } else if (params.Has("debugstd")) {
            SetLogToFileLevel(kLogLevelNormal);
        }
        SetLogCacheSize(cacheSize);

        auto logOnce = [this](bool Impl::*flag, const std::string& text) {
            {
                std::lock_guard guard(d_->lock);
                if (d_.get()->*flag) return;
                d_.get()->*flag = true;
            }
            Log({}, 0, text);
        };
        if (params.Has("debug"))
            logOnce(&Impl::debugLogged, "-debug, LOG LEVEL " + std::to_string(kLogLevelDetail));
        else if (params.Has("debugstd"))
            logOnce(&Impl::debugStdLogged, "-debug, LOG LEVEL " + std::to_string(kLogLevelNormal));
        if (params.Has("nodebug")) {
            logOnce(&Impl::noDebugLogged, "-nodebug, LOG DISABLED");
            SetLogToFileLevel(0);
        }
    } catch (...) {
        // A broken settings file leaves the defaults.
    }
}

void TLogZq::SaveIniLogSettings() {
    try {
        if (IniFileName().empty()) return;
        IniFile ini(IniFileName());
        // Not reported, as no failure of the log is.
        (void)ini.WriteInteger(kGeneral, "LogToFileLevel", LogToFileLevel());
    } catch (...) {
    }
}

}  // namespace tarvik
