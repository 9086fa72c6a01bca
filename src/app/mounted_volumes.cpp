/*
 * Finds the mounted volumes a card could live on and inspects them. MountedVolumes reads a
 * mountinfo-format file and keeps one entry per line whose file system isn't in kSystemTypes and
 * whose mount point isn't "/". VolumeLabel matches a device against the links in
 * /dev/disk/by-label, IsFatVolume tells FAT-type file systems, and IsEmptyVolume treats a volume
 * holding only system leftovers as empty.
 */
#include "app/mounted_volumes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "app/text_util.h"

namespace tarvik {

namespace {

namespace fs = std::filesystem;

// File systems of the system itself, and read-only images (squashfs); no card lives on them.
constexpr std::array<std::string_view, 23> kSystemTypes{
    "proc",    "sysfs",      "tmpfs",    "devtmpfs",   "devpts",  "cgroup",
    "cgroup2", "securityfs", "pstore",   "bpf",        "debugfs", "tracefs",
    "mqueue",  "hugetlbfs",  "configfs", "fusectl",    "autofs",  "binfmt_misc",
    "overlay", "nsfs",       "efivarfs", "rpc_pipefs", "squashfs"};

// mountinfo writes blanks and the like as "\040" (octal).
std::string Unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            // Three octal digits give the byte, so "\040" is 0*64 + 4*8 + 0 = 32, a blank.
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// /dev/disk/by-label writes unusual characters as "\x20".
std::string UnescapeHex(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && IsHex(s[i + 2]) &&
            IsHex(s[i + 3])) {
            // The two hex digits give the byte, so "\x20" becomes 32, a blank.
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::vector<TMountedVolume> MountedVolumes(const std::string& mountInfo) {
    std::vector<TMountedVolume> out;
    // A file that can't be opened yields no lines, so the result is empty.
    std::ifstream in(mountInfo);
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source super
        std::istringstream words(line);
        std::string id, parent, devno, fsRoot, mountPoint, options, word;
        if (!(words >> id >> parent >> devno >> fsRoot >> mountPoint >> options)) continue;
        // The optional fields vary in number, so words are skipped up to the "-" separator. A line
        // without it fails the next read and is dropped.
        while (words >> word && word != "-") {
        }
        TMountedVolume v;
        if (!(words >> v.fsType >> v.device)) continue;
        if (std::find(kSystemTypes.begin(), kSystemTypes.end(), v.fsType) != kSystemTypes.end())
            continue;
        v.root = Unescape(mountPoint);
        if (v.root == "/") continue;
        // The mount point is never empty here, because the stream read needs at least one
        // character. The trailing "/" lets callers append names directly.
        if (v.root.back() != '/') v.root += '/';
        v.device = Unescape(v.device);
        out.push_back(std::move(v));
    }
    return out;
}

std::string VolumeLabel(const std::string& device) {
    std::error_code ec;
    // Only absolute device paths can be resolved; sources such as "none" yield no label.
    if (device.empty() || device[0] != '/') return {};
    const fs::path real = fs::canonical(device, ec);
    if (ec) return {};
    for (const auto& entry : fs::directory_iterator("/dev/disk/by-label", ec)) {
        std::error_code linkEc;
        // Both sides are resolved, since the by-label entries are links and the device path may
        // itself be a link.
        if (fs::canonical(entry.path(), linkEc) == real && !linkEc)
            return UnescapeHex(entry.path().filename().string());
    }
    return {};
}

bool IsFatVolume(const TMountedVolume& volume) {
    const std::string type = LowerCaseUtf8(volume.fsType);
    if (type == "vfat" || type == "msdos" || type == "exfat" || type == "fat") return true;
    // The check ignores case, so "fuse.exfat" counts, but "fuseblk" doesn't because it lacks
    // "fat".
    return type.starts_with("fuse") && type.find("fat") != std::string::npos;
}

bool IsEmptyVolume(const std::string& root) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // An unreadable root counts as not empty.
    if (ec) return false;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name == "System Volume Information" || name.starts_with(".Trash-") ||
            name == "lost+found")
            continue;
        return false;
    }
    return true;
}

}  // namespace tarvik
