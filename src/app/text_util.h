#pragma once
// Small UTF-8 text helpers of the frame: trimming and letter case for the Czech alphabet.
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// Blanks and control characters (<= 0x20) removed at both ends.
std::string_view TrimView(std::string_view text);
inline std::string Trim(std::string_view text) {
    return std::string(TrimView(text));
}

// Letter case of the Windows-1250 letters (Czech included); other characters stay.
std::string LowerCaseUtf8(std::string_view text);
std::string UpperCaseUtf8(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool ContainsIgnoreCase(std::string_view text, std::string_view part);

// The lines of a report (CR LF or LF), without their ends.
std::vector<std::string> ReportLines(std::string_view text);

// An address the EET requests may go to: "https://" in any letter case, then a host.
bool IsHttpsAddress(std::string_view address);

}  // namespace tarvik
