#pragma once
// The state every binding module keeps: the loaded library, the name it was loaded under and
// one slot per entry point. The modules never destroy their binding: a library stays loaded
// until it is unloaded on purpose or the process ends (a dlclose at exit would only unmap, at
// a cost, what the end of the process unmaps anyway).
#include <cstddef>
#include <string>
#include <vector>

#include "platform/dynlib.h"

namespace tarvik {

class DynBinding {
  public:
    // names: the file names tried in order; settingsKey: the key of section "Libraries" that
    // may name another file; entryNames: the exports, in slot order.
    DynBinding(std::vector<std::string> names, std::string settingsKey,
               std::vector<const char*> entryNames);

    // Loads the library unless it is loaded; false when no name loads.
    bool Open();
    bool IsLoaded() const { return lib_.IsLoaded(); }
    // The loaded name, else the name that would be tried first (the override or the first).
    std::string FileName() const;

    // Looks every entry point up; a missing one leaves its slot empty.
    void ResolveAll();
    // The address of one export now (also for names outside the table), nullptr when missing.
    void* Symbol(const char* exportName) const { return lib_.Symbol(exportName); }
    void* Slot(std::size_t index) const { return slots_.at(index); }
    const char* EntryName(std::size_t index) const { return entryNames_.at(index); }

    // The slot's address; throws the messages for a library that cannot be loaded or an entry
    // point that it lacks. Loads the library with load() when it is not loaded.
    template <class LoadFn>
    void* Require(std::size_t index, LoadFn load) {
        if (!IsLoaded()) load();
        if (!IsLoaded()) ThrowCannotLoad();
        void* p = Slot(index);
        if (p == nullptr) ThrowMissing(EntryName(index));
        return p;
    }

    [[noreturn]] void ThrowCannotLoad() const;
    [[noreturn]] void ThrowMissing(const char* entryName) const;

    // Clears the slots and releases the library.
    void Close();

  private:
    std::string OverrideName() const;

    std::vector<std::string> names_;
    std::string settingsKey_;
    std::vector<const char*> entryNames_;
    std::vector<void*> slots_;
    DynLib lib_;
};

}  // namespace tarvik
