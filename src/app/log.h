#pragma once
// The application log: one global TLogZq, written through a small cache into
// LOGDIR/TarvikSet.log. Nothing reaches the disk unless a setting or a switch enables it;
// no call ever throws or fails the program.
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

inline constexpr int kLogLevelNormal = 3;  // normal entries, errors, dialog lines
inline constexpr int kLogLevelDetail = 9;  // details

// Bits of TLogZq::LogOptions().
enum TLogOption : unsigned {
    loAutoDeleteOtherAppLogs = 1u << 0,
    loLogStringsNoDisplay = 1u << 1,
    loWriteErrFiles = 1u << 2,
    loLogDecodeHexTxt = 1u << 3,
    loLogGetLastErrorDisabled = 1u << 4,
    loWriteToFileDisabled = 1u << 5,
};

enum class TDisplayLogLines {
    dllNever,
    dllAlways,
    dllAlwaysNoInit,
    dllIfLogToFile,
    dllIfIsConsole,
    dllErrorsOnly
};

// Bits of the entry options.
enum TLogBaseOpt : unsigned {
    lboNone = 0,
    lboNoPrepareErr = 1u << 0,  // take the text as it is, no error-text builder
};

class TLogZq {
  public:
    TLogZq();
    virtual ~TLogZq();
    TLogZq(const TLogZq&) = delete;
    TLogZq& operator=(const TLogZq&) = delete;

    // One entry of level `level` (3 normal, 9 detail).
    void LogEntry(int level, std::string_view sender, int errNr, std::string_view what,
                  unsigned entryOpts = lboNone);
    void Log(std::string_view sender, int errNr, std::string_view what);   // level 3
    void LogP(std::string_view sender, int errNr, std::string_view what);  // level 9
    // Level 3: text (+ " " when not blank) + exception class + " " + message.
    void LogException(std::string_view sender, const std::exception& e, int errCode,
                      std::string_view text);

    // Reads section "General" of the settings file and applies the log switches of the
    // command line (frame parameters). fInitLogPreferences also fixes file name and folder.
    void LoadIniLogSettings(bool fInitLogSettings, bool fInitLogPreferences);
    void SaveIniLogSettings();

    // Program end: prune other log files (*.err, *.sql, LogFiles_*.7z) / own log files, flush.
    void DeleteJustOtherLogFiles();
    void Done();

    void BakNow(bool fUseCopyToBak);
    void WriteNowAll();
    // Writes the cache when its time has come (the timer and every entry call this).
    void FlushDue();
    void ClearLog();
    void ClearErrLog();
    void ClearBothLog();
    void AutoDeleteLogs();
    void DeleteJustLogFiles();
    void SetLogTimeToZeroNow(bool fMoveOldToBak);
    void DisableLogTemporary();
    void EnableTemporaryDisabledLog();

    // Kept with the file level; the program does not call these three.
    bool LogToFileLevelEnabled() const { return LogToFileLevel() != 0; }
    bool LogToFileLevelParanoic() const { return LogToFileLevel() > 8; }
    bool LogToFileLevelDisabled() const { return LogToFileLevel() == 0; }

    int LogToFileLevel() const;
    void SetLogToFileLevel(int level);
    unsigned LogOptions() const;
    void SetLogOptions(unsigned options);
    void SetEnabled(bool enabled);
    TDisplayLogLines DisplayLogLines() const;
    void SetDisplayLogLines(TDisplayLogLines value);
    // Cache size in characters; 0 writes every line at once (the end sequence sets 0).
    int LogCacheSize() const;
    void SetLogCacheSize(int chars);
    int WriteTimeInterval() const;  // milliseconds
    void SetWriteTimeInterval(int ms);
    int AutodeleteOlderThan() const;  // days
    void SetAutodeleteOlderThan(int days);
    int DeleteOtherLogFilesOlderThan() const;  // days
    void SetDeleteOtherLogFilesOlderThan(int days);
    int LastLogLinesCount() const;
    void SetLastLogLinesCount(int count);
    void SetDoDeleteLogsOnDestroy(bool value);

    // Sets the log file (full path); folder, backup folder and error log follow from it.
    // baseName: the file name without the configured suffix (pruning matches it); empty: the
    // file name itself.
    void SetLogFileName(const std::string& fullPath, const std::string& baseName = {});
    std::string LogFileName() const;     // full path, empty until set
    std::string ErrLogFileName() const;  // full path of "<name>err.log"
    std::string LogDir() const;          // with trailing "/"
    std::string LogBakDir() const;       // LogDir + "LogBak/"

    // The most recent lines, oldest first; tests read them to see what was logged.
    std::vector<std::string> LastLogLines() const;
    void ClearLastLogLines();

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The global log, created on first use.
TLogZq& GlobalLog();
// Frees the global log (flushing it first); a later GlobalLog() creates a new one.
void FreeGlobalLog();

// Entries into the global log.
void Log(std::string_view sender, int errNr, std::string_view what);   // level 3
void LogP(std::string_view sender, int errNr, std::string_view what);  // level 9
void LogException(std::string_view sender, const std::exception& e, int errCode,
                  std::string_view text);

}  // namespace tarvik
