#pragma once
// Shared by the harnesses: a scratch folder for the whole run with the program folders in it,
// file helpers, and the report of a broken promise (which ends the run like a crash).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::fuzz {

// A fresh folder below $TMPDIR (trailing slash), removed at exit; the program folders point
// into it, so settings, log and temporary files of the code under test stay inside. Local
// time is UTC from then on, and the dialogs answer every question with its default.
const std::string& ScratchDir();

std::string_view AsText(const std::uint8_t* data, std::size_t size);
// At most maxParts pieces; the last one keeps every further separator.
std::vector<std::string_view> Split(std::string_view text, char separator, std::size_t maxParts);

void WriteFile(const std::string& path, std::string_view bytes);
// Empties a folder (creating it when missing) without following links.
void ResetDir(const std::string& dir);
struct TreeEntry {
    std::string path;  // relative to the root
    bool link;
};
// Every entry below root; links reported, not followed.
std::vector<TreeEntry> TreeBelow(const std::string& root);

[[noreturn]] void Broken(const std::string& what);

}  // namespace tarvik::fuzz
