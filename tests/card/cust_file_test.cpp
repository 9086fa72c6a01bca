// Taxpayer files: the scrambling and the exact bytes the box reads.
#include "card/cust_file.h"

#include <gtest/gtest.h>

#include "card_vectors.h"
#include "platform/cp1250.h"
#include "platform/crc32.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

constexpr std::uint32_t kKey12345678 = 0x9ae0daafu;  // CRC-32 of "12345678"
constexpr std::string_view kPlayground = "https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3";

// Each vector is checked in both directions with the key taken from the serial "12345678".
TEST(ScrambleValueTest, KnownVectors) {
    ASSERT_EQ(Crc32("12345678"), kKey12345678);
    struct Case {
        std::string_view plain;
        std::string_view scrambled;
    };
    const Case cases[] = {
        {"heslo", "DJkFoaKpMbsAy0JqIQ=="},
        {"CZ1234567890", "sJO2TE1KS0hJRkdOjbf5AFzgrmM="},
        {"V1.10", "vwxCLC30IHEARg6x6w=="},
        {"x", "VMw8FgCDFtyM"},
        {"Žluťoučký kůň", "2kH3sUNZxEfRDEfV3ngBrgD7o080"},
        {"čřšž", "N7V2/bwujwBwSEEV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plain));
        EXPECT_EQ(ScrambleValue(c.plain, kKey12345678), c.scrambled);
        EXPECT_EQ(UnscrambleValue(c.scrambled, kKey12345678), std::string(c.plain));
    }
}

TEST(ScrambleValueTest, EmptyTextStaysEmpty) {
    // An empty value gives empty text in both directions, without the extra bytes a non-empty
    // value carries.
    EXPECT_EQ(ScrambleValue("", kKey12345678), "");
    EXPECT_EQ(UnscrambleValue("", kKey12345678), std::string());
}

TEST(ScrambleValueTest, KeyOfAnotherSerialGivesAnotherText) {
    EXPECT_EQ(ScrambleValue("heslo", Crc32("00000000")), "oGIW6OtMg+EAy0JqIQ==");
    // The same value and key always give the same text, so a save can be compared byte for byte.
    EXPECT_EQ(ScrambleValue("heslo", kKey12345678), ScrambleValue("heslo", kKey12345678));
}

TEST(UnscrambleValueTest, WrongKeyNeverGivesTheValueBack) {
    const std::string scrambled = ScrambleValue("tajneheslo", kKey12345678);
    // The wrong keys are zero, the keys of two other serials, and the right key with one bit
    // flipped.
    for (std::uint32_t wrong : {0u, Crc32("00000000"), Crc32("1234567"), kKey12345678 ^ 1u}) {
        const auto result = UnscrambleValue(scrambled, wrong);
        EXPECT_NE(result, std::string("tajneheslo")) << wrong;
    }
    // Another serial's key may give a text that passes the character test: it is simply wrong.
    EXPECT_EQ(UnscrambleValue(ScrambleValue("heslo", kKey12345678), Crc32("00000000")),
              std::string("Äž`%&"));
    // The control bytes that a wrong key leaves make the value fail as a whole.
    EXPECT_EQ(UnscrambleValue(ScrambleValue("heslo", kKey12345678), 0x01010101u), std::nullopt);
}

TEST(UnscrambleValueTest, DamagedTextFails) {
    // A failure is nullopt, so it can be told apart from a value that unscrambles to empty text.
    EXPECT_EQ(UnscrambleValue("AAAA", kKey12345678), std::nullopt);          // three bytes
    EXPECT_EQ(UnscrambleValue("AAAAAAAAAAA=", kKey12345678), std::nullopt);  // eight bytes
}

TEST(UnscrambleValueTest, SkipsCharactersOutsideTheAlphabet) {
    // CR LF, a space and '*' are skipped, and the missing '=' padding is accepted.
    EXPECT_EQ(UnscrambleValue("DJkF\r\noaKp MbsA*y0JqIQ", kKey12345678), std::string("heslo"));
}

// Windows-1250 letters above U+00FF (č, ř, š, ž) must come back: a password that did not
// would be dropped by the next save.
TEST(UnscrambleValueTest, CzechPasswordRoundTrip) {
    for (std::string_view pw : {"čřšžČŘŠŽ", "Příliš žluťoučký kůň", "ěščřžýáíéúů€", "ďťň"}) {
        EXPECT_EQ(UnscrambleValue(ScrambleValue(pw, kKey12345678), kKey12345678), std::string(pw));
    }
}

TEST(ScrambleValueTest, LineBreakRule) {
    // n + 8 bytes: up to 48 there is no break, 49 ends with CR LF, 50 breaks inside.
    const std::string v48 = ScrambleValue(std::string(48, 'a'), kKey12345678);
    const std::string v49 = ScrambleValue(std::string(49, 'a'), kKey12345678);
    const std::string v50 = ScrambleValue(std::string(50, 'a'), kKey12345678);
    EXPECT_EQ(v48.find('\r'), std::string::npos);
    EXPECT_EQ(v49,
              "Z88wwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwKcP8ACpch9q\r\n");
    // The encoded value is n + 8 bytes. 57 bytes fill a 76-character line: 48 + 8 = 56 bytes give
    // 76 characters with no break, 49 + 8 = 57 give 76 characters then CR LF, and 50 + 8 = 58 give
    // 76 characters, CR LF and four more.
    EXPECT_EQ(v50.find("\r\n"), 76u);
    EXPECT_LT(v50.find("\r\n") + 2, v50.size());
    for (const std::string* s : {&v48, &v49, &v50})
        EXPECT_TRUE(UnscrambleValue(*s, kKey12345678).has_value());
}

// The serial has seven digits but the key is the CRC-32 of "01234567". The vector's 016=01234567
// shows that the composer writes the serial padded to eight digits and scrambles with cryptpasscrc
// as given.
CardConfig SampleConfig() {
    CardConfig c;
    c.CashSNR = "1234567";
    c.ServerAddress = std::string(kPlayground);
    c.MDOTimeoutSec = 7;
    c.Taxpayers[0].CertPassword = "heslo";
    c.Taxpayers[0].DicPopl = "CZ1234567890";
    c.Taxpayers[0].PlaceID = "11";
    c.Taxpayers[0].DicPover = "CZ00000019";
    c.cryptpasscrc = Crc32("01234567");
    return c;
}

// Taxpayer 1 must match the shared vector that a real save is also checked against.
TEST(ComposeCustFileTest, KnownFileTexts) {
    const CardConfig c = SampleConfig();
    EXPECT_EQ(ComposeCustFile(c, 0), test::kSampleCustFile1);
    // Taxpayer 2 without values: only the box-wide lines, with the same values.
    EXPECT_EQ(ComposeCustFile(c, 1),
              "010=5baYQUDD98YARg6x6w==\r\n"
              "011=5baYQUDD98YARg6x6w==\r\n"
              "015=7\r\n"
              "016=01234567\r\n"
              "017=https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3\r\n");
}

// An empty server address is written as the production address. Values left empty, such as 001 and
// 018, get no line at all.
TEST(ComposeCustFileTest, EmptyServerAndSerialGetTheirDefaults) {
    CardConfig c;
    c.ServerAddress.clear();
    c.cryptpasscrc = Crc32("00000000");
    const std::string text = ComposeCustFile(c, 0);
    EXPECT_NE(text.find("016=00000000\r\n"), std::string::npos);
    EXPECT_NE(text.find("017=https://prod.eet.cz:443/eet/services/EETServiceSOAP/v3\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("001="), std::string::npos);
    EXPECT_EQ(text.find("018="), std::string::npos);
}

// Lines end in CR LF, LF or CR, and the text is split at the first '='. Keys match regardless of
// letter case and the first occurrence wins. A last line without a line break still counts, and a
// key with an empty value is present.
TEST(CustFileValuesTest, ReadingRules) {
    const CustFileValues v(
        "no equals sign\r\n"
        "003= 12 \n"
        "017=a=b\r"
        "003=second\r\n"
        "ABC=upper\r\n"
        "016=");
    EXPECT_EQ(v.Get("003"), " 12 ");  // untrimmed, first line wins
    EXPECT_EQ(v.Get("017"), "a=b");
    EXPECT_EQ(v.Get("abc"), "upper");
    EXPECT_TRUE(v.Has("016"));
    EXPECT_EQ(v.Get("016"), "");
    EXPECT_FALSE(v.Has("001"));
    EXPECT_EQ(v.Get("001"), "");
    EXPECT_FALSE(v.Has("no equals sign"));
}

TEST(CustFileValuesTest, ReadsWindows1250AndMissingFiles) {
    test::TempDir dir;
    test::WriteBytes(dir.path() / "p_cust.ini", "003=\x8e\r\n");  // Ž in Windows-1250
    // The Windows-1250 byte comes back as UTF-8, and a missing file reads as an empty set of
    // values, not an error.
    EXPECT_EQ(ReadCustFile(dir.dir() + "p_cust.ini").Get("003"), "Ž");
    EXPECT_FALSE(ReadCustFile(dir.dir() + "none.ini").Has("003"));
}

TEST(CustFileFormatTest, PlainCardHasNoVersionKeys) {
    // Only the presence of 010 or 011 decides the format; a file with no lines counts as plain.
    EXPECT_EQ(CustFileFormat(CustFileValues("001=x\r\n016=1\r\n")), kCardFormatPlain);
    EXPECT_EQ(CustFileFormat(CustFileValues("")), kCardFormatPlain);
    EXPECT_EQ(CustFileFormat(CustFileValues("010=x\r\n")), kCardFormatScrambled);
    EXPECT_EQ(CustFileFormat(CustFileValues("011=x\r\n")), kCardFormatScrambled);
}

TEST(SensitiveValueTest, PlainOrScrambledByFormat) {
    const CustFileValues v("001=DJkFoaKpMbsAy0JqIQ==\r\n002=garbage\r\n");
    EXPECT_EQ(SensitiveValue(v, "001", kCardFormatScrambled, kKey12345678), "heslo");
    EXPECT_EQ(SensitiveValue(v, "001", kCardFormatPlain, kKey12345678), "DJkFoaKpMbsAy0JqIQ==");
    // In the scrambled format a value that cannot be unscrambled gives empty text; in the plain
    // format the stored text is returned.
    EXPECT_EQ(SensitiveValue(v, "002", kCardFormatScrambled, kKey12345678), "");
}

// Damaged: neither format can be read from it. A file of either format, however sparse, is not.
TEST(IsDamagedCustTextTest, NeitherFormatIsDamaged) {
    std::string random;
    // Fixed pseudo-random bytes, so the damaged case is the same on every run.
    for (int i = 0; i < 50; ++i) random += static_cast<char>((i * 73 + 29) & 0xFF);
    const struct {
        std::string_view name;
        std::string bytes;
        bool damaged;
    } cases[] = {
        {"format 128", Utf8ToCp1250(ComposeCustFile(SampleConfig(), 0)), false},
        {"format 127, one key", "003=273\r\n", false},
        {"key in other letter case, LF only", "015=5\n", false},
        {"Windows-1250 letters in a plain value", "001=\x9Alutou\x9Ak\xFD\r\n", false},
        {"random bytes", random, true},
        {"text without a known key", "[Settings]\r\nname=value\r\n", true},
        {"empty", "", true},
        {"a key, then a NUL byte", std::string("016=12345678\r\n\0\0\0", 17), true},
    };
    // The composed file is converted to Windows-1250 bytes, as they lie on the card, before it is
    // judged.
    for (const auto& c : cases) EXPECT_EQ(IsDamagedCustText(c.bytes), c.damaged) << c.name;
}

}  // namespace
}  // namespace tarvik
