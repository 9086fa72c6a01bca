#pragma once
// Card file names as the card's FAT file system sees them: letter case does not tell files apart.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tarvik {

// File names as the card's FAT file system compares them: the letters A-Z without regard to
// case, every other byte exactly (as Linux's FAT driver does with UTF-8 names).
bool SameFileName(std::string_view a, std::string_view b);
// dir (with its trailing "/") + the name of the entry that has `name` as FAT sees it: the exact
// name when it exists, else one that differs only in letter case, else `name` itself.
std::string FindFileIgnoreCase(const std::string& dir, std::string_view name);
// One listing of a folder for the many look-ups of an unpacking. Names given to Path are
// remembered, so two names differing only in letter case give one path, as on FAT.
class TFolderNames {
  public:
    explicit TFolderNames(const std::string& dir);
    // dir + the name on disk (or given before) that matches name as FAT sees it, else dir + name.
    std::string Path(std::string_view name);

  private:
    std::string dir_;
    std::unordered_set<std::string> exact_;
    std::unordered_map<std::string, std::string> byFolded_;
};

}  // namespace tarvik
