/*
 * Tests IniFile, which reads and writes profile files with sections and keys matched without
 * regard to case, the first occurrence winning, values trimmed and unquoted, and CRLF, LF or bare
 * CR line ends all accepted. Writing changes the one matching line, keeps every other line and
 * comment, and saves with CRLF. A file that starts with a UTF-8 byte order mark stays UTF-8;
 * otherwise the non-ASCII names are stored as non-UTF-8 bytes and read back as UTF-8. The fixture
 * writes raw bytes into a fresh temporary folder for each test.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarvik {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

class IniFileTest : public testing::Test {
  protected:
    // Each call writes the same test.ini, replacing what an earlier call in the same test wrote.
    std::string File(const std::string& bytes) {
        const auto path = dir_.path() / "test.ini";
        WriteBytes(path, bytes);
        return path.string();
    }
    TempDir dir_;
};

TEST_F(IniFileTest, ReadsWithProfileSemantics) {
    // The line ends change partway: CRLF at first, LF from "[ Other ]", then bare CR from
    // "[general]"; "orphan" comes before any section and belongs to none.
    IniFile ini(
        File("; comment\r\n"
             "orphan=before any section\r\n"
             "[General]\r\n"
             "LogToFileLevel =  3  \r\n"
             "logtofilelevel=9\r\n"
             "Empty=\r\n"
             "Spaces=\t a b \t\r\n"
             "Eq=a=b\r\n"
             "Quoted= \" a b \" \r\n"
             "Single='x'\r\n"
             "Half=\"x\r\n"
             "[ Other ]\n"
             "Lf=only LF\n"
             "[general]\r"
             "Late=second section of the same name\r"
             "[\xC8"
             "esky]\r\n"
             "Jm\xE9no=\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2\r\n"));
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Only the first "=" splits a line, so Eq keeps "a=b"; one pair of quotes is stripped after
    // trimming and the spaces inside stay, while a lone quote is kept.
    const Case cases[] = {
        {"GENERAL", "LOGTOFILELEVEL", "3"},  // case ignored, first occurrence wins, trimmed
        {"General", "Empty", ""},
        {"General", "Spaces", "a b"},
        {"General", "Eq", "a=b"},
        {"General", "Quoted", " a b "},
        {"General", "Single", "x"},
        {"General", "Half", "\"x"},
        {"other", "lf", "only LF"},
        {"General", "Late", "<default>"},  // only the first section of a name counts
        {"Česky", "Jméno", "Žluťoučký kůň"},
        {"General", "orphan", "<default>"},
        {"Missing", "Key", "<default>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected);
    }
    EXPECT_TRUE(ini.ValueExists("general", "empty"));
    EXPECT_FALSE(ini.ValueExists("general", "nothing"));
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    // Sections are listed once each, in file order, spelled as they first appear and with the
    // spaces inside the brackets trimmed; keys come from the first section of that name, and a
    // repeated key is listed once.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"General", "Other", "Česky"}));
    EXPECT_EQ(ini.ReadSection("general"),
              (std::vector<std::string>{"LogToFileLevel", "Empty", "Spaces", "Eq", "Quoted",
                                        "Single", "Half"}));
}

TEST_F(IniFileTest, MissingFileGivesDefaults) {
    IniFile ini((dir_.path() / "none.ini").string());
    EXPECT_FALSE(ini.FileExists());
    EXPECT_EQ(ini.ReadString("A", "B", "x"), "x");
    EXPECT_EQ(ini.ReadInteger("A", "B", 7), 7);
    // ReadHex returns an unsigned 32-bit value, so the default is compared as 0x6B1F4D27u.
    EXPECT_EQ(ini.ReadHex("Container", "Key", 0x6B1F4D27), 0x6B1F4D27u);
    EXPECT_TRUE(ini.ReadBool("A", "B", true));
    EXPECT_TRUE(ini.ReadSections().empty());
}

TEST_F(IniFileTest, NumbersAndFlags) {
    IniFile ini(
        File("[N]\r\nDec=12\r\nNeg=-5\r\nDollar=$1F\r\nZeroX=0x1f\r\nBad=12xyz\r\n"
             "Blank=\r\nKey=6B1F4D27\r\nLong=123456789\r\nTwo=2\r\nZero=0\r\n"));
    struct IntCase {
        const char* key;
        std::int64_t expected;
    };
    // ReadInteger accepts decimal, "$" hex and "0x" hex; trailing garbage, a blank value or a
    // missing key gives the default.
    for (const IntCase& c :
         {IntCase{"Dec", 12}, IntCase{"Neg", -5}, IntCase{"Dollar", 31}, IntCase{"ZeroX", 31},
          IntCase{"Bad", -1}, IntCase{"Blank", -1}, IntCase{"Missing", -1}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.ReadInteger("n", c.key, -1), c.expected);
    }
    struct HexCase {
        const char* key;
        std::uint32_t expected;
    };
    // ReadHex reads bare digits as hex, so "12" gives 0x12 (18); "123456789" is nine digits, past
    // 32 bits, and like a negative or bad value gives the default.
    for (const HexCase& c :
         {HexCase{"Key", 0x6B1F4D27u}, HexCase{"Dollar", 0x1Fu}, HexCase{"ZeroX", 0x1Fu},
          HexCase{"Dec", 0x12u}, HexCase{"Long", 0xDEADu}, HexCase{"Bad", 0xDEADu},
          HexCase{"Neg", 0xDEADu}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.ReadHex("N", c.key, 0xDEAD), c.expected);
    }
    // Any nonzero number reads as true and zero as false; an unparsable value leaves the default.
    EXPECT_TRUE(ini.ReadBool("N", "Two", false));
    EXPECT_FALSE(ini.ReadBool("N", "Zero", true));
    EXPECT_TRUE(ini.ReadBool("N", "Bad", true));
}

TEST_F(IniFileTest, WritingCreatesFileAndSection) {
    IniFile ini((dir_.path() / "new.ini").string());
    ASSERT_TRUE(ini.WriteInteger("General", "LogToFileLevel", 3));
    ASSERT_TRUE(ini.WriteString("Program", "Název", "Žlutý"));
    ASSERT_TRUE(ini.WriteBool("General", "WriteErrFiles", true));
    // A new file gets its sections in the order they were first written, each later section
    // preceded by a blank line; WriteBool stores 1, and the non-ASCII key and value become
    // non-UTF-8 bytes.
    EXPECT_EQ(ReadBytes(ini.Path()),
              "[General]\r\nLogToFileLevel=3\r\nWriteErrFiles=1\r\n\r\n"
              "[Program]\r\nN\xE1zev=\x8Elut\xFD\r\n");
    EXPECT_EQ(ini.ReadString("program", "NÁZEV"), "Žlutý");
}

TEST_F(IniFileTest, WritingKeepsEverythingElse) {
    // The LogLevel and logLevel lines both match; only the first is rewritten, keeping its
    // spelling but losing the spaces around "=". New is added at the end of its section, before
    // the blank line, and each CR or LF in a value becomes a space, so "\r\n" gives two spaces.
    IniFile ini(File("; settings\n[General]\nLogLevel = 1\nlogLevel=2\nOther=x\n\n[Keep]\nA=1\n"));
    ASSERT_TRUE(ini.WriteString("GENERAL", "loglevel", "5"));
    ASSERT_TRUE(ini.WriteString("general", "New", "n"));
    ASSERT_TRUE(ini.WriteString("Keep", "Multi", "line1\r\nline2"));
    EXPECT_EQ(ReadBytes(ini.Path()),
              "; settings\r\n[General]\r\nLogLevel=5\r\nlogLevel=2\r\nOther=x\r\nNew=n\r\n\r\n"
              "[Keep]\r\nA=1\r\nMulti=line1  line2\r\n");
}

TEST_F(IniFileTest, DeletingKeysAndSections) {
    IniFile ini(File("[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n[C]\r\nw=4\r\n"));
    // Deleting a key or section that does not exist still returns true; EraseSection removes the
    // header together with its lines.
    ASSERT_TRUE(ini.DeleteKey("a", "X"));
    ASSERT_TRUE(ini.DeleteKey("a", "missing"));
    ASSERT_TRUE(ini.EraseSection("b"));
    ASSERT_TRUE(ini.EraseSection("missing"));
    EXPECT_EQ(ReadBytes(ini.Path()), "[A]\r\ny=2\r\n[C]\r\nw=4\r\n");
}

TEST_F(IniFileTest, Utf8FileWithByteOrderMarkStaysUtf8) {
    // With a byte order mark, names and values are read as UTF-8, and a write keeps the mark in
    // front.
    IniFile ini(File("\xEF\xBB\xBF[A]\nJméno=Kůň\n"));
    EXPECT_EQ(ini.ReadString("A", "Jméno"), "Kůň");
    ASSERT_TRUE(ini.WriteString("A", "Jméno", "Žába"));
    EXPECT_EQ(ReadBytes(ini.Path()), "\xEF\xBB\xBF[A]\r\nJméno=Žába\r\n");
}

TEST_F(IniFileTest, WriteIntoMissingFolderFails) {
    IniFile ini((dir_.path() / "no" / "such" / "x.ini").string());
    // Folders are not created for a write; the failure is returned and its text kept in LastError.
    EXPECT_FALSE(ini.WriteString("A", "B", "C"));
    EXPECT_FALSE(ini.LastError().empty());
}

}  // namespace
}  // namespace tarvik
