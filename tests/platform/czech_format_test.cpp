/*
 * Tests the Czech date, number and byte-size formatting with the local time zone pinned. The
 * fixture sets TZ to Europe/Prague and calls tzset before each test, then restores or removes TZ
 * afterwards, so the expected local times hold on any machine. Times are built in UTC with Utc and
 * compared with their Prague rendering, which is one hour ahead in winter and two in summer.
 */
#include "platform/czech_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace tarvik {
namespace {

using namespace std::chrono;

class CzechFormat : public testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        // tzset is needed so the C library reads the new TZ value before any local-time
        // conversion.
        setenv("TZ", "Europe/Prague", 1);
        tzset();
    }
    void TearDown() override {
        // Restores TZ only if it was set before. Otherwise it removes TZ so the process keeps its
        // default zone.
        if (hadTz_) {
            setenv("TZ", savedTz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static TimePoint Utc(int y, unsigned m, unsigned d, int h, int n, int s, int ms = 0) {
        return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{n} + seconds{s} +
               milliseconds{ms};
    }

  private:
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(CzechFormat, DateTimePatterns) {
    const TimePoint winter = Utc(2019, 3, 7, 13, 5, 9, 123);  // 14:05:09.123 in Prague
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // Upper- and lower-case letters give the same fields, single letters print without zero
    // padding, and text in quotes is copied as it is. "mm" means minutes right after an hour field
    // and months elsewhere.
    const Case cases[] = {
        {"YYYYMMDD HHNNSS ZZZ", "20190307 140509 123"},
        {"yyyymmdd_hhnnss", "20190307_140509"},
        {"yyyymmddhhnnsszzz", "20190307140509123"},
        {"dd.mm.yyyy hh:nn", "07.03.2019 14:05"},
        {"dd.mm.yyyy hh:nn:ss", "07.03.2019 14:05:09"},
        {"HHNNSS ZZZ", "140509 123"},
        {"hh:mm", "14:05"},  // "mm" right after an hour means minutes
        {"d.m.yy h:n:s z", "7.3.19 14:5:9 123"},
        {"yyyy-mm-dd'T'hh", "2019-03-07T14"},
        {"\"at\" hh", "at 14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatDateTime(c.pattern, winter), c.expected);
    }
    // 23:00 UTC on 31 December is midnight in Prague, so the date moves into the next year. "zzz"
    // pads 7 ms to "007".
    EXPECT_EQ(FormatDateTime("yyyymmddhhnnsszzz", Utc(2019, 12, 31, 23, 0, 0, 7)),
              "20200101000000007");
}

TEST_F(CzechFormat, IsoWithOffsetFollowsDaylightSaving) {
    // In August, 22:30 UTC is 00:30 on the next day at +02:00. In March the offset is +01:00, and
    // the milliseconds are dropped.
    EXPECT_EQ(FormatIso8601Local(Utc(2016, 8, 4, 22, 30, 12)), "2016-08-05T00:30:12+02:00");
    EXPECT_EQ(FormatIso8601Local(Utc(2019, 3, 7, 13, 5, 9, 999)), "2019-03-07T14:05:09+01:00");
    EXPECT_EQ(FormatIsoLocalNoOffset(Utc(2019, 3, 7, 13, 5, 9)), "2019-03-07T14:05:09");
}

TEST_F(CzechFormat, EncodeLocalDateTime) {
    // EncodeLocalDateTime turns Prague local time into UTC, the reverse of the formatting above.
    // It returns an empty result for invalid fields.
    EXPECT_EQ(EncodeLocalDateTime(2016, 8, 5, 0, 30, 12), Utc(2016, 8, 4, 22, 30, 12));
    EXPECT_EQ(EncodeLocalDateTime(2019, 3, 7, 14, 5, 9, 123), Utc(2019, 3, 7, 13, 5, 9, 123));
    EXPECT_TRUE(EncodeLocalDateTime(2020, 2, 29));
    struct Bad {
        int y, m, d, h, n, s;
    };
    // Rejects 29 February in a common year, month 13, 31 April, hour 24, minute 60 and year 0.
    for (const Bad& b :
         {Bad{2019, 2, 29, 0, 0, 0}, Bad{2019, 13, 1, 0, 0, 0}, Bad{2019, 4, 31, 0, 0, 0},
          Bad{2019, 1, 1, 24, 0, 0}, Bad{2019, 1, 1, 0, 60, 0}, Bad{0, 1, 1, 0, 0, 0}}) {
        EXPECT_FALSE(EncodeLocalDateTime(b.y, b.m, b.d, b.h, b.n, b.s));
    }
}

TEST(CzechNumbers, ByteSizes) {
    // Sizes use steps of 1024 with two decimals and a decimal comma. For example, 1536 / 1024 =
    // 1,50 kB and 5905580032 / 2^30 = 5,50 GB. Values below 1024 keep plain bytes, and PB is the
    // largest unit, so 2^60 shows as 1024,00 PB.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1,00 kB"},
        {1536, "1,50 kB"},
        {1048576, "1,00 MB"},
        {5905580032ull, "5,50 GB"},
        {1ull << 40, "1,00 TB"},
        {1ull << 50, "1,00 PB"},
        {1ull << 60, "1024,00 PB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(FormatByteSize(bytes), text);
    }
}

TEST(CzechNumbers, DecimalCommaBothWays) {
    EXPECT_EQ(FormatCzechNumber(1234.5, 2), "1234,50");
    // Rounds to the given places: -0.126 becomes -0,13. With 0 places no comma is written.
    EXPECT_EQ(FormatCzechNumber(-0.126, 2), "-0,13");
    EXPECT_EQ(FormatCzechNumber(7, 0), "7");
    // Parsing accepts a dot or a comma, spaces around the number and a leading sign. It gives
    // nothing for empty text, letters, more than one separator or any other character.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"2.5", 2.5},          {"0,5", 0.5},       {" 3 ", 3.0},          {"-1,25", -1.25},
        {"+4", 4.0},           {"", std::nullopt}, {"abc", std::nullopt}, {"1,2,3", std::nullopt},
        {"5;1", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseDecimal(text), value);
    }
}

}  // namespace
}  // namespace tarvik
