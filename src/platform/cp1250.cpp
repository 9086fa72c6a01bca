/*
 * Converts between UTF-8 text and Windows-1250 bytes, and changes letter case by way of the byte
 * form. Decoding indexes the kHigh table directly. Encoding binary-searches a copy of that table
 * sorted by code point, built once on first use. Case changes turn each character into its byte,
 * fold the byte with fixed ranges and pairs, and turn it back; characters without a byte are left
 * untouched.
 */
#include "platform/cp1250.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "platform/utf8.h"

namespace tarvik {

namespace {

// Code points of the bytes 0x80 ... 0xFF.
constexpr std::array<char16_t, 128> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  //
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  //
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  //
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  //
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  //
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  //
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  //
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  //
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  //
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  //
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  //
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  //
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  //
};

// (code point, byte) sorted by code point, for the way back.
using ReverseTable = std::array<std::pair<char16_t, unsigned char>, 128>;

// Each entry keeps its byte (0x80 plus its index), so after sorting by code point the byte still
// travels with its code point.
ReverseTable MakeReverse() {
    ReverseTable t{};
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        t[i] = {kHigh[i], static_cast<unsigned char>(0x80 + i)};
    }
    std::sort(t.begin(), t.end());
    return t;
}

const ReverseTable& Reverse() {
    static const ReverseTable table = MakeReverse();
    return table;
}

// ASCII maps to itself; anything else is looked up with lower_bound and becomes '?' when absent.
char CodePointToByte(char32_t cp) {
    if (cp < 0x80) return static_cast<char>(cp);
    // This check must come before the narrowing to char16_t below, which would otherwise drop the
    // upper bits and could land on a table entry.
    if (cp > 0xFFFF) return '?';
    const auto& t = Reverse();
    const auto key = static_cast<char16_t>(cp);
    auto it = std::lower_bound(t.begin(), t.end(), key,
                               [](const auto& entry, char16_t k) { return entry.first < k; });
    if (it != t.end() && it->first == key) return static_cast<char>(it->second);
    return '?';
}

// Upper-case byte -> lower-case byte pairs above 0x7F.
constexpr std::pair<unsigned char, unsigned char> kCasePairs[] = {
    {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F},
    {0xA3, 0xB3}, {0xA5, 0xB9}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xBC, 0xBE},
};

// Letters A-Z and the block 0xC0 to 0xDE (without 0xD7) move up by 0x20, the listed pairs swap,
// and every other byte stays. ByteToUpper is the mirror image, e.g. 'a' (0x61) becomes 'A' (0x41).
unsigned char ByteToLower(unsigned char b) {
    if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b + 0x20);
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<unsigned char>(b + 0x20);
    for (const auto& [upper, lower] : kCasePairs) {
        if (b == upper) return lower;
    }
    return b;
}

unsigned char ByteToUpper(unsigned char b) {
    if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 0x20);
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<unsigned char>(b - 0x20);
    for (const auto& [upper, lower] : kCasePairs) {
        if (b == lower) return upper;
    }
    return b;
}

// Invalid UTF-8 bytes are copied unchanged one at a time, so broken input survives a case change.
std::string ChangeCase(std::string_view utf8, unsigned char (*fold)(unsigned char)) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(utf8, i, cp);
        if (len == 0) {
            out += utf8[i++];
            continue;
        }
        const char byte = CodePointToByte(cp);
        // A genuine '?' in the input is folded like any other character; a '?' from the lookup
        // means no byte exists, and the original UTF-8 sequence is copied as it was.
        if (byte == '?' && cp != '?') {
            out.append(utf8.substr(i, len));
        } else {
            AppendUtf8(out, Cp1250ToCodePoint(fold(static_cast<unsigned char>(byte))));
        }
        i += len;
    }
    return out;
}

}  // namespace

std::string AnsiLowerCase(std::string_view utf8) {
    return ChangeCase(utf8, &ByteToLower);
}

std::string AnsiUpperCase(std::string_view utf8) {
    return ChangeCase(utf8, &ByteToUpper);
}

bool AnsiSameText(std::string_view a, std::string_view b) {
    return AnsiLowerCase(a) == AnsiLowerCase(b);
}

char32_t Cp1250ToCodePoint(unsigned char byte) {
    // Bytes from 0x80 up index kHigh from zero, e.g. 0xC0 reads kHigh[64].
    return byte < 0x80 ? byte : kHigh[byte - 0x80];
}

std::string Utf8ToCp1250(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(utf8, i, cp);
        // Only one byte is skipped per failure, so each byte of a broken sequence gives its own
        // '?'.
        if (len == 0) {
            out += '?';
            ++i;
            continue;
        }
        out += CodePointToByte(cp);
        i += len;
    }
    return out;
}

bool IsCp1250Text(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(utf8, i, cp);
        // Invalid UTF-8 also makes the text unfit; empty text passes.
        if (len == 0 || (cp != '?' && CodePointToByte(cp) == '?')) return false;
        i += len;
    }
    return true;
}

std::string Cp1250ToUtf8(std::string_view bytes) {
    std::string out;
    // Only a size hint: each byte yields one to three UTF-8 bytes, and the string grows as needed.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char c : bytes) AppendUtf8(out, Cp1250ToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace tarvik
