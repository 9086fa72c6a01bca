/*
 * Reads the Settings section of an update's instruction file and answers whether a comma list
 * holds a whole item.
 */
#include "update/update_instructions.h"

#include "app/text_util.h"
#include "platform/ini_file.h"

namespace tarvik {

namespace {
constexpr std::string_view kSection = "Settings";
}

bool ListHoldsItem(std::string_view list, std::string_view item) {
    const std::string enclosedList = LowerCaseUtf8("," + Trim(list) + ",");
    const std::string enclosedItem = LowerCaseUtf8("," + Trim(item) + ",");
    // Example: ",1,3," holds ",3,", but a list "13" does not hold "1".
    return enclosedList.find(enclosedItem) != std::string::npos;
}

TUpdateInstructions ReadUpdateInstructions(const std::string& path) {
    const IniFile ini(path);
    TUpdateInstructions in;
    in.options = ini.ReadString(kSection, "options");
    in.message = ini.ReadString(kSection, "message");
    // Presence is kept apart from the value, so an empty changechanges still counts as given.
    in.hasChangeChanges = ini.ValueExists(kSection, "changechanges");
    in.changechanges = ini.ReadString(kSection, "changechanges");
    in.forbidchanges = ini.ReadString(kSection, "forbidchanges");
    return in;
}

}  // namespace tarvik
