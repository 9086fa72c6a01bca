#pragma once
// Run-time loading of shared libraries (dlopen), released with the object.
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class DynLib {
  public:
    DynLib() = default;
    ~DynLib();
    DynLib(DynLib&& other) noexcept;
    DynLib& operator=(DynLib&& other) noexcept;
    DynLib(const DynLib&) = delete;
    DynLib& operator=(const DynLib&) = delete;

    // dlopen with RTLD_NOW (and RTLD_GLOBAL when asked); on failure error gets dlerror's text.
    [[nodiscard]] bool Open(const std::string& file, std::string* error = nullptr,
                            bool global = false);
    void Close();

    bool IsLoaded() const { return handle_ != nullptr; }
    // The name as it was asked for ("libcrypto.so.3" or the override) and the path handed to
    // dlopen (LIBDIR + name, or the name itself for the system's loader).
    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }

    // The address of an exported name, nullptr when missing or not loaded.
    void* Symbol(const char* name) const;
    template <class Fn>
    Fn Function(const char* name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }

    // An override name (settings section "Libraries") replaces the list. A name with a folder
    // is loaded from there; a bare name first from libdir, then through the system's loader.
    // Failure: an unloaded DynLib, error holds every dlerror text joined by "; ".
    static DynLib LoadFirst(const std::vector<std::string>& names, std::string_view libdir,
                            std::string_view overrideName, std::string* error = nullptr,
                            bool global = false);

  private:
    void* handle_ = nullptr;
    std::string name_;
    std::string path_;
};

}  // namespace tarvik
