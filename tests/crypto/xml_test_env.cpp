#include "xml_test_env.h"

#include <sys/wait.h>
#include <cstdlib>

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
    IniFile(IniFileName()).WriteString("Libraries", key, file);
}

int RunTool(const std::string& commandLine) {
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarvik::test
