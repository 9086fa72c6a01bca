/*
 * Checks the folder layer: how paths are shortened for display, how %NAME% macros expand, how
 * folder strings are normalized, and how InitAppFolders derives every program folder from the
 * program folder, an optional start file and the temporary directory. Each test runs inside
 * FrameFixture, which has already installed folders under fresh temporary directories.
 * InitAppFolders or OverrideAppFolders replaces that setup for one test, and the fixture
 * destructor resets it. The temporary-data tests walk its fallback series step by step, blocking
 * each candidate folder with a plain file of the same name.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/folders.h"
#include "app/xml_path_settings.h"
#include "frame_fixture.h"
#include "platform/files.h"

namespace tarvik::test {
namespace {

class FoldersTest : public FrameFixture {
  protected:
    // Only the last field, the temporary directory, differs between the tests that call this; the
    // program path, name and the two folder fields all come from the fixture's program folder.
    TFolderSetupInput Input(const std::string& tmpDir) const {
        return {AppDir() + "TarvikSet", "TarvikSet", AppDir(), AppDir(), tmpDir};
    }
};

TEST_F(FoldersTest, ShortFileName) {
    // The program folder is given without a trailing slash, yet the expectations show the whole
    // prefix /card/root/ stripped, leaving a name relative to it.
    OverrideAppFolders(MakeAppFolders("/card/root", "TarvikSet", "/tmp"));
    struct Case {
        std::string path;
        std::string expected;
    };
    // The accented path checks that the cut is made between letters, so multi-byte letters such as
    // ž and á survive whole. In the /mnt case the prefix is found mid-string: /mnt + /card/root/ +
    // x/f leaves /mnt + x/f.
    const Case cases[] = {
        {"/card/root/czech/p_cust.ini", "czech/p_cust.ini"},
        {"/card/root/eetdata.raw", "eetdata.raw"},
        {"p_key.pfx", "p_key.pfx"},
        // 20 characters stay, 21 are cut to "..." + the last 18.
        {"/abcdefghijklmnopqr/f.txt", "/abcdefghijklmnopqr/f.txt"},
        {"/abcdefghijklmnopqrs/f.txt", "...cdefghijklmnopqrs/f.txt"},
        {"/home/user/Stažené/certifikáty/a.pfx", "...ažené/certifikáty/a.pfx"},
        // Every occurrence is removed, letter case counts.
        {"/mnt/card/root/x/f", "/mntx/f"},
        {"/CARD/ROOT/x/f", "/CARD/ROOT/x/f"},
    };
    // The input path is streamed into the failure message so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(ShortFileName(c.path), c.expected) << c.path;
}

TEST_F(FoldersTest, ReplaceDirMacros) {
    // Both folders end in a slash here; %LOGDIR% and %TMPDATDIR% expand to folders derived from
    // these two rather than given directly.
    OverrideAppFolders(MakeAppFolders("/card/root/", "TarvikSet", "/tmp/"));
    EXPECT_EQ(ReplaceDirMacros("%LOGDIR%TarvikSet.log"), "/card/root/Log/TarvikSet.log");
    // Macro names match in any letter case, and the slash after the macro does not double the one
    // the folder already ends with.
    EXPECT_EQ(ReplaceDirMacros("%appdir%/czech/"), "/card/root/czech/");
    EXPECT_EQ(ReplaceDirMacros("%TMPDATDIR%a"), "/tmp/Temp_ZQ/TarvikSet/a");
    // An unknown name and a lone percent sign are left exactly as written.
    EXPECT_EQ(ReplaceDirMacros("%FOO%/100%"), "%FOO%/100%");
}

TEST_F(FoldersTest, NormalizeDir) {
    // Runs of slashes collapse to one, and the result always ends with a slash.
    EXPECT_EQ(NormalizeDir("/a//b///"), "/a/b/");
    // Backslashes count as separators, and a relative path is resolved against the second
    // argument.
    EXPECT_EQ(NormalizeDir("Log\\Sub", "/card/"), "/card/Log/Sub/");
    // .. climbs one level above the base: /card/root/ with ../data gives /card/data/.
    EXPECT_EQ(NormalizeDir("../data", "/card/root/"), "/card/data/");
    // An absolute path ignores the base.
    EXPECT_EQ(NormalizeDir("/abs", "/card/"), "/abs/");
}

TEST_F(FoldersTest, DefaultFoldersDeriveFromAppDir) {
    // With no start file in the program folder, each data folder falls back to the program folder
    // itself or a fixed subfolder of it.
    const TAppFolders& f = InitAppFolders(Input(tmp.dir()));
    EXPECT_EQ(APPDIR(), AppDir());
    EXPECT_EQ(LIBDIR(), AppDir() + "lib/");
    EXPECT_EQ(USRDATDIR(), AppDir());
    EXPECT_EQ(INIDATDIR(), AppDir());
    EXPECT_EQ(SETDATDIR(), AppDir() + "Settings/");
    EXPECT_EQ(BAKDATDIR(), AppDir() + "Backup/");
    EXPECT_EQ(LOGDIR(), AppDir() + "Log/");
    EXPECT_EQ(LOGBAKDIR(), AppDir() + "Log/LogBak/");
    EXPECT_EQ(IniFileName(), AppDir() + "TarvikSet.ini");
    EXPECT_EQ(StartFileName(), AppDir() + "TarvikSet.set.ini");
    // The first candidate in the series is Temp_ZQ/<program name>/ under the temporary directory,
    // and InitAppFolders creates it.
    EXPECT_EQ(f.TmpDatDir, tmp.dir() + "Temp_ZQ/TarvikSet/");
    EXPECT_TRUE(DirectoryExists(f.TmpDatDir));
    EXPECT_TRUE(ListDirectory(f.TmpDatDir).empty());  // the write test leaves nothing
    // A folder from the named series counts as the program's own, unlike the tmp* fallback in the
    // next test.
    EXPECT_TRUE(TmpDatDirIsOwn());
}

TEST_F(FoldersTest, StartFileSetsUserDataFolderAndSettingsFile) {
    WriteBytes(AppDir() + "TarvikSet.set.ini",
               "[Program]\r\nUserDataDirectory=data\\\r\nIniFileName=conf/jine.ini\r\n");
    InitAppFolders(Input(tmp.dir()));
    EXPECT_EQ(USRDATDIR(), AppDir() + "data/");
    EXPECT_EQ(LOGDIR(), AppDir() + "data/Log/");
    EXPECT_EQ(SETDATDIR(), AppDir() + "data/Settings/");
    // The settings data folder stays in the program folder even though the user data folder moved,
    // and Log and Settings follow USRDATDIR.
    EXPECT_EQ(INIDATDIR(), AppDir());
    EXPECT_EQ(IniFileName(), AppDir() + "conf/jine.ini");
}

TEST_F(FoldersTest, TmpDatDirFallBacks) {
    // Series in TMPDIR: Temp_ZQ/TarvikSet/, Temp_ZQ/TarvikSet.dir/, a new tmp* folder.
    WriteBytes(tmp.dir() + "Temp_ZQ/TarvikSet", "blocks the folder");
    // A plain file where the first folder should be forces the second name, which is still owned.
    EXPECT_EQ(InitAppFolders(Input(tmp.dir())).TmpDatDir, tmp.dir() + "Temp_ZQ/TarvikSet.dir/");
    EXPECT_TRUE(TmpDatDirIsOwn());

    // With the .dir name blocked by a file too, only the last resort remains.
    ASSERT_TRUE(DeleteTree(tmp.dir() + "Temp_ZQ/TarvikSet.dir"));
    WriteBytes(tmp.dir() + "Temp_ZQ/TarvikSet.dir", "blocks this one too");
    const std::string fresh = InitAppFolders(Input(tmp.dir())).TmpDatDir;
    // The last resort is a newly made folder directly in the temporary directory whose name starts
    // with tmp.
    EXPECT_EQ(ExtractFilePath(ExcludeTrailingSlash(fresh)), tmp.dir());
    EXPECT_EQ(ExtractFileName(ExcludeTrailingSlash(fresh)).substr(0, 3), "tmp");
    EXPECT_FALSE(TmpDatDirIsOwn());  // not ours to clean or remove

    // A TMPDIR that cannot hold anything: the series under USRDATDIR.
    WriteBytes(tmp.dir() + "file", "x");
    // A temporary path running through a file cannot be created, so the same named series is tried
    // again under the user data folder, which here is the program folder.
    EXPECT_EQ(InitAppFolders(Input(tmp.dir() + "file/sub/")).TmpDatDir,
              AppDir() + "Temp_ZQ/TarvikSet/");
    EXPECT_TRUE(TmpDatDirIsOwn());

    // A bare root is skipped.
    EXPECT_EQ(InitAppFolders(Input("/")).TmpDatDir, AppDir() + "Temp_ZQ/TarvikSet/");
}

TEST_F(FoldersTest, XmlPathSeparators) {
    // With no zqxml.ini in the settings folder, the three separators keep their built-in defaults.
    LoadXmlPathSeparators();
    EXPECT_EQ(XmlPathSeparators().NodePathSeparator, "\\");
    EXPECT_EQ(XmlPathSeparators().NodePathParamSepar, "|");
    EXPECT_EQ(XmlPathSeparators().NodePathParamAttribSepar, ";");

    // A file that sets one key changes only that key; NodePathParamSepar keeps its default.
    WriteBytes(AppDir() + "Settings/zqxml.ini", "[XML]\r\nNodePathSeparator=/\r\n");
    LoadXmlPathSeparators();
    EXPECT_EQ(XmlPathSeparators().NodePathSeparator, "/");
    EXPECT_EQ(XmlPathSeparators().NodePathParamSepar, "|");
    std::error_code ec;
    std::filesystem::remove(AppDir() + "Settings/zqxml.ini", ec);
    // The loaded values persist until the next load, so loading again after removing the file
    // restores the defaults for later tests.
    LoadXmlPathSeparators();
}

}  // namespace
}  // namespace tarvik::test
