#include "platform/cp1250.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

TEST(Cp1250, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = Cp1250ToUtf8(all);
    EXPECT_EQ(Utf8ToCp1250(utf8), all);
}

TEST(Cp1250, UndefinedBytesMapToC1Controls) {
    for (unsigned char b : {0x81, 0x83, 0x88, 0x90, 0x98}) {
        SCOPED_TRACE(static_cast<int>(b));
        EXPECT_EQ(Cp1250ToCodePoint(b), static_cast<char32_t>(b));
        const std::string utf8 = Cp1250ToUtf8(std::string(1, static_cast<char>(b)));
        EXPECT_EQ(utf8, std::string({'\xC2', static_cast<char>(b)}));
    }
}

struct LetterCase {
    const char* utf8;
    const char* cp1250;
};

TEST(Cp1250, CzechLettersAndSigns) {
    const LetterCase cases[] = {
        {"áčďéěíňóřšťúůýž", "\xE1\xE8\xEF\xE9\xEC\xED\xF2\xF3\xF8\x9A\x9D\xFA\xF9\xFD\x9E"},
        {"ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ", "\xC1\xC8\xCF\xC9\xCC\xCD\xD2\xD3\xD8\x8A\x8D\xDA\xD9\xDD\x8E"},
        {"€ „“ – §", "\x80 \x84\x93 \x96 \xA7"},
        {"Načíst poslední nastavení", "Na\xE8\xEDst posledn\xED nastaven\xED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToCp1250(c.utf8), c.cp1250);
        EXPECT_EQ(Cp1250ToUtf8(c.cp1250), c.utf8);
    }
}

TEST(Cp1250, CharactersWithoutAByteBecomeQuestionMarks) {
    const LetterCase cases[] = {
        {"ø", "?"},                     // Latin-1, not in Windows-1250
        {"日本", "??"},                 // three-byte sequences
        {"a\xF0\x9F\x98\x80z", "a?z"},  // four-byte sequence: one character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToCp1250(c.utf8), c.cp1250);
    }
}

TEST(Cp1250, TextWithAFormInWindows1250) {
    const struct {
        const char* utf8;
        bool storable;
    } cases[] = {
        {"", true},
        {"heslo?", true},                       // a question mark of its own is no loss
        {"Příliš žluťoučký kůň €", true},       // Czech letters and the euro sign
        {"\xC2\x81", true},                     // an undefined byte's stand-in comes back
        {"pw\xE2\x9C\x93\xE6\x97\xA5", false},  // check mark and a CJK character
        {"ø", false},                           // Latin-1, not in Windows-1250
        {"a\xF0\x9F\x98\x80", false},           // four-byte sequence
        {"ab\xC3", false},                      // not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(IsCp1250Text(c.utf8), c.storable);
    }
}

TEST(Cp1250, InvalidUtf8GivesOneQuestionMarkPerBadByte) {
    const LetterCase cases[] = {
        {"\x80", "?"},                 // lone continuation byte
        {"ab\xC3", "ab?"},             // sequence cut off at the end
        {"\xC3(", "?("},               // lead byte without continuation
        {"\xC0\xAF", "??"},            // overlong "/"
        {"\xED\xA0\x80", "???"},       // UTF-16 surrogate
        {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
        {"\xFF\xFE", "??"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.utf8)));
        EXPECT_EQ(Utf8ToCp1250(c.utf8), c.cp1250);
    }
}

TEST(Cp1250, CaseOfCzechLetters) {
    EXPECT_EQ(AnsiUpperCase("příliš žluťoučký kůň úpěl ďábelské ódy"),
              "PŘÍLIŠ ŽLUŤOUČKÝ KŮŇ ÚPĚL ĎÁBELSKÉ ÓDY");
    EXPECT_EQ(AnsiLowerCase("ŁĄŞŻĽ ŚŹ × ß"), "łąşżľ śź × ß");
    EXPECT_EQ(AnsiLowerCase("日本 ABC \xFF"), "日本 abc \xFF");  // others unchanged
    EXPECT_TRUE(AnsiSameText("Název", "NÁZEV"));
    EXPECT_FALSE(AnsiSameText("Název", "Nazev"));
}

}  // namespace
}  // namespace tarvik
