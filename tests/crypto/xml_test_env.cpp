#include "xml_test_env.h"

#include <sys/wait.h>
#include <cstdlib>

#include "app/folders.h"
#include "crypto/zqlibxml.h"
#include "platform/ini_file.h"

namespace tarvik::test {
namespace {

// As in the program: the option is set before xmlsec is first initialised, whichever test
// initialises it.
class XmlSecOptionsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { SetXmlSecOptions(xsoBase64NoLineBreaks); }
};

[[maybe_unused]] const ::testing::Environment* const kXmlSecOptions =
    ::testing::AddGlobalTestEnvironment(new XmlSecOptionsEnvironment);

}  // namespace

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
