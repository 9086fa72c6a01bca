#include "container/scrambler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tarvik {
namespace {

constexpr uint32_t kKey = 0x6B1F4D27;

std::string FromHex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

std::string AllBytes() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

// Vectors computed independently from the format's description; any change of the
// scrambler breaks compatibility with the box and must fail here.
TEST(Scrambler, KnownVectors) {
    struct Case {
        std::string input;
        std::string scrambledHex;
    } cases[] = {
        {"A", "79"},
        {"Hello, world!", "de52436d7eab0a14619cd337aa"},
        {AllBytes(),
         "8da92c8a43033bb34e2c3bb8cc0712b6e26c19e4217ca857e53bee1c9c86e020f109e92279d9f0d1bd275b"
         "67521239a17dd5815f0ebd73d9391367cdce7f20a208cc2c3006a00ba7190de3143780e40960cf96feac"
         "fbd4a581e0f19d411d21fb3652bf4789ae66d6207d15d9440ad28578c9386800480a5802e310d75597e0"
         "a27ae8f934d2a738601974dd65968bd34a29a3d1507d4f49354c2d899926eb6ed81b4c49bed9b986d4f3"
         "66b1f8bdd177e4255e7d38697a257c4a3178bf16cbc6ccccb1d2940f81914d6c965a1d177938ecaf33f2"
         "7cee274d495e4650946072ca80994b4616bf8e9eab94cb1f209e4d460e513d1d2cacb786cb76e394c82e"
         "786c8b"},
    };
    for (const auto& c : cases) {
        const std::string expected = FromHex(c.scrambledHex);
        EXPECT_EQ(ScrambleXor(c.input, kKey), expected) << c.input.size();
        EXPECT_EQ(UnscrambleXor(expected, kKey), c.input) << c.input.size();
    }
    EXPECT_EQ(ScrambleXorBase64("Hello, world!", kKey), "3lJDbX6rChRhnNM3qg==");
    EXPECT_EQ(UnscrambleXorBase64("3lJDbX6rChRhnNM3qg==", kKey), "Hello, world!");
}

TEST(Scrambler, RoundTripForEveryLength) {
    for (const uint32_t key : {kKey, 1u, 0xFFFFFFFFu, 0x12341234u, 0x80000000u}) {
        std::string input;
        for (size_t n = 1; n <= 300; ++n) {
            input += static_cast<char>((n * 37 + key) & 0xFF);
            const std::string scrambled = ScrambleXor(input, key);
            ASSERT_EQ(scrambled.size(), n);
            ASSERT_EQ(UnscrambleXor(scrambled, key), input) << "key " << key << " length " << n;
            ASSERT_EQ(UnscrambleXorBase64(ScrambleXorBase64(input, key), key), input);
        }
    }
}

// The format's description byte by byte: the little-endian word key * 3^i XORed in at every
// offset i (bytes beyond the end dropped), the bytes reversed, the same with the key's halves
// swapped. The fast runs must agree for every length and both ends of long texts.
std::string ScrambledByteByByte(std::string text, uint32_t key) {
    const auto run = [&](uint32_t k) {
        for (size_t i = 0; i < text.size(); ++i, k *= 3u)
            for (size_t b = 0; b < 4 && i + b < text.size(); ++b)
                text[i + b] = static_cast<char>(text[i + b] ^ (k >> (8 * b)));
    };
    run(key);
    std::reverse(text.begin(), text.end());
    run((key >> 16) | (key << 16));
    return text;
}

TEST(Scrambler, FastRunsMatchTheByteByByteDescription) {
    std::string input;
    for (size_t n = 0; n <= 100003; n = n < 300 ? n + 1 : n * 7 + 3) {
        while (input.size() < n) input += static_cast<char>((input.size() * 131 + 7) & 0xFF);
        for (const uint32_t key : {kKey, 0xFFFFFFFFu}) {
            ASSERT_EQ(ScrambleXor(input, key), ScrambledByteByByte(input, key))
                << "key " << key << " length " << n;
        }
    }
}

TEST(Scrambler, EmptyInputGivesEmptyText) {
    EXPECT_EQ(ScrambleXor("", kKey), "");
    EXPECT_EQ(UnscrambleXor("", kKey), "");
    EXPECT_EQ(ScrambleXorBase64("", kKey), "");
    EXPECT_EQ(UnscrambleXorBase64("", kKey), "");
    EXPECT_EQ(UnscrambleXorBase64("\r\n", kKey), "");
}

TEST(Scrambler, WrongKeyDoesNotRestoreTheInput) {
    const std::string input = "016=12345678\r\n";
    const std::string scrambled = ScrambleXor(input, kKey);
    EXPECT_NE(scrambled, input);
    EXPECT_NE(UnscrambleXor(scrambled, kKey + 1), input);
    // Unscrambling needs the key with its halves swapped; the plain key does not do it.
    EXPECT_NE(ScrambleXor(scrambled, kKey), input);
}

TEST(Scrambler, Base64LinesOf76CharactersJoinedByCrLf) {
    const std::string text = ScrambleXorBase64(std::string(200, 'x'), kKey);
    // 200 bytes -> 268 characters: three full lines and one of 40.
    ASSERT_EQ(text.size(), 268u + 3 * 2);
    size_t start = 0;
    for (int line = 0; line < 3; ++line) {
        const size_t end = text.find("\r\n", start);
        ASSERT_EQ(end - start, 76u) << line;
        start = end + 2;
    }
    EXPECT_EQ(text.size() - start, 40u);
    EXPECT_NE(text.substr(text.size() - 2), "\r\n");
    // A decoder takes the lines also after an XML parser has turned CR LF into LF.
    std::string lf = text;
    std::erase(lf, '\r');
    EXPECT_EQ(UnscrambleXorBase64(lf, kKey), std::string(200, 'x'));
}

}  // namespace
}  // namespace tarvik
