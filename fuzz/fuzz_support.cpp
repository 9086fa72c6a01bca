/*
 * Provides one scratch folder per process for the fuzz harnesses, along with helpers that write,
 * empty and list files in it. The first call to ScratchDir creates it: the constructor sets local
 * time to UTC, points the program folders at an "app" subfolder and registers scripted dialogs.
 * The destructor removes the folder at exit. Broken prints to stderr and aborts, so the fuzzer
 * keeps the input as a crash.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/dialogs_scripted.h"
#include "app/folders.h"

namespace tarvik::fuzz {
namespace {

namespace fs = std::filesystem;

class Scratch {
  public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvik-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) Broken("no scratch folder");
        dir_ = pattern + "/";
        // Local time without daylight saving: a time stamp read is the same one written.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        const std::string app = dir_ + "app/";
        fs::create_directories(app);
        OverrideAppFolders(MakeAppFolders(app, "TarvikSet", app));
        RegisterDialogService(&dialogs_);
    }
    ~Scratch() {
        // Unregisters before dialogs_ is destroyed, so the service never keeps a pointer to a dead
        // member.
        RegisterDialogService(nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& Dir() const { return dir_; }

  private:
    std::string dir_;
    TScriptedDialogs dialogs_;
};

}  // namespace

const std::string& ScratchDir() {
    // Built on the first call, destroyed at exit, which removes the folder.
    static Scratch scratch;
    return scratch.Dir();
}

std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

std::vector<std::string_view> Split(std::string_view text, char separator, std::size_t maxParts) {
    std::vector<std::string_view> parts;
    // With maxParts 4, "a\0b\0c\0d\0e" gives a, b, c and "d\0e". Empty text gives one empty piece,
    // and maxParts 0 or 1 gives the whole text.
    while (parts.size() + 1 < maxParts) {
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) break;
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    parts.push_back(text);
    return parts;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Broken("cannot write " + path);
}

void ResetDir(const std::string& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    if (ec) Broken("cannot make " + dir);
}

std::vector<TreeEntry> TreeBelow(const std::string& root) {
    std::vector<TreeEntry> out;
    std::error_code ec;
    // An error ends the walk quietly, and the entries found so far are returned.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        out.push_back({it->path().lexically_relative(root).string(), it->is_symlink(ec)});
    return out;
}

void Broken(const std::string& what) {
    std::fprintf(stderr, "BROKEN: %s\n", what.c_str());
    std::abort();
}

}  // namespace tarvik::fuzz
