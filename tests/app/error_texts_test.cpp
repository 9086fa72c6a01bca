/*
 * Tests how error codes are classified, written as text and read back, and how a code becomes its
 * message. Messages come from a built-in table, and INI files in a set folder can replace or
 * remove its entries. The table is loaded on the first lookup and kept until it is released.
 * Result texts use dollar escapes and error texts use backslash escapes; both are checked here.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "app/error_texts.h"
#include "app/folders.h"
#include "log_capture.h"
#include "platform/cp1250.h"
#include "support/test_support.h"

namespace tarvik::test {
namespace {

// Codes up to 1, 800 to 899 and 50000 to 59999 are not errors; the wide test also accepts 900 to
// 999. Every other code in the table, including 10001205, is a real error.
TEST(ErrorCodes, NoErrorRanges) {
    struct Case {
        std::int32_t code;
        bool noError;
        bool noErrorWide;
    };
    const Case cases[] = {
        {-5, true, true},         {0, true, true},     {1, true, true},     {2, false, false},
        {4, false, false},        {105, false, false}, {799, false, false}, {800, true, true},
        {899, true, true},        {900, false, true},  {999, false, true},  {1000, false, false},
        {49999, false, false},    {50000, true, true}, {59999, true, true}, {60000, false, false},
        {10001205, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNoErrorCode(c.code), c.noError) << c.code;
        EXPECT_EQ(IsRealErrorCode(c.code), !c.noError) << c.code;
        EXPECT_EQ(IsNoErrorCodeWide(c.code), c.noErrorWide) << c.code;
    }
}

// E codes are stored as 10000000 plus major times 100 plus minor, so E12.5 gives 10000000 + 1200 +
// 5 = 10001205. A minor above 99, or one that is not a number, counts as 0, and a plain number
// loses its decimal part. Text that fits neither form, or overflows, yields the second argument.
TEST(ErrorCodes, CodeTextToCode) {
    struct Case {
        const char* text;
        std::int32_t code;
    };
    const Case cases[] = {
        {"E12.5", 10001205},
        {" e12.5 ", 10001205},
        {"E012.05", 10001205},
        {"E12", 10001200},
        {"E12.100", 10001200},
        {"E12.x", 10001200},
        {"E0.1", 10000001},
        {"105", 105},
        {" 105 ", 105},
        {"105.7", 105},
        {"-3", -3},
        {"+7", 7},
        {"abc", 2},
        {"", 2},
        {"E", 2},
        {"Ex.1", 2},
        {"1 05", 2},
        {"99999999999", 2},
        {"E99999999", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrCodeFromText(c.text, 2), c.code) << c.text;
    EXPECT_EQ(ErrCodeFromText("nic", -1), -1);
}

// Codes above 10000000 print back as E with the major padded to three digits and the minor to two:
// 10123456 leaves 123456, which prints as E1234.56. 10000000 itself and ordinary codes print as
// plain numbers.
TEST(ErrorCodes, CodeToTextAndPrefix) {
    EXPECT_EQ(ErrCodeToText(10001205), "E012.05");
    EXPECT_EQ(ErrCodeToText(10099999), "E999.99");
    EXPECT_EQ(ErrCodeToText(10123456), "E1234.56");
    EXPECT_EQ(ErrCodeToText(10000000), "10000000");
    EXPECT_EQ(ErrCodeToText(105), "105");
    EXPECT_EQ(ErrCodeToText(-1), "-1");
    EXPECT_EQ(ErrCodePrefix(651), "[651]:");
    EXPECT_EQ(ErrCodePrefix(10001205), "[E012.05]:");
    EXPECT_EQ(ErrCodeFromText(ErrCodeToText(10004201), 2), 10004201);
}

// Templates may span lines joined by CRLF. A code with no template gives a bare %s when there is
// extra text, and otherwise the unknown-error template.
TEST(ErrorTexts, BuiltinTemplates) {
    EXPECT_EQ(LookupErrorTemplate(103, "x"), "Soubor %s nebyl nalezen");
    EXPECT_EQ(LookupErrorTemplate(663, ""),
              "Nepodařilo se inicializovat certifikát\r\nChybné heslo?");
    EXPECT_EQ(LookupErrorTemplate(146, ""),
              "Nelze nastavit globální klávesovou zkratku %s\r\nPravděpodobně je stejná "
              "zkratka registrovaná jinou aplikací.");
    EXPECT_EQ(LookupErrorTemplate(802, ""), "Chyba čtení, čas vypršel");
    // 1 and 4 are listed empty, so they have no template.
    EXPECT_EQ(LookupErrorTemplate(4, "text"), "%s");
    EXPECT_EQ(LookupErrorTemplate(1, ""), "Neznámá chyba %s");
    EXPECT_EQ(LookupErrorTemplate(3, ""), "Neznámá chyba %s");
}

// Codes 0 and 1 return the extra text unchanged. Trailing spaces are part of each expected text:
// 103 with a.txt ends in two, 101 with detail ends in one, and an empty extra gives none.
TEST(ErrorTexts, BuildErrorText) {
    struct Case {
        std::int32_t code;
        std::string extra;
        std::string expected;
    };
    const Case cases[] = {
        {0, "jen text", "jen text"},
        {1, "Není nastaven certifikát", "Není nastaven certifikát"},
        {4, "Chybný kód", "Chybný kód  "},
        {103, "a.txt", "Soubor a.txt nebyl nalezen  "},
        {103, "", "Soubor  nebyl nalezen"},
        {101, "", "Chyba aplikace"},
        {101, "detail", "Chyba aplikace detail "},
        {3, "", "Neznámá chyba "},
        {3, "co", "co  "},
        // The extra text already carries the message (head or middle, case ignored).
        {105, "Chyba IO u souboru x", "Chyba IO u souboru x"},
        {114, "CHYBA PŘÍSTUPU K SOUBORU y", "CHYBA PŘÍSTUPU K SOUBORU y"},
        {103, "a.txt nebyl nalezen", "a.txt nebyl nalezen"},
        // Record separator: the rest goes into the second placeholder.
        {103,
         "a.txt\x1e"
         "druhý",
         "Soubor a.txt nebyl nalezen druhý "},
        {663, "heslo", "Nepodařilo se inicializovat certifikát\r\nChybné heslo? heslo "},
        // Format characters in the extra text are taken literally.
        {105, "%s%d%%", "Chyba IO u souboru %s%d%%  "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildErrorText(c.code, c.extra), c.expected) << c.code << " " << c.extra;
    }
}

TEST(ErrorTexts, Unescape) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {R"(a\nb)", "a\nb"},
        {R"(\r\N\t\T)", "\r\n\t\t"},
        {R"(\a\b\f\v\e\E)", "\a\b\f\v\x1b\x1b"},
        {R"(\l\g\o\c\p)", "<>{}|"},
        {R"(\x41\u010D)", "Ač"},
        {R"(\#065\#200)", "A\u00c8"},
        {R"(\101\0)", std::string("A\0", 2)},
        {R"(\q\\\=)", "q\\="},
        {R"(\xZZ)", "xZZ"},
        {R"(\#12)", "#12"},
        {R"(konec\)", "konec\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnescapeErrorText(c.in), c.out) << c.in;
}

// Encoding replaces # and $ with $ followed by two hex digits. Decoding also reads $$ followed by
// four hex digits as a code point. ResultTextBody keeps and decodes what follows the first #, and
// gives an empty string when there is no #.
TEST(ResultTexts, EncodeAndDecode) {
    EXPECT_EQ(EncodeResultText("a#b$c"), "a$23b$24c");
    EXPECT_EQ(DecodeDollarEscapes("a$23b$24c"), "a#b$c");
    EXPECT_EQ(DecodeDollarEscapes("$$010D$0D$0A"), "č\r\n");
    // A dollar sign without two hex digits stays.
    EXPECT_EQ(DecodeDollarEscapes("$ $4 $zz $"), "$ $4 $zz $");
    EXPECT_EQ(ResultTextBody("ERR#[4]:x$23y#z"), "[4]:x#y#z");
    EXPECT_EQ(ResultTextBody("OK"), "");
    const std::string odd = "100 $ za #1 a $23";
    // A round trip on text that already holds $ and # must come back unchanged.
    EXPECT_EQ(DecodeDollarEscapes(EncodeResultText(odd)), odd);
}

class ErrorTextOverrides : public ::testing::Test {
  protected:
    // Points the override files at this test's folder and clears the setting afterwards.
    ErrorTextOverrides() { SetErrorTextsFolder(dir.dir()); }
    ~ErrorTextOverrides() override { SetErrorTextsFolder({}); }

    // Override files are read as CP1250, so the test text is converted before it is written.
    void WriteCp1250(const std::string& name, const std::string& utf8) {
        WriteBytes(dir.path() / name, Utf8ToCp1250(utf8));
    }

    TempDir dir;
};

// A line starting with ; or //, after any spaces, is a comment, a line without = is skipped, and
// \n, \r and CRLF all end a line. Values are unescaped, so the written \r\n becomes CRLF.
// TarvikSet.errors.ini is applied after Zqerrors.ini and wins for 114.
TEST_F(ErrorTextOverrides, FilesReplaceAndRemoveEntries) {
    WriteCp1250("Zqerrors.ini",
                "[ERRORSTRINGS]\r\n"
                "; 105=komentář\r\n"
                "  // 108=komentář\r\n"
                "\r\n"
                "105=Vlastní chyba IO %s\\r\\nkonec\r\n"
                "114=Přístup %s\n"
                "řádek bez rovnítka\r"
                "abc=Obecná chyba %s\r\n"
                "E012=Chyba modulu %s\r\n"
                "E013.07=Přesně %s\r\n");
    WriteCp1250("TarvikSet.errors.ini",
                "114=Přístup podruhé %s\r\n"
                "103=\r\n");

    EXPECT_EQ(LookupErrorTemplate(105, ""), "Vlastní chyba IO %s\r\nkonec");
    EXPECT_EQ(LookupErrorTemplate(114, ""), "Přístup podruhé %s");
    // 108 is in neither file, so its built-in entry stays.
    EXPECT_EQ(LookupErrorTemplate(108, ""), "Soubor %s nelze vymazat");
    // A key that is not a number sets code 2.
    EXPECT_EQ(LookupErrorTemplate(2, ""), "Obecná chyba %s");
    // An empty text removes the entry.
    EXPECT_EQ(LookupErrorTemplate(103, ""), "Neznámá chyba %s");
    EXPECT_EQ(LookupErrorTemplate(103, "x"), "%s");
    // E-codes fall back to their major entry.
    EXPECT_EQ(LookupErrorTemplate(10001205, ""), "Chyba modulu %s");
    // The exact E013.07 entry matches only 10001307, and 10001308 has no major entry to fall back
    // on.
    EXPECT_EQ(LookupErrorTemplate(10001307, ""), "Přesně %s");
    EXPECT_EQ(LookupErrorTemplate(10001308, ""), "Neznámá chyba %s");
    EXPECT_EQ(BuildErrorText(10001205, "čtečka"), "Chyba modulu čtečka  ");
}

// The table is built on the first lookup and kept; ReleaseErrorTexts makes the next lookup read
// the files again.
TEST_F(ErrorTextOverrides, MissingFilesLeaveBuiltinTable) {
    EXPECT_EQ(LookupErrorTemplate(105, ""), "Chyba IO u souboru %s");
    // Written after the first lookup: the table is loaded once.
    WriteCp1250("Zqerrors.ini", "105=Jiná %s\r\n");
    EXPECT_EQ(LookupErrorTemplate(105, ""), "Chyba IO u souboru %s");
    ReleaseErrorTexts();
    EXPECT_EQ(LookupErrorTemplate(105, ""), "Jiná %s");
}

TEST_F(ErrorTextOverrides, UnreadableSourceIsLoggedAndSkipped) {
    // A socket exists as a file but cannot be opened for reading (also not by root).
    const std::string path = dir.dir() + "Zqerrors.ini";
    // Binding creates the socket file at the override path, so the loader finds an entry it cannot
    // read.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    WriteCp1250("TarvikSet.errors.ini", "114=Čitelná %s\r\n");

    LogCapture log;
    EXPECT_EQ(LookupErrorTemplate(105, ""), "Chyba IO u souboru %s");
    EXPECT_EQ(LookupErrorTemplate(114, ""), "Čitelná %s");
    close(sock);
    // There is one ERRRES line for the unreadable file, while the other file still applies and 105
    // keeps its built-in text.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].text.starts_with("ERRRES " + path + ": ")) << log.lines[0].text;
    EXPECT_TRUE(log.lines[0].noPrepare);
}

// With no folder set, overrides are looked for in the program folder taken from the app folders,
// under the program name given there. Before the app folders are set, and after ResetAppFolders,
// only the built-in text is found.
TEST(ErrorTextProgramFolder, OverridesComeFromTheProgramFolderOnceItIsFixed) {
    TempDir app;
    TempDir tmp;
    WriteBytes(app.path() / "TarvikSet.errors.ini", Utf8ToCp1250("105=Z programové složky %s"));
    SetErrorTextsFolder({});
    ResetAppFolders();
    EXPECT_EQ(LookupErrorTemplate(105, ""), "Chyba IO u souboru %s");

    OverrideAppFolders(MakeAppFolders(app.dir(), "TarvikSet", tmp.dir()));
    EXPECT_EQ(LookupErrorTemplate(105, ""), "Z programové složky %s");
    ResetAppFolders();
    EXPECT_EQ(LookupErrorTemplate(105, ""), "Chyba IO u souboru %s");
}

}  // namespace
}  // namespace tarvik::test
