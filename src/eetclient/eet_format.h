#pragma once
// Value formats of the EET message: date-times, amounts, the escaping of the PKP plaintext and
// the message UUID.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarvik {

// Rounds to hundredths, halves away from zero (decided on the decimal form, so 1.005 -> 1.01).
double RoundTo2(double value);

// Exactly two decimals, "." separator, no thousands separator: 0 -> "0.00", -3.5 -> "-3.50".
std::string FormatEETAmount(double value);

// Local "yyyy-mm-ddThh:nn:ss" + the offset in force at Now() ("+01:00"; zero reads "-00:00").
std::string FormatXMLDateTime(TimePoint t);

// The numeric reference that stands for " & ' < > ("&#34;" ...); empty for any other character.
std::string_view XmlSpecialCharRef(char c);

// Characters up to 127 kept except " & ' < > ("&#34;" ...); above 127 "&#" + code point + ";".
std::string EETXmlEscape(std::string_view utf8);

// A UUID as 16 bytes.
struct TEETGuid {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const TEETGuid&) const = default;
};

// A fresh random version-4 UUID.
TEETGuid NewRandomGuid();
// "1a2b3c4d-0000-4abc-8def-00aa11bb22cc".
std::string GuidText(const TEETGuid& guid);
// The message Id: 32 upper-case hexadecimal digits.
std::string GuidMessageId(const TEETGuid& guid);
// Reads the 36-character form (either case); false when it is not one. Tests use it for fixed
// message Ids; the program only makes them.
bool ParseGuidText(std::string_view text, TEETGuid& guid);

}  // namespace tarvik
