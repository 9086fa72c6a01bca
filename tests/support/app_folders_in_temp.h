#pragma once
// Program folders (and so the settings file) below a fresh temporary folder for a test.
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
    std::string Dir() const { return dir_.dir(); }
    // Section "Libraries" of the settings file.
    void SetLibrary(const std::string& key, const std::string& file) const;

  private:
    TempDir dir_;
};

}  // namespace tarvik::test
