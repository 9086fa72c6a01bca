/*
 * Wraps the Windows-1250 case helpers of platform/cp1250 for trimming, comparing and searching
 * text without regard to case, splitting report text into lines and checking an EET address.
 */
#include "app/text_util.h"

#include "platform/cp1250.h"

namespace tarvik {

// Bytes of a UTF-8 multibyte sequence are 0x80 or above, so only ASCII blanks and controls are
// cut. An empty or all-blank text gives an empty view into the same buffer.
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
    // Both sides are lowered, then searched byte by byte. An empty part is always found.
    return LowerCaseUtf8(text).find(LowerCaseUtf8(part)) != std::string::npos;
}

bool IsHttpsAddress(std::string_view address) {
    constexpr std::string_view kScheme = "https://";
    // A text shorter than the scheme yields itself from substr, which then fails the compare.
    if (!EqualsIgnoreCase(address.substr(0, kScheme.size()), kScheme)) return false;
    const std::string_view rest = address.substr(kScheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    return !authority.empty() && authority.front() != ':';
}

std::vector<std::string> ReportLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty text gives no lines, and a final '\n' adds no empty line: "a\r\nb\n" gives "a" and
    // "b", while "a\n\nb" gives "a", "" and "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool ended = end != std::string_view::npos;
        if (!ended) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Only a line ended by '\n' loses its '\r'. A last line with no '\n' keeps a trailing
        // '\r'.
        if (ended && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace tarvik
