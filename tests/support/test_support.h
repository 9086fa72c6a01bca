#pragma once
// Small helpers shared by every test program.
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvik::test {

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path as text with exactly one trailing "/".
    std::string dir() const;

  private:
    std::filesystem::path path_;
};

std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);

// tests/fixtures and the build's bin folder.
std::filesystem::path FixturePath(std::string_view name);
std::filesystem::path BinPath(std::string_view name);

}  // namespace tarvik::test
