#pragma once
// Whole-or-nothing replacement of files: the new content goes to a temporary file beside the
// target, is flushed and renamed over the target, so the target is at every moment the old file
// or the new one, also after a kill or on a full disk. A symlink at the target is replaced by a
// regular file, never followed (the card is a FAT card on the box, where links do not exist).
//
// Temporary names are short whatever the target's name: ".tv<id>.tmp" for a single file and
// the lock of a set, ".tv<id>-<n>.tmp" for the files of a set. A temporary is in use while its
// own file (a single one) or its set's lock file is locked; what killed runs left is removed by
// RemoveStaleTempFiles, once per operation on a folder.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/posix_fd.h"

namespace tarvik {

// Permission bits of the files that hold a secret (a key or a scrambled password).
inline constexpr mode_t kOwnerOnlyMode = 0600;

class TAtomicFile {
  public:
    TAtomicFile() = default;
    ~TAtomicFile();  // an uncommitted temporary file is removed
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Starts the replacement of path. A read-only target (no write permission bit) fails with
    // "Permission denied", as with the Windows attribute, also for root. A time or mode set
    // before stays for the next Commit.
    [[nodiscard]] bool Open(const std::string& path, std::string* error = nullptr);
    [[nodiscard]] bool Write(std::string_view bytes, std::string* error = nullptr);
    // The last-write time the target gets (kept through the rename).
    template <class Duration>
    void SetLastWriteTime(std::chrono::sys_time<Duration> t) {
        lastWrite_ = std::chrono::floor<std::chrono::microseconds>(t);
    }
    // The permission bits the target gets whatever the umask; without, a replaced file keeps
    // its own and a new one gets what the umask leaves.
    void SetMode(mode_t mode) { mode_ = mode; }
    // Flushes, renames over the target and makes the rename durable. On failure the old target
    // stays as it was and the temporary file is gone.
    [[nodiscard]] bool Commit(std::string* error = nullptr);
    // Drops the temporary file; the target is untouched.
    void Discard();

  private:
    void Drop();

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool failed_ = false;
    std::size_t notStarted_ = 0;  // bytes written since the disk was last set to work
    std::optional<FileTime> lastWrite_;
    std::optional<mode_t> mode_;
};

// The text of a failed write of a card file: a full card (also as FAT through FUSE reports
// it, "Operation not permitted") is said as such.
std::string WriteFailureText(int err, const std::string& folder, std::uint64_t needed);

// Whole-or-nothing replacement of several files of one folder, cheap in flushes: every content
// is written to its own temporary file first (one descriptor at a time, whatever their number);
// Sync flushes them all (mostly with one flush of the file system), Commit renames them one
// after another and flushes the folder once. What was not committed is removed with the set.
class TAtomicFileSet {
  public:
    using TFailure = std::function<void(const std::string& message)>;

    explicit TAtomicFileSet(std::string folder);
    ~TAtomicFileSet();
    TAtomicFileSet(const TAtomicFileSet&) = delete;
    TAtomicFileSet& operator=(const TAtomicFileSet&) = delete;

    // Writes the new content of path (a file of the folder) to its temporary file, with the
    // last-write time and mode as for TAtomicFile. A read-only target or a folder in its place
    // fails at once. onFailure receives the system's message of this and every later failure
    // of the file; false when it failed.
    [[nodiscard]] bool Add(const std::string& path, std::string_view bytes,
                           std::optional<FileTime> time, std::optional<mode_t> mode,
                           TFailure onFailure);
    // Flushes every temporary file; one that fails is reported and left out. False when one
    // failed.
    [[nodiscard]] bool Sync();
    // Renames the temporary files over their targets in the order they were added; one that
    // fails is reported and the others still go. False when one failed. Where the folder's
    // renames are recorded (TRenameRecording), the record is written first; when it cannot be,
    // every file is reported and no target is touched.
    [[nodiscard]] bool Commit();
    // Drops every temporary file; no target is touched.
    void Discard();

  private:
    struct TPending {
        std::string target;
        std::string temp;
        std::optional<FileTime> time;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        TFailure onFailure;
    };
    // Records the renames where the folder asks for it; false (everything reported and
    // dropped) when the record cannot be written.
    [[nodiscard]] bool Record(const std::string& recordPath);
    // 0, or the error number when the lock file cannot be made.
    [[nodiscard]] int Lock();
    std::string MemberName(std::size_t n) const;

    std::string folder_;
    std::string lockPath_;
    Fd lock_;
    std::vector<TPending> pending_;
    std::size_t made_ = 0;
};

// True for the names of temporary files, also of earlier versions (".<name>.tmp.<digits>").
bool IsAtomicTempName(std::string_view fileName);
// The lock file of a set of temporaries (TAtomicFileSet).
bool IsTempSetLockName(std::string_view fileName);
// One of the temporaries of the set whose lock file is lockName.
bool IsTempSetMemberName(std::string_view fileName, std::string_view lockName);
// Removes the temporary files that killed runs left in dir; those of live writers stay.
void RemoveStaleTempFiles(const std::string& dir);

}  // namespace tarvik
