/*
 * Keeps a per-process registry from folders to the record file and partial-commit callback in
 * force, writes rename records, and replays them. A record is a magic line, the writer's lock-file
 * name, and one tab-separated line per rename (temp name, size, hex CRC-32, time or "-", target).
 * An "end" line closes it. ParseRecord accepts only that exact shape, so a record cut short reads
 * as damaged. RollForwardRenames waits out a running writer. Otherwise it renames each temp file
 * still present, counts targets that already hold the expected bytes as done, then removes the
 * writer's lock file and the record.
 */
#include "platform/rename_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/atomic_file.h"
#include "platform/crc32.h"
#include "platform/posix_fd.h"

namespace tarvik {

namespace {

constexpr std::string_view kMagic = "tarvik-renames 1";
constexpr std::string_view kEnd = "end";
constexpr std::size_t kMaxName = 255;

// Registry keys are folders with a trailing slash; the mutex guards every access to the map.
struct TRegistry {
    std::mutex mutex;
    std::map<std::string, TRecordingFor> recordings;
};

TRegistry& Registry() {
    // A function-local static is built on first use, and its initialisation is thread-safe.
    static TRegistry registry;
    return registry;
}

// A name that can only mean a file of the folder itself.
bool IsPlainName(std::string_view name) {
    // Rejects ".", "..", separators, control bytes, names over kMaxName bytes and atomic-write
    // temp names, so a record target can only be an ordinary file directly in the folder.
    return !name.empty() && name.size() <= kMaxName && name != "." && name != ".." &&
           std::none_of(name.begin(), name.end(),
                        [](char c) {
                            const auto b = static_cast<unsigned char>(c);
                            return c == '/' || c == '\\' || b < 0x20 || b == 0x7F;
                        }) &&
           !IsAtomicTempName(name);
}

template <class T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Always yields at least one part, and a trailing separator gives a final empty part: "a\nb\n"
// gives "a", "b", "". ParseRecord relies on that empty part to demand the final newline.
std::vector<std::string_view> Split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(by, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The record's lock name and renames; nullopt when it is not one whole, valid record.
struct TRecord {
    std::string lock;
    std::vector<TPlannedRename> renames;
};
std::optional<TRecord> ParseRecord(std::string_view text) {
    std::vector<std::string_view> lines = Split(text, '\n');
    if (lines.size() < 4 || lines[0] != kMagic || !lines.back().empty() ||
        lines[lines.size() - 2] != kEnd)
        return std::nullopt;
    TRecord record;
    record.lock = lines[1];
    if (!IsTempSetLockName(record.lock)) return std::nullopt;
    std::set<std::string> targets;
    for (std::size_t i = 2; i + 2 < lines.size(); ++i) {
        const std::vector<std::string_view> fields = Split(lines[i], '\t');
        TPlannedRename r;
        long long us = 0;
        // Each line needs exactly five fields, a temp name belonging to the recorded lock, numeric
        // size and hex CRC, and a plain target name.
        if (fields.size() != 5 || !IsTempSetMemberName(fields[0], record.lock) ||
            !ParseNumber(fields[1], r.size) || !ParseNumber(fields[2], r.crc, 16) ||
            !IsPlainName(fields[4]))
            return std::nullopt;
        if (fields[3] != "-") {
            if (!ParseNumber(fields[3], us)) return std::nullopt;
            r.time = FileTime(std::chrono::microseconds(us));
        }
        r.temp = fields[0];
        r.target = fields[4];
        // A repeated target makes the whole record invalid.
        if (!targets.insert(r.target).second) return std::nullopt;
        record.renames.push_back(std::move(r));
    }
    if (record.renames.empty()) return std::nullopt;
    return record;
}

// The lock file of the writer is still held: the writer runs.
bool WriterRuns(const std::string& folder, const std::string& lock) {
    Fd fd(::open((folder + lock).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // Only an open file whose try-lock fails with EWOULDBLOCK counts as running; a missing lock
    // file or any other error counts as not running.
    return fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// The target already holds what the rename would have put there.
bool AlreadyNew(const std::string& path, const TPlannedRename& r) {
    const std::optional<std::string> bytes = ReadRegularFile(path);
    // Size and CRC-32 of the whole file must both match the plan.
    return bytes && bytes->size() == r.size && Crc32(*bytes) == r.crc;
}

}  // namespace

TRenameRecording::TRenameRecording(std::string folder, std::string recordPath,
                                   TPartialReport onPartial)
    : folder_(IncludeTrailingSlash(folder)) {
    TRegistry& r = Registry();
    const std::lock_guard lock(r.mutex);
    // A second recording for the same folder replaces the entry, and the destructor of either
    // erases it by folder.
    r.recordings[folder_] = {std::move(recordPath), std::move(onPartial)};
}

TRenameRecording::~TRenameRecording() {
    TRegistry& r = Registry();
    const std::lock_guard lock(r.mutex);
    r.recordings.erase(folder_);
}

std::optional<TRecordingFor> RecordingFor(const std::string& folder) {
    TRegistry& r = Registry();
    const std::lock_guard lock(r.mutex);
    const auto it = r.recordings.find(IncludeTrailingSlash(folder));
    if (it == r.recordings.end()) return std::nullopt;
    // A copy is returned, so the caller uses it after the mutex is released.
    return it->second;
}

bool WriteRenameRecord(const std::string& recordPath, std::string_view lock,
                       const std::vector<TPlannedRename>& renames, std::string* error) {
    std::string text = std::string(kMagic) + "\n" + std::string(lock) + "\n";
    for (const TPlannedRename& r : renames) {
        // Any non-plain target fails the whole write with EINVAL before anything is written.
        if (!IsPlainName(r.target)) {
            if (error) *error = std::strerror(EINVAL);
            return false;
        }
        char crc[9];
        // Lowercase hex without leading zeros, up to 8 digits: 0x00AB12 is written "ab12", and
        // ParseNumber with base 16 reads it back.
        const auto end = std::to_chars(crc, crc + 8, r.crc, 16).ptr;
        text += r.temp + "\t" + std::to_string(r.size) + "\t" + std::string(crc, end) + "\t" +
                (r.time ? std::to_string(r.time->time_since_epoch().count()) : std::string("-")) +
                "\t" + r.target + "\n";
    }
    text += std::string(kEnd) + "\n";
    return WriteFileAtomic(recordPath, text, error);
}

void RemoveRenameRecord(const std::string& recordPath) {
    // The folder is synced only when the unlink succeeded.
    if (::unlink(recordPath.c_str()) == 0)
        SyncFolder(IncludeTrailingSlash(ExtractFilePath(recordPath)));
}

TRollForward RollForwardRenames(const std::string& recordPath, const std::string& folder) {
    TRollForward result;
    struct stat st {};
    // No record means found stays false and nothing is done.
    if (::lstat(recordPath.c_str(), &st) != 0) return result;
    result.found = true;
    const std::optional<std::string> text = ReadRegularFile(recordPath);
    const std::optional<TRecord> record = text ? ParseRecord(*text) : std::nullopt;
    const std::string dir = IncludeTrailingSlash(folder);
    // An unreadable or malformed record is removed without any rename being tried.
    if (!record) {
        result.damaged = true;
        RemoveRenameRecord(recordPath);
        return result;
    }
    // A record whose writer still holds its lock is left in place for a later run.
    if (WriterRuns(dir, record->lock)) {
        result.busy = true;
        return result;
    }
    for (const TPlannedRename& r : record->renames) {
        const std::string temp = dir + r.temp;
        const std::string target = dir + r.target;
        struct stat t {};
        // Only a regular temp file is renamed. A target already holding the planned bytes counts
        // as neither finished nor unfinished.
        if (::lstat(temp.c_str(), &t) == 0 && S_ISREG(t.st_mode) &&
            ::rename(temp.c_str(), target.c_str()) == 0) {
            // FAT through FUSE stamps a renamed file "now".
            if (r.time) (void)SetFileLastWriteTime(target, *r.time);
            ++result.finished;
        } else if (!AlreadyNew(target, r)) {
            result.unfinished.push_back(r.target);
        }
    }
    // The folder is synced before the writer's lock file and the record are removed, so the
    // renames are durable first.
    SyncFolder(dir);
    (void)::unlink((dir + record->lock).c_str());
    RemoveRenameRecord(recordPath);
    return result;
}

}  // namespace tarvik
