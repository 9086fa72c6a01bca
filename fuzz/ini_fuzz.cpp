// The INI reader on hostile files (the settings file, the service file and the update
// instruction file share it): every section and key is read in every form, the update
// instructions are taken, and a write of a new key must leave every value read before as it
// was.
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "platform/cp1250.h"
#include "platform/ini_file.h"
#include "update/update_instructions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik;
    const std::string path = fuzz::ScratchDir() + "input.ini";
    fuzz::WriteFile(path, fuzz::AsText(data, size));

    IniFile ini(path);
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> seen;
    for (const std::string& section : ini.ReadSections()) {
        auto& keys = seen.emplace_back(section, decltype(seen)::value_type::second_type{}).second;
        for (const std::string& key : ini.ReadSection(section)) {
            keys.emplace_back(key, ini.ReadString(section, key));
            ini.ReadInteger(section, key, -1);
            ini.ReadHex(section, key, 7);
            ini.ReadBool(section, key, true);
            ini.ValueExists(section, key);
        }
    }
    ReadUpdateInstructions(path);

    if (!ini.WriteString("FuzzSection", "FuzzKey", "value")) return 0;
    if (ini.ReadString("FuzzSection", "FuzzKey") != "value") fuzz::Broken("written key not read");
    for (const auto& [section, keys] : seen) {
        for (const auto& [key, value] : keys) {
            if (AnsiSameText(section, "FuzzSection") && AnsiSameText(key, "FuzzKey")) continue;
            if (ini.ReadString(section, key) != value)
                fuzz::Broken("a write changed [" + section + "] " + key);
        }
    }
    return 0;
}
