// Service mode from the service file and the verification code of the day.
#include "update/service_mode.h"

#include <gtest/gtest.h>

#include "app/folders.h"
#include "container/scrambler.h"
#include "platform/czech_format.h"
#include "platform/ini_file.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

// A local time of the test's time zone.
TimePoint LocalTime(int year, int month, int day, int hour, int minute, int second) {
    return EncodeLocalDateTime(year, month, day, hour, minute, second).value();
}

// A fixed digit is followed by one digit of DDMM read backwards. For 5 March, 0503 reversed is
// 3,0,5,0, and with 3817 that gives 3-3 8-0 1-5 7-0, so 33801570. The day and month are those of
// local time.
TEST(ServiceVerificationCode, DigitsOfDayAndMonthReversedBehindFixedDigits) {
    struct Case {
        TimePoint when;
        std::string_view digits;
        std::string_view code;
    };
    const Case cases[] = {
        // 13.12: "1312" reversed is 2,1,3,1.
        {LocalTime(2026, 12, 13, 9, 0, 0), "3817", "32811371"},
        {LocalTime(2026, 3, 5, 12, 0, 0), "3817", "33801570"},
        {LocalTime(2026, 3, 5, 12, 0, 0), "0000", "03000500"},
        // The code follows the local day: just before and after midnight of a new year.
        {LocalTime(2026, 12, 31, 23, 59, 59), "3817", "32811173"},
        {LocalTime(2027, 1, 1, 0, 0, 0), "3817", "31801170"},
        // Summer time: local midnight is 22:00 UTC.
        {LocalTime(2026, 7, 1, 0, 30, 0), "3817", "37801170"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServiceVerificationCode(c.when, c.digits), c.code) << c.code;
}

TEST(ServiceVerificationCode, FixedDigitsComeFromTheSettings) {
    test::TempDir root;
    // The folders point at a fresh TempDir, so the settings file starts absent and the built-in
    // digits and key come back.
    OverrideAppFolders(MakeAppFolders(root.dir(), "TarvikSet", root.dir() + "tmp/"));
    EXPECT_EQ(ServiceCodeDigits(), "3817");
    EXPECT_EQ(ServiceAccessKey(), 0x5E2A9C43u);
    IniFile ini(IniFileName());
    ASSERT_TRUE(ini.WriteString("Service", "CodeDigits", "1234"));
    // AccessKey is read as hex text: 0A0B0C0D gives 0x0A0B0C0D.
    ASSERT_TRUE(ini.WriteString("Service", "AccessKey", "0A0B0C0D"));
    EXPECT_EQ(ServiceCodeDigits(), "1234");
    EXPECT_EQ(ServiceAccessKey(), 0x0A0B0C0Du);
    // Not four digits: the built-in digits.
    for (std::string_view bad : {"12345", "12a4", ""}) {
        ASSERT_TRUE(ini.WriteString("Service", "CodeDigits", bad));
        EXPECT_EQ(ServiceCodeDigits(), "3817") << bad;
    }
    // The folder override is global, so it is undone here before the next test runs.
    ResetAppFolders();
}

// The code scrambles the serial's decimal text under serial XOR key. A serial above 2^31 must
// print as unsigned, and changing either the serial or the key changes the code.
TEST(ServiceAccessCode, ScramblesTheDecimalSerialUnderSerialXorKey) {
    const std::uint32_t serial = 3735928559u;  // above 2^31: unsigned text
    const std::string code = ServiceAccessCode(serial, kDefaultServiceAccessKey);
    EXPECT_EQ(UnscrambleXorBase64(code, serial ^ kDefaultServiceAccessKey), "3735928559");
    EXPECT_NE(code, ServiceAccessCode(serial, kDefaultServiceAccessKey ^ 1));
    EXPECT_NE(code, ServiceAccessCode(serial + 1, kDefaultServiceAccessKey));
}

// ProtectMode in the [Protect] section is compared with ServiceAccessCode of this serial and key.
// If protect.<computer>.ini exists it decides, even when it is wrong and protect.ini is right.
// Otherwise protect.ini decides.
TEST(ServiceMode, ProtectModeMustEqualTheAccessCodeOfThisComputer) {
    constexpr std::uint32_t kSerial = 0x1234ABCD;
    constexpr std::uint32_t kKey = kDefaultServiceAccessKey;
    const std::string right = ServiceAccessCode(kSerial, kKey);
    struct Case {
        std::string_view name;
        std::string protectIni;  // empty: no file
        std::string hostIni;     // protect.box1.ini; empty: no file
        bool serviceMode;
    };
    const Case cases[] = {
        {"no service file", "", "", false},
        {"protect.ini right", right, "", true},
        {"protect.ini wrong", right + "x", "", false},
        {"code of another key", ServiceAccessCode(kSerial, kKey ^ 0xFF), "", false},
        {"computer's own file right", "", right, true},
        {"computer's own file wins over protect.ini", right, "wrong", false},
    };
    for (const Case& c : cases) {
        test::TempDir root;
        // An empty value means no file is written, which gives the cases without a service file.
        const auto write = [&](std::string_view file, const std::string& value) {
            if (value.empty()) return;
            IniFile ini(root.dir() + std::string(file));
            ASSERT_TRUE(ini.WriteString("Protect", "ProtectMode", value));
        };
        write("protect.ini", c.protectIni);
        write("protect.box1.ini", c.hostIni);
        EXPECT_EQ(ComputeServiceMode(root.dir(), "box1", kSerial, kKey), c.serviceMode) << c.name;
        // Another computer does not read box1's file.
        if (!c.hostIni.empty() && c.protectIni.empty()) {
            // With only box1's own file right, another computer name falls back to the absent
            // protect.ini.
            EXPECT_FALSE(ComputeServiceMode(root.dir(), "box2", kSerial, kKey)) << c.name;
        }
    }
}

TEST(ServiceMode, ComputerNameCannotLeaveTheProgramFolder) {
    test::TempDir root;
    // A computer name that would leave the folder, or an empty one, falls back to the shared
    // protect.ini.
    EXPECT_EQ(ServiceFilePath(root.dir(), "../x"), root.dir() + "protect.ini");
    EXPECT_EQ(ServiceFilePath(root.dir(), ""), root.dir() + "protect.ini");
}

}  // namespace
}  // namespace tarvik
