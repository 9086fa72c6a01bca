/*
 * Keeps one library binding. Open loads it from a list of file names or from the name set under
 * "Libraries", ResolveAll copies each export's address into the slot of the same index, and
 * Require reads a slot and throws the messages below. ResolveAll needs a loaded library, and Close
 * empties the slots before releasing it.
 */
#include "crypto/dynbinding.h"

#include <stdexcept>
#include <utility>

#include "app/folders.h"
#include "platform/ini_file.h"

namespace tarvik {

DynBinding::DynBinding(std::vector<std::string> names, std::string settingsKey,
                       std::vector<const char*> entryNames)
    : names_(std::move(names)),
      settingsKey_(std::move(settingsKey)),
      entryNames_(std::move(entryNames)),
      slots_(entryNames_.size(), nullptr) {}

std::string DynBinding::OverrideName() const {
    const std::string& ini = IniFileName();
    if (ini.empty()) return {};
    return IniFile(ini).ReadString("Libraries", settingsKey_);
}

// Returns at once when the library is loaded, so the settings are read only until an open
// succeeds.
bool DynBinding::Open() {
    if (lib_.IsLoaded()) return true;
    lib_ = DynLib::LoadFirst(names_, LIBDIR(), OverrideName());
    return lib_.IsLoaded();
}

// Used in the error messages, so even a failed load names the file that would have been tried.
std::string DynBinding::FileName() const {
    if (lib_.IsLoaded()) return lib_.Name();
    std::string over = OverrideName();
    if (!over.empty()) return over;
    return names_.empty() ? std::string() : names_.front();
}

void DynBinding::ResolveAll() {
    for (std::size_t i = 0; i < entryNames_.size(); ++i) slots_[i] = lib_.Symbol(entryNames_[i]);
}

void DynBinding::ThrowCannotLoad() const {
    throw std::runtime_error("Cannot init dynamic library " + FileName());
}

void DynBinding::ThrowMissing(const char* entryName) const {
    throw std::runtime_error("\"" + std::string(entryName) +
                             "\" could not be loaded from the dynamic library " + FileName());
}

void DynBinding::Close() {
    for (void*& s : slots_) s = nullptr;
    lib_.Close();
}

}  // namespace tarvik
