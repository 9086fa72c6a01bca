// The main of every test program: the time zone of the box and its users before any test runs,
// whatever the machine's zone or the caller's environment says, and a user data folder of its
// own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/test_time_zone.h"

int main(int argc, char** argv) {
    tarvik::test::UsePragueTimeZone();
    // Saves made by tests, in this process and in the programs it starts, never reach the
    // journal of prepared cards of the user running them.
    std::string data =
        std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/tarvik-test-data-XXXXXX";
    const bool own = mkdtemp(data.data()) != nullptr;
    if (own) setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    if (own) std::filesystem::remove_all(data, ignored);
    return result;
}
