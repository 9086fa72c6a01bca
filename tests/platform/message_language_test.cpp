/*
 * Tests UseDesktopMessageLanguage, which takes the message language from LC_ALL, and from LANG
 * when LC_ALL is unset, and returns the locale in force, while numbers and times stay in the C
 * locale. The C library's error texts follow that language, and a locale that is not installed
 * falls back to "C". Each case sets its variables through EnvVar, which restores the earlier value
 * when its scope ends.
 */
#include "platform/message_language.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace tarvik {
namespace {

// Sets or clears an environment variable for one scope.
class EnvVar {
  public:
    // The old value is saved before the variable changes; a null value unsets it.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    // Copying is deleted so that one variable is never restored twice by two objects.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST(MessageLanguage, SystemTextsFollowTheDesktopNumbersNever) {
    struct Case {
        const char* lcAll;
        const char* lang;
        std::string inForce;
        std::string noSpace;
    };
    const Case cases[] = {
        {"cs_CZ.UTF-8", nullptr, "cs_CZ.UTF-8", "Na zařízení není volné místo"},
        {nullptr, "cs_CZ.UTF-8", "cs_CZ.UTF-8", "Na zařízení není volné místo"},
        {"C", "cs_CZ.UTF-8", "C", "No space left on device"},
        // A desktop language whose locale is not installed: the C library's own texts.
        {"xx_YY.UTF-8", nullptr, "C", "No space left on device"},
    };
    // LANGUAGE, LC_MESSAGES and LC_NUMERIC are cleared so that only LC_ALL and LANG decide.
    const EnvVar noLanguageList("LANGUAGE", nullptr);
    const EnvVar noMessages("LC_MESSAGES", nullptr);
    const EnvVar noNumeric("LC_NUMERIC", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " / " + (c.lang ? c.lang : "-"));
        const EnvVar lcAll("LC_ALL", c.lcAll);
        const EnvVar lang("LANG", c.lang);
        EXPECT_EQ(UseDesktopMessageLanguage(), c.inForce);
        EXPECT_EQ(std::string(std::strerror(ENOSPC)), c.noSpace);

        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C");
        char number[16];
        std::snprintf(number, sizeof number, "%.2f", 1.25);
        EXPECT_STREQ(number, "1.25");
        // In the C locale strtod stops at the comma, giving 1.0; a comma-decimal locale would give
        // 1.5.
        EXPECT_EQ(std::strtod("1,5", nullptr), 1.0);
    }
    // Resets the locale so the language chosen here does not carry over into later tests.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace tarvik
