/*
 * Wraps POSIX file calls in Windows-style helpers that report failure as false or an empty
 * optional, putting strerror's text into an optional error string. Plain writes refuse files
 * without any write bit. CopyFile and WriteFileAtomic go through TAtomicFile's Open, Write and
 * Commit in that order. MoveFile falls back to copy plus delete between file systems. Path helpers
 * work on '/'-separated text only, and IncludeTrailingSlash and ExtractFilePath keep the trailing
 * slash that names are appended to.
 */
#include "platform/files.h"

#include "platform/atomic_file.h"
#include "platform/posix_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarvik {

namespace {

// Always returns false so callers can return it directly; a null error just skips the message.
bool Fail(std::string* error, int err) {
    if (error) *error = std::strerror(err);
    return false;
}

bool FailErrno(std::string* error) {
    return Fail(error, errno);
}

// A file without any write permission bit counts as read-only, like the Windows attribute,
// also for root.
bool ReadOnly(const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// stat follows links, so a read-only file behind a link also counts; a missing path is not
// read-only, so writing may create it.
bool TargetReadOnly(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && ReadOnly(st);
}

bool WriteWithFlags(const std::string& path, std::string_view bytes, int flags,
                    std::string* error) {
    // Checked before open because root could otherwise open such a file for writing.
    if (TargetReadOnly(path)) return Fail(error, EACCES);
    // 0666, reduced by the umask, applies only when the file is created; an existing file keeps
    // its mode.
    Fd fd(::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0) return FailErrno(error);
    if (!WriteAll(fd.get(), bytes)) return FailErrno(error);
    // A failing close also fails the write.
    if (!fd.Close()) return FailErrno(error);
    return true;
}

bool MatchOne(std::string_view name, std::string_view mask) {
    // Both catch-all masks also match names without a dot.
    if (mask == "*.*" || mask == "*") return true;
    // "name." masks stand for names without an extension.
    if (mask.size() > 1 && mask.back() == '.' && name.find('.') == std::string_view::npos) {
        // E.g. "readme." becomes "readme" and matches "README", while for "readme.txt" the mask
        // keeps its dot and does not match.
        mask.remove_suffix(1);
    }
    // Greedy matcher with one backtrack point for the last "*".
    std::size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || lower(mask[m]) == lower(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // Only a mask used up completely, apart from trailing stars, matches: "a*" matches "a", but
    // "a?" does not.
    return m == mask.size();
}

void ListInto(const std::string& dir, bool recursive, std::vector<DirEntry>& out) {
    // An unreadable or missing folder adds nothing and reports nothing.
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
    if (!d) return;
    const std::string base = IncludeTrailingSlash(dir);
    while (const dirent* e = ::readdir(d.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry{base + name, name, false, false};
        struct stat st {};
        // lstat describes the entry itself: a link to a folder is marked isSymlink, not
        // isDirectory, so recursion never follows links. When lstat fails, both flags stay false.
        if (::lstat(entry.path.c_str(), &st) == 0) {
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.isSymlink = S_ISLNK(st.st_mode);
        }
        out.push_back(entry);
        // Depth first: a folder's entries follow it directly in the list.
        if (recursive && entry.isDirectory) ListInto(entry.path, true, out);
    }
}

}  // namespace

// Interrupted and partial writes are retried until every byte is written.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Follows links and accepts anything that is not a folder, devices and FIFOs included.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Uses lstat, so a link is never a regular file here, even one that points to a file.
bool RegularFileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RegularFileBehindLinks(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Uses lstat, so a dangling link still exists.
bool EntryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path, std::string* error) {
    const std::string dir = ExcludeTrailingSlash(path);
    // An empty path or an existing folder needs nothing; "/" ends the recursion this way.
    if (dir.empty() || DirectoryExists(dir)) return true;
    const std::string parent = ExcludeTrailingSlash(ExtractFilePath(dir));
    // Parents come first: for "a/b/" the folder is "a/b" and its parent is "a", whose own parent
    // is empty and ends the chain.
    if (!parent.empty() && parent != dir && !ForceDirectories(parent, error)) return false;
    // EEXIST is tolerated for a folder made in the meantime; the recheck then turns a file sitting
    // in its place into ENOTDIR.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return FailErrno(error);
    if (!DirectoryExists(dir)) return Fail(error, ENOTDIR);
    return true;
}

bool DeleteFile(const std::string& path, std::string* error) {
    // A link goes itself, also one to a folder; what it points to stays.
    struct stat st {};
    // Only a real folder is refused, with EISDIR.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(error, EISDIR);
    if (::unlink(path.c_str()) != 0) return FailErrno(error);
    return true;
}

bool DeleteTree(const std::string& path, std::string* error) {
    const std::string dir = ExcludeTrailingSlash(path);
    struct stat st {};
    // A missing path counts as already deleted.
    if (::lstat(dir.c_str(), &st) != 0) return errno == ENOENT ? true : FailErrno(error);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(dir.c_str()) != 0) return FailErrno(error);
        return true;
    }
    bool ok = true;
    // A failing child does not stop the others; error keeps the last message set.
    for (const DirEntry& e : ListDirectory(dir)) {
        if (!DeleteTree(e.path, error)) ok = false;
    }
    if (::rmdir(dir.c_str()) != 0) return FailErrno(error);
    return ok;
}

bool CopyFile(const std::string& from, const std::string& to, std::string* error) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // A failed open and a failed fstat both end here with errno's message.
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) return FailErrno(error);
    if (S_ISDIR(st.st_mode)) return Fail(error, EISDIR);
    // The bytes go through TAtomicFile and are committed only after every read and write has
    // succeeded.
    TAtomicFile out;
    if (!out.Open(to, error)) return false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FailErrno(error);
        if (n == 0) break;
        if (!out.Write(std::string_view(buf, static_cast<std::size_t>(n)), error)) return false;
    }
    // A copy keeps the original's last-write time, as on Windows.
    if (const auto time = FileLastWriteTime(from)) out.SetLastWriteTime(*time);
    return out.Commit(error);
}

