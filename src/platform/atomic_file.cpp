#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/files.h"
#include "platform/posix_fd.h"

namespace tarvik {

namespace {

bool Fail(std::string* error, int err) {
    if (error) *error = std::strerror(err);
    return false;
}

// A temporary file nobody holds any more: its writer was killed.
bool Stale(const DirEntry& e) {
    if (e.isDirectory || !IsAtomicTempName(e.name)) return false;
    Fd fd(::open(e.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    return fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

std::string FolderOf(const std::string& path) {
    const std::string dir = ExtractFilePath(path);
    return dir.empty() ? std::string(".") : dir;
}

// Removes what killed runs left of earlier replacements of target.
void RemoveStaleTemps(const std::string& target) {
    const std::string prefix = AtomicTempPrefix(ExtractFileName(target));
    for (const DirEntry& e : ListDirectory(FolderOf(target))) {
        if (e.name.rfind(prefix, 0) == 0 && Stale(e)) ::unlink(e.path.c_str());
    }
}

void SyncFolderOf(const std::string& path) {
    Fd dirFd(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

}  // namespace

std::string AtomicTempPrefix(std::string_view fileName) {
    return "." + std::string(fileName) + ".tmp.";
}

bool IsAtomicTempName(std::string_view fileName) {
    const std::size_t tag = fileName.rfind(".tmp.");
    if (fileName.size() < 7 || fileName.front() != '.' || tag == std::string_view::npos ||
        tag == 0 || tag + 5 == fileName.size()) {
        return false;
    }
    for (const char c : fileName.substr(tag + 5)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

void RemoveStaleTempFiles(const std::string& dir) {
    for (const DirEntry& e : ListDirectory(dir)) {
        if (Stale(e)) ::unlink(e.path.c_str());
    }
}

TAtomicFile::~TAtomicFile() {
    Discard();
}

bool TAtomicFile::Open(const std::string& path, std::string* error) {
    Discard();
    failed_ = false;
    lastWrite_.reset();
    struct stat old {};
    const bool hadOld = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (hadOld && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Fail(error, EACCES);
    RemoveStaleTemps(path);
    const std::string base = ExtractFilePath(path) + AtomicTempPrefix(ExtractFileName(path));
    std::random_device random;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = base + std::to_string(random() % 1000000000u);
        // 0666 lets the umask decide, as for any new file.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int err = errno;
        temp_.clear();
        return Fail(error, err);
    }
    ::flock(fd_, LOCK_EX);
    if (hadOld) ::fchmod(fd_, old.st_mode & 07777);
    target_ = path;
    return true;
}

bool TAtomicFile::Write(std::string_view bytes, std::string* error) {
    if (fd_ < 0 || failed_) return Fail(error, EBADF);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            return Fail(error, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool TAtomicFile::Commit(std::string* error) {
    if (fd_ < 0 || failed_) {
        Discard();
        return Fail(error, EBADF);
    }
    int err = 0;
    if (lastWrite_ && !SetFileLastWriteTime(temp_, *lastWrite_)) err = errno;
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
    // Again on the target: FAT through FUSE stamps a renamed file with the current time.
    if (lastWrite_) SetFileLastWriteTime(target_, *lastWrite_);
    SyncFolderOf(target_);
    return true;
}

void TAtomicFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace tarvik
