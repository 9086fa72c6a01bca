/*
 * Turns entry names and contents into the text a container document carries, reads the dollar
 * escapes back and converts entry time stamps. Names are decoded as UTF-8 and converted to
 * Windows-1250, with character references for what has no form there. Content uses one of two
 * static 256-entry tables built on first use: the plain one, and the round-trip-safe one that adds
 * dollar escapes.
 */
#include "container/container_text.h"

#include <array>
#include <cstdio>

#include "platform/cp1250.h"
#include "platform/czech_format.h"
#include "platform/utf8.h"

namespace tarvik {
namespace {

bool IsXmlSpecial(char32_t c) {
    return c == '"' || c == '&' || c == '\'' || c == '<' || c == '>';
}

std::string CharRef(char32_t c) {
    return "&#" + std::to_string(static_cast<uint32_t>(c)) + ";";
}

std::string DollarRef(unsigned char b) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "$%02X", b);
    return buf;
}

// The escaped form of every byte, built once: content escaping is one look-up per byte.
using EscapeTable = std::array<std::string, 256>;

// The dollar test comes first, so with roundTripSafe byte 0x24 becomes "$24" and CR becomes "$0D".
// Without it, '$' and CR stay as they are, '<' becomes "&#60;" and other control bytes get
// character references.
EscapeTable BuildEscapeTable(bool roundTripSafe) {
    EscapeTable table;
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const char32_t c = Cp1250ToCodePoint(byte);
        // TAB, LF and CR are not counted as control characters here, so the plain table keeps them
        // as they are.
        const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        if (roundTripSafe && (c == '$' || c == '\r' || control))
            table[b] = DollarRef(byte);
        else if (IsXmlSpecial(c) || control || c > 126)
            table[b] = CharRef(c);
        else
            table[b] = std::string(1, static_cast<char>(byte));
    }
    return table;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of `count` hexadecimal digits at s[i], or -1.
long HexAt(std::string_view s, size_t i, size_t count) {
    if (i + count > s.size()) return -1;
    long v = 0;
    for (size_t k = 0; k < count; ++k) {
        const int h = HexValue(s[i + k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Reads exactly count groups of one to four digits split by sep, and the whole text must be used
// up. "12:30" fails with count 3 at the missing separator and passes with count 2.
bool ParseFields(std::string_view text, char sep, int* fields, int count) {
    int n = 0;
    size_t i = 0;
    while (n < count) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        int v = 0;
        for (int digits = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // A fifth digit rejects the field, so a value never exceeds 9999.
            if (++digits > 4) return false;
            v = v * 10 + (text[i] - '0');
        }
        fields[n++] = v;
        if (n < count) {
            if (i >= text.size() || text[i] != sep) return false;
            ++i;
        }
    }
    return i == text.size();
}

}  // namespace

std::string EscapeContainerName(std::string_view utf8Name) {
    std::string out;
    out.reserve(utf8Name.size() + 8);
    for (size_t i = 0; i < utf8Name.size();) {
        char32_t cp = 0;
        size_t len = DecodeUtf8(utf8Name, i, cp);
        // DecodeUtf8 returns 0 for a byte that starts no valid sequence; only that one byte is
        // replaced and skipped.
        if (len == 0) {
            // Not UTF-8: the byte cannot be named in the document.
            out += '?';
            ++i;
            continue;
        }
        const std::string_view seq = utf8Name.substr(i, len);
        i += len;
        // Control characters would not survive attribute normalisation as they are.
        if (IsXmlSpecial(cp) || cp < 0x20) {
            out += CharRef(cp);
            continue;
        }
        const std::string ansi = Utf8ToCp1250(seq);
        // A lone "?" from the conversion means no Windows-1250 form, unless the character really
        // is '?'.
        if (cp != '?' && ansi == "?")
            out += CharRef(cp);
        else
            out += ansi;
    }
    return out;
}

std::string EscapeContainerContent(std::string_view bytes, bool roundTripSafe) {
    static const EscapeTable plain = BuildEscapeTable(false);
    static const EscapeTable safe = BuildEscapeTable(true);
    const EscapeTable& table = roundTripSafe ? safe : plain;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8 + 16);
    // Runs of bytes that stay as they are (all of a Base64 text) are copied in one go.
    size_t runStart = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const std::string& escaped = table[static_cast<unsigned char>(bytes[i])];
        // Every escape is at least three characters long, so a one-character entry is the byte
        // itself and stays in the current run.
        if (escaped.size() == 1) continue;
        out.append(bytes.substr(runStart, i - runStart));
        out += escaped;
        runStart = i + 1;
    }
    out.append(bytes.substr(runStart));
    return out;
}

std::string DollarUnescape(std::string_view utf8) {
    if (utf8.find('$') == std::string_view::npos) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        if (utf8[i] != '$') {
            const size_t next = utf8.find('$', i);
            const size_t end = next == std::string_view::npos ? utf8.size() : next;
            out.append(utf8.substr(i, end - i));
            i = end;
            continue;
        }
        long code = -1;
        size_t used = 0;
        // The four-digit form is tried first. "$$0041" and "$41" both give 'A'. For "$$4", both
        // forms fail, so one '$' is kept and the scan moves on by one byte.
        if (i + 1 < utf8.size() && utf8[i + 1] == '$' && (code = HexAt(utf8, i + 2, 4)) >= 0) {
            used = 6;
        } else if ((code = HexAt(utf8, i + 1, 2)) >= 0) {
            used = 3;
        }
        if (used == 0) {
            out += '$';
            ++i;
            continue;
        }
        const auto cp = static_cast<char32_t>(code);
        // Codes in the surrogate range have no UTF-8 form and become '?'.
        AppendUtf8(out, cp >= 0xD800 && cp <= 0xDFFF ? U'?' : cp);
        i += used;
    }
    return out;
}

std::string FormatContainerTime(std::chrono::sys_seconds t) {
    return FormatIsoLocalNoOffset(t);
}

std::optional<std::chrono::sys_seconds> ParseContainerTime(std::string_view text) {
    // Byte 10 must be 'T', and at least one character must follow it.
    if (text.size() < 12 || text[10] != 'T') return std::nullopt;
    int date[3];
    int time[3] = {0, 0, 0};
    if (!ParseFields(text.substr(0, 10), '-', date, 3)) return std::nullopt;
    const std::string_view clock = text.substr(11);
    if (!ParseFields(clock, ':', time, 3)) {
        // A failed three-field parse may already have stored seconds; they are reset so that
        // "HH:MM" reads with zero seconds.
        time[2] = 0;
        if (!ParseFields(clock, ':', time, 2)) return std::nullopt;
    }
    // Years before 1900 are refused; other impossible values are left to EncodeLocalDateTime,
    // which returns nothing for them.
    if (date[0] < 1900) return std::nullopt;
    const auto t = EncodeLocalDateTime(date[0], date[1], date[2], time[0], time[1], time[2]);
    if (!t) return std::nullopt;
    return std::chrono::floor<std::chrono::seconds>(*t);
}

}  // namespace tarvik
