/*
 * Tests the file helpers on real files inside a TempDir: existence checks, folder creation,
 * reading, writing, copying, moving and atomic writes, file times, listings, Windows-style masks,
 * path string helpers and case-insensitive name lookup. Failing calls return false or an empty
 * result and put an error text into an optional out-parameter. The tests check both that text and
 * that the file on disk has not changed. Listing the folder after atomic or refused writes checks
 * that no temporary files are left behind.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_names.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using namespace std::chrono_literals;

TEST(Files, ExistenceAndFolders) {
    TempDir tmp;
    const std::string dir = tmp.dir() + "a/b/c/";
    EXPECT_FALSE(DirectoryExists(dir));
    // ForceDirectories creates every missing level of a/b/c at once.
    ASSERT_TRUE(ForceDirectories(dir));
    EXPECT_TRUE(DirectoryExists(dir));
    EXPECT_FALSE(FileExists(dir));
    WriteBytes(dir + "f.txt", "x");
    EXPECT_TRUE(FileExists(dir + "f.txt"));
    EXPECT_FALSE(DirectoryExists(dir + "f.txt"));

    std::string error;
    // Creating a folder below an existing file must fail and explain why.
    EXPECT_FALSE(ForceDirectories(dir + "f.txt/sub", &error));
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(DeleteTree(tmp.dir() + "a"));
    EXPECT_FALSE(DirectoryExists(tmp.dir() + "a"));
    // Deleting a tree that is already gone counts as success.
    EXPECT_TRUE(DeleteTree(tmp.dir() + "a"));  // already gone
}

TEST(Files, ReadWriteAppendAndErrors) {
    TempDir tmp;
    const std::string file = tmp.dir() + "data.bin";
    // NUL, CR LF and 0xFF check that the bytes pass through with no text translation.
    const std::string bytes("\0\r\n\xFF", 4);
    ASSERT_TRUE(WriteFileBytes(file, bytes));
    ASSERT_TRUE(AppendFileBytes(file, "tail"));
    EXPECT_EQ(ReadFileBytes(file), bytes + "tail");
    EXPECT_EQ(FileSize(file), bytes.size() + 4);

    std::string error;
    EXPECT_FALSE(ReadFileBytes(tmp.dir() + "missing", &error));
    // Error texts are the system's errno messages, so they can be compared exactly.
    EXPECT_EQ(error, "No such file or directory");
    // A folder cannot be read as a file, and DeleteFile refuses folders too.
    EXPECT_FALSE(ReadFileBytes(tmp.dir(), &error));
    EXPECT_FALSE(WriteFileBytes(tmp.dir() + "no/such/file", "x", &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(DeleteFile(tmp.dir() + "missing", &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(DeleteFile(tmp.dir(), &error));
    ASSERT_TRUE(DeleteFile(file));
    EXPECT_FALSE(FileExists(file));
}

TEST(Files, CopyOverwritesAndKeepsTheTime) {
    TempDir tmp;
    const std::string from = tmp.dir() + "from.pfx";
    const std::string to = tmp.dir() + "to.pfx";
    WriteBytes(from, "new content");
    // The target is longer than the source, so matching content shows it was truncated and not
    // just overwritten at the start.
    WriteBytes(to, "old content that is longer");
    const auto stamp = std::chrono::system_clock::from_time_t(1500000000);
    ASSERT_TRUE(SetFileLastWriteTime(from, stamp));
    ASSERT_TRUE(CopyFile(from, to));
    EXPECT_EQ(ReadBytes(to), "new content");
    // CopyFile also carries over the source's last write time.
    EXPECT_EQ(FileLastWriteTime(to), stamp);

    std::string error;
    EXPECT_FALSE(CopyFile(tmp.dir() + "missing", to, &error));
    EXPECT_FALSE(error.empty());
    // A failed copy leaves the existing target untouched.
    EXPECT_EQ(ReadBytes(to), "new content");
}

TEST(Files, MoveReplacesTheTarget) {
    TempDir tmp;
    WriteBytes(tmp.path() / "a", "A");
    WriteBytes(tmp.path() / "b", "B");
    // Moving onto an existing file replaces it.
    ASSERT_TRUE(MoveFile(tmp.dir() + "a", tmp.dir() + "b"));
    EXPECT_FALSE(FileExists(tmp.dir() + "a"));
    EXPECT_EQ(ReadBytes(tmp.path() / "b"), "A");
    std::string error;
    EXPECT_FALSE(MoveFile(tmp.dir() + "a", tmp.dir() + "c", &error));
    EXPECT_FALSE(error.empty());
}

TEST(Files, AtomicWriteReplacesTheFile) {
    TempDir tmp;
    const std::string file = tmp.dir() + "TarvikSet.ini";
    WriteBytes(file, "old");
    ASSERT_TRUE(WriteFileAtomic(file, "new"));
    EXPECT_EQ(ReadBytes(file), "new");
    ASSERT_TRUE(WriteFileAtomic(tmp.dir() + "fresh", "f"));
    EXPECT_EQ(ReadBytes(tmp.path() / "fresh"), "f");
    // Only TarvikSet.ini and fresh may remain, so any temporary file from the writes would raise
    // the count.
    EXPECT_EQ(ListDirectory(tmp.dir()).size(), 2u);  // no temporary files left
}

TEST(Files, FailedAtomicWriteLeavesTheOldContentAndNoTemporaryFile) {
    TempDir tmp;
    // The rename cannot replace a folder that holds a file.
    const std::string target = tmp.dir() + "target";
    // WriteBytes creates the target folder along the way, so target is a folder holding one file.
    WriteBytes(tmp.path() / "target" / "inside", "old");
    std::string error;
    EXPECT_FALSE(WriteFileAtomic(target, "new", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadBytes(tmp.path() / "target" / "inside"), "old");
    const auto entries = ListDirectory(tmp.dir());
    ASSERT_EQ(entries.size(), 1u);
    // The failed write must also remove its temporary file, leaving only target.
    EXPECT_EQ(entries[0].name, "target");

    // A folder that does not exist: nothing is written anywhere.
    EXPECT_FALSE(WriteFileAtomic(tmp.dir() + "no/such/file", "x", &error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST(Files, ReadOnlyFileIsNotOverwritten) {
    TempDir tmp;
    const std::string file = tmp.dir() + "p_cust.ini";
    const std::string other = tmp.dir() + "other";
    WriteBytes(file, "old");
    WriteBytes(other, "new");
    // Without any write bit, the file counts as read-only.
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // On POSIX, a rename into a writable folder can replace a read-only file. The atomic and move
    // cases therefore expect the functions to refuse on their own.
    const std::pair<const char*, std::function<bool(std::string*)>> writers[] = {
        {"write", [&](std::string* e) { return WriteFileBytes(file, "x", e); }},
        {"append", [&](std::string* e) { return AppendFileBytes(file, "x", e); }},
        {"atomic", [&](std::string* e) { return WriteFileAtomic(file, "x", e); }},
        {"copy", [&](std::string* e) { return CopyFile(other, file, e); }},
        {"move", [&](std::string* e) { return MoveFile(other, file, e); }},
    };
    for (const auto& [what, write] : writers) {
        SCOPED_TRACE(what);
        std::string error;
        EXPECT_FALSE(write(&error));
        EXPECT_EQ(error, "Permission denied");
        EXPECT_EQ(ReadBytes(file), "old");
    }
    EXPECT_EQ(ReadFileBytes(file), "old");  // reading is fine
    // The file and other are both still there, so the move did not consume other, and no temporary
    // files were left.
    EXPECT_EQ(ListDirectory(tmp.dir()).size(), 2u);
}

TEST(Files, LastWriteTimeRoundTripAndFreeSpace) {
    TempDir tmp;
    const std::string file = tmp.dir() + "f";
    WriteBytes(file, "x");
    // The extra 250 ms checks that times below one second survive the set and read round trip.
    const auto t = std::chrono::system_clock::from_time_t(1551963909) + 250ms;
    ASSERT_TRUE(SetFileLastWriteTime(file, t));
    EXPECT_EQ(FileLastWriteTime(file), t);
    EXPECT_FALSE(FileLastWriteTime(tmp.dir() + "missing"));
    std::string error;
    EXPECT_FALSE(SetFileLastWriteTime(tmp.dir() + "missing", t, &error));
    EXPECT_FALSE(error.empty());

    // Free space is reported for an existing folder and is empty for a missing one.
    const auto free = FreeDiskSpace(tmp.dir());
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    EXPECT_FALSE(FreeDiskSpace(tmp.dir() + "missing"));
}

TEST(Files, ListingFlatAndRecursive) {
    TempDir tmp;
    WriteBytes(tmp.path() / "a.txt", "");
    WriteBytes(tmp.path() / "sub" / "b.txt", "");
    WriteBytes(tmp.path() / "sub" / "deeper" / "c.txt", "");
    // Marks folders with a trailing "/" and sorts the names, so the listing order does not matter.
    auto names = [](const std::vector<DirEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name + (e.isDirectory ? "/" : ""));
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(ListDirectory(tmp.dir())), (std::vector<std::string>{"a.txt", "sub/"}));
    // The recursive listing includes files and folders at every depth. The name is the last part
    // of the path.
    const auto all = ListDirectory(tmp.dir(), true);
    EXPECT_EQ(names(all), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "deeper/", "sub/"}));
    for (const auto& e : all) EXPECT_EQ(ExtractFileName(e.path), e.name);
    EXPECT_TRUE(ListDirectory(tmp.dir() + "missing").empty());
}

TEST(Files, WindowsMasks) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    // Masks are split at ';' with spaces trimmed and compared without case. '?' stands for exactly
    // one character. "*.*" also matches names without a dot, "*." matches only names without one,
    // and an empty mask matches nothing.
    const Case cases[] = {
        {"p_cust.ini", "*.*", true},
        {"start2", "*.*", true},
        {"cz_check", "*", true},
        {"Old.ERR", "*.err;*.sql", true},
        {"dump.sql", "*.err; *.sql", true},
        {"TarvikSet.log", "*.err;*.sql", false},
        {"LogFiles_2019.7z", "LogFiles_*.7z", true},
        {"LogFiles.7z", "LogFiles_*.7z", false},
        {"TarvikSet_20190307.log", "tarvikset*.log", true},
        {"abc", "a?c", true},
        {"abbc", "a?c", false},
        {"ac", "a?c", false},
        {"README", "*.", true},
        {"a.b", "*.", false},
        {"a.b.c", "*.c", true},
        {"x", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches);
    }
}

TEST(Files, PathHelpers) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
        const char* ext;
    };
    // The extension starts at the last dot after the last slash, so "a.b/c" has none. A name
    // ending in a slash has an empty name.
    const Case cases[] = {
        {"/card/czech/p_cust.ini", "p_cust.ini", "/card/czech/", ".ini"},
        {"czech/", "", "czech/", ""},
        {"file", "file", "", ""},
        {"a.b/c", "c", "a.b/", ""},
        {"TarvikSet.err.log", "TarvikSet.err.log", "", ".log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(ExtractFileExt(c.path), c.ext);
    }
    EXPECT_EQ(ChangeFileExt("Log/TarvikSet.log", ".err.log"), "Log/TarvikSet.err.log");
    // When there is no extension, ChangeFileExt appends the new one.
    EXPECT_EQ(ChangeFileExt("a.b/c", ".x"), "a.b/c.x");
    EXPECT_EQ(IncludeTrailingSlash("/card"), "/card/");
    EXPECT_EQ(IncludeTrailingSlash("/card/"), "/card/");
    // Every trailing slash is removed, but the root "/" stays as it is.
    EXPECT_EQ(ExcludeTrailingSlash("/card//"), "/card");
    EXPECT_EQ(ExcludeTrailingSlash("/"), "/");
    // Relative paths are joined to the base with a slash added, and absolute paths are kept. "."
    // segments are dropped, while ".." and names such as ".x" are kept.
    EXPECT_EQ(ExpandPath("Log/", "/app/"), "/app/Log/");
    EXPECT_EQ(ExpandPath("/var/log/", "/app/"), "/var/log/");
    EXPECT_EQ(ExpandPath("x", ""), "x");
    EXPECT_EQ(ExpandPath(".", "/app"), "/app/");
    EXPECT_EQ(ExpandPath("./cert.p12", "/app/"), "/app/cert.p12");
    EXPECT_EQ(ExpandPath("a/./b/.", "/app/"), "/app/a/b/");
    EXPECT_EQ(ExpandPath("../a/.x", "/app/"), "/app/../a/.x");
}

TEST(Files, TempDirFollowsTmpdir) {
    // Saved so the real TMPDIR can be put back. If it was not set, it stays unset at the end.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", "/var/tmp", 1);
    // The value gets a trailing slash, and without TMPDIR the result falls back to "/tmp/".
    EXPECT_EQ(SystemTempDir(), "/var/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(SystemTempDir(), "/tmp/");
    if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST(Files, NamesComparedAsFatComparesThem) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"p_cust.ini", "P_CUST.INI", true},
        {"P_Cust.Ini", "p_cust.ini", true},
        {"p_cust.ini", "p_cust.ini ", false},
        {"p_cust.ini", "p_cust.in", false},
        {"\xC4\x8D.txt", "\xC4\x8C.txt", false},  // only A-Z fold, as Linux FAT does with UTF-8
        {"[x]", "{X}", false},                    // bytes next to the letters stay apart
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(SameFileName(c.a, c.b), c.same);
    }
}

TEST(Files, FindFileIgnoreCase) {
    TempDir tmp;
    const std::string dir = tmp.dir();
    WriteBytes(dir + "P_CUST.INI", "x");
    // Returns the spelling found on disk. When nothing matches, even in a missing folder, the name
    // is joined as given.
    EXPECT_EQ(FindFileIgnoreCase(dir, "p_cust.ini"), dir + "P_CUST.INI");
    EXPECT_EQ(FindFileIgnoreCase(dir, "P_Cust.ini"), dir + "P_CUST.INI");
    EXPECT_EQ(FindFileIgnoreCase(dir, "t_cust.ini"), dir + "t_cust.ini");  // none: as given
    EXPECT_EQ(FindFileIgnoreCase(dir + "missing/", "a"), dir + "missing/a");
    // Where a case-sensitive folder holds both, the exact name wins.
    WriteBytes(dir + "p_cust.ini", "y");
    EXPECT_EQ(FindFileIgnoreCase(dir, "p_cust.ini"), dir + "p_cust.ini");
    EXPECT_EQ(FindFileIgnoreCase(dir, "P_CUST.INI"), dir + "P_CUST.INI");
}

TEST(Files, FolderNamesGiveOnePathPerFatName) {
    TempDir tmp;
    const std::string dir = tmp.dir();
    WriteBytes(dir + "Start2", "x");
    // TFolderNames gives one spelling per name without regard to case. A name not on disk keeps
    // the spelling of its first request, and later requests in other cases get that same spelling.
    TFolderNames names(dir);
    EXPECT_EQ(names.Path("START2"), dir + "Start2");    // the file on disk
    EXPECT_EQ(names.Path("new.TXT"), dir + "new.TXT");  // new: as given ...
    EXPECT_EQ(names.Path("NEW.txt"), dir + "new.TXT");  // ... and then the name it got
    EXPECT_EQ(names.Path("other"), dir + "other");
}

}  // namespace
}  // namespace tarvik
