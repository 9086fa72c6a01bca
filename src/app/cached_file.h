#pragma once
// A text file appended through an in-memory cache, moved into a backup folder once it grows
// beyond its backup size. Used for the log file and the error log file; never throws.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarvik {

inline constexpr std::uint64_t kLogBackupSize = 4'000'000;

class TCachedFileWithBak {
  public:
    explicit TCachedFileWithBak(std::uint64_t backupSize = kLogBackupSize);

    // Target file and backup folder (with trailing "/"); pending text goes to the old file.
    void SetFileName(const std::string& fileName, const std::string& bakDir);
    std::string FileName() const;
    std::string BakDir() const;

    // Cache size in characters; 0 writes every text at once.
    void SetCacheSize(std::size_t chars);

    // Adds UTF-8 text; written at once when uncached, when flushNow, or when the cache grows
    // beyond its size.
    void Write(std::string_view text, bool flushNow);
    void Flush();
    bool HasPending() const;
    // Time of the first text still in the cache (valid while HasPending()).
    TimePoint FirstPendingTime() const;

    // Moves (or copies) the file into the backup folder now, whatever its size.
    [[nodiscard]] bool BakNow(bool useCopy);
    // Drops the cache and deletes the file.
    void Clear();

  private:
    void AppendToFile(const std::string& utf8);
    void BackupIfLarge();
    [[nodiscard]] bool MoveToBak(bool useCopy);
    std::string BakFileName() const;

    mutable std::mutex cacheLock_;  // cache_, firstPending_, settings
    std::mutex fileLock_;           // append and backup
    std::string fileName_;
    std::string bakDir_;
    std::uint64_t backupSize_;
    std::size_t cacheSize_ = 0;
    std::string cache_;
    TimePoint firstPending_{};
    TimePoint lastSizeCheck_{};
    bool sizeChecked_ = false;
};

}  // namespace tarvik
