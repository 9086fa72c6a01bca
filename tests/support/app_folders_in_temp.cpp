/*
 * Points the program folders, and with them the settings file, at a fresh temporary folder for the
 * lifetime of the object and resets them in the destructor; SetLibrary writes one key of the
 * "Libraries" section into that settings file and throws if the write fails.
 */
#include "support/app_folders_in_temp.h"

#include <stdexcept>

#include "app/folders.h"
#include "platform/ini_file.h"

namespace tarvik::test {

AppFoldersInTemp::AppFoldersInTemp() {
    OverrideAppFolders(MakeAppFolders(dir_.dir(), "TarvikSet", dir_.dir()));
}

AppFoldersInTemp::~AppFoldersInTemp() {
    ResetAppFolders();
}

void AppFoldersInTemp::SetLibrary(const std::string& key, const std::string& file) const {
    if (!IniFile(IniFileName()).WriteString("Libraries", key, file))
        throw std::runtime_error("cannot write " + IniFileName());
}

}  // namespace tarvik::test
