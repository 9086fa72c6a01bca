/*
 * Checks the formatting helpers the EET client puts on the wire and on screen: amounts rounded to
 * two decimals with a point, Czech display numbers with a comma, XML date-times with a local
 * offset, numeric-reference escaping, and random version-4 GUIDs. Cases that depend on the locale
 * run inside test::InCAndCzechLocale, so each expectation must hold under both the C and the Czech
 * locale. Time cases fix the clock with ScopedClockOverride, and where needed they also fix the
 * zone with ScopedTimeZone.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <regex>
#include <set>

#include "eetclient/eet_format.h"
#include "platform/czech_format.h"
#include "support/czech_locale.h"

namespace tarvik {
namespace {

// Switches the process's zone for one test.
class ScopedTimeZone {
  public:
    // Saves the current TZ before replacing it, so the destructor can put back exactly what was
    // there. tzset makes the C library read TZ again; without it, local time conversion would keep
    // using the old zone.
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // Restores the saved TZ, or removes TZ if it was unset at construction. Nested scopes restore
    // correctly only when destroyed in reverse order, which the block scopes in the tests ensure.
    ~ScopedTimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    // Empty when TZ was unset, which lets the destructor tell that case apart from a TZ that was
    // set to some value.
    std::optional<std::string> old_;
};

// The result of EncodeLocalDateTime is dereferenced without a check, so only valid dates may be
// passed.
TimePoint Local(int y, int mo, int d, int h, int mi, int s) {
    return *EncodeLocalDateTime(y, mo, d, h, mi, s);
}

// std::from_chars ignores the locale, so the expected value is read the same way under the Czech
// locale. On a parse failure, v stays 0.
double PointDecimal(std::string_view text) {
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// The window runs in the desktop's locale; a decimal comma there must not reach the wire.
TEST(EETAmount, RoundsHalvesAwayFromZeroToTwoDecimalsInEveryLocale) {
    test::InCAndCzechLocale([] {
        const struct {
            double value;
            const char* text;
        } cases[] = {
            {0, "0.00"},
            {1234.5, "1234.50"},
            {0.125, "0.13"},
            {-0.125, "-0.13"},
            {1.005, "1.01"},
            {2.675, "2.68"},
            {-0.001, "0.00"},
            {-0.0, "0.00"},
            {999.995, "1000.00"},
            {0.994, "0.99"},
            {12345678.9, "12345678.90"},
            {-3.75, "-3.75"},
            {1e20, "100000000000000000000.00"},
            {-1e20, "-100000000000000000000.00"},
        };
        // Each case checks both the text and RoundTo2, so the numeric rounding and the formatted
        // string must agree. For example, 0.125 gives 0.13 and -0.125 gives -0.13, and -0.001
        // rounds to a zero written without a sign.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.value);
            EXPECT_EQ(FormatEETAmount(c.value), c.text);
            EXPECT_DOUBLE_EQ(RoundTo2(c.value), PointDecimal(c.text));
        }
        // Values no receipt holds still give a well-formed amount.
        EXPECT_EQ(FormatEETAmount(std::numeric_limits<double>::infinity()), "0.00");
        EXPECT_EQ(FormatEETAmount(std::numeric_limits<double>::quiet_NaN()), "0.00");
        EXPECT_TRUE(FormatEETAmount(std::numeric_limits<double>::max()).ends_with(".00"));
        // The largest double has 309 integer digits, so with the point and two decimals the text
        // is 312 characters long. This shows that no exponent form is used.
        EXPECT_EQ(FormatEETAmount(std::numeric_limits<double>::max()).size(), 312u);
    });
}

// The Czech comma of shown numbers is the program's own, not the locale's; reading takes both.
TEST(CzechNumber, CommaOnPurposeInEveryLocale) {
    test::InCAndCzechLocale([] {
        EXPECT_EQ(FormatCzechNumber(1234.5, 2), "1234,50");
        EXPECT_EQ(FormatCzechNumber(-0.126, 2), "-0,13");
        EXPECT_EQ(FormatCzechNumber(1e20, 1), "100000000000000000000,0");
        // 1536 bytes with 1024 bytes to the kB is 1.5, written with two decimals.
        EXPECT_EQ(FormatByteSize(1536), "1,50 kB");
        EXPECT_EQ(ParseDecimal("12.5"), 12.5);
        EXPECT_EQ(ParseDecimal(" -3,75 "), -3.75);
    });
}

// The offset follows the overridden clock's current time, not the instant being formatted. In the
// zone the tests run in, March is +01:00 and August is +02:00, so the 2016 August time flips only
// after clock.Set.
TEST(EETDateTime, LocalTimeWithTheOffsetInForceWhenFormatting) {
    // Formatted in winter: a summer date still gets the winter offset.
    ScopedClockOverride clock(Local(2019, 3, 15, 14, 30, 5));
    EXPECT_EQ(FormatXMLDateTime(Local(2019, 3, 15, 14, 30, 5)), "2019-03-15T14:30:05+01:00");
    EXPECT_EQ(FormatXMLDateTime(Local(2016, 8, 5, 0, 30, 12)), "2016-08-05T00:30:12+01:00");
    clock.Set(Local(2016, 8, 5, 0, 30, 12));
    EXPECT_EQ(FormatXMLDateTime(Local(2016, 8, 5, 0, 30, 12)), "2016-08-05T00:30:12+02:00");
}

TEST(EETDateTime, ZeroOffsetIsWrittenWithMinusAndWestOfUtcToo) {
    const TimePoint t =
        std::chrono::sys_days(std::chrono::year{2020} / 1 / 2) + std::chrono::hours(3);
    ScopedClockOverride clock(t);
    {
        ScopedTimeZone tz("UTC");
        // UTC offset zero is written as -00:00, not as Z or +00:00. Offsets that are not whole
        // hours, such as +05:30, keep their minutes.
        EXPECT_EQ(FormatXMLDateTime(t), "2020-01-02T03:00:00-00:00");
    }
    {
        ScopedTimeZone tz("America/New_York");
        EXPECT_EQ(FormatXMLDateTime(t), "2020-01-01T22:00:00-05:00");
    }
    {
        ScopedTimeZone tz("Asia/Kolkata");
        EXPECT_EQ(FormatXMLDateTime(t), "2020-01-02T08:30:00+05:30");
    }
}

// Only the five markup characters and code points above 127 are replaced. Each becomes &#N; with N
// in decimal, and a valid multibyte UTF-8 sequence becomes a single reference for its whole code
// point.
TEST(EETEscape, MarkupCharactersAndEverythingAbove127BecomeNumericReferences) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Test", "Test"},
        {"0-0/A_b.c", "0-0/A_b.c"},
        {"a&b", "a&#38;b"},
        {"\"'<>&", "&#34;&#39;&#60;&#62;&#38;"},
        {"Č1", "&#268;1"},
        {"\xE2\x82\xAC", "&#8364;"},        // euro sign
        {"\xF0\x9F\x98\x80", "&#128512;"},  // outside the basic plane
        {"\xFF", "&#255;"},                 // a broken sequence counts byte by byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(EETXmlEscape(c.in), c.out);
    }
}

TEST(EETGuid, RandomVersion4InTheTwoTextForms) {
    std::set<std::string> seen;
    // Lowercase hex only; the version digit must be 4 and the variant digit one of 8, 9, a or b.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // All 50 draws must match the form, parse back to the same GUID, and be distinct from one
    // another.
    for (int i = 0; i < 50; ++i) {
        const TEETGuid g = NewRandomGuid();
        const std::string text = GuidText(g);
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        seen.insert(text);
        TEETGuid back;
        ASSERT_TRUE(ParseGuidText(text, back));
        EXPECT_EQ(back, g);
    }
    EXPECT_EQ(seen.size(), 50u);

    TEETGuid g;
    ASSERT_TRUE(ParseGuidText("1a2b3c4d-0000-4abc-8def-00aa11bb22cc", g));
    // The message id is the same 32 hex digits in upper case without hyphens, while GuidText keeps
    // lower case with hyphens.
    EXPECT_EQ(GuidMessageId(g), "1A2B3C4D00004ABC8DEF00AA11BB22CC");
    EXPECT_EQ(GuidText(g), "1a2b3c4d-0000-4abc-8def-00aa11bb22cc");
    // Rejected: empty text, the form without hyphens, a non-hex digit, and a braced value that is
    // one digit short.
    for (const char* bad :
         {"", "1a2b3c4d00004abc8def00aa11bb22cc", "1a2b3c4d-0000-4abc-8def-00aa11bb22cg",
          "{1a2b3c4d-0000-4abc-8def-00aa11bb22c}"})
        EXPECT_FALSE(ParseGuidText(bad, g)) << bad;
}

}  // namespace
}  // namespace tarvik
