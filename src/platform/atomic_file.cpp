#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/crc32.h"
#include "platform/files.h"
#include "platform/posix_fd.h"
#include "platform/rename_record.h"

namespace tarvik {

namespace {

constexpr std::string_view kTempLead = ".tv";
constexpr std::string_view kTempTail = ".tmp";
constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;

bool Fail(std::string* error, int err) {
    if (error) *error = std::strerror(err);
    return false;
}

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The name of the file whose lock keeps a temporary in use: the temporary itself, or its set's
// lock file. Empty for other names.
std::string LockNameOf(std::string_view name) {
    if (name.size() > kTempLead.size() + kTempTail.size() && name.substr(0, 3) == kTempLead &&
        name.substr(name.size() - kTempTail.size()) == kTempTail) {
        const std::string_view id =
            name.substr(kTempLead.size(), name.size() - kTempLead.size() - kTempTail.size());
        const std::size_t dash = id.find('-');
        if (dash == std::string_view::npos) return AllDigits(id) ? std::string(name) : "";
        if (AllDigits(id.substr(0, dash)) && AllDigits(id.substr(dash + 1)))
            return std::string(kTempLead) + std::string(id.substr(0, dash)) +
                   std::string(kTempTail);
        return {};
    }
    // Earlier versions named a temporary after its target: ".<name>.tmp.<digits>".
    const std::size_t tag = name.rfind(".tmp.");
    if (name.size() >= 7 && name.front() == '.' && tag != std::string_view::npos && tag != 0 &&
        AllDigits(name.substr(tag + 5)))
        return std::string(name);
    return {};
}

// A temporary file nobody holds any more: its writer was killed.
bool Stale(const std::string& dir, const DirEntry& e) {
    if (e.isDirectory) return false;
    const std::string lockName = LockNameOf(e.name);
    if (lockName.empty()) return false;
    Fd fd(::open((dir + lockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    return fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

std::string FolderOf(const std::string& path) {
    const std::string dir = ExtractFilePath(path);
    return dir.empty() ? std::string("./") : IncludeTrailingSlash(dir);
}

// Creates and locks a new file ".tv<random>.tmp" in dir; its path goes to path. The lock is
// taken only on a file that is still linked: a cleaner may have judged it stale before.
int CreateLockedTemp(const std::string& dir, mode_t mode, std::string& path) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = dir + std::string(kTempLead) + std::to_string(random() % 1000000000u) +
               std::string(kTempTail);
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        struct stat opened {};
        struct stat linked {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 &&
            ::lstat(path.c_str(), &linked) == 0 && opened.st_ino == linked.st_ino)
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// What is at a target: 0 when a file may replace it, else the error number.
int TargetRefusal(const std::string& path, struct stat& old, bool& hadOld) {
    hadOld = ::lstat(path.c_str(), &old) == 0;
    if (hadOld && S_ISDIR(old.st_mode)) return EISDIR;
    hadOld = hadOld && S_ISREG(old.st_mode);
    if (hadOld && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    return 0;
}

// Mode of a new temporary: a secret is never readable by others, not even for a moment.
mode_t CreationMode(const std::optional<mode_t>& mode) {
    return mode ? 0600 : 0666;
}

void ApplyMode(int fd, const std::optional<mode_t>& mode, bool hadOld, const struct stat& old) {
    if (mode) {
        ::fchmod(fd, *mode);
    } else if (hadOld) {
        ::fchmod(fd, old.st_mode & 07777);
    }
}

bool SetTime(int fd, const std::optional<FileTime>& time) {
    if (!time) return true;
    const auto us = time->time_since_epoch().count();
    // The access time is given, not omitted: FAT through FUSE stamps the file "now" otherwise.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    timespec times[2];
    times[0] = st.st_atim;
    auto seconds = us / 1000000;
    auto fraction = us % 1000000;
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(fraction * 1000);
    return ::futimens(fd, times) == 0;
}

}  // namespace

std::string WriteFailureText(int err, const std::string& folder, std::uint64_t needed) {
    // Below a few clusters a refused write is taken for a full card.
    constexpr std::uint64_t kNearlyFull = 64 * 1024;
    const auto full = [&] {
        const std::optional<std::uint64_t> free = FreeDiskSpace(folder);
        return free && (*free < needed || *free < kNearlyFull);
    };
    if (err == ENOSPC || err == EDQUOT || ((err == EPERM || err == EIO) && full()))
        return "Na kartě není dost místa";
    return std::strerror(err);
}

bool IsAtomicTempName(std::string_view fileName) {
    return !LockNameOf(fileName).empty();
}

bool IsTempSetLockName(std::string_view fileName) {
    return fileName.substr(0, kTempLead.size()) == kTempLead && LockNameOf(fileName) == fileName;
}

bool IsTempSetMemberName(std::string_view fileName, std::string_view lockName) {
    return fileName != lockName && LockNameOf(fileName) == lockName;
}

void RemoveStaleTempFiles(const std::string& dir) {
    const std::string folder = IncludeTrailingSlash(dir);
    for (const DirEntry& e : ListDirectory(folder)) {
        if (Stale(folder, e)) ::unlink(e.path.c_str());
    }
}

TAtomicFile::~TAtomicFile() {
    Drop();
}

bool TAtomicFile::Open(const std::string& path, std::string* error) {
    Drop();
    failed_ = false;
    notStarted_ = 0;
    struct stat old {};
    bool hadOld = false;
    if (const int refusal = TargetRefusal(path, old, hadOld)) return Fail(error, refusal);
    fd_ = CreateLockedTemp(FolderOf(path), CreationMode(mode_), temp_);
    if (fd_ < 0) {
        const int err = errno;
        temp_.clear();
        return Fail(error, err);
    }
    ApplyMode(fd_, mode_, hadOld, old);
    target_ = path;
    return true;
}

bool TAtomicFile::Write(std::string_view bytes, std::string* error) {
    if (fd_ < 0 || failed_) return Fail(error, EBADF);
    if (!WriteAll(fd_, bytes)) {
        failed_ = true;
        return Fail(error, errno);
    }
    // A large file goes to the disk while the rest is made; the flush of Commit then mostly
    // waits for the last part.
    constexpr std::size_t kStartWriteBack = 1 << 20;
    notStarted_ += bytes.size();
    if (notStarted_ >= kStartWriteBack) {
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
        notStarted_ = 0;
    }
    return true;
}

bool TAtomicFile::Commit(std::string* error) {
    const std::optional<FileTime> lastWrite = lastWrite_;
    lastWrite_.reset();
    mode_.reset();
    if (fd_ < 0 || failed_) {
        Drop();
        return Fail(error, EBADF);
    }
    int err = 0;
    if (!SetTime(fd_, lastWrite)) err = errno;
    if (err == 0 && ::fsync(fd_) != 0) err = errno;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && err == 0) err = errno;
    // rename() replaces a link at the target by the file itself; the link's target is untouched.
    if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return Fail(error, err);
    }
    temp_.clear();
    // Again on the target: FAT through FUSE stamps a renamed file with the current time. The
    // temporary file had the time before the rename, elsewhere this changes nothing.
    if (lastWrite) (void)SetFileLastWriteTime(target_, *lastWrite);
    SyncFolder(FolderOf(target_));
    return true;
}

void TAtomicFile::Discard() {
    Drop();
    lastWrite_.reset();
    mode_.reset();
}

void TAtomicFile::Drop() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

TAtomicFileSet::TAtomicFileSet(std::string folder)
    : folder_(IncludeTrailingSlash(folder.empty() ? std::string(".") : std::move(folder))) {}

TAtomicFileSet::~TAtomicFileSet() {
    Discard();
    if (lock_.get() >= 0) ::unlink(lockPath_.c_str());
}

int TAtomicFileSet::Lock() {
    if (lock_.get() >= 0) return 0;
    const int fd = CreateLockedTemp(folder_, 0600, lockPath_);
    if (fd < 0) return errno;
    lock_.reset(fd);
    return 0;
}

bool TAtomicFileSet::Add(const std::string& path, std::string_view bytes,
                         std::optional<FileTime> time, std::optional<mode_t> mode,
                         TFailure onFailure) {
    const auto fail = [&](int err) {
        onFailure(WriteFailureText(err, folder_, bytes.size()));
        return false;
    };
    struct stat old {};
    bool hadOld = false;
    if (const int refusal = TargetRefusal(path, old, hadOld)) return fail(refusal);
    if (const int err = Lock()) return fail(err);
    std::string temp = MemberName(made_++);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Fd fd(::open(temp.c_str(), flags, CreationMode(mode)));
    // Only a killed run of the same id can have left this name.
    if (fd.get() < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0)
        fd.reset(::open(temp.c_str(), flags, CreationMode(mode)));
    if (fd.get() < 0) return fail(errno);
    ApplyMode(fd.get(), mode, hadOld, old);
    int err = 0;
    if (!WriteAll(fd.get(), bytes) || !SetTime(fd.get(), time)) err = errno;
    // The disk starts on it now; Sync then mostly waits.
    if (err == 0) ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (!fd.Close() && err == 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return fail(err);
    }
    pending_.push_back(
        {path, std::move(temp), time, bytes.size(), Crc32(bytes), std::move(onFailure)});
    return true;
}

bool TAtomicFileSet::Sync() {
    if (pending_.empty()) return true;
    // One flush of the file system writes all of them at once and reports a write error of
    // any. Where it fails, or on FUSE (which may answer it without flushing anything), each
    // file is flushed on its own, which also tells which one failed. So are a few files: the
    // flush of the file system also waits for everything other programs wrote to it.
    constexpr std::size_t kFewFiles = 8;
    Fd dirFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct statfs fsInfo {};
    if (pending_.size() > kFewFiles && dirFd.get() >= 0 && ::fstatfs(dirFd.get(), &fsInfo) == 0 &&
        fsInfo.f_type != kFuseMagic && ::syncfs(dirFd.get()) == 0)
        return true;
    bool ok = true;
    std::vector<TPending> synced;
    synced.reserve(pending_.size());
    for (TPending& p : pending_) {
        Fd fd(::open(p.temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
            p.onFailure(WriteFailureText(errno, folder_, p.size));
            ::unlink(p.temp.c_str());
            ok = false;
            continue;
        }
        synced.push_back(std::move(p));
    }
    pending_ = std::move(synced);
    return ok;
}

bool TAtomicFileSet::Record(const std::string& recordPath) {
    std::vector<TPlannedRename> renames;
    renames.reserve(pending_.size());
    for (const TPending& p : pending_)
        renames.push_back(
            {ExtractFileName(p.temp), ExtractFileName(p.target), p.size, p.crc, p.time});
    std::string error;
    if (WriteRenameRecord(recordPath, ExtractFileName(lockPath_), renames, &error)) return true;
    for (const TPending& p : pending_) p.onFailure(error);
    Discard();
    return false;
}

bool TAtomicFileSet::Commit() {
    if (pending_.empty()) return true;
    const std::optional<TRecordingFor> recording = RecordingFor(folder_);
    if (recording && !Record(recording->recordPath)) return false;
    // A rename that takes a file's last name has to free the file, which takes milliseconds;
    // a second name keeps each old file until all renames are done, so that the renames, the
    // only moment at which a cut leaves old and new files side by side, follow each other
    // closely. Where links do not exist (FAT) the renames free the files themselves.
    std::vector<std::string> oldFiles;
    for (const TPending& p : pending_) {
        std::string name = MemberName(made_++);
        if (::link(p.target.c_str(), name.c_str()) == 0) oldFiles.push_back(std::move(name));
    }
    TPartialRenames outcome;
    for (TPending& p : pending_) {
        if (::rename(p.temp.c_str(), p.target.c_str()) == 0) {
            outcome.replaced.push_back(p.target);
            continue;
        }
        p.onFailure(std::strerror(errno));
        ::unlink(p.temp.c_str());
        p.time.reset();
        outcome.kept.push_back(p.target);
    }
    // Again on the targets, after the renames: FAT through FUSE stamps a renamed file "now".
    // The temporary files had their times before, elsewhere this changes nothing.
    for (const TPending& p : pending_) {
        if (p.time) (void)SetFileLastWriteTime(p.target, *p.time);
    }
    pending_.clear();
    SyncFolder(folder_);
    if (recording) RemoveRenameRecord(recording->recordPath);
    for (const std::string& name : oldFiles) ::unlink(name.c_str());
    if (recording && recording->onPartial && !outcome.kept.empty() && !outcome.replaced.empty())
        recording->onPartial(outcome);
    return outcome.kept.empty();
}

std::string TAtomicFileSet::MemberName(std::size_t n) const {
    // ".tv<id>-<n>.tmp" beside the lock file ".tv<id>.tmp".
    return lockPath_.substr(0, lockPath_.size() - kTempTail.size()) + "-" + std::to_string(n) +
           std::string(kTempTail);
}

void TAtomicFileSet::Discard() {
    for (const TPending& p : pending_) ::unlink(p.temp.c_str());
    pending_.clear();
}

}  // namespace tarvik
