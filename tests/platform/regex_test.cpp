/*
 * Tests Regex::WholeMatch and RegexWholeMatch: the first match found must start at the beginning
 * and cover the whole subject, so a longer match elsewhere does not count. Patterns work on UTF-8
 * characters and are case-sensitive; a bad pattern reports an error and matches nothing.
 */
#include "platform/regex.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(Regex, FirstMatchMustBeTheWholeSubject) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool matches;
    };
    // For "a|ab" on "ab", the first alternative matches "a", one character of two, so the result
    // is false; swapping the alternatives gives true, and "xCZ123" fails because the first match
    // starts at index 1.
    const Case cases[] = {
        {"CZ[0-9]{8,10}", "CZ12345678", true},
        {"CZ[0-9]{8,10}", "CZ1234567", false},
        {"CZ[0-9]{8,10}", "CZ12345678x", false},
        {"CZ[0-9]+", "xCZ123", false},
        {"[0-9]*", "", false},  // empty matches do not count
        {"[0-9]*", "123", true},
        {"a|ab", "ab", false},  // the first match found is "a"
        {"ab|a", "ab", true},
        {"/C=CZ/CN=CZ[0-9]+", "/C=CZ/CN=CZ00000019", true},
        {"Ž.*ň", "Žluťoučký kůň", true},
        {"...", "kůň", true},  // characters, not bytes
        {".", "\xFF", false},  // invalid UTF-8 does not match
        {"[a-z]+", "abc", true},
        {"[a-z]+", "ABC", false},  // case counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.subject);
        const Regex re(c.pattern);
        ASSERT_TRUE(re.IsValid()) << re.Error();
        EXPECT_EQ(re.WholeMatch(c.subject), c.matches);
        EXPECT_EQ(RegexWholeMatch(c.pattern, c.subject), c.matches);
    }
}

TEST(Regex, BadPatternIsReportedAndMatchesNothing) {
    const Regex re("(CZ");
    EXPECT_FALSE(re.IsValid());
    EXPECT_FALSE(re.Error().empty());
    EXPECT_FALSE(re.WholeMatch("CZ"));
    // The free function also returns false for a bad pattern.
    EXPECT_FALSE(RegexWholeMatch("[", "["));
}

}  // namespace
}  // namespace tarvik
