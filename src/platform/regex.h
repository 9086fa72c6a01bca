#pragma once
// Perl-compatible regular expressions (PCRE2, UTF-8) for field rules and certificate subjects.
#include <memory>
#include <string>
#include <string_view>

namespace tarvik {

class Regex {
  public:
    // A pattern that does not compile leaves the object invalid; Error() tells why.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool IsValid() const { return code_ != nullptr; }
    const std::string& Error() const { return error_; }

    // True when the first non-empty match found is the whole subject.
    bool WholeMatch(std::string_view subject) const;

  private:
    struct Code;
    std::unique_ptr<Code> code_;
    std::string error_;
};

// One-shot form; an invalid pattern matches nothing.
bool RegexWholeMatch(std::string_view pattern, std::string_view subject);

}  // namespace tarvik
