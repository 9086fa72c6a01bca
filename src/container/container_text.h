#pragma once
// The text rules of the file container: the escapes of entry names and contents, the dollar
// escapes of the reader and the entry time stamp.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

// The value of the "name" attribute: UTF-8 file name -> Windows-1250 bytes with '"', '&', '\'',
// '<' and '>' as "&#34;" ... "&#62;"; characters without a Windows-1250 form as "&#N;".
std::string EscapeContainerName(std::string_view utf8Name);

// Entry content (Windows-1250 bytes) -> XML text: TAB, LF, CR, space and printable ASCII as
// they are except '"', '&', '\'', '<', '>'; every other byte as "&#N;" with N its Unicode code.
// roundTripSafe (contents without a per-file key) also writes '$' and the bytes that XML
// cannot carry (control characters and CR) as dollar escapes, so that they read back whole.
std::string EscapeContainerContent(std::string_view bytes, bool roundTripSafe);

// "$" + two hexadecimal digits and "$$" + four become the character with that code (UTF-8 in,
// UTF-8 out); any other '$' stays.
std::string DollarUnescape(std::string_view utf8);

// Local time "YYYY-MM-DDTHH:MM:SS".
std::string FormatContainerTime(std::chrono::sys_seconds t);
template <class Duration>
std::string FormatContainerTime(std::chrono::sys_time<Duration> t) {
    return FormatContainerTime(std::chrono::floor<std::chrono::seconds>(t));
}
// The inverse (local time); empty for anything else, and for dates before 1900.
std::optional<std::chrono::sys_seconds> ParseContainerTime(std::string_view text);

}  // namespace tarvik
