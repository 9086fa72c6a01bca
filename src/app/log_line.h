#pragma once
// The text of one log line: "YYYYMMDD HHNNSS ZZZ" + " " + delta "%.5d" + " " + prefix + text.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarvik {

inline constexpr std::size_t kLogTextMaxChars = 1024;

// The entry text as it goes into a line: cut to 1024 characters, every CR LF as a lone CR,
// trimmed, and with decodeHex its dollar escapes decoded.
std::string PrepareLogText(std::string_view text, bool decodeHex);

// Control characters other than TAB, LF and CR as "$XX", every "$" as "$24".
std::string EscapeLogLine(std::string_view line);

std::string BuildLogLine(TimePoint printedTime, std::int64_t deltaMs, std::string_view prefix,
                         std::string_view text, bool decodeHex);

}  // namespace tarvik
