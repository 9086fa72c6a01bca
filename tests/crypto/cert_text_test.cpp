// One-line names, PEM text and file kinds: pure text, no library needed.
#include <gtest/gtest.h>

#include <stdexcept>

#include "crypto/certificates.h"

namespace tarvik {
namespace {

// Each input runs through DecodeNameEscapes: \xNN pairs in either letter case become raw bytes, so
// two pairs form one UTF-8 letter, while \\, \/ and \+ give the character after the backslash.
TEST(DecodeNameEscapes, DecodesEscapesIntoUtf8) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain /CN=CZ00000019", "plain /CN=CZ00000019"},
        {"\\xC5\\x99", "ř"},
        {"\\xc5\\x99", "ř"},
        {"\\\\x41", "\\x41"},  // an escaped backslash is not the start of an escape
        {"Firma\\/CN=X \\+1", "Firma/CN=X +1"},  // "/" and "+" inside a value
        {"/O=\\xC4\\x8Cesk\\xC3\\xA1 Republika \\xE2\\x80\\x93 GF\\xC5\\x98",
         "/O=Česká Republika – GFŘ"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeNameEscapes(c.in), c.out) << c.in;
}

// The position in the message is the 1-based index of the backslash that opens the bad escape: in
// "\x41\x4Z" the second backslash is the fifth character, hence position 5. A backslash as the
// last character gets its own message.
TEST(DecodeNameEscapes, RefusesBadEscapesWithPosition) {
    struct Case {
        const char* in;
        const char* message;
    } cases[] = {
        {"abc\\", "Unexpected end of string"},     {"ab\\q", "Invalid code at position 3"},
        {"\\x4", "Invalid code at position 1"},    {"a\\x", "Invalid code at position 2"},
        {"ab\\xG1", "Invalid code at position 3"}, {"\\x41\\x4Z", "Invalid code at position 5"},
    };
    for (const auto& c : cases) {
        try {
            DecodeNameEscapes(c.in);
            ADD_FAILURE() << "accepted " << c.in;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.in;
        }
    }
}

// The field name is upper-cased before the search, a missing field gives an empty string, and the
// last argument decides whether the value's escapes are decoded.
TEST(GetNamePart, FindsFieldUpToNextSlash) {
    const std::string line = "/C=CZ/CN=CZ00000019/O=Firma";
    EXPECT_EQ(GetNamePart(line, "CN", false), "CZ00000019");
    EXPECT_EQ(GetNamePart(line, "cn", false), "CZ00000019");  // field name upper-cased
    EXPECT_EQ(GetNamePart(line, "O", false), "Firma");
    EXPECT_EQ(GetNamePart(line, "OU", false), "");
    EXPECT_EQ(GetNamePart("/DC=CZ/O=\\xC5\\x99ed/CN=X", "O", true), "řed");
    EXPECT_EQ(GetNamePart("/DC=CZ/O=\\xC5\\x99ed/CN=X", "O", false), "\\xC5\\x99ed");
}

// Only an unescaped "/" or "+" ends a value, so "\/CN=" inside O neither ends O nor counts as a CN
// field, and CN resolves to the real one after it.
TEST(GetNamePart, EscapedSeparatorsStayInsideTheValue) {
    const std::string line = "/C=CZ/O=Firma\\/CN=CZ11111111/CN=CZ00000019";
    EXPECT_EQ(GetNamePart(line, "CN", false), "CZ00000019");
    EXPECT_EQ(GetNamePart(line, "O", false), "Firma\\/CN=CZ11111111");
    EXPECT_EQ(GetNamePart(line, "O", true), "Firma/CN=CZ11111111");
    // Entries of one set are joined by "+".
    EXPECT_EQ(GetNamePart("/serialNumber=7+CN=CZ1/O=A\\+B", "CN", false), "CZ1");
    EXPECT_EQ(GetNamePart("/serialNumber=7+CN=CZ1/O=A\\+B", "O", true), "A+B");
}

// Each line is trimmed at both ends and the rest joined, and a line holding CERTIFICATE anywhere
// is dropped, which is why "subject=CERTIFICATE x" vanishes while "Bag Attributes" stays with its
// inner space.
TEST(PemText, BodyDropsMarkersAndJoinsLines) {
    const std::string pem =
        "-----BEGIN CERTIFICATE-----\r\n  MIIB\r\nAAAA \n-----END CERTIFICATE-----\n";
    EXPECT_EQ(PemBody(pem), "MIIBAAAA");
    EXPECT_EQ(PemBody("Bag Attributes\nsubject=CERTIFICATE x\nQUJD\n"), "Bag AttributesQUJD");
}

// 100 characters give one line of 64 and one of 36 between the markers, text already framed as PEM
// comes back unchanged, and PemBody undoes PemWrap.
TEST(PemText, WrapCutsIntoLinesOf64) {
    const std::string body(100, 'A');
    EXPECT_EQ(PemWrap(body), "\n-----BEGIN CERTIFICATE-----\n" + std::string(64, 'A') + "\n" +
                                 std::string(36, 'A') + "\n-----END CERTIFICATE-----\n");
    const std::string pem = "-----BEGIN CERTIFICATE-----\nQQ==\n-----END CERTIFICATE-----\n";
    EXPECT_EQ(PemWrap(pem), pem);
    EXPECT_EQ(PemBody(PemWrap(body)), body);
}

// Only the extension of the last path part counts, compared without case: "dir.p12/noext" has
// none, and an unknown or absent extension leaves the kind to detection.
TEST(CertTypeFromFileName, ExtensionDecidesKind) {
    struct Case {
        const char* name;
        TCertDataType type;
    } cases[] = {
        {"a.p12", ctP12},    {"dir.x/a.PFX", ctP12},
        {"a.pem", ctPEM},    {"a.Pem", ctPEM},
        {"a.cer", ctDER},    {"a.der", ctDER},
        {"a.CRT", ctDER},    {"a.txt", ctDetect},
        {"noext", ctDetect}, {"dir.p12/noext", ctDetect},
        {"", ctDetect},
    };
    for (const auto& c : cases) EXPECT_EQ(CertTypeFromFileName(c.name), c.type) << c.name;
}

}  // namespace
}  // namespace tarvik
