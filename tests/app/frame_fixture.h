/*
 * Gives each test its own program folder and temporary directory, installs them as the frame's
 * folders under the program name TarvikSet, starts the frame parameters with only the program
 * path, and pins the clock to FixtureStartTime. The destructor resets the folders and parameters
 * so no test carries them into the next.
 */
#pragma once
// A program folder in a temporary directory, installed as the frame's folders, with frame
// parameters and a fixed clock (2019-03-07 14:05:09.123 local time).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/folders.h"
#include "platform/clock.h"
#include "platform/czech_format.h"
#include "platform/frame_params.h"
#include "support/test_support.h"

namespace tarvik::test {

inline TimePoint FixtureStartTime() {
    return *EncodeLocalDateTime(2019, 3, 7, 14, 5, 9, 123);
}

class FrameFixture : public ::testing::Test {
  protected:
    FrameFixture() : clock(FixtureStartTime()) {
        OverrideAppFolders(MakeAppFolders(app.dir(), "TarvikSet", tmp.dir()));
        SetParams({});
    }
    ~FrameFixture() override {
        ResetAppFolders();
        SetCurrentFrameParams(FrameParams{});
    }

    void SetParams(std::vector<std::string> params) {
        // The program path goes first, where a real command line carries it, so tests pass only
        // their switches.
        params.insert(params.begin(), app.dir() + "TarvikSet");
        SetCurrentFrameParams(FrameParams(std::move(params)));
    }

    std::string AppDir() const { return app.dir(); }
    std::string IniPath() const { return app.dir() + "TarvikSet.ini"; }
    std::string LogPath() const { return app.dir() + "Log/TarvikSet.log"; }

    TempDir app;
    TempDir tmp;
    ScopedClockOverride clock;
};

}  // namespace tarvik::test
