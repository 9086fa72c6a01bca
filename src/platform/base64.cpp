#include "platform/base64.h"

#include <array>
#include <cstdint>

namespace tarvik {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kChunkBytes = 57;  // 76 characters
constexpr std::size_t kLineChars = 76;

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}

constexpr auto kDecode = MakeDecodeTable();

std::string EncodePlain(std::string_view data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v =
            static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8 |
            static_cast<unsigned char>(data[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
        if (rest == 2)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace

std::string Base64Encode(std::string_view data, Base64Lines lines) {
    switch (lines) {
        case Base64Lines::None:
            return EncodePlain(data);
        case Base64Lines::AfterEach57Bytes: {
            std::string out;
            for (std::size_t pos = 0; pos < data.size(); pos += kChunkBytes) {
                const std::string_view chunk = data.substr(pos, kChunkBytes);
                out += EncodePlain(chunk);
                if (chunk.size() == kChunkBytes) out += "\r\n";
            }
            return out;
        }
        case Base64Lines::Lines76: {
            const std::string plain = EncodePlain(data);
            std::string out;
            out.reserve(plain.size() + plain.size() / kLineChars * 2);
            for (std::size_t pos = 0; pos < plain.size(); pos += kLineChars) {
                if (pos > 0) out += "\r\n";
                out.append(plain, pos, kLineChars);
            }
            return out;
        }
    }
    return EncodePlain(data);
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = kDecode[static_cast<unsigned char>(c)];
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace tarvik
