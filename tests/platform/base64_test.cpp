/*
 * Tests the Base64 encoder and decoder with fixed vectors, line-break layouts and input full of
 * junk. Each test builds bytes with Bytes, encodes them under a Base64Lines rule, then checks the
 * layout through LayoutOf or the round trip through Base64Decode. The last test holds the sized,
 * appending and in-place forms to the plain Base64Encode and Base64Decode, so those two act as the
 * reference.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// Gives n repeatable bytes where byte i is (i * 37 + 11) mod 256, for example 11, 48, 85 for i =
// 0, 1, 2. Because 37 is odd, any 256 consecutive indexes give 256 different bytes.
std::string Bytes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 37 + 11) & 0xFF);
    return s;
}

// Lengths of the lines between CR LF pairs, and whether the text ends with CR LF.
struct Layout {
    std::vector<std::size_t> lines;
    bool trailingCrLf;
    bool operator==(const Layout&) const = default;
};

// Lets gtest print a Layout in failure messages, for example "{76 4 }" or "{76 CRLF}".
void PrintTo(const Layout& l, std::ostream* os) {
    *os << "{";
    for (auto n : l.lines) *os << n << " ";
    *os << (l.trailingCrLf ? "CRLF}" : "}");
}

// Splits at each CR LF pair, so "ab\r\ncd" gives {2, 2} and "ab\r\n" gives {2} with trailingCrLf
// set. Empty text gives no lines.
Layout LayoutOf(const std::string& text) {
    Layout l{{}, false};
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t crlf = text.find("\r\n", start);
        if (crlf == std::string::npos) {
            l.lines.push_back(text.size() - start);
            break;
        }
        l.lines.push_back(crlf - start);
        start = crlf + 2;
        // The flag is set only when a CR LF is the very last thing in the text. A break followed
        // by more characters leaves it false.
        if (start == text.size()) l.trailingCrLf = true;
    }
    return l;
}

struct LineCase {
    std::size_t length;
    Base64Lines rule;
    Layout expected;
};

TEST(Base64, LineRules) {
    // Each 57-byte group becomes 76 characters (57 / 3 * 4). AfterEach57Bytes ends every full
    // group with CR LF, even the last one, while Lines76 puts CR LF only between lines. One
    // leftover byte becomes 4 padded characters, so 58 bytes give {76, 4}. With None, 115 bytes
    // give ceil(115 / 3) * 4 = 156 characters on one line.
    const LineCase cases[] = {
        {0, Base64Lines::AfterEach57Bytes, {{}, false}},
        {56, Base64Lines::AfterEach57Bytes, {{76}, false}},
        {57, Base64Lines::AfterEach57Bytes, {{76}, true}},
        {58, Base64Lines::AfterEach57Bytes, {{76, 4}, false}},
        {114, Base64Lines::AfterEach57Bytes, {{76, 76}, true}},
        {115, Base64Lines::AfterEach57Bytes, {{76, 76, 4}, false}},
        {0, Base64Lines::Lines76, {{}, false}},
        {56, Base64Lines::Lines76, {{76}, false}},
        {57, Base64Lines::Lines76, {{76}, false}},
        {58, Base64Lines::Lines76, {{76, 4}, false}},
        {114, Base64Lines::Lines76, {{76, 76}, false}},
        {115, Base64Lines::Lines76, {{76, 76, 4}, false}},
        {115, Base64Lines::None, {{156}, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "length " << c.length << " rule " << static_cast<int>(c.rule));
        const std::string data = Bytes(c.length);
        const std::string text = Base64Encode(data, c.rule);
        EXPECT_EQ(LayoutOf(text), c.expected);
        // Decoding the wrapped text must give the data back, so the decoder has to drop the CR LF
        // pairs.
        EXPECT_EQ(Base64Decode(text), data);
    }
}

TEST(Base64, LineBreaksDoNotChangeTheCharacters) {
    const std::string data = Bytes(200);
    const std::string plain = Base64Encode(data);
    // Once CR and LF are erased, each wrapped form must equal the unwrapped one, so the line rules
    // only add breaks.
    for (Base64Lines rule : {Base64Lines::AfterEach57Bytes, Base64Lines::Lines76}) {
        std::string text = Base64Encode(data, rule);
        std::erase(text, '\r');
        std::erase(text, '\n');
        EXPECT_EQ(text, plain);
    }
}

// "\xFF\xFE\x00" gives "//4A", which shows the standard alphabet with '/' is used. Each vector is
// checked in both directions.
TEST(Base64, KnownVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64Encode(bytes), text);
        EXPECT_EQ(Base64Decode(text), bytes);
    }
}

// Characters outside the alphabet are skipped rather than rejected, and that includes '=' anywhere
// in the text. In "Zm9vY" the last character carries only 6 bits, so it adds no byte. "===="
// followed by control bytes decodes to nothing.
TEST(Base64, DecoderSkipsEverythingOutsideTheAlphabet) {
    const std::pair<const char*, const char*> cases[] = {
        {"Zm9v\r\nYmFy", "foobar"}, {" Z m 9 v ", "foo"}, {"Zm9v!@#$%^&*()YmFy", "foobar"},
        {"Zg==\r\n", "f"},          {"Z=g", "f"},  // "=" inside is skipped as well
        {"Zm9vY", "foo"},                          // a dangling character carries no whole byte
        {"====\r\n\x01\xFF", ""},
    };
    for (const auto& [text, data] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_EQ(Base64Decode(text), data);
    }
}

// The in-place and sized forms agree with the plain ones for every length around the group and
// line sizes, also with junk between the characters.
TEST(Base64, InPlaceAndSizedFormsAgree) {
    // Lengths 0 to 240 pass several 57-byte line boundaries and every remainder of 3.
    for (const Base64Lines lines :
         {Base64Lines::None, Base64Lines::AfterEach57Bytes, Base64Lines::Lines76}) {
        for (std::size_t n = 0; n <= 240; ++n) {
            SCOPED_TRACE(testing::Message() << "lines " << static_cast<int>(lines) << " n " << n);
            const std::string bytes = Bytes(n);
            const std::string text = Base64Encode(bytes, lines);
            // The predicted size must match the real length, line breaks included.
            EXPECT_EQ(Base64EncodedSize(n, lines), text.size());
            std::string appended = "head";
            Base64EncodeAppend(appended, bytes, lines);
            // Appending has to keep what the string already holds.
            EXPECT_EQ(appended, "head" + text);

            // The second input wraps the text in junk and adds the first n % 7 characters of the
            // text again, for example 3 characters when n is 10. The expected value comes from
            // Base64Decode, so this only checks that the forms agree.
            for (const std::string& input : {text, " " + text + "\r\n!" + text.substr(0, n % 7)}) {
                const std::string expected = Base64Decode(input);
                EXPECT_EQ(Base64DecodedSize(input), expected.size());
                std::string inPlace = input;
                // Decodes into the input's own buffer and trims it to the returned count. This
                // relies on the decoder accepting an output that points at its own input.
                inPlace.resize(Base64DecodeTo(inPlace, inPlace.data()));
                EXPECT_EQ(inPlace, expected);
            }
            EXPECT_EQ(Base64Decode(text), bytes);
        }
    }
}

}  // namespace
}  // namespace tarvik
