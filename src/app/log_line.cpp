/*
 * Builds the text of one log line: BuildLogLine puts the time stamp, the padded delta and the
 * prefix in front of the text from PrepareLogText, then EscapeLogLine escapes the whole line.
 * Because escaping runs last, control characters that the dollar decoding produces in the text
 * still come out escaped.
 */
#include "app/log_line.h"

#include <cstdio>

#include "app/error_texts.h"
#include "platform/czech_format.h"

namespace tarvik {

namespace {

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first maxChars characters (not bytes) of s.
std::string_view FirstChars(std::string_view s, std::size_t maxChars) {
    // Only bytes that begin a UTF-8 character are counted. With maxChars 2, "aéb" is cut just
    // before "b", so the two bytes of "é" stay together.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (IsUtf8Continuation(s[i])) continue;
        if (chars++ == maxChars) return s.substr(0, i);
    }
    return s;
}

bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::string PrepareLogText(std::string_view text, bool decodeHex) {
    text = FirstChars(text, kLogTextMaxChars);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // For each CR LF pair the CR is kept and the LF is skipped.
        out += text[i];
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    std::size_t b = 0;
    std::size_t e = out.size();
    while (b < e && IsTrimmed(out[b])) ++b;
    while (e > b && IsTrimmed(out[e - 1])) --e;
    out = out.substr(b, e - b);
    return decodeHex ? DecodeDollarEscapes(out) : out;
}

std::string EscapeLogLine(std::string_view line) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        // "$" is escaped too, so a "$" already in the text can't be read back as the start of an
        // escape; byte 0x07 becomes "$07".
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == '$') {
            out += '$';
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string BuildLogLine(TimePoint printedTime, std::int64_t deltaMs, std::string_view prefix,
                         std::string_view text, bool decodeHex) {
    char delta[32];
    // The precision pads to at least five digits, so 42 prints as "00042" and -5 as "-00005".
    std::snprintf(delta, sizeof delta, "%.5lld", static_cast<long long>(deltaMs));
    std::string line = FormatDateTime("YYYYMMDD HHNNSS ZZZ", printedTime);
    line.append(" ").append(delta).append(" ").append(prefix);
    line += PrepareLogText(text, decodeHex);
    return EscapeLogLine(line);
}

}  // namespace tarvik