bool MoveFile(const std::string& from, const std::string& to, std::string* error) {
    // Checked first because rename replaces the target whatever its permission bits.
    if (TargetReadOnly(to)) return Fail(error, EACCES);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // Only a move between file systems (EXDEV) falls back to copying; if deleting the source then
    // fails, false is returned with the copy already in place.
    if (errno != EXDEV) return FailErrno(error);
    if (!CopyFile(from, to, error)) return false;
    return DeleteFile(from, error);
}

void SyncFolder(const std::string& dir) {
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Flushes the folder's own entries so that a file created or renamed there reaches the disk; a
    // failure is ignored.
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

namespace {

std::optional<std::string> ReadWithFlags(const std::string& path, int flags, bool regularOnly,
                                         std::string* error) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
    if (fd.get() < 0) {
        FailErrno(error);
        return std::nullopt;
    }
    struct stat st {};
    // Folders always fail with EISDIR, and other non-regular files fail with EINVAL when
    // regularOnly is set; if fstat itself fails, reading goes on.
    if (::fstat(fd.get(), &st) == 0 &&
        (S_ISDIR(st.st_mode) || (regularOnly && !S_ISREG(st.st_mode)))) {
        Fail(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailErrno(error);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& path, std::string* error) {
    return ReadWithFlags(path, 0, false, error);
}

// O_NOFOLLOW makes open fail when the last part of the path is a link.
std::optional<std::string> ReadRegularFile(const std::string& path, std::string* error) {
    // O_NONBLOCK: a planted FIFO must not hang the read.
    return ReadWithFlags(path, O_NOFOLLOW | O_NONBLOCK, true, error);
}

bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string* error) {
    return WriteWithFlags(path, bytes, O_TRUNC, error);
}

bool AppendFileBytes(const std::string& path, std::string_view bytes, std::string* error) {
    return WriteWithFlags(path, bytes, O_APPEND, error);
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
    TAtomicFile file;
    // Stops at the first failing step; later steps are not tried.
    return file.Open(path, error) && file.Write(bytes, error) && file.Commit(error);
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
    struct stat st {};
    // Follows links; a folder has no size here.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<FileTime> FileLastWriteTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Nanoseconds are cut to whole microseconds: 123456789 ns becomes 123456 microseconds.
    return FileTime(std::chrono::seconds(st.st_mtim.tv_sec) +
                    std::chrono::microseconds(st.st_mtim.tv_nsec / 1000));
}

bool SetFileLastWriteTime(const std::string& path, std::chrono::sys_seconds seconds,
                          std::chrono::nanoseconds fraction, std::string* error) {
    // The access time is given as it is rather than left out: FAT through FUSE then sets the
    // last-write time to the current time instead of the one given.
    struct stat st {};
    // lstat and AT_SYMLINK_NOFOLLOW set a link's own times, not those of its target.
    if (::lstat(path.c_str(), &st) != 0) return FailErrno(error);
    timespec times[2];
    times[0] = st.st_atim;
    times[1].tv_sec = static_cast<time_t>(seconds.time_since_epoch().count());
    // fraction must lie between 0 and 999999999 ns, or utimensat fails with EINVAL.
    times[1].tv_nsec = static_cast<long>(fraction.count());
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return FailErrno(error);
    return true;
}

std::optional<std::uint64_t> FreeDiskSpace(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // Blocks free for unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
    // 4096000.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::vector<DirEntry> ListDirectory(const std::string& dir, bool recursive) {
    std::vector<DirEntry> out;
    ListInto(dir, recursive, out);
    return out;
}

bool MatchesMask(std::string_view name, std::string_view masks) {
    while (true) {
        // Masks are split at ';', trimmed of blanks, and skipped when empty: "*.txt; *.log"
        // accepts both kinds, and an empty list matches nothing.
        const std::size_t sep = masks.find(';');
        std::string_view mask = masks.substr(0, sep);
        while (!mask.empty() && mask.front() == ' ') mask.remove_prefix(1);
        while (!mask.empty() && mask.back() == ' ') mask.remove_suffix(1);
        if (!mask.empty() && MatchOne(name, mask)) return true;
        if (sep == std::string_view::npos) return false;
        masks.remove_prefix(sep + 1);
    }
}

std::string SystemTempDir() {
    const char* env = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; the result always ends in '/'.
    std::string dir = (env && *env) ? env : "/tmp";
    return IncludeTrailingSlash(dir);
}

std::string CurrentDir() {
    // getcwd with a null buffer allocates the string, which is released with free; on failure the
    // relative "./" is used.
    std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? IncludeTrailingSlash(cwd.get()) : std::string("./");
}

std::string IncludeTrailingSlash(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

std::string ExcludeTrailingSlash(std::string_view path) {
    // Trailing slashes are removed but never the last character, so "///" stays "/" and root
    // remains root.
    std::string out(path);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string ExtractFileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // The slash stays with the folder: "a/b.txt" gives "a/", and a bare name gives an empty
    // string.
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileExt(std::string_view path) {
    const std::string name = ExtractFileName(path);
    const std::size_t dot = name.rfind('.');
    // The dot is included and only the file name is searched: "d.x/f.tar.gz" gives ".gz", and
    // "d.x/f" gives an empty string.
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot inside a folder name is not an extension: "a.d/file" with ".bak" gives "a.d/file.bak".
    const bool hasExt =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    std::string out(hasExt ? path.substr(0, dot) : path);
    out += ext;
    return out;
}

std::string ExpandPath(std::string_view path, std::string_view base) {
    // Absolute paths and an empty base come back unchanged.
    if (base.empty() || (!path.empty() && path.front() == '/')) return std::string(path);
    // A "." step names the same folder; kept, it shows in messages and defeats comparisons of
    // paths such as the card's certificate copy.
    std::string out = IncludeTrailingSlash(base);
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        // Only "." steps are dropped, while ".." and empty steps stay: "./x/./y" on base "/b"
        // gives "/b/x/y".
        if (step != ".") {
            out += step;
            if (slash != std::string_view::npos) out += '/';
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return out;
}

}  // namespace tarvik
