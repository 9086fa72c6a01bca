/*
 * Wraps a compiled PCRE2 pattern behind the Code struct, so the header needs no PCRE2 include. A
 * failed compile keeps the error text and leaves code_ null, which makes every match false.
 */
#include "platform/regex.h"

// This must precede pcre2.h to select the 8-bit code-unit API.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace tarvik {

struct Regex::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                      PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &errorCode, &errorOffset, nullptr);
    if (!code) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(errorCode, buf, sizeof buf);
        error_ = reinterpret_cast<const char*>(buf);
        // The offset in the pattern where compiling stopped is appended in parentheses.
        error_ += " (" + std::to_string(errorOffset) + ")";
        return;
    }
    code_ = std::make_unique<Code>();
    code_->code = code;
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::WholeMatch(std::string_view subject) const {
    if (!code_) return false;
    // Match data is made per call, so the const method shares no scratch state.
    std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
        pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
    if (!data) return false;
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), 0, PCRE2_NOTEMPTY, data.get(), nullptr);
    if (rc < 0) return false;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    // ovector entries 0 and 1 are the start and end of the whole match.
    return ov[0] == 0 && ov[1] == subject.size();
}

bool RegexWholeMatch(std::string_view pattern, std::string_view subject) {
    return Regex(pattern).WholeMatch(subject);
}

}  // namespace tarvik
