/*
 * Encodes and decodes Base64 through tables built at compile time. The encoder looks up two output
 * characters per 12-bit half of each 3-byte group, and the line modes cut the input into 57-byte
 * chunks to place CR LF. The decoder ORs four pre-shifted place values to decode a whole group in
 * one step. When a group holds a character outside the alphabet, it falls back to a bit
 * accumulator, one character at a time. The accumulator state stays in the decoder between calls,
 * so decoding in pieces gives the same bytes as decoding the whole text.
 */
#include "platform/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tarvik {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Each chunk of 57 bytes gives 19 groups of four characters, which is exactly one 76-character
// line.
constexpr std::size_t kChunkBytes = 57;  // 76 characters
constexpr std::size_t kLineChars = 76;

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
    std::array<std::int8_t, 256> t{};
    // Every byte outside the alphabet, "=" included, stays -1, so decoding skips it.
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}

constexpr auto kDecode = MakeDecodeTable();

// The value of a character already shifted to its place in a group of four; characters
// outside the alphabet carry kInvalid, which no sum of valid places reaches.
constexpr std::uint32_t kInvalid = 1u << 24;
constexpr std::array<std::uint32_t, 256> MakePlaceTable(int shift) {
    std::array<std::uint32_t, 256> t{};
    for (std::size_t c = 0; c < t.size(); ++c)
        t[c] = kDecode[c] < 0 ? kInvalid : static_cast<std::uint32_t>(kDecode[c]) << shift;
    return t;
}
// Any invalid character sets bit 24, while four valid places fill at most bits 0..23, so one
// comparison of the OR catches every bad group.
constexpr auto kPlace0 = MakePlaceTable(18);
constexpr auto kPlace1 = MakePlaceTable(12);
constexpr auto kPlace2 = MakePlaceTable(6);
constexpr auto kPlace3 = MakePlaceTable(0);

// The two characters of every 12-bit value: half a group of four in one look-up.
constexpr std::array<std::array<char, 2>, 4096> MakePairTable() {
    std::array<std::array<char, 2>, 4096> t{};
    for (std::size_t v = 0; v < t.size(); ++v) t[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
    return t;
}
constexpr auto kPairs = MakePairTable();

std::size_t PlainSize(std::size_t size) {
    // Rounds up to whole groups, padding included: 4 bytes give (6 / 3) * 4 = 8 characters.
    return (size + 2) / 3 * 4;
}

// Writes the one-line encoding of n bytes to out; returns the end of what it wrote.
char* EncodeTo(const unsigned char* in, std::size_t n, char* out) {
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(in[i]) << 16 |
                                static_cast<std::uint32_t>(in[i + 1]) << 8 | in[i + 2];
        std::memcpy(out, kPairs[v >> 12].data(), 2);
        std::memcpy(out + 2, kPairs[v & 0xFFF].data(), 2);
        out += 4;
    }
    const std::size_t rest = n - i;
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and "=".
    if (rest > 0) {
        std::uint32_t v = static_cast<std::uint32_t>(in[i]) << 16;
        if (rest == 2) v |= static_cast<std::uint32_t>(in[i + 1]) << 8;
        out[0] = kAlphabet[(v >> 18) & 63];
        out[1] = kAlphabet[(v >> 12) & 63];
        out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
        out += 4;
    }
    return out;
}

}  // namespace

std::size_t Base64EncodedSize(std::size_t size, Base64Lines lines) {
    const std::size_t plain = PlainSize(size);
    switch (lines) {
        case Base64Lines::None:
            break;
        case Base64Lines::AfterEach57Bytes:
            // Counts one break per complete chunk, the last one included: 114 bytes give 152 + 4 =
            // 156.
            return plain + 2 * (size / kChunkBytes);
        case Base64Lines::Lines76:
            // Counts breaks only between lines: 57 bytes give 76 characters and no break, while 58
            // bytes give 80 + 2 = 82.
            return plain == 0 ? 0 : plain + 2 * ((plain - 1) / kLineChars);
    }
    return plain;
}

char* Base64EncodeTo(std::string_view data, Base64Lines lines, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    if (lines == Base64Lines::None) return EncodeTo(in, data.size(), out);
    for (std::size_t pos = 0; pos < data.size(); pos += kChunkBytes) {
        const std::size_t n = std::min(kChunkBytes, data.size() - pos);
        out = EncodeTo(in + pos, n, out);
        const bool full = n == kChunkBytes;
        const bool last = pos + n == data.size();
        // AfterEach57Bytes ends every full chunk with a break; Lines76 ends every chunk but the
        // last.
        if (lines == Base64Lines::AfterEach57Bytes ? full : !last) {
            *out++ = '\r';
            *out++ = '\n';
        }
    }
    return out;
}

void Base64EncodeAppend(std::string& out, std::string_view data, Base64Lines lines) {
    const std::size_t start = out.size();
    // The size is exact, so the encoder fills the grown tail completely.
    out.resize(start + Base64EncodedSize(data.size(), lines));
    Base64EncodeTo(data, lines, out.data() + start);
}

std::string Base64Encode(std::string_view data, Base64Lines lines) {
    std::string out;
    Base64EncodeAppend(out, data, lines);
    return out;
}

std::size_t TBase64Decoder::Decode(std::string_view piece, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t n = piece.size();
    std::size_t w = 0;
    std::uint32_t acc = acc_;
    int bits = bits_;
    for (std::size_t i = 0; i < n;) {
        // Whole groups of four between line breaks go in one step each.
        if (bits == 0) {
            while (i + 4 <= n) {
                const std::uint32_t v =
                    kPlace0[in[i]] | kPlace1[in[i + 1]] | kPlace2[in[i + 2]] | kPlace3[in[i + 3]];
                if (v >= kInvalid) break;
                out[w] = static_cast<char>(v >> 16);
                out[w + 1] = static_cast<char>(v >> 8);
                out[w + 2] = static_cast<char>(v);
                w += 3;
                i += 4;
            }
            if (i >= n) break;
        }
        const int v = kDecode[in[i++]];
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // Only the low `bits` bits of acc are still pending, and older bits shift out harmlessly.
        // A lone trailing character leaves 6 bits and writes no byte.
        if (bits >= 8) {
            bits -= 8;
            out[w++] = static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    acc_ = acc;
    bits_ = bits;
    return w;
}

std::size_t Base64DecodeTo(std::string_view text, char* out) {
    return TBase64Decoder().Decode(text, out);
}

std::string Base64Decode(std::string_view text) {
    // Leaves room for a partial last group: 6 characters get 6 bytes for at most 4 decoded.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    out.resize(Base64DecodeTo(text, out.data()));
    return out;
}

std::size_t Base64DecodedSize(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += kDecode[static_cast<unsigned char>(c)] >= 0 ? 1 : 0;
    // Counts only alphabet characters: "QUI=" has 3, which is 18 bits and so 2 whole bytes.
    return count * 6 / 8;
}

int Base64CharValue(unsigned char c) {
    return kDecode[c];
}

}  // namespace tarvik
