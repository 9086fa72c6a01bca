#pragma once
// The C library's locale of a Czech desktop (decimal comma), which the window's toolkit sets
// from the environment: number texts of files and messages must not follow it.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace tarvik::test {

// Switches the whole process to cs_CZ.UTF-8 and back.
class ScopedCzechLocale {
  public:
    ScopedCzechLocale() {
        if (const char* old = std::setlocale(LC_ALL, nullptr)) old_ = old;
        switched_ = std::setlocale(LC_ALL, "cs_CZ.UTF-8") != nullptr;
    }
    ~ScopedCzechLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    ScopedCzechLocale(const ScopedCzechLocale&) = delete;
    ScopedCzechLocale& operator=(const ScopedCzechLocale&) = delete;

    // Fails with what to do when the locale is not installed.
    ::testing::AssertionResult Active() const {
        if (!switched_) {
            return ::testing::AssertionFailure()
                   << "the locale cs_CZ.UTF-8 is not installed; ./build.sh generates it "
                      "(localedef -i cs_CZ -f UTF-8 cs_CZ.UTF-8)";
        }
        const char* point = std::localeconv()->decimal_point;
        if (point == nullptr || std::string(point) != ",")
            return ::testing::AssertionFailure() << "cs_CZ.UTF-8 has no decimal comma";
        return ::testing::AssertionSuccess();
    }

  private:
    std::string old_ = "C";
    bool switched_ = false;
};

// Runs check in the current locale, then again in the Czech one.
template <typename F>
void InCAndCzechLocale(F check) {
    {
        SCOPED_TRACE("locale C");
        check();
    }
    ScopedCzechLocale czech;
    ASSERT_TRUE(czech.Active());
    SCOPED_TRACE("locale cs_CZ.UTF-8");
    check();
}

}  // namespace tarvik::test
