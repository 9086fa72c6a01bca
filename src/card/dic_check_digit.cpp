// The public check digits of a Czech DIČ: CZ and an IČO (8 digits, mod-11 check digit), or CZ
// and a birth number (10 digits, divisible by 11; numbers given out before 1986 may instead
// have the remainder 10 of their first nine digits and the last digit 0).
#include <algorithm>
#include <cstdint>

#include "card/card_check.h"

namespace tarvik {

bool DicCheckDigitFits(std::string_view dic) {
    if (dic.size() < 2 || (dic.substr(0, 2) != "CZ" && dic.substr(0, 2) != "cz")) return true;
    const std::string_view digits = dic.substr(2);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    const auto digit = [&](std::size_t i) { return static_cast<unsigned>(digits[i] - '0'); };
    if (digits.size() == 8) {
        unsigned sum = 0;
        for (std::size_t i = 0; i < 7; ++i) sum += digit(i) * static_cast<unsigned>(8 - i);
        return digit(7) == (11 - sum % 11) % 10;
    }
    if (digits.size() == 10) {
        std::uint64_t first9 = 0;
        for (std::size_t i = 0; i < 9; ++i) first9 = first9 * 10 + digit(i);
        return (first9 * 10 + digit(9)) % 11 == 0 || (first9 % 11 == 10 && digit(9) == 0);
    }
    return true;
}

}  // namespace tarvik
