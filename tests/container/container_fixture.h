#pragma once
// Container tests run in Prague time (the container stores local times) with the program's
// folders in a temporary folder, so error texts name files below it shortly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/folders.h"
#include "support/test_support.h"

namespace tarvik::test {

class ContainerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "Europe/Prague", 1);
        tzset();
        OverrideAppFolders(MakeAppFolders(tmp.dir(), "TarvikSet", tmp.dir()));
    }
    void TearDown() override { ResetAppFolders(); }

    TempDir tmp;
};

}  // namespace tarvik::test
