// The folder a file chooser opens in, per kind of file, across runs.
#include "app/last_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/folders.h"
#include "platform/ini_file.h"
#include "support/app_folders_in_temp.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

TEST(LastFolders, EachKindRemembersItsOwnFolder) {
    test::AppFoldersInTemp folders;
    const std::string certs = folders.Path("certifikáty/");
    const std::string packages = folders.Path("balíčky/");
    fs::create_directories(certs);
    fs::create_directories(packages);

    // Nothing chosen yet: the user data folder.
    EXPECT_EQ(FileChooserFolder("p12;pfx"), USRDATDIR());
    RememberChosenFile("p12;pfx", certs + "firma.p12");
    RememberChosenFile("uef", packages + "fw.uef");
    EXPECT_EQ(FileChooserFolder("p12;pfx"), certs);
    EXPECT_EQ(FileChooserFolder("P12;PFX"), certs);  // the same kind
    EXPECT_EQ(FileChooserFolder("uef"), packages);
    EXPECT_EQ(FileChooserFolder("raw"), USRDATDIR());
    // Kept in the settings file, so the next run finds it.
    EXPECT_EQ(IniFile(IniFileName()).ReadString("LastFolders", "p12_pfx"), certs);

    // A folder that is gone: the user data folder again.
    fs::remove_all(packages);
    EXPECT_EQ(FileChooserFolder("uef"), USRDATDIR());
}

TEST(LastFolders, ReadOnlySettingsFileOnlyLosesTheNote) {
    test::AppFoldersInTemp folders;
    const std::string certs = folders.Path("certs/");
    fs::create_directories(certs);
    test::WriteBytes(IniFileName(), "[General]\r\nLogToFileLevel=0\r\n");
    fs::permissions(IniFileName(), fs::perms::owner_read);
    RememberChosenFile("p12;pfx", certs + "firma.p12");
    EXPECT_EQ(FileChooserFolder("p12;pfx"), USRDATDIR());
    EXPECT_EQ(test::ReadBytes(IniFileName()), "[General]\r\nLogToFileLevel=0\r\n");
}

}  // namespace
}  // namespace tarvik
