/*
 * Checks Crc32 against standard CRC-32 check values, including the empty input and four zero
 * bytes.
 */
#include "platform/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

TEST(Crc32, KnownVectors) {
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"", 0u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string("\0\0\0\0", 4), 0x2144DF1Cu},
    };
    for (const auto& [bytes, crc] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(Crc32(bytes), crc);
    }
}

}  // namespace
}  // namespace tarvik
