#pragma once
// Windows-1250 <-> UTF-8 at file boundaries. Total and reversible for all 256 bytes: the five
// bytes Windows-1250 leaves undefined (0x81, 0x83, 0x88, 0x90, 0x98) map to U+0081 ... U+0098.
#include <string>
#include <string_view>

namespace tarvik {

// Characters without a Windows-1250 form become '?'; each invalid UTF-8 byte becomes '?'.
std::string Utf8ToCp1250(std::string_view utf8);
std::string Cp1250ToUtf8(std::string_view bytes);
// True when every character of utf8 has a Windows-1250 form, so Utf8ToCp1250 loses nothing.
bool IsCp1250Text(std::string_view utf8);

// The Unicode code point of one Windows-1250 byte.
char32_t Cp1250ToCodePoint(unsigned char byte);

// Case changes and comparison ignoring case for the letters of Windows-1250 (Czech included);
// other characters stay as they are.
std::string AnsiLowerCase(std::string_view utf8);
std::string AnsiUpperCase(std::string_view utf8);
bool AnsiSameText(std::string_view a, std::string_view b);

}  // namespace tarvik
