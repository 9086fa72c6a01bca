#include "card/card_snapshot.h"

#include <algorithm>

#include "platform/atomic_file.h"
#include "platform/crc32.h"
#include "platform/files.h"

namespace tarvik {

std::string CardFolderSnapshot(const std::string& cardDir) {
    // The box's own files are small; a large one (firmware) changes its size or time anyway.
    constexpr std::uint64_t kDigestUpTo = 1 << 20;
    std::vector<DirEntry> entries = ListDirectory(cardDir);
    // A rename may move an entry within the folder's list.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    std::string snapshot;
    for (const DirEntry& e : entries) {
        if (IsAtomicTempName(e.name)) continue;
        snapshot += e.name + "\t" + (e.isDirectory ? "d" : "f");
        const std::optional<std::uint64_t> size = FileSize(e.path);
        const std::optional<FileTime> time = FileLastWriteTime(e.path);
        if (size) snapshot += "\t" + std::to_string(*size);
        if (time) snapshot += "\t" + std::to_string(time->time_since_epoch().count());
        if (size && *size <= kDigestUpTo) {
            if (const std::optional<std::string> bytes = ReadRegularFile(e.path))
                snapshot += "\t" + std::to_string(Crc32(*bytes));
        }
        snapshot += "\n";
    }
    return snapshot;
}

}  // namespace tarvik
