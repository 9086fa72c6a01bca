#pragma once
// The file systems mounted now, as the kernel's mount table lists them, with what a technician
// recognises a card by: its label, its free space, whether it is FAT and empty.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

struct TMountedVolume {
    std::string root;    // mount point, absolute, one trailing "/"
    std::string fsType;  // "vfat", "fuse.fusefat", ...
    std::string device;  // what is mounted: "/dev/sdb1", an image, a name
};

// The volumes that can hold a card, in the table's order: without the system's own file
// systems (proc, tmpfs, cgroup ...) and without "/". mountInfo: the table to read.
std::vector<TMountedVolume> MountedVolumes(const std::string& mountInfo = "/proc/self/mountinfo");

// The label of a mounted device from /dev/disk/by-label; empty when it has none. Not part of
// the table: the window looks at the table every second, the label only for a card it offers.
std::string VolumeLabel(const std::string& device);

// A FAT file system, also one mounted through FUSE.
bool IsFatVolume(const TMountedVolume& volume);
// Nothing in its root but what systems leave on any stick (System Volume Information, .Trash-*).
bool IsEmptyVolume(const std::string& root);

}  // namespace tarvik
