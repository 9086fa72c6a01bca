/*
 * TLogZq turns each entry into one formatted line. It keeps the line in a ring of recent lines and
 * passes it to two buffered files: the main log and a ".err.log" file for real errors. All state
 * lives in Impl (d_), and LogEntry is the single path that Log, LogP and LogException feed,
 * building and writing the line under d_->lock. The public methods catch every exception, so a
 * logging failure never reaches the caller. GlobalLog creates one shared instance on first use,
 * and after FreeGlobalLog the next call creates a fresh one.
 */
#include "app/log.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "app/error_texts.h"
#include "app/log_impl.h"
#include "app/log_line.h"
#include "app/terr.h"
#include "platform/clock.h"
#include "platform/czech_format.h"
#include "platform/files.h"

namespace tarvik {

namespace {

// 30.12.1899, the zero of the program's date values: printed times after a restart from zero.
TimePoint ZeroTime() {
    static const TimePoint zero = EncodeLocalDateTime(1899, 12, 30).value_or(DateTimeMs{});
    return zero;
}

// Control characters count as blank, as do spaces.
bool IsBlank(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

// Re-entry guard: a log call made while this thread writes an entry is dropped.
thread_local bool tInEntry = false;

}  // namespace

TLogZq::TLogZq() : d_(std::make_unique<Impl>()) {}

// Stops the timer started with this object, optionally deletes old logs, then writes out what both
// files still hold.
TLogZq::~TLogZq() {
    try {
        d_->StopTimer();
        if (d_->doDeleteOnDestroy) AutoDeleteLogs();
        d_->logFile.Flush();
        d_->errFile.Flush();
    } catch (...) {
    }
}

void TLogZq::LogEntry(int level, std::string_view sender, int errNr, std::string_view what,
                      unsigned entryOpts) {
    // Per thread only: a nested call from the same thread returns at once, while other threads
    // still log.
    if (tInEntry) return;
    tInEntry = true;
    try {
        // A negative code is logged as no code.
        if (errNr < 0) errNr = 0;
        if (d_->enabled && d_->disableCount == 0) {
            const std::string text =
                (entryOpts & lboNoPrepareErr) ? std::string(what) : BuildErrorText(errNr, what);
            std::string prefix;
            // With sender "Reader", code 105 gives "Error:[105]:Reader:". A no-error code such as
            // 850 gives "EInfo:[850]:".
            if (errNr > 0)
                prefix = (IsNoErrorCode(errNr) ? "EInfo:" : "Error:") + ErrCodePrefix(errNr);
            if (!sender.empty()) prefix.append(sender).append(":");

            const unsigned opts = d_->options;
            const int fileLevel = d_->level;
            // An entry goes to the file only when its level is at most the file level. Level 0
            // turns file writing off.
            const bool toFile =
                fileLevel > 0 && level <= fileLevel && !(opts & loWriteToFileDisabled);

            std::lock_guard guard(d_->lock);
            const TimePoint now = Now();
            // Milliseconds since the last line written to the file. It is zero for the first line
            // and after SetLogTimeToZeroNow.
            const auto delta = d_->hasLastLine ? now - d_->lastLineTime : TimePoint::duration{};
            // After SetLogTimeToZeroNow, the printed time is 30.12.1899 plus the time since the
            // reset, so the clock appears to restart from zero.
            const TimePoint printed = d_->deltaActive ? ZeroTime() + (now - d_->logDeltaTime) : now;
            const std::string line = BuildLogLine(
                printed, std::chrono::duration_cast<std::chrono::milliseconds>(delta).count(),
                prefix, text, opts & loLogDecodeHexTxt);
            // Every enabled entry enters the ring, whatever the file level.
            d_->AddToRing(line);

            const bool writeFile = toFile && !d_->logFileName.empty();
            if (writeFile) {
                // Only lines written to the file move the delta reference.
                d_->lastLineTime = now;
                d_->hasLastLine = true;
                d_->logFile.Write(line + std::string(kCrLf), errNr > 0);
            }
            // Goes to the error file only with loWriteErrFiles, a real error code outside
            // 40000-49999, and a log file name set.
            if ((opts & loWriteErrFiles) && IsRealErrorCode(errNr) &&
                !(errNr >= 40000 && errNr <= 49999) && !d_->logFileName.empty()) {
                // When this line skipped the main log, the buffered recent lines go there first
                // under a "...LastLinesOnly" marker, so the error keeps its context.
                if (!writeFile && !d_->RingEmpty())
                    d_->logFile.Write("...LastLinesOnly" + std::string(kCrLf) + d_->TakeRing(),
                                      true);
                d_->errFile.Write(line + std::string(kCrLf), true);
            }
        }
        // Runs even while logging is disabled, so pending lines are still written on time.
        FlushDue();
    } catch (...) {
        // The log never fails the program.
    }
    // Reset after the catch, so an exception does not leave the thread muted.
    tInEntry = false;
}

void TLogZq::Log(std::string_view sender, int errNr, std::string_view what) {
    LogEntry(kLogLevelNormal, sender, errNr, what);
}

void TLogZq::LogP(std::string_view sender, int errNr, std::string_view what) {
    LogEntry(kLogLevelDetail, sender, errNr, what);
}

void TLogZq::LogException(std::string_view sender, const std::exception& e, int errCode,
                          std::string_view text) {
    try {
        // Example: text "Import" gives "Import <class name> <what>". A blank text is followed by
        // no extra space.
        std::string msg(text);
        if (!IsBlank(msg)) msg += " ";
        msg += ExceptionClassName(e) + " " + e.what();
        LogEntry(kLogLevelNormal, sender, errCode, msg);
    } catch (...) {
    }
}

void TLogZq::FlushDue() {
    try {
        if (!d_->logFile.HasPending()) return;
        const int cache = d_->cacheSize;
        // Flushes when caching is off or when the oldest pending line is at least the interval
        // old: with 2000 ms and a line pending for 2500 ms, it flushes.
        if (cache <= 0 || Now() - d_->logFile.FirstPendingTime() >=
                              std::chrono::milliseconds(d_->writeTimeInterval.load()))
            d_->logFile.Flush();
    } catch (...) {
    }
}

void TLogZq::WriteNowAll() {
    try {
        d_->logFile.Flush();
        d_->errFile.Flush();
    } catch (...) {
    }
}

void TLogZq::BakNow(bool fUseCopyToBak) {
    try {
        // A log that cannot be backed up goes on in its file: the log never fails the program.
        (void)d_->logFile.BakNow(fUseCopyToBak);
        (void)d_->errFile.BakNow(fUseCopyToBak);
    } catch (...) {
    }
}

void TLogZq::ClearLog() {
    try {
        d_->logFile.Clear();
    } catch (...) {
    }
}

void TLogZq::ClearErrLog() {
    try {
        d_->errFile.Clear();
    } catch (...) {
    }
}

void TLogZq::ClearBothLog() {
    ClearLog();
    ClearErrLog();
}

void TLogZq::AutoDeleteLogs() {
    try {
        // With loAutoDeleteOtherAppLogs, every old "*.log" in the log folder goes. Otherwise only
        // names starting with this log's base name go, and that includes its ".err.log".
        const bool allLogs = d_->options & loAutoDeleteOtherAppLogs;
        std::string base;
        {
            std::lock_guard guard(d_->lock);
            base = d_->logJustFileNameNoSuffix;
        }
        // "TarvikSet.log" becomes "TarvikSet". The prefix test is case-sensitive and also matches
        // "TarvikSet2.log".
        base = base.substr(0, base.size() - ExtractFileExt(base).size());
        d_->DeleteOldFiles(d_->autodeleteOlderThan, [&](const std::string& name) {
            if (allLogs) return MatchesMask(name, "*.log");
            return name.compare(0, base.size(), base) == 0 && MatchesMask(name, "*.log");
        });
    } catch (...) {
    }
}

void TLogZq::DeleteJustLogFiles() {
    try {
        // Flushed first so that the buffered lines are written before the files are deleted.
        WriteNowAll();
        const std::string dir = LogDir();
        std::string base;
        {
            std::lock_guard guard(d_->lock);
            base = d_->logJustFileNameNoSuffix;
        }
        base = base.substr(0, base.size() - ExtractFileExt(base).size());
        // An empty base would match every "*.log" file in the folder.
        if (dir.empty() || base.empty()) return;
        for (const DirEntry& e : ListDirectory(dir, true))
            if (!e.isDirectory && e.name.compare(0, base.size(), base) == 0 &&
                MatchesMask(e.name, "*.log"))
                (void)DeleteFile(e.path);  // one that stays is only an old log
    } catch (...) {
    }
}

void TLogZq::DeleteJustOtherLogFiles() {
    try {
        const int days = d_->deleteOtherOlderThan;
        // The note is written before anything is deleted.
        LogP({}, 0, "DeletelOtherLogsOlderThan " + std::to_string(days));
        d_->DeleteOldFiles(days, [](const std::string& name) {
            return MatchesMask(name, "*.err;*.sql") || MatchesMask(name, "LogFiles_*.7z");
        });
    } catch (...) {
    }
}

void TLogZq::Done() {
    try {
        const int days = d_->autodeleteOlderThan;
        // Old logs are deleted only for a positive day count. The timer stops before the final
        // flush.
        if (days > 0) {
            LogP({}, 0, "DeletelLogsOlderThan " + std::to_string(days));
            AutoDeleteLogs();
        }
        d_->StopTimer();
        WriteNowAll();
    } catch (...) {
    }
}

void TLogZq::SetLogTimeToZeroNow(bool fMoveOldToBak) {
    try {
        // Backs up before the reset, so the old lines keep their own times.
        if (fMoveOldToBak) BakNow(false);
        std::lock_guard guard(d_->lock);
        d_->logDeltaTime = Now();
        d_->deltaActive = true;
        // The next line's delta starts again from zero.
        d_->hasLastLine = false;
    } catch (...) {
    }
}

void TLogZq::DisableLogTemporary() {
    // Calls nest: logging resumes only when each disable has a matching enable.
    ++d_->disableCount;
}

void TLogZq::EnableTemporaryDisabledLog() {
    int n = d_->disableCount;
    // Decrements without going below zero, so extra enables are ignored. On failure,
    // compare_exchange_weak reloads n and the loop retries.
    while (n > 0 && !d_->disableCount.compare_exchange_weak(n, n - 1)) {
    }
}

int TLogZq::LogToFileLevel() const {
    return d_->level;
}
void TLogZq::SetLogToFileLevel(int level) {
    // Clamped to 0-255; 0 means no file writing.
    d_->level = std::clamp(level, 0, 255);
}
unsigned TLogZq::LogOptions() const {
    return d_->options;
}
void TLogZq::SetLogOptions(unsigned options) {
    d_->options = options;
}
void TLogZq::SetEnabled(bool enabled) {
    d_->enabled = enabled;
}
TDisplayLogLines TLogZq::DisplayLogLines() const {
    return d_->display;
}
void TLogZq::SetDisplayLogLines(TDisplayLogLines value) {
    d_->display = value;
}
int TLogZq::LogCacheSize() const {
    return d_->cacheSize;
}

void TLogZq::SetLogCacheSize(int chars) {
    try {
        // A positive cache size starts the timer for timed flushes. At zero, FlushDue flushes
        // after every entry.
        chars = std::max(0, chars);
        d_->cacheSize = chars;
        d_->logFile.SetCacheSize(static_cast<size_t>(chars));
        if (chars > 0)
            d_->StartTimer(*this);
        else
            d_->StopTimer();
    } catch (...) {
    }
}

int TLogZq::WriteTimeInterval() const {
    return d_->writeTimeInterval;
}
void TLogZq::SetWriteTimeInterval(int ms) {
    // 0 means that any pending line is flushed at the next FlushDue.
    d_->writeTimeInterval = std::max(0, ms);
}
int TLogZq::AutodeleteOlderThan() const {
    return d_->autodeleteOlderThan;
}
void TLogZq::SetAutodeleteOlderThan(int days) {
    d_->autodeleteOlderThan = days;
}
int TLogZq::DeleteOtherLogFilesOlderThan() const {
    return d_->deleteOtherOlderThan;
}
void TLogZq::SetDeleteOtherLogFilesOlderThan(int days) {
    d_->deleteOtherOlderThan = days;
}
int TLogZq::LastLogLinesCount() const {
    return d_->lastLinesCount;
}
void TLogZq::SetLastLogLinesCount(int count) {
    d_->lastLinesCount = std::max(0, count);
}
void TLogZq::SetDoDeleteLogsOnDestroy(bool value) {
    d_->doDeleteOnDestroy = value;
}

void TLogZq::SetLogFileName(const std::string& fullPath, const std::string& baseName) {
    try {
        // "/u/Log/TarvikSet.log" also names "/u/Log/TarvikSet.err.log", and both back up into
        // "/u/Log/LogBak/". An empty path clears both names, after which LogEntry writes to no
        // file.
        const std::string dir = ExtractFilePath(fullPath);
        const std::string bak = dir.empty() ? std::string() : dir + "LogBak/";
        d_->logFile.SetFileName(fullPath, bak);
        d_->errFile.SetFileName(
            fullPath.empty() ? std::string() : ChangeFileExt(fullPath, ".err.log"), bak);
        std::lock_guard guard(d_->lock);
        d_->logFileName = fullPath;
        d_->logJustFileNameNoSuffix = baseName.empty() ? ExtractFileName(fullPath) : baseName;
    } catch (...) {
    }
}

std::string TLogZq::LogFileName() const {
    std::lock_guard guard(d_->lock);
    return d_->logFileName;
}

std::string TLogZq::ErrLogFileName() const {
    return d_->errFile.FileName();
}

std::string TLogZq::LogDir() const {
    return ExtractFilePath(LogFileName());
}

std::string TLogZq::LogBakDir() const {
    return d_->logFile.BakDir();
}

std::vector<std::string> TLogZq::LastLogLines() const {
    // Uses its own ring lock rather than d_->lock.
    std::lock_guard guard(d_->ringLock);
    return {d_->ring.begin(), d_->ring.end()};
}

void TLogZq::ClearLastLogLines() {
    std::lock_guard guard(d_->ringLock);
    d_->ring.clear();
}

namespace {
std::mutex gGlobalLogLock;
std::unique_ptr<TLogZq> gGlobalLog;
}  // namespace

TLogZq& GlobalLog() {
    std::lock_guard guard(gGlobalLogLock);
    // Created under the lock on first use. The reference stays valid until FreeGlobalLog.
    if (!gGlobalLog) gGlobalLog = std::make_unique<TLogZq>();
    return *gGlobalLog;
}

void FreeGlobalLog() {
    // The pointer outlives the locked block, so the destructor (flush, optional deletion) runs
    // without holding gGlobalLogLock.
    std::unique_ptr<TLogZq> log;
    {
        std::lock_guard guard(gGlobalLogLock);
        log = std::move(gGlobalLog);
    }
}

void Log(std::string_view sender, int errNr, std::string_view what) {
    // The free functions go through GlobalLog, so the first call creates the shared log.
    GlobalLog().Log(sender, errNr, what);
}

void LogP(std::string_view sender, int errNr, std::string_view what) {
    GlobalLog().LogP(sender, errNr, what);
}

void LogException(std::string_view sender, const std::exception& e, int errCode,
                  std::string_view text) {
    GlobalLog().LogException(sender, e, errCode, text);
}

}  // namespace tarvik
