/*
 * Tests the atomic file writes in two forms: a single file that is written under a temporary name
 * and renamed over its target on Commit, and a set of files that are staged together, synced, then
 * renamed one by one. The tests check which leftover temporary names are recognised and when they
 * are removed. They check that an uncommitted write leaves the target and the folder as they were,
 * and that a commit keeps the old mode and sets the given time. They check that links at the
 * target are replaced without being followed, and that a failed rename in a set is reported
 * through its callback while the other renames still go.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/posix_fd.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

// Counts every entry of the folder, so the tests can prove that no temporary or extra name is left
// behind.
std::size_t CountEntries(const std::string& dir) {
    return ListDirectory(dir).size();
}

TEST(AtomicFile, TempNames) {
    // Accepted forms are ".tv" digits ".tmp", ".tv" digits "-" digits ".tmp", and the older
    // ".name.tmp." followed by digits. Names with no digits, a letter among the digits, no leading
    // dot or an empty name before ".tmp" are refused.
    const std::pair<const char*, bool> cases[] = {
        {".tv123456.tmp", true},
        {".tv123456-0.tmp", true},
        {".tv7-12.tmp", true},
        {".tv.tmp", false},
        {".tv12-.tmp", false},
        {".tv1x.tmp", false},
        {"tv12.tmp", false},
        // left by earlier versions
        {".eetdata.raw.tmp.123456", true},
        {".p_cust.ini.tmp.7", true},
        {".eetdata.raw.tmp.", false},
        {"eetdata.raw.tmp.12", false},
        {".x.tmp.12a", false},
        {".tmp.12", false},
        {"p_cust.ini", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(IsAtomicTempName(name), expected) << name;
}

// The temporary name does not grow with the target's: the longest name the file system takes
// can still be replaced.
TEST(AtomicFile, TheLongestLegalNameCanBeWritten) {
    TempDir tmp;
    // 255 is the usual longest name on Linux file systems; 236 is short of it. The temporary must
    // fit in both cases.
    for (const std::size_t length : {236u, 255u}) {
        const std::string file = tmp.dir() + std::string(length, 'n');
        std::string error;
        EXPECT_TRUE(WriteFileAtomic(file, "x", &error)) << length << ": " << error;
        // The same name is then replaced through a set. Its error callback fails the test if it is
        // ever called.
        TAtomicFileSet set(tmp.dir());
        EXPECT_TRUE(set.Add(file, "y", std::nullopt, std::nullopt,
                            [&](const std::string& e) { ADD_FAILURE() << e; }));
        // A set is synced before it is committed; the && skips Commit when Sync fails.
        EXPECT_TRUE(set.Sync() && set.Commit());
        EXPECT_EQ(ReadBytes(file), "y");
    }
}

TEST(AtomicFile, UncommittedWriteLeavesTheOldFileAndNoTemporary) {
    TempDir tmp;
    const std::string file = tmp.dir() + "p_cust.ini";
    WriteBytes(file, "old");
    {
        // out leaves its scope without Commit, so its destructor must remove the temporary and
        // leave the old file in place.
        TAtomicFile out;
        ASSERT_TRUE(out.Open(file));
        ASSERT_TRUE(out.Write("new, half"));
        EXPECT_EQ(ReadBytes(file), "old");  // the target is untouched while writing
        // Two entries while writing: the target and the temporary.
        EXPECT_EQ(CountEntries(tmp.dir()), 2u);
    }
    EXPECT_EQ(ReadBytes(file), "old");
    EXPECT_EQ(CountEntries(tmp.dir()), 1u);
}

TEST(AtomicFile, CommitKeepsModeAndSetsTheTime) {
    TempDir tmp;
    const std::string file = tmp.dir() + "TarvikSet";
    WriteBytes(file, "old");
    // owner_all is 0700. After the commit the new file must carry the old file's mode, not a
    // default one.
    fs::permissions(file, fs::perms::owner_all);
    // 1600000000 seconds after the epoch. The time is set before Commit and must read back
    // exactly.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1600000000));
    TAtomicFile out;
    ASSERT_TRUE(out.Open(file));
    ASSERT_TRUE(out.Write("new"));
    out.SetLastWriteTime(when);
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadBytes(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(FileLastWriteTime(file), when);
}

// A link planted at the target is replaced by a regular file; what it points to stays as it was,
// also when it points nowhere yet.
TEST(AtomicFile, LinksAtTheTargetAreReplacedNotFollowed) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "card");
    const std::string outside = tmp.dir() + "outside.txt";
    WriteBytes(outside, "precious");
    const std::string source = tmp.dir() + "source";
    WriteBytes(source, "copied");
    struct Case {
        const char* name;
        std::string pointsTo;
        // The writers are captureless lambdas, so they convert to this plain function pointer.
        bool (*write)(const std::string& target, const std::string& source);
    };
    const Case cases[] = {
        {"atomic write", outside,
         [](const std::string& t, const std::string&) { return WriteFileAtomic(t, "copied"); }},
        {"copy", outside,
         [](const std::string& t, const std::string& s) { return CopyFile(s, t); }},
        {"dangling link", tmp.dir() + "created-outside",
         [](const std::string& t, const std::string&) { return WriteFileAtomic(t, "copied"); }},
    };
    for (const Case& c : cases) {
        // The same link path is used for every case and removed first, so each case starts from a
        // fresh link.
        const std::string link = tmp.dir() + "card/p_cust.ini";
        fs::remove(link);
        fs::create_symlink(c.pointsTo, link);
        ASSERT_TRUE(c.write(link, source)) << c.name;
        EXPECT_FALSE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(ReadBytes(link), "copied") << c.name;
    }
    // After every case the outside file still holds its content, and the dangling link's target
    // was never created.
    EXPECT_EQ(ReadBytes(outside), "precious");
    EXPECT_FALSE(fs::exists(tmp.path() / "created-outside"));
}

TEST(AtomicFile, TemporariesOfKilledRunsGoButThoseOfLiveWritersStay) {
    TempDir tmp;
    // Creates a temporary and holds an exclusive flock on it through the returned Fd, standing for
    // a writer that is still running. The lock lasts as long as the Fd lives.
    const auto locked = [&](const std::string& name) {
        WriteBytes(tmp.path() / name, "live writer");
        auto fd = std::make_unique<Fd>(::open((tmp.dir() + name).c_str(), O_RDONLY));
        EXPECT_EQ(::flock(fd->get(), LOCK_EX), 0);
        return fd;
    };
    // These are unlocked temporaries of both naming forms. Two of them are members of one set
    // (333-0 and 333-1), and all must go.
    const std::vector<std::string> killed = {".eetdata.raw.tmp.111", ".tv222.tmp", ".tv333-0.tmp",
                                             ".tv333-1.tmp"};
    for (const std::string& name : killed) WriteBytes(tmp.path() / name, "killed run");
    const auto single = locked(".tv444.tmp");
    const auto set = locked(".tv555.tmp");
    // This file is itself unlocked, yet it must stay because .tv555.tmp, which has the same
    // number, is locked.
    WriteBytes(tmp.path() / ".tv555-0.tmp", "member of a live set");
    WriteBytes(tmp.path() / "p_cust.ini", "card file");

    RemoveStaleTempFiles(tmp.dir());
    for (const std::string& name : killed) EXPECT_FALSE(fs::exists(tmp.path() / name)) << name;
    for (const char* name : {".tv444.tmp", ".tv555.tmp", ".tv555-0.tmp", "p_cust.ini"})
        EXPECT_TRUE(fs::exists(tmp.path() / name)) << name;
}

// Files that are staged and synced leave "a" old and "b" absent. Leaving the block without Commit
// must remove every temporary.
TEST(AtomicFileSet, NothingIsReplacedBeforeCommitAndNothingIsLeftAfter) {
    TempDir tmp;
    WriteBytes(tmp.path() / "a", "old a");
    {
        TAtomicFileSet set(tmp.dir());
        const auto none = [](const std::string& e) { ADD_FAILURE() << e; };
        ASSERT_TRUE(set.Add(tmp.dir() + "a", "new a", std::nullopt, std::nullopt, none));
        ASSERT_TRUE(set.Add(tmp.dir() + "b", "new b", std::nullopt, std::nullopt, none));
        ASSERT_TRUE(set.Sync());
        EXPECT_EQ(ReadBytes(tmp.path() / "a"), "old a");
        EXPECT_FALSE(fs::exists(tmp.path() / "b"));
    }
    EXPECT_EQ(ReadBytes(tmp.path() / "a"), "old a");
    EXPECT_EQ(CountEntries(tmp.dir()), 1u);
}

// Once the renames have begun, one that fails does not stop the others.
TEST(AtomicFileSet, AFailedRenameIsReportedAndTheOthersStillGo) {
    TempDir tmp;
    WriteBytes(tmp.path() / "a", "old a");
    std::vector<std::string> failed;
    {
        TAtomicFileSet set(tmp.dir());
        for (const char* name : {"a", "b", "c"}) {
            ASSERT_TRUE(set.Add(tmp.dir() + name, std::string("new ") + name, std::nullopt,
                                std::nullopt,
                                [&failed, name](const std::string&) { failed.push_back(name); }));
        }
        // A folder that appears after the check cannot be replaced by a file.
        fs::create_directories(tmp.path() / "b" / "inside");
        // Sync still succeeds; Commit reports false because the rename onto b fails.
        ASSERT_TRUE(set.Sync());
        EXPECT_FALSE(set.Commit());
    }
    // Only b's callback fired. a and c were renamed although b's rename failed in between.
    EXPECT_EQ(failed, std::vector<std::string>{"b"});
    EXPECT_EQ(ReadBytes(tmp.path() / "a"), "new a");
    EXPECT_EQ(ReadBytes(tmp.path() / "c"), "new c");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "b"));
    EXPECT_EQ(CountEntries(tmp.dir()), 3u);  // no temporary, no second name of an old file
}

}  // namespace
}  // namespace tarvik
