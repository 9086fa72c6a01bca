// The main of every test program: the time zone of the box and its users before any test runs,
// whatever the machine's zone or the caller's environment says, and a user data folder of its
// own.
#include <gtest/gtest.h>

#include "support/private_user_data.h"
#include "support/test_time_zone.h"

int main(int argc, char** argv) {
    tarvik::test::UsePragueTimeZone();
    const tarvik::test::TPrivateUserData userData;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
