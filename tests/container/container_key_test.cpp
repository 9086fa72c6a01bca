/*
 * Checks how ContainerKey reads the key from the program's settings file in a temporary folder. A
 * missing file, section or key, a zero and a value that is not hex all give 0x6B1F4D27.
 */
#include "container/container_key.h"

#include <gtest/gtest.h>

#include "app/folders.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

TEST(ContainerKey, FromTheSettingsFileWithTheFixedDefault) {
    test::TempDir tmp;
    OverrideAppFolders(MakeAppFolders(tmp.dir(), "TarvikSet", tmp.dir()));
    const std::string ini = IniFileName();
    struct Case {
        const char* file;  // nullptr: no settings file
        uint32_t expected;
    } cases[] = {
        {nullptr, 0x6B1F4D27},
        {"[General]\r\nDebug=1\r\n", 0x6B1F4D27},
        {"[Container]\r\nKey=12AB34CD\r\n", 0x12AB34CD},
        {"[container]\r\nkey = 0x0000BEEF\r\n", 0xBEEF},
        {"[Container]\r\nKey=0\r\n", 0x6B1F4D27},
        {"[Container]\r\nKey=not hex\r\n", 0x6B1F4D27},
    };
    for (const auto& c : cases) {
        // Removed first so that a case without a file never sees the file of the case before it.
        std::filesystem::remove(ini);
        if (c.file != nullptr) test::WriteBytes(ini, c.file);
        EXPECT_EQ(ContainerKey(), c.expected) << (c.file ? c.file : "no file");
    }
    ResetAppFolders();
}

}  // namespace
}  // namespace tarvik
