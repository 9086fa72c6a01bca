#pragma once
// Base64 (standard alphabet, "=" padding) with the line rules of the card files and containers.
#include <string>
#include <string_view>

namespace tarvik {

enum class Base64Lines {
    None,              // one line
    AfterEach57Bytes,  // taxpayer files: CR LF after every complete 57-byte chunk, also at the end
    Lines76,           // containers: 76-character lines joined by CR LF, none at the end
};

std::string Base64Encode(std::string_view data, Base64Lines lines = Base64Lines::None);

// Every character outside the alphabet (line breaks, "=", junk) is skipped; a dangling single
// character at the end carries no whole byte and is dropped.
std::string Base64Decode(std::string_view text);

}  // namespace tarvik
