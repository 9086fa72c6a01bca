/*
 * Checks the container's text rules in Prague local time. It covers how names and contents are
 * escaped into Windows-1250 text, how dollar escapes decode, and how entry times are formatted and
 * parsed, including the stamps that must be refused.
 */
#include "container/container_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tarvik {
namespace {

using std::chrono::system_clock;

class ContainerText : public ::testing::Test {
  protected:
    // TZ together with tzset sets local time to Prague for the whole process, so the time cases
    // depend on no machine setting.
    void SetUp() override {
        setenv("TZ", "Europe/Prague", 1);
        tzset();
    }
};

TEST_F(ContainerText, NameEscapes) {
    struct Case {
        std::string name;
        std::string expected;  // Windows-1250 bytes
    } cases[] = {
        {"p_cust.ini", "p_cust.ini"},
        {"a&b.txt", "a&#38;b.txt"},
        {"\"'<>.x", "&#34;&#39;&#60;&#62;.x"},
        {"a$41 b.txt", "a$41 b.txt"},
        {"\xC4\x8D\x65\x73k\xC3\xBD.ini", "\xE8\x65sk\xFD.ini"},  // "český.ini"
        {"\xE2\x82\xAC.txt", "\x80.txt"},                         // euro sign
        {"\xE6\x97\xA5.txt", "&#26085;.txt"},                     // no Windows-1250 form
        {"tab\there", "tab&#9;here"},
    };
    // A character Windows-1250 lacks becomes a decimal reference to its code point, such as U+65E5
    // as &#26085;. A dollar in a name stays as it is.
    for (const auto& c : cases) EXPECT_EQ(EscapeContainerName(c.name), c.expected) << c.name;
}

TEST_F(ContainerText, ContentEscapes) {
    struct Case {
        std::string bytes;
        std::string plain;  // as written with a per-file key (Base64 only) or by the format
        std::string safe;   // contents without a per-file key
    } cases[] = {
        {"Hello world~", "Hello world~", "Hello world~"},
        {"\t\n", "\t\n", "\t\n"},
        {"\"&'<>", "&#34;&#38;&#39;&#60;&#62;", "&#34;&#38;&#39;&#60;&#62;"},
        {"\x9A\xE8\x7F", "&#353;&#269;&#127;", "&#353;&#269;&#127;"},
        {"\x81\x98", "&#129;&#152;", "&#129;&#152;"},
        {"a\r\nb", "a\r\nb", "a$0D\nb"},
        {std::string("\x00\x01\x1F", 3), "&#0;&#1;&#31;", "$00$01$1F"},
        {"$41", "$41", "$2441"},
    };
    // With the flag off, bytes are read as Windows-1250: 0x9A becomes &#353;, while 0x81 and 0x98
    // keep their own values. CR, tab and LF stay plain. With the flag on, CR and control bytes
    // become a dollar and two hex digits, and a dollar itself becomes $24, so "$41" cannot read
    // back as "A".
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeContainerContent(c.bytes, false), c.plain) << c.plain;
        EXPECT_EQ(EscapeContainerContent(c.bytes, true), c.safe) << c.safe;
    }
}

TEST_F(ContainerText, DollarEscapes) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"x$41y", "xAy"},
        {"$$0041", "A"},
        {"$$010D", "\xC4\x8D"},  // U+010D
        {"$e8", "\xC3\xA8"},     // U+00E8
        {"$00", std::string(1, '\0')},
        {"$4", "$4"},
        {"$", "$"},
        {"$G1", "$G1"},
        {"$$41", "$A"},
        {"$$$41", "$$A"},
        {"100 $ a $$", "100 $ a $$"},
        {"$2441", "$41"},
        {"no dollars", "no dollars"},
    };
    // A dollar with two hex digits gives U+00XX, and two dollars with four digits give U+XXXX,
    // both in UTF-8. A dollar without enough hex digits after it stays, so "$$41" reads as a plain
    // dollar followed by $41.
    for (const auto& c : cases) EXPECT_EQ(DollarUnescape(c.text), c.expected) << c.text;
}

TEST_F(ContainerText, TimeStampIsLocalTime) {
    // 13:05:09 UTC is 14:05:09 in Prague winter time, one hour ahead. The July case is two hours
    // ahead: 22:30 UTC on the day before.
    const auto t = system_clock::from_time_t(1551963909);  // 2019-03-07 13:05:09 UTC
    EXPECT_EQ(FormatContainerTime(t), "2019-03-07T14:05:09");
    EXPECT_EQ(FormatContainerTime(system_clock::from_time_t(1593556200)), "2020-07-01T00:30:00");
    EXPECT_EQ(ParseContainerTime("2019-03-07T14:05:09"), t);
    EXPECT_EQ(ParseContainerTime("2020-07-01T00:30:00"), system_clock::from_time_t(1593556200));
    // Seconds may be left out and count as zero, so 14:05 is 9 seconds before t.
    EXPECT_EQ(ParseContainerTime("2019-03-07T14:05"), t - std::chrono::seconds(9));
}

TEST_F(ContainerText, UnreadableTimeStamps) {
    for (const char* text :
         {"", "2019-03-07", "2019-03-07 14:05:09", "2019-03-07T", "2019-03-07T14",
          "2019-02-29T10:00:00", "2019-13-01T10:00:00", "2019-03-07T24:00:00",
          "2019-03-07T14:60:00", "1899-12-31T00:00:00", "2019-3-7T14:05:09", "abcdefghijT14:05:09",
          "2019-03-07T14:05:09Z", "2019-03-07T-1:05:09"})
        EXPECT_EQ(ParseContainerTime(text), std::nullopt) << text;
    // 2020 is a leap year, so its February 29 parses, unlike the 2019 one in the list above.
    EXPECT_NE(ParseContainerTime("2020-02-29T10:00:00"), std::nullopt);
}

}  // namespace
}  // namespace tarvik
