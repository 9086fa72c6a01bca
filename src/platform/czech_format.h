#pragma once
// The program's own Czech formats of dates, times, numbers and sizes, whatever the process locale.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

using TimePoint = std::chrono::system_clock::time_point;
// Calendar dates of years 1 to 9999 (the clock's own nanoseconds end in 2262).
using DateTime = std::chrono::sys_seconds;
using DateTimeMs = std::chrono::sys_time<std::chrono::milliseconds>;

// Delphi-style pattern in local time, letters in any case: yyyy yy, mm m (month, or minutes
// right after an hour), dd d, hh h, nn n, ss s, zzz z; text in '...' or "..." and every other
// character is copied. E.g. "YYYYMMDD HHNNSS ZZZ", "dd.mm.yyyy hh:nn".
std::string FormatDateTime(std::string_view pattern, DateTimeMs t);

// "2016-08-05T00:30:12+02:00": local time with its offset from UTC.
std::string FormatIso8601Local(DateTimeMs t);
// "2019-03-07T14:05:09": local time without offset.
std::string FormatIsoLocalNoOffset(DateTimeMs t);

// Any time point of the system clock, cut to the millisecond.
template <class Duration>
std::string FormatDateTime(std::string_view pattern, std::chrono::sys_time<Duration> t) {
    return FormatDateTime(pattern, std::chrono::floor<std::chrono::milliseconds>(t));
}
template <class Duration>
std::string FormatIso8601Local(std::chrono::sys_time<Duration> t) {
    return FormatIso8601Local(std::chrono::floor<std::chrono::milliseconds>(t));
}
template <class Duration>
std::string FormatIsoLocalNoOffset(std::chrono::sys_time<Duration> t) {
    return FormatIsoLocalNoOffset(std::chrono::floor<std::chrono::milliseconds>(t));
}

// Local calendar time to a time point (daylight saving decided by the zone); nothing for an
// impossible date or time.
std::optional<DateTimeMs> EncodeLocalDateTime(int year, int month, int day, int hour = 0,
                                              int minute = 0, int second = 0, int millisecond = 0);

// Fixed decimals with "," as decimal separator, no thousands separator: "1234,50".
std::string FormatCzechNumber(double value, int decimals);
// A decimal number with "," or "." as decimal separator, surrounding blanks allowed.
std::optional<double> ParseDecimal(std::string_view text);

// Below 1024: "N B"; else two decimals and kB, MB, GB, TB or PB (powers of 1024): "1,50 kB".
std::string FormatByteSize(std::uint64_t bytes);

}  // namespace tarvik
