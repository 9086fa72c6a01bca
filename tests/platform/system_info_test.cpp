/*
 * Tests that ComputerName equals what gethostname returns, that UserName is not empty, and that
 * VolumeSerialNumber is the first eight hex digits of /etc/machine-id read as a number, skipped
 * where that file is missing or shorter.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tarvik {
namespace {

TEST(SystemInfo, ComputerAndUser) {
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(ComputerName(), host);
    EXPECT_FALSE(UserName().empty());
}

TEST(SystemInfo, VolumeSerialIsTheStartOfTheMachineId) {
    std::ifstream in("/etc/machine-id");
    std::string id;
    if (!(in >> id) || id.size() < 8) GTEST_SKIP() << "no /etc/machine-id";
    EXPECT_EQ(VolumeSerialNumber(), std::stoul(id.substr(0, 8), nullptr, 16));
}

}  // namespace
}  // namespace tarvik
