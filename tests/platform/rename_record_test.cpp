/*
 * Tests the record an atomic file set writes before it renames its temporaries over their targets,
 * and RollForwardRenames, which finishes the renames a killed set left and then removes the record
 * and the leftover temporaries. A target whose temporary is gone is judged by the size and CRC of
 * its new content as written in the record. A record that fails any check renames nothing and is
 * deleted, while a record whose lock file is still held is reported busy and left alone.
 * TRenameRecording hooks the record into TAtomicFileSet commits, and WriteFailureText words the
 * errno of a failed write.
 */
#include "platform/rename_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/crc32.h"
#include "platform/files.h"
#include "platform/posix_fd.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

// A set killed among its renames: the card folder with old files and the set's temporaries,
// the record in the root beside it.
class RenameRecordTest : public ::testing::Test {
  protected:
    // The card folder czech/ is made fresh in a new temporary folder, and the record sits beside
    // it rather than inside it.
    RenameRecordTest() { fs::create_directories(Folder()); }
    std::string Folder() const { return tmp.dir() + "czech/"; }
    std::string Record() const { return tmp.dir() + "record.lst"; }

    // Old and new content of a file and whether its temporary is still there.
    struct TFile {
        std::string name;
        std::string oldBytes;
        std::string newBytes;
        bool tempLeft;
    };
    // The card as a kill left it: files whose temporary is gone are new already unless told.
    void Killed(const std::vector<TFile>& files, bool renamedWhereGone = true) {
        std::vector<TPlannedRename> plan;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const TFile& f = files[i];
            const std::string temp = ".tv42-" + std::to_string(i) + ".tmp";
            if (f.tempLeft) WriteBytes(Folder() + temp, f.newBytes);
            // For example, with tempLeft false and renamedWhereGone true, the target already holds
            // the new bytes, as if its rename had been made.
            const bool isNew = !f.tempLeft && renamedWhereGone;
            WriteBytes(Folder() + f.name, isNew ? f.newBytes : f.oldBytes);
            // The size and CRC of the new bytes let the roll-forward recognise a target that has
            // already been replaced.
            plan.push_back({temp, f.name, f.newBytes.size(), Crc32(f.newBytes), std::nullopt});
        }
        std::string error;
        ASSERT_TRUE(WriteRenameRecord(Record(), ".tv42.tmp", plan, &error)) << error;
    }

    TempDir tmp;
};

TEST_F(RenameRecordTest, NoRecordNothingToDo) {
    WriteBytes(Folder() + ".tv42-0.tmp", "x");
    const TRollForward done = RollForwardRenames(Record(), Folder());
    EXPECT_FALSE(done.found);
    EXPECT_TRUE(fs::exists(Folder() + ".tv42-0.tmp"));
}

