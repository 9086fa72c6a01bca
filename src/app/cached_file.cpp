/*
 * Buffers log text in memory under cacheLock_ and appends it, converted to Windows-1250, under
 * fileLock_. After a successful append, the file's size is checked at most once per interval, and
 * an oversized file is moved to a time-stamped name in the backup folder. Every method that takes
 * both locks takes fileLock_ before cacheLock_. SetFileName and BakNow call Flush before taking
 * fileLock_, because Flush takes that lock itself and std::mutex is not recursive.
 */
#include "app/cached_file.h"

#include <chrono>
#include <utility>

#include "platform/cp1250.h"
#include "platform/czech_format.h"
#include "platform/files.h"

namespace tarvik {

namespace {
// Limits how often an append pays for a file size query.
constexpr auto kSizeCheckInterval = std::chrono::seconds(10);
}

TCachedFileWithBak::TCachedFileWithBak(std::uint64_t backupSize) : backupSize_(backupSize) {}

void TCachedFileWithBak::SetFileName(const std::string& fileName, const std::string& bakDir) {
    Flush();
    std::lock_guard fileGuard(fileLock_);
    std::lock_guard guard(cacheLock_);
    fileName_ = fileName;
    bakDir_ = bakDir;
    // Resetting makes the first append to the new file check its size at once.
    sizeChecked_ = false;
}

std::string TCachedFileWithBak::FileName() const {
    std::lock_guard guard(cacheLock_);
    return fileName_;
}

std::string TCachedFileWithBak::BakDir() const {
    std::lock_guard guard(cacheLock_);
    return bakDir_;
}

void TCachedFileWithBak::SetCacheSize(std::size_t chars) {
    {
        std::lock_guard guard(cacheLock_);
        cacheSize_ = chars;
    }
    // Switching to uncached writes out whatever was still pending.
    if (chars == 0) Flush();
}

void TCachedFileWithBak::Write(std::string_view text, bool flushNow) {
    bool flush = flushNow;
    {
        std::lock_guard guard(cacheLock_);
        // firstPending_ marks only the start of a batch; writes into a nonempty cache leave it
        // unchanged.
        if (cache_.empty()) firstPending_ = Now();
        cache_ += text;
        // The limit is strict. With cacheSize_ 100, a cache of exactly 100 characters stays
        // pending, and 101 triggers a flush.
        if (cacheSize_ == 0 || cache_.size() > cacheSize_) flush = true;
    }
    if (flush) Flush();
}

void TCachedFileWithBak::Flush() {
    std::lock_guard fileGuard(fileLock_);
    std::string text;
    {
        std::lock_guard guard(cacheLock_);
        // Swapping takes the text out, so cacheLock_ is released before the slow file write;
        // writes made meanwhile start a new batch.
        text.swap(cache_);
    }
    if (!text.empty()) AppendToFile(text);
}

bool TCachedFileWithBak::HasPending() const {
    std::lock_guard guard(cacheLock_);
    return !cache_.empty();
}

TimePoint TCachedFileWithBak::FirstPendingTime() const {
    std::lock_guard guard(cacheLock_);
    return firstPending_;
}

bool TCachedFileWithBak::BakNow(bool useCopy) {
    Flush();
    std::lock_guard fileGuard(fileLock_);
    return MoveToBak(useCopy);
}

void TCachedFileWithBak::Clear() {
    std::lock_guard fileGuard(fileLock_);
    {
        std::lock_guard guard(cacheLock_);
        cache_.clear();
    }
    // Best effort, as every write of the log: a file that stays is only appended to.
    if (!fileName_.empty()) (void)DeleteFile(fileName_);
}

// Called with fileLock_ held.
void TCachedFileWithBak::AppendToFile(const std::string& utf8) {
    if (fileName_.empty()) return;
    // A folder that cannot be made fails the append below.
    (void)ForceDirectories(ExtractFilePath(fileName_));
    // A file that cannot be written loses the text: the log never fails the program.
    if (!AppendFileBytes(fileName_, Utf8ToCp1250(utf8))) return;
    BackupIfLarge();
}

void TCachedFileWithBak::BackupIfLarge() {
    const TimePoint now = Now();
    // The first append after construction or SetFileName always checks, because sizeChecked_ is
    // false then.
    if (sizeChecked_ && now - lastSizeCheck_ < kSizeCheckInterval) return;
    sizeChecked_ = true;
    lastSizeCheck_ = now;
    // A file that cannot be moved grows on and is tried again at the next check.
    if (FileSize(fileName_).value_or(0) > backupSize_) (void)MoveToBak(false);
}

std::string TCachedFileWithBak::BakFileName() const {
    const std::string name = ExtractFileName(fileName_);
    const std::string ext = ExtractFileExt(name);
    // The target is the backup folder, the file's stem, an underscore, the current time to the
    // second, then the original extension.
    return bakDir_ + name.substr(0, name.size() - ext.size()) + "_" +
           FormatDateTime("yyyymmdd_hhnnss", Now()) + ext;
}

bool TCachedFileWithBak::MoveToBak(bool useCopy) {
    // With no file name, no backup folder or no file on disk there is nothing to back up, and that
    // is reported as false.
    if (fileName_.empty() || bakDir_.empty() || !FileExists(fileName_)) return false;
    if (!ForceDirectories(bakDir_)) return false;
    const std::string target = BakFileName();
    // A copy leaves the live file in place to keep growing; a move lets the next append start a
    // fresh file.
    return useCopy ? CopyFile(fileName_, target) : MoveFile(fileName_, target);
}

}  // namespace tarvik
