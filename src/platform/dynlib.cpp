/*
 * Wraps one dlopen handle per DynLib object. The object can be moved but not copied, and it closes
 * its handle on destruction or before the next Open. LoadFirst walks candidate names and paths in
 * order, returns the first library that loads, and collects every failure text.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

#include <utility>

#include "platform/files.h"

namespace tarvik {

DynLib::~DynLib() {
    Close();
}

DynLib::DynLib(DynLib&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)) {}

DynLib& DynLib::operator=(DynLib&& other) noexcept {
    // Guards against self-move, where Close would drop the handle before it is taken over.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
    }
    return *this;
}

namespace {

// The leak check runs at exit, after dlclose: a library that stays mapped keeps the names of
// its functions for the report, and what it keeps for the process is not taken for a leak.
#ifdef TARVIK_SANITIZE
constexpr int kKeepLoaded = RTLD_NODELETE;
#else
constexpr int kKeepLoaded = 0;
#endif

}  // namespace

bool DynLib::Open(const std::string& file, std::string* error, bool global) {
    Close();
    ::dlerror();
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | kKeepLoaded | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!handle_) {
        if (error) {
            const char* text = ::dlerror();
            *error = text ? text : file + ": cannot be loaded";
        }
        return false;
    }
    name_ = file;
    path_ = file;
    return true;
}

void DynLib::Close() {
    // The fields are reset even when no handle was open, so a closed object reads as empty.
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
    name_.clear();
    path_.clear();
}

void* DynLib::Symbol(const char* name) const {
    if (!handle_) return nullptr;
    return ::dlsym(handle_, name);
}

DynLib DynLib::LoadFirst(const std::vector<std::string>& names, std::string_view libdir,
                         std::string_view overrideName, std::string* error, bool global) {
    std::vector<std::string> tried;
    if (!overrideName.empty()) {
        tried.emplace_back(overrideName);
    } else {
        tried = names;
    }
    std::string errors;
    const auto note = [&errors](const std::string& text) {
        if (!errors.empty()) errors += "; ";
        errors += text;
    };
    DynLib lib;
    for (const std::string& name : tried) {
        std::vector<std::string> paths;
        if (name.find('/') != std::string::npos) {
            paths.push_back(name);
        } else {
            // A bare name is tried under libdir first and then as given, which leaves the search
            // to the dynamic loader.
            if (!libdir.empty()) paths.push_back(IncludeTrailingSlash(libdir) + name);
            paths.push_back(name);
        }
        for (const std::string& path : paths) {
            std::string why;
            if (lib.Open(path, &why, global)) {
                // Open recorded the full path in both fields; the name goes back to the one asked
                // for.
                lib.name_ = name;
                return lib;
            }
            note(why);
        }
    }
    // tried is empty only when both the override and the list are empty, so the error still gets a
    // text.
    if (tried.empty()) note("no library name");
    if (error) *error = errors;
    return lib;
}

}  // namespace tarvik