TEST_F(RenameRecordTest, FinishesFromTheTemporariesThatRemain) {
    struct Case {
        const char* what;
        std::vector<TFile> files;
        bool renamedWhereGone;
        std::size_t finished;
        std::vector<std::string> unfinished;
    };
    // finished counts only the renames still to be made: after one rename has run, one remains, so
    // the second case expects 1.
    const Case cases[] = {
        {"killed before the first rename",
         {{"p_cust.ini", "old p", "new p", true}, {"p_key.pfx", "old k", "new k", true}},
         true,
         2,
         {}},
        {"killed after the first rename",
         {{"p_cust.ini", "old p", "new p", false}, {"p_key.pfx", "old k", "new k", true}},
         true,
         1,
         {}},
        {"a temporary lost before its rename",
         {{"p_cust.ini", "old p", "new p", true}, {"p_key.pfx", "old k", "new k", false}},
         false,
         1,
         {"p_key.pfx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is rebuilt for each case because every case uses the same file names.
        fs::remove_all(Folder());
        fs::create_directories(Folder());
        Killed(c.files, c.renamedWhereGone);
        const TRollForward done = RollForwardRenames(Record(), Folder());
        EXPECT_TRUE(done.found);
        EXPECT_FALSE(done.damaged);
        EXPECT_EQ(done.finished, c.finished);
        EXPECT_EQ(done.unfinished, c.unfinished);
        for (const TFile& f : c.files) {
            const bool lost =
                std::find(c.unfinished.begin(), c.unfinished.end(), f.name) != c.unfinished.end();
            EXPECT_EQ(ReadBytes(Folder() + f.name), lost ? f.oldBytes : f.newBytes) << f.name;
        }
        EXPECT_FALSE(fs::exists(Record()));
        // Even after an unfinished rename, no temporary is left behind.
        for (const auto& e : fs::directory_iterator(Folder()))
            EXPECT_FALSE(IsAtomicTempName(e.path().filename().string())) << e.path();
    }
}

TEST_F(RenameRecordTest, AWriterThatStillRunsIsLeftAlone) {
    Killed({{"p_cust.ini", "old", "new", true}});
    // Holds an exclusive flock on the lock file named in the record, as a running writer would;
    // the roll-forward then renames nothing and keeps the record.
    Fd lock(::open((Folder() + ".tv42.tmp").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    const TRollForward done = RollForwardRenames(Record(), Folder());
    EXPECT_TRUE(done.busy);
    EXPECT_EQ(ReadBytes(Folder() + "p_cust.ini"), "old");
    EXPECT_TRUE(fs::exists(Record()));
}

// A record that someone planted or that was damaged renames nothing, least of all outside the
// folder, and is removed.
TEST_F(RenameRecordTest, AHostileOrDamagedRecordRenamesNothing) {
    // This line is valid on its own; it is used in the cases where only the framing around it is
    // wrong.
    const std::string good = ".tv42-0.tmp\t3\t0\t-\tp_cust.ini\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"target up the tree", "tarvik-renames 1\n.tv42.tmp\n.tv42-0.tmp\t3\t0\t-\t../evil\nend\n"},
        {"target in a subfolder",
         "tarvik-renames 1\n.tv42.tmp\n.tv42-0.tmp\t3\t0\t-\tx/evil\nend\n"},
        {"absolute target", "tarvik-renames 1\n.tv42.tmp\n.tv42-0.tmp\t3\t0\t-\t/tmp/evil\nend\n"},
        {"temporary of another set",
         "tarvik-renames 1\n.tv42.tmp\n.tv43-0.tmp\t3\t0\t-\tp_cust.ini\nend\n"},
        {"temporary up the tree",
         "tarvik-renames 1\n.tv42.tmp\n../.tv42-0.tmp\t3\t0\t-\tp_cust.ini\nend\n"},
        {"target that is a temporary",
         "tarvik-renames 1\n.tv42.tmp\n.tv42-0.tmp\t3\t0\t-\t.tv42-1.tmp\nend\n"},
        {"one target twice", "tarvik-renames 1\n.tv42.tmp\n" + good + good + "end\n"},
        {"cut short", "tarvik-renames 1\n.tv42.tmp\n" + good},
        {"no renames", "tarvik-renames 1\n.tv42.tmp\nend\n"},
        {"unknown version", "tarvik-renames 2\n.tv42.tmp\n" + good + "end\n"},
        {"size not a number", "tarvik-renames 1\n.tv42.tmp\n.tv42-0.tmp\tx\t0\t-\tp\nend\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same temporary and old target, so each damaged record is
        // tried against the same folder.
        WriteBytes(Folder() + ".tv42-0.tmp", "new");
        WriteBytes(Folder() + "p_cust.ini", "old");
        WriteBytes(Record(), c.text);
        const TRollForward done = RollForwardRenames(Record(), Folder());
        EXPECT_TRUE(done.damaged);
        EXPECT_EQ(done.finished, 0u);
        EXPECT_EQ(ReadBytes(Folder() + "p_cust.ini"), "old");
        EXPECT_TRUE(fs::exists(Folder() + ".tv42-0.tmp"));
        // None of the hostile targets may be created in the temporary root or in /tmp.
        EXPECT_FALSE(fs::exists(tmp.path() / "evil"));
        EXPECT_FALSE(fs::exists("/tmp/evil"));
        EXPECT_FALSE(fs::exists(Record()));
    }
}

// A set committed in a recorded folder: the record is there while the renames run and gone
// after; a rename that fails is told apart from those that were made.
TEST_F(RenameRecordTest, ARecordedCommitSaysWhatItChangedWhenARenameFails) {
    WriteBytes(Folder() + "a", "old a");
    std::vector<TPartialRenames> partial;
    // While the recording lives, sets committed in Folder() write the record first; the callback
    // collects each report of renames that were only partly made.
    const TRenameRecording recording(Folder(), Record(),
                                     [&](const TPartialRenames& p) { partial.push_back(p); });
    std::vector<std::string> failed;
    {
        TAtomicFileSet set(Folder());
        for (const char* name : {"a", "b", "c"}) {
            ASSERT_TRUE(set.Add(Folder() + name, std::string("new ") + name, std::nullopt,
                                std::nullopt,
                                [&failed, name](const std::string&) { failed.push_back(name); }));
        }
        // A non-empty directory at b makes the rename of b's temporary over it fail.
        fs::create_directories(Folder() + "b/inside");  // the rename of b fails
        ASSERT_TRUE(set.Sync());
        // Commit returns false but still renames c; the callback passed to Add runs for each
        // target that failed.
        EXPECT_FALSE(set.Commit());
    }
    EXPECT_EQ(failed, std::vector<std::string>{"b"});
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0].replaced, (std::vector<std::string>{Folder() + "a", Folder() + "c"}));
    EXPECT_EQ(partial[0].kept, std::vector<std::string>{Folder() + "b"});
    // The record is removed even though a rename failed, since the report has already said what
    // was replaced and what was kept.
    EXPECT_FALSE(fs::exists(Record()));
}

// Where the record cannot be written, no target is touched.
TEST_F(RenameRecordTest, NoRecordNoRenames) {
    WriteBytes(Folder() + "a", "old a");
    // The record path lies in a missing folder, so the record cannot be written.
    const TRenameRecording recording(Folder(), tmp.dir() + "missing/record.lst", {});
    std::vector<std::string> failed;
    {
        TAtomicFileSet set(Folder());
        for (const char* name : {"a", "b"}) {
            ASSERT_TRUE(set.Add(Folder() + name, "new", std::nullopt, std::nullopt,
                                [&failed, name](const std::string&) { failed.push_back(name); }));
        }
        ASSERT_TRUE(set.Sync());
        EXPECT_FALSE(set.Commit());
    }
    // Every target is reported failed: a keeps its old bytes, b is never created, and no temporary
    // is left, so the folder holds only a.
    EXPECT_EQ(failed, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ReadBytes(Folder() + "a"), "old a");
    EXPECT_FALSE(fs::exists(Folder() + "b"));
    EXPECT_EQ(ListDirectory(Folder()).size(), 1u);
}

TEST(WriteFailureText, AFullCardIsSaidAsSuch) {
    TempDir tmp;
    // The third argument is compared against the room left on the card: with ENOSPC the full-card
    // message is always given.
    EXPECT_EQ(WriteFailureText(ENOSPC, tmp.dir(), 1), "Na kartě není dost místa");
    // A refusal with room left is what the system says.
    EXPECT_EQ(WriteFailureText(EPERM, tmp.dir(), 1), std::strerror(EPERM));
    // FAT through FUSE says "Operation not permitted" when the card is full.
    EXPECT_EQ(WriteFailureText(EPERM, tmp.dir(), std::uint64_t{1} << 62),
              "Na kartě není dost místa");
}

}  // namespace
}  // namespace tarvik
