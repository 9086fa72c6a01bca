#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/posix_fd.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

std::size_t CountEntries(const std::string& dir) {
    return ListDirectory(dir).size();
}

TEST(AtomicFile, TempNames) {
    EXPECT_EQ(AtomicTempPrefix("eetdata.raw"), ".eetdata.raw.tmp.");
    const std::pair<const char*, bool> cases[] = {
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

TEST(AtomicFile, UncommittedWriteLeavesTheOldFileAndNoTemporary) {
    TempDir tmp;
    const std::string file = tmp.dir() + "p_cust.ini";
    WriteBytes(file, "old");
    {
        TAtomicFile out;
        ASSERT_TRUE(out.Open(file));
        ASSERT_TRUE(out.Write("new, half"));
        EXPECT_EQ(ReadBytes(file), "old");  // the target is untouched while writing
        EXPECT_EQ(CountEntries(tmp.dir()), 2u);
    }
    EXPECT_EQ(ReadBytes(file), "old");
    EXPECT_EQ(CountEntries(tmp.dir()), 1u);
}

TEST(AtomicFile, CommitKeepsModeAndSetsTheTime) {
    TempDir tmp;
    const std::string file = tmp.dir() + "TarvikSet";
    WriteBytes(file, "old");
    fs::permissions(file, fs::perms::owner_all);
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
        const std::string link = tmp.dir() + "card/p_cust.ini";
        fs::remove(link);
        fs::create_symlink(c.pointsTo, link);
        ASSERT_TRUE(c.write(link, source)) << c.name;
        EXPECT_FALSE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(ReadBytes(link), "copied") << c.name;
    }
    EXPECT_EQ(ReadBytes(outside), "precious");
    EXPECT_FALSE(fs::exists(tmp.path() / "created-outside"));
}

TEST(AtomicFile, TemporariesOfAKilledRunGoWithTheNextWriteButALiveOneStays) {
    TempDir tmp;
    const std::string file = tmp.dir() + "eetdata.raw";
    WriteBytes(tmp.path() / ".eetdata.raw.tmp.111", "killed run");
    WriteBytes(tmp.path() / ".other.tmp.222", "another target's");
    WriteBytes(tmp.path() / ".eetdata.raw.tmp.333", "live writer");
    Fd live(::open((tmp.dir() + ".eetdata.raw.tmp.333").c_str(), O_RDONLY));
    ASSERT_EQ(::flock(live.get(), LOCK_EX), 0);

    ASSERT_TRUE(WriteFileAtomic(file, "new"));
    EXPECT_FALSE(fs::exists(tmp.path() / ".eetdata.raw.tmp.111"));
    EXPECT_TRUE(fs::exists(tmp.path() / ".other.tmp.222"));
    EXPECT_TRUE(fs::exists(tmp.path() / ".eetdata.raw.tmp.333"));
    EXPECT_EQ(ReadBytes(file), "new");
}

}  // namespace
}  // namespace tarvik
