/*
 * Finds mkfs and fusefat in the usual system folders, makes a FAT image of the requested size in a
 * private temporary folder and mounts it through FUSE. Each failed step stores a skip reason in
 * unavailable_ and returns with mounted_ still false. Unmount tries the fusermount tools before
 * plain umount, and the destructor calls it too.
 */
#include "support/fat_mount.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/process_runner.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;

// The first of the programs found in the usual folders; empty when none is installed.
std::string FindProgram(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
            const std::string path = std::string(dir) + name;
            // The first name in the given order wins, tried folder by folder, so "mkfs.vfat" is
            // preferred over "mkfs.fat" wherever both exist.
            if (::access(path.c_str(), X_OK) == 0) return path;
        }
    }
    return {};
}

bool IsFuseMount(const std::string& dir) {
    struct statfs st {};
    // FUSE's file system type as statfs reports it: a fusefat that exits 0 without mounting leaves
    // mnt an ordinary folder and fails this check.
    constexpr long kFuseMagic = 0x65735546;
    return ::statfs(dir.c_str(), &st) == 0 && st.f_type == kFuseMagic;
}

}  // namespace

TFatMount::TFatMount(int kib) {
    const std::string mkfs = FindProgram({"mkfs.vfat", "mkfs.fat"});
    const std::string fusefat = FindProgram({"fusefat"});
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        unavailable_ = "FAT tests skipped: /dev/fuse is missing or not usable here";
        return;
    }
    if (mkfs.empty() || fusefat.empty()) {
        unavailable_ = "FAT tests skipped: mkfs.vfat (dosfstools) or fusefat is not installed";
        return;
    }
    const std::string image = work_.dir() + "card.img";
    const std::string mountPoint = work_.dir() + "mnt";
    fs::create_directory(mountPoint);
    // FAT32, which cards carry, needs some 33 MiB; below, a small card's FAT12 or FAT16.
    constexpr int kFat32Least = 33 * 1024;
    // The default of 40960 KiB is at least 33792, so " -F 32" forces FAT32; for 8192 KiB no -F is
    // passed and mkfs picks FAT12 or FAT16.
    const std::string type = kib >= kFat32Least ? " -F 32" : "";
    if (RunTool(mkfs + type + " -C " + image + " " + std::to_string(kib) + " >/dev/null 2>&1") !=
        0) {
        unavailable_ = "FAT tests skipped: mkfs.vfat could not make an image";
        return;
    }
    // In UTC: fusefat turns times into FAT's fields and back through different time zone rules,
    // which only agree there.
    if (RunTool("TZ=UTC " + fusefat + " -o rw+ " + image + " " + mountPoint + " >/dev/null 2>&1") !=
            0 ||
        !IsFuseMount(mountPoint)) {
        unavailable_ = "FAT tests skipped: mounting through FUSE is not permitted here";
        return;
    }
    mounted_ = true;
}

TFatMount::~TFatMount() {
    (void)Unmount();
}

bool TFatMount::Unmount() {
    if (!mounted_) return true;
    const std::string mountPoint = work_.dir() + "mnt";
    // Cleared before any tool runs, so a failed unmount is not tried again by the destructor.
    mounted_ = false;
    for (const char* tool : {"fusermount3", "fusermount"}) {
        const std::string path = FindProgram({tool});
        if (!path.empty() && RunTool(path + " -u " + mountPoint + " >/dev/null 2>&1") == 0)
            return true;
    }
    return RunTool("umount " + mountPoint + " >/dev/null 2>&1") == 0;
}

std::string TFatMount::dir() const {
    return work_.dir() + "mnt/";
}

}  // namespace tarvik::test
