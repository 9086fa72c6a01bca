// The public check digits of a Czech DIČ, which only the EET service would otherwise judge.
#include <gtest/gtest.h>

#include "card/card_check.h"

namespace tarvik {
namespace {

TEST(DicCheckDigitTest, EightAndTenDigitRules) {
    const struct {
        std::string_view dic;
        bool fits;
    } cases[] = {
        // 8 digits: weights 8..2, check digit (11 - sum mod 11) mod 10.
        {"CZ00000019", true},
        {"CZ25596641", true},
        {"CZ12345679", true},
        {"CZ12345678", false},
        {"CZ00000010", false},
        {"CZ00000001", true},  // remainder 0: check digit 1
        {"CZ00000060", true},  // remainder 1: check digit 0
        {"CZ00000061", false},
        // 10 digits: divisible by 11.
        {"CZ1212121218", true},
        {"CZ1234567890", false},
        {"CZ7103192745", true},
        // The old numbers: remainder 10 of the first nine digits and last digit 0.
        {"CZ0000000100", true},
        {"CZ0000000101", false},
        // Not judged here: other lengths, other forms, empty.
        {"CZ699001234", true},
        {"CZ1234567", true},
        {"SK12345678", true},
        {"CZ1234567A", true},
        {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(DicCheckDigitFits(c.dic), c.fits) << c.dic;
}

}  // namespace
}  // namespace tarvik
