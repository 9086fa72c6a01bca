// The mounted volumes as the kernel's mount table lists them, and what marks a blank FAT card.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/mounted_volumes.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

// The table uses the kernel's mountinfo format: the mount point is the fifth field, with spaces
// written as \040, and the type and device follow the lone dash. Proc, tmpfs, squashfs, the root
// file system and malformed lines are skipped, while the others keep their order.
TEST(MountedVolumes, ReadsTheTableWithoutTheSystemsOwn) {
    test::TempDir dir;
    const std::string table = dir.dir() + "mountinfo";
    test::WriteBytes(
        table,
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 25 0:26 / /run rw - tmpfs tmpfs rw\n"
        "40 25 8:17 / /media/technik/NO\\040NAME rw,relatime shared:5 master:1 - vfat /dev/sdb1 "
        "rw,fmask=0022\n"
        "41 25 0:50 / /tmp/t/mnt rw,nosuid,nodev - fuse.fusefat /tmp/t/card.img rw,user_id=0\n"
        "garbage\n"
        "43 25 7:3 / /snap/core/1 ro,nodev - squashfs /dev/loop3 ro\n"
        "42 25 0:51 / /home/u/net rw - nfs4 server:/export rw\n");
    const std::vector<TMountedVolume> v = MountedVolumes(table);
    ASSERT_EQ(v.size(), 3u);
    // The escaped space is decoded, and each mount point gets a trailing slash.
    EXPECT_EQ(v[0].root, "/media/technik/NO NAME/");
    EXPECT_EQ(v[0].fsType, "vfat");
    EXPECT_EQ(v[0].device, "/dev/sdb1");
    EXPECT_EQ(v[1].root, "/tmp/t/mnt/");
    EXPECT_EQ(v[1].fsType, "fuse.fusefat");
    EXPECT_EQ(v[2].root, "/home/u/net/");
    // A missing table file gives an empty list rather than an error.
    EXPECT_TRUE(MountedVolumes(dir.dir() + "missing").empty());
}

TEST(MountedVolumes, FatTypes) {
    const struct {
        const char* type;
        bool fat;
    } cases[] = {{"vfat", true},     {"msdos", true}, {"exfat", true},  {"fuse.fusefat", true},
                 {"fuseblk", false}, {"ext4", false}, {"ntfs3", false}, {"fuse.sshfs", false}};
    // Only the FAT-family types listed as true count; fuseblk, ntfs3 and the other non-FAT types
    // do not.
    for (const auto& c : cases) EXPECT_EQ(IsFatVolume({"/m/", c.type, ""}), c.fat) << c.type;
}

// Folders that systems leave on removable media, such as System Volume Information and
// .Trash-1000, do not make a volume non-empty, while any other file does.
TEST(MountedVolumes, EmptyVolumeIgnoresWhatSystemsLeave) {
    test::TempDir dir;
    EXPECT_TRUE(IsEmptyVolume(dir.dir()));
    std::filesystem::create_directory(dir.path() / "System Volume Information");
    std::filesystem::create_directory(dir.path() / ".Trash-1000");
    EXPECT_TRUE(IsEmptyVolume(dir.dir()));
    test::WriteBytes(dir.path() / "foto.jpg", "x");
    EXPECT_FALSE(IsEmptyVolume(dir.dir()));
    // A folder that does not exist is not reported as empty.
    EXPECT_FALSE(IsEmptyVolume(dir.dir() + "missing/"));
    EXPECT_TRUE(FreeDiskSpace(dir.dir()).has_value());
}

}  // namespace
}  // namespace tarvik
