#pragma once
// Shared set-up of the XML signature tests: program folders in a temporary folder (so the
// settings file can name libraries) and a command runner for the reference tools.
#include <string>

#include "support/test_support.h"

namespace tarvik::test {

// Installs program folders below a fresh temporary folder for its lifetime.
class AppFoldersInTemp {
  public:
    AppFoldersInTemp();
    ~AppFoldersInTemp();
    AppFoldersInTemp(const AppFoldersInTemp&) = delete;
    AppFoldersInTemp& operator=(const AppFoldersInTemp&) = delete;

    std::string Path(const std::string& name) const { return dir_.dir() + name; }
    // Section "Libraries" of the settings file.
    void SetLibrary(const std::string& key, const std::string& file) const;

  private:
    TempDir dir_;
};

// Runs a shell command line built only from our own temporary paths; its exit code.
int RunTool(const std::string& commandLine);

}  // namespace tarvik::test
