#pragma once
// Whole-or-nothing replacement of one file: the new content goes to a temporary file beside the
// target, is flushed and renamed over the target, so the target is at every moment the old file
// or the new one, also after a kill or on a full disk. A symlink at the target is replaced by a
// regular file, never followed (the card is a FAT card on the box, where links do not exist).
//
// Temporary files are named ".<name>.tmp.<random>" and locked while in use; those left behind
// by a killed run are removed by the next write of the same target.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

class TAtomicFile {
  public:
    TAtomicFile() = default;
    ~TAtomicFile();  // an uncommitted temporary file is removed
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Starts the replacement of path. A read-only target (no write permission bit) fails with
    // "Permission denied", as with the Windows attribute, also for root.
    bool Open(const std::string& path, std::string* error = nullptr);
    bool Write(std::string_view bytes, std::string* error = nullptr);
    // The last-write time the target gets (kept through the rename).
    void SetLastWriteTime(std::chrono::system_clock::time_point t) { lastWrite_ = t; }
    // Flushes, renames over the target and makes the rename durable. On failure the old target
    // stays as it was and the temporary file is gone.
    bool Commit(std::string* error = nullptr);
    // Drops the temporary file; the target is untouched.
    void Discard();

  private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool failed_ = false;
    std::optional<std::chrono::system_clock::time_point> lastWrite_;
};

// The temporary files' name prefix for a target name: ".<name>.tmp.".
std::string AtomicTempPrefix(std::string_view fileName);
// True for names made by TAtomicFile (".<anything>.tmp.<digits>").
bool IsAtomicTempName(std::string_view fileName);
// Removes the temporary files that killed runs left in dir; those of live writers stay.
void RemoveStaleTempFiles(const std::string& dir);

}  // namespace tarvik
