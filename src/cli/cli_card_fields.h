#pragma once
// The fields "card set" takes, as its help lists them: from the card's field table.
#include <string>

namespace tarvik::cli {

// "POLE: cash_snr, ..." wrapped to the width of the other help lines, continued lines indented.
std::string CardSetFieldsHelp();

}  // namespace tarvik::cli
