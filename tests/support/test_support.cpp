/*
 * Backs the shared test helpers. TempDir makes a unique folder with mkdtemp and removes it with
 * everything in it on destruction. ReadBytes and WriteBytes move whole files in binary and throw
 * std::runtime_error on failure. FixturePath and BinPath join a name to folders fixed at build
 * time through TARVIK_FIXTURES_DIR and TARVIK_BIN_DIR.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarvik::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvik-test-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, so the template must be a writable buffer; a
    // null return means no folder exists.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::dir() const {
    return path_.string() + "/";
}

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
    // Missing parent folders are made first, so a file can go deep into a fresh TempDir.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::filesystem::path FixturePath(std::string_view name) {
    return std::filesystem::path(TARVIK_FIXTURES_DIR) / name;
}

std::filesystem::path BinPath(std::string_view name) {
    return std::filesystem::path(TARVIK_BIN_DIR) / name;
}

}  // namespace tarvik::test
