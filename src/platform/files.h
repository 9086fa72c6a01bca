#pragma once
// File system helpers. Paths are UTF-8 with "/" separators. Expected failures return false (or
// an empty optional) and, when `error` is given, put the system's message (strerror) there.
// A file without any write permission bit is read-only, as with the Windows attribute: writes,
// appends and replacements of it fail with "Permission denied", also for root.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

bool FileExists(const std::string& path);  // an existing non-folder
// For folders whose links must never lead elsewhere (the card folder): a regular file that is
// not a link, and anything at path (a link counted, not followed).
bool RegularFileExists(const std::string& path);
// For a file the user names: a regular file, itself or where its links lead (never a FIFO or a
// device, whose reading would block or never end).
bool RegularFileBehindLinks(const std::string& path);
bool EntryExists(const std::string& path);
bool DirectoryExists(const std::string& path);
[[nodiscard]] bool ForceDirectories(const std::string& path, std::string* error = nullptr);
// A link is removed itself, never what it points to.
[[nodiscard]] bool DeleteFile(const std::string& path, std::string* error = nullptr);
// Removes a folder with everything in it; a missing folder counts as done.
[[nodiscard]] bool DeleteTree(const std::string& path, std::string* error = nullptr);
// Replaces an existing target whole (see TAtomicFile) and keeps the source's last-write time.
[[nodiscard]] bool CopyFile(const std::string& from, const std::string& to,
                            std::string* error = nullptr);
// Rename; across file systems copy and delete. Overwrites an existing target.
[[nodiscard]] bool MoveFile(const std::string& from, const std::string& to,
                            std::string* error = nullptr);
// Makes the folder's names (new files, renames) reach the device; a failure stays silent: the
// files themselves were flushed, only a crash right after could lose a name.
void SyncFolder(const std::string& dir);

std::optional<std::string> ReadFileBytes(const std::string& path, std::string* error = nullptr);
// The same for a regular file only: a link (even to a file) or a folder fails.
std::optional<std::string> ReadRegularFile(const std::string& path, std::string* error = nullptr);
[[nodiscard]] bool WriteFileBytes(const std::string& path, std::string_view bytes,
                                  std::string* error = nullptr);
[[nodiscard]] bool AppendFileBytes(const std::string& path, std::string_view bytes,
                                   std::string* error = nullptr);
// Whole-or-nothing replacement through TAtomicFile: the old file stays whole on failure.
[[nodiscard]] bool WriteFileAtomic(const std::string& path, std::string_view bytes,
                                   std::string* error = nullptr);

std::optional<std::uint64_t> FileSize(const std::string& path);
// Microseconds: file times of years 1 to 9999 fit, which the clock's nanoseconds do not.
using FileTime = std::chrono::sys_time<std::chrono::microseconds>;
std::optional<FileTime> FileLastWriteTime(const std::string& path);
[[nodiscard]] bool SetFileLastWriteTime(const std::string& path, std::chrono::sys_seconds seconds,
                                        std::chrono::nanoseconds fraction,
                                        std::string* error = nullptr);
template <class Duration>
[[nodiscard]] bool SetFileLastWriteTime(const std::string& path, std::chrono::sys_time<Duration> t,
                                        std::string* error = nullptr) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
    return SetFileLastWriteTime(
        path, seconds, std::chrono::duration_cast<std::chrono::nanoseconds>(t - seconds), error);
}
// Bytes available to this user on the file system holding path.
std::optional<std::uint64_t> FreeDiskSpace(const std::string& path);

struct DirEntry {
    std::string path;  // folder + name
    std::string name;
    bool isDirectory = false;
    bool isSymlink = false;  // the entry itself is a link (never followed for isDirectory)
};
// The entries of a folder in the order the file system lists them ("." and ".." left out);
// recursive adds each subfolder's entries after the subfolder's own entry.
std::vector<DirEntry> ListDirectory(const std::string& dir, bool recursive = false);
// Windows file masks: "*" and "?", case ignored, several masks separated by ";"; "*.*" matches
// every name, also one without a dot.
bool MatchesMask(std::string_view name, std::string_view masks);

// "$TMPDIR" or "/tmp", with one trailing "/".
std::string SystemTempDir();
// The current folder with one trailing "/".
std::string CurrentDir();

std::string IncludeTrailingSlash(std::string_view path);
std::string ExcludeTrailingSlash(std::string_view path);
std::string ExtractFileName(std::string_view path);  // "a/b.txt" -> "b.txt"
std::string ExtractFilePath(std::string_view path);  // "a/b.txt" -> "a/"
std::string ExtractFileExt(std::string_view path);   // "a/b.txt" -> ".txt", "" without a dot
std::string ChangeFileExt(std::string_view path, std::string_view ext);  // ext with its dot
// A relative path taken from base (a folder), without its "." steps ("./a" is base + "a",
// "." is base); an absolute path as it is.
std::string ExpandPath(std::string_view path, std::string_view base);

}  // namespace tarvik
