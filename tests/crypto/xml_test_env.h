#pragma once
// Shared set-up of the XML signature tests: program folders in a temporary folder (so the
// settings file can name libraries) and a command runner for the reference tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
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

// Runs body in a fresh copy of the test program, for scenarios that need a process in which no
// library was loaded yet. body returns its failures as text, empty for success.
template <class Body>
void InFreshProcess(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failure = body();
            if (!failure.empty()) std::cerr << failure;
            std::exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// One failure line when ok is false.
inline std::string Expect(bool ok, const std::string& what) {
    return ok ? "" : what + "\n";
}

}  // namespace tarvik::test
