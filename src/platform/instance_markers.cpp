#include "platform/instance_markers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/files.h"

namespace tarvik {

namespace {

struct MarkerName {
    std::string lockBase;  // folder + file stem of the lock files
    std::string shmName;   // "/NAME" for shm_open
};

// Folds only ASCII letters, so "GLOBAL\x" matches the prefix "Global\" while non-ASCII bytes must
// match exactly.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(s[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// Example with uid 1000: "Local\app" with XDG_RUNTIME_DIR=/run/user/1000 gives lockBase
// "/run/user/1000/app" and shmName "/app.1000". "Global\app" gives "/tmp/app" and "/app". An empty
// rest becomes "_".
MarkerName MapName(std::string_view name, std::string_view folder) {
    bool global = false;
    if (StartsWithNoCase(name, "Global\\")) {
        global = true;
        // 7 and 6 are the lengths of "Global\" and "Local\".
        name.remove_prefix(7);
    } else if (StartsWithNoCase(name, "Local\\")) {
        name.remove_prefix(6);
    }
    std::string base(name.empty() ? std::string_view("_") : name);
    for (char& c : base) {
        // Separators become '_' so the name stays one file of the folder and one shm name without
        // nested slashes.
        if (c == '/' || c == '\\') c = '_';
    }
    MarkerName m;
    if (!folder.empty()) {
        m.lockBase = IncludeTrailingSlash(folder) + base;
        // With a folder given, only a global name drops the uid suffix from the shm name.
        m.shmName = "/" + base + (global ? "" : "." + std::to_string(::getuid()));
        return m;
    }
    if (global) {
        m.lockBase = "/tmp/" + base;
        m.shmName = "/" + base;
        return m;
    }
    const std::string uid = std::to_string(::getuid());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The runtime folder is already per user, so the lock file needs no uid. The /tmp fallback
    // appends the uid so users do not share a local marker.
    if (runtime && *runtime && DirectoryExists(runtime)) {
        m.lockBase = IncludeTrailingSlash(runtime) + base;
    } else {
        m.lockBase = "/tmp/" + base + "." + uid;
    }
    m.shmName = "/" + base + "." + uid;
    return m;
}

// Always returns false, so callers can return it directly; error may be null.
bool Fail(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
    return false;
}

// Opens (or creates) a lock file without following links; flock works on any descriptor, so
// read access is enough, also for a file another user created in /tmp.
int OpenLockFile(const std::string& path) {
    // Opens an existing file first. If it is missing, the file is created exclusively. An EEXIST
    // there means another process created it in between, so the open is tried once more; a second
    // lost race gives -1.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Retries only on EINTR; otherwise returns 0, or -1 with errno from flock.
int Flock(int fd, int op) {
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Serialises the test-and-take steps of all instances on one marker.
class Guard {
  public:
    // Blocks until no other guard on this stem is held; a failed open or lock leaves ok() false.
    explicit Guard(const std::string& lockBase) : fd_(OpenLockFile(lockBase + ".guard")) {
        if (fd_ >= 0 && Flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Guard() {
        // Closing the descriptor drops the exclusive flock.
        if (fd_ >= 0) ::close(fd_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Takes a shared hold on fd; tells through `alone` whether no other process held it.
bool Hold(int fd, bool& alone) {
    // An exclusive try-lock succeeds only when no other open file description holds a lock, which
    // is the "alone" test. Converting to LOCK_SH then lets later instances hold it too and see
    // themselves not alone.
    alone = Flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!alone && errno != EWOULDBLOCK) return false;
    return Flock(fd, LOCK_SH) == 0;
}

// Drops the hold; tells whether nobody else holds it now.
bool LetGoWasLast(int fd) {
    // Unlock, then try exclusive: success means no other holder remains. The exclusive lock stays
    // until the caller closes fd. Callers run this under the Guard so nobody takes a hold in
    // between.
    Flock(fd, LOCK_UN);
    return Flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

NamedMutex::~NamedMutex() {
    Release();
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), existed_(other.existed_), path_(std::move(other.path_)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        existed_ = other.existed_;
        path_ = std::move(other.path_);
    }
    return *this;
}

// Release first, so a repeated Create drops the earlier hold. flock locks on separate open() calls
// conflict even within one process, so a second NamedMutex of the same name here also reports
// ExistedBefore().
bool NamedMutex::Create(std::string_view name, std::string* error, std::string_view folder) {
    Release();
    const MarkerName m = MapName(name, folder);
    path_ = m.lockBase + ".lock";
    Guard guard(m.lockBase);
    if (!guard.ok()) return Fail(error, path_ + ".guard", errno);
    const int fd = OpenLockFile(path_);
    if (fd < 0) return Fail(error, path_, errno);
    bool alone = false;
    if (!Hold(fd, alone)) {
        // errno is saved because close may overwrite it.
        const int err = errno;
        ::close(fd);
        return Fail(error, path_, err);
    }
    fd_ = fd;
    existed_ = !alone;
    return true;
}

void NamedMutex::Release() {
    // Closing drops the shared flock; path_ and existed_ keep their last values.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

NamedSharedMemory::~NamedSharedMemory() {
    Release();
}

NamedSharedMemory::NamedSharedMemory(NamedSharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      created_(other.created_),
      holdFd_(std::exchange(other.holdFd_, -1)),
      shmName_(std::move(other.shmName_)),
      lockBase_(std::move(other.lockBase_)) {}

NamedSharedMemory& NamedSharedMemory::operator=(NamedSharedMemory&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        created_ = other.created_;
        holdFd_ = std::exchange(other.holdFd_, -1);
        shmName_ = std::move(other.shmName_);
        lockBase_ = std::move(other.lockBase_);
    }
    return *this;
}

bool NamedSharedMemory::Create(std::string_view name, std::size_t size, std::string* error,
                               std::string_view folder) {
    Release();
    // A zero size is refused with EINVAL before any file is touched.
    if (size == 0) return Fail(error, std::string(name), EINVAL);
    const MarkerName m = MapName(name, folder);
    shmName_ = m.shmName;
    // The ".shm" stem keeps the guard and hold files apart from those of a NamedMutex with the
    // same name.
    lockBase_ = m.lockBase + ".shm";
    Guard guard(lockBase_);
    if (!guard.ok()) return Fail(error, lockBase_ + ".guard", errno);
    const int hold = OpenLockFile(lockBase_ + ".lock");
    if (hold < 0) return Fail(error, lockBase_ + ".lock", errno);
    bool alone = false;
    if (!Hold(hold, alone)) {
        const int err = errno;
        ::close(hold);
        return Fail(error, lockBase_ + ".lock", err);
    }
    // A block left by instances that died is not theirs any more: start afresh.
    if (alone) ::shm_unlink(shmName_.c_str());
    bool created = true;
    // O_EXCL makes "created" exact. On EEXIST the existing block is opened, and no size change is
    // made to it.
    int fd = ::shm_open(shmName_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::shm_open(shmName_.c_str(), O_RDWR, 0600);
    }
    if (fd < 0) {
        const int err = errno;
        ::close(hold);
        return Fail(error, shmName_, err);
    }
    // Only the creator sets the size, and the new block reads as zeros. On failure the block is
    // unlinked so the next creator starts afresh.
    if (created && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        const int err = errno;
        ::close(fd);
        ::shm_unlink(shmName_.c_str());
        ::close(hold);
        return Fail(error, shmName_, err);
    }
    struct stat st {};
    // An existing block smaller than size is refused with EINVAL; a larger one is accepted and
    // only size bytes are mapped.
    if (!created && (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < size)) {
        ::close(fd);
        ::close(hold);
        return Fail(error, shmName_, EINVAL);
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // errno is captured before close can change it; the mapping stays valid after the descriptor
    // is closed.
    const int mapErr = errno;
    ::close(fd);
    if (data == MAP_FAILED) {
        if (created) ::shm_unlink(shmName_.c_str());
        ::close(hold);
        return Fail(error, shmName_, mapErr);
    }
    data_ = data;
    size_ = size;
    created_ = created;
    holdFd_ = hold;
    return true;
}

void NamedSharedMemory::Release() {
    // A null data_ marks a closed object, so Release is a no-op twice over.
    if (!data_) return;
    {
        // Unmapping and the last-holder test run under the guard, so a concurrent Create cannot
        // find the block alone while it is being removed.
        Guard guard(lockBase_);
        ::munmap(data_, size_);
        if (LetGoWasLast(holdFd_)) ::shm_unlink(shmName_.c_str());
    }
    ::close(holdFd_);
    data_ = nullptr;
    size_ = 0;
    holdFd_ = -1;
}

}  // namespace tarvik
