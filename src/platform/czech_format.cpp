/*
 * Formats and parses dates, numbers and byte sizes in fixed Czech forms that ignore the process
 * locale. ToLocal splits a time point into local calendar fields plus milliseconds, which the
 * pattern formatter and the ISO forms then print. EncodeLocalDateTime goes the other way through
 * mktime. Numbers use to_chars and from_chars, with the decimal point swapped for a comma.
 */
#include "platform/czech_format.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace tarvik {

namespace {

struct LocalParts {
    std::tm tm{};
    int millisecond = 0;
};

LocalParts ToLocal(TimePoint t) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    // Rounds toward negative infinity so milliseconds stay within 0..999: -1500 ms gives second -2
    // plus 500 ms, not -1 and -500.
    auto secs = ms / 1000;
    auto rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        secs -= 1;
    }
    LocalParts p;
    const auto tt = static_cast<std::time_t>(secs);
    localtime_r(&tt, &p.tm);
    p.millisecond = static_cast<int>(rest);
    return p;
}

void AppendNumber(std::string& out, int value, int width) {
    char buf[16];
    // Zero-pads to the width but never cuts: 2024 at width 2 stays "2024".
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out += buf;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string FormatDateTime(std::string_view pattern, TimePoint t) {
    const LocalParts p = ToLocal(t);
    std::string out;
    bool afterHour = false;  // "m" right after an hour means minutes
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        // An unclosed quote copies the rest of the pattern as text.
        if (c == '\'' || c == '"') {
            const std::size_t close = pattern.find(c, i + 1);
            const std::size_t end = close == std::string_view::npos ? pattern.size() : close;
            out.append(pattern.substr(i + 1, end - i - 1));
            i = end == pattern.size() ? end : end + 1;
            continue;
        }
        const char l = Lower(c);
        // A run of one letter in any case forms one field; two or more letters mean two-digit
        // padding, so "mmm" prints like "mm".
        std::size_t run = 1;
        while (i + run < pattern.size() && Lower(pattern[i + run]) == l) ++run;
        const int width = run >= 2 ? 2 : 1;
        switch (l) {
            case 'y':
                // One or two y print the year modulo 100; three or more print the full year.
                if (run <= 2) {
                    AppendNumber(out, (p.tm.tm_year + 1900) % 100, 2);
                } else {
                    AppendNumber(out, p.tm.tm_year + 1900, 4);
                }
                afterHour = false;
                break;
            case 'm':
                // afterHour survives non-field characters, so "hh:mm" prints minutes while "dd.mm"
                // prints the month.
                AppendNumber(out, afterHour ? p.tm.tm_min : p.tm.tm_mon + 1, width);
                afterHour = false;
                break;
            case 'd':
                AppendNumber(out, p.tm.tm_mday, width);
                afterHour = false;
                break;
            case 'h':
                AppendNumber(out, p.tm.tm_hour, width);
                afterHour = true;
                break;
            case 'n':
                AppendNumber(out, p.tm.tm_min, width);
                afterHour = false;
                break;
            case 's':
                AppendNumber(out, p.tm.tm_sec, width);
                afterHour = false;
                break;
            case 'z':
                // Three or more z pad to three digits; fewer print the milliseconds unpadded.
                AppendNumber(out, p.millisecond, run >= 3 ? 3 : 1);
                afterHour = false;
                break;
            default:
                out.append(pattern.substr(i, run));
                break;
        }
        i += run;
    }
    return out;
}

std::string FormatIso8601Local(TimePoint t) {
    const LocalParts p = ToLocal(t);
    // tm_gmtoff is seconds east of UTC: 7200 gives absMin 120 and "+02:00", and -12600 gives 210
    // and "-03:30".
    const long offset = p.tm.tm_gmtoff;
    const long absMin = (offset < 0 ? -offset : offset) / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  p.tm.tm_year + 1900, p.tm.tm_mon + 1, p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min,
                  p.tm.tm_sec, offset < 0 ? '-' : '+', absMin / 60, absMin % 60);
    return buf;
}

std::string FormatIsoLocalNoOffset(TimePoint t) {
    return FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", t);
}

std::optional<TimePoint> EncodeLocalDateTime(int year, int month, int day, int hour, int minute,
                                             int second, int millisecond) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Every field is checked before mktime, which would otherwise roll an overflow such as 31
    // April into the next month.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
    // Gregorian leap rule: 2000 is a leap year and 1900 is not, so 29 February 1900 gives nothing.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > days || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59 || millisecond < 0 || millisecond > 999) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    const std::time_t tt = std::mktime(&tm);
    return std::chrono::system_clock::from_time_t(tt) + std::chrono::milliseconds(millisecond);
}

std::string FormatCzechNumber(double value, int decimals) {
    // Written with "." whatever the process locale says, then given the Czech comma.
    char buf[400];
    // Negative decimals count as zero; a result too long for the buffer gives an empty string.
    const auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                                       decimals < 0 ? 0 : decimals);
    if (written.ec != std::errc()) return {};
    std::string out(buf, written.ptr);
    for (char& c : out) {
        if (c == '.') c = ',';
    }
    return out;
}

std::optional<double> ParseDecimal(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // from_chars accepts a '-' but not a '+', so one leading '+' is dropped here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::string s(text);
    for (char& c : s) {
        if (c == ',') c = '.';
    }
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] =
        std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string FormatByteSize(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // E.g. 1536 gives 1.5 and "1,50 kB"; 1048576 divides once more to "1,00 MB"; past PB the value
    // simply grows.
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    return FormatCzechNumber(value, 2) + " " + kUnits[unit];
}

}  // namespace tarvik
