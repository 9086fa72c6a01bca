#pragma once
// The instruction file "tarvikfw.ini" that an update package may deliver into the card folder.
#include <string>
#include <string_view>

namespace tarvik {

inline constexpr std::string_view kUpdateInstructionsFileName = "tarvikfw.ini";

// Whole-item membership of a comma list, ignoring case: the trimmed list and the trimmed item
// are each enclosed in commas and searched. Items are not trimmed one by one, so "1, 2" holds
// "1" but not "2".
bool ListHoldsItem(std::string_view list, std::string_view item);

// Section "Settings" of the instruction file.
struct TUpdateInstructions {
    std::string options;  // "1" close, "2" restore, "3" restore with the verification code
    std::string message;  // appended to the final message
    bool hasChangeChanges = false;
    std::string changechanges;  // letters c, w, r: scopes set checked, the others unchecked
    std::string forbidchanges;  // letters c, w, r: scopes locked until the program ends
};

TUpdateInstructions ReadUpdateInstructions(const std::string& path);

}  // namespace tarvik
