/*
 * Formats and parses the text pieces of an EET message. Amounts get two decimals, rounded half up
 * without using the locale, and RoundTo2 reads them back as a double. Times become local ISO 8601
 * with a ±hh:mm offset. Text is escaped with numeric character references, with non-ASCII code
 * points written in decimal. Random version 4 GUIDs can be written as dashed lowercase text or as
 * 32 uppercase hex digits, and the dashed form can be parsed back.
 */
#include "eetclient/eet_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

namespace tarvik {

namespace {

// Two-decimal digits of |value| rounded half up, and whether the value is negative.
std::string RoundedDigits(double value, bool& negative) {
    // NaN and infinities become 0, and so "0.00".
    if (!std::isfinite(value)) value = 0;
    // signbit also marks -0.0; that is cleared below when every digit is zero.
    negative = std::signbit(value);
    // Nine decimals show the value as it was meant (1.005, not 1.00499999...); the buffer holds
    // the largest finite value. Written without the process locale: "." whatever LC_NUMERIC says.
    char buf[400];
    const auto written =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, 9);
    std::string text(buf, written.ptr);
    const std::size_t dot = text.find('.');
    // The integer digits plus two decimals, with the third decimal deciding the rounding. For
    // example, 12.345 gives "12.345000000", then digits "1234", then '5' rounds up to "1235".
    std::string digits = text.substr(0, dot) + text.substr(dot + 1, 2);
    if (text[dot + 3] >= '5') {
        int i = static_cast<int>(digits.size()) - 1;
        // Carries leftward through nines: 9.995 gives "999" and then "000". With no digit left to
        // increment, the insert gives "1000", which is 10.00.
        for (; i >= 0; --i) {
            if (digits[static_cast<std::size_t>(i)] == '9') {
                digits[static_cast<std::size_t>(i)] = '0';
            } else {
                ++digits[static_cast<std::size_t>(i)];
                break;
            }
        }
        if (i < 0) digits.insert(digits.begin(), '1');
    }
    // -0.004 rounds to "000", so no "-0.00" is written.
    if (digits.find_first_not_of('0') == std::string::npos) negative = false;
    return digits;
}

std::string TwoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

std::string FormatEETAmount(double value) {
    bool negative = false;
    std::string digits = RoundedDigits(value, negative);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    std::string text = negative ? "-" : "";
    // "1235" becomes "12.35": the last two digits become the decimals.
    text += digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
    return text;
}

double RoundTo2(double value) {
    // Parsing the formatted text makes the double match exactly what FormatEETAmount would print.
    const std::string text = FormatEETAmount(value);
    double rounded = 0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

std::string FormatXMLDateTime(TimePoint t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    const std::time_t nowT = std::chrono::system_clock::to_time_t(Now());
    std::tm nowLocal{};
    localtime_r(&nowT, &nowLocal);
    // The offset is taken from the current local time, not from t, in minutes east of UTC. For
    // example, 120 gives "+02:00" and -330 gives "-05:30".
    const long offsetMin = nowLocal.tm_gmtoff / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const long absMin = offsetMin < 0 ? -offsetMin : offsetMin;
    return std::string(buf) + (offsetMin > 0 ? "+" : "-") +
           TwoDigits(static_cast<int>(absMin / 60)) + ":" +
           TwoDigits(static_cast<int>(absMin % 60));
}

std::string_view XmlSpecialCharRef(char c) {
    switch (c) {
        case '"':
            // All five special characters become numeric references, not named entities.
            return "&#34;";
        case '&':
            return "&#38;";
        case '\'':
            return "&#39;";
        case '<':
            return "&#60;";
        case '>':
            return "&#62;";
        default:
            return {};
    }
}

std::string EETXmlEscape(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            const std::string_view ref = XmlSpecialCharRef(static_cast<char>(c));
            if (ref.empty()) {
                out += static_cast<char>(c);
            } else {
                out += ref;
            }
            ++i;
            continue;
        }
        // A multi-byte sequence; a broken one counts byte by byte.
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        std::uint32_t cp = len == 4 ? c & 0x07u : len == 3 ? c & 0x0Fu : len == 2 ? c & 0x1Fu : c;
        // A sequence cut off by the end of the input fails here.
        bool ok = len > 1 && i + static_cast<std::size_t>(len) <= utf8.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0u) != 0x80u) ok = false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // A broken sequence writes only its first byte's value and advances one byte, so the
        // following bytes are examined again.
        if (!ok) {
            len = 1;
            cp = c;
        }
        out += "&#" + std::to_string(cp) + ";";
        i += static_cast<std::size_t>(len);
    }
    return out;
}

TEETGuid NewRandomGuid() {
    // One generator per thread, seeded once from eight random_device values, so threads never
    // share generator state.
    thread_local std::mt19937_64 gen{[] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }()};
    TEETGuid g;
    // Two 64-bit draws fill the 16 bytes, low byte first.
    for (std::size_t i = 0; i < 16; i += 8) {
        std::uint64_t v = gen();
        for (std::size_t k = 0; k < 8; ++k)
            g.bytes[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    // These set the version 4 nibble and the RFC 4122 variant bits.
    g.bytes[6] = static_cast<std::uint8_t>((g.bytes[6] & 0x0Fu) | 0x40u);
    g.bytes[8] = static_cast<std::uint8_t>((g.bytes[8] & 0x3Fu) | 0x80u);
    return g;
}

std::string GuidText(const TEETGuid& guid) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, with the bytes in array
        // order.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += kHex[guid.bytes[i] >> 4];
        s += kHex[guid.bytes[i] & 0x0Fu];
    }
    return s;
}

std::string GuidMessageId(const TEETGuid& guid) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (auto b : guid.bytes) {
        s += kHex[b >> 4];
        s += kHex[b & 0x0Fu];
    }
    return s;
}

bool ParseGuidText(std::string_view text, TEETGuid& guid) {
    // Needs exactly 36 characters with dashes at 8, 13, 18 and 23. n counts hex digits, and an
    // even n fills the high nibble. guid is written only on success.
    if (text.size() != 36) return false;
    TEETGuid g;
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        g.bytes[n / 2] = static_cast<std::uint8_t>(g.bytes[n / 2] | (n % 2 == 0 ? v << 4 : v));
        ++n;
    }
    guid = g;
    return true;
}

}  // namespace tarvik
