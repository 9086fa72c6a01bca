#include "app/text_util.h"

#include "platform/cp1250.h"

namespace tarvik {

std::string_view TrimView(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
    return text.substr(b, e - b);
}

std::string LowerCaseUtf8(std::string_view text) {
    return AnsiLowerCase(text);
}
std::string UpperCaseUtf8(std::string_view text) {
    return AnsiUpperCase(text);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return AnsiSameText(a, b);
}

bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
    return LowerCaseUtf8(text).find(LowerCaseUtf8(part)) != std::string::npos;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace tarvik
