#pragma once
// One code point at a time in and out of UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik {

// Appends a code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when it is not valid UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& codePoint);

// The number of characters (code points, not bytes) of a UTF-8 text.
std::size_t Utf8CharCount(std::string_view text);

// The length of the control character at text[i] (C0 and DEL: 1 byte; C1, U+0080 to U+009F: 2
// bytes of UTF-8); 0 for any other character. Such a character moves a terminal's cursor or
// retitles its window.
std::size_t ControlCharLength(std::string_view text, std::size_t i);

}  // namespace tarvik
