/*
 * Compares and looks up file names as FAT does, folding only ASCII A-Z. FindFileIgnoreCase lists
 * the folder on each miss, while TFolderNames lists it once and maps each folded name to the first
 * spelling seen.
 */
#include "platform/file_names.h"

#include <algorithm>

#include "platform/files.h"

namespace tarvik {

namespace {

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string FoldedName(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = FoldAscii(c);
    return out;
}

}  // namespace

bool SameFileName(std::string_view a, std::string_view b) {
    // Equal length is checked first, since folding never changes the byte count.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
               return FoldAscii(p) == FoldAscii(q);
           });
}

std::string FindFileIgnoreCase(const std::string& dir, std::string_view name) {
    const std::string exact = dir + std::string(name);
    if (EntryExists(exact)) return exact;
    for (const DirEntry& e : ListDirectory(dir)) {
        if (SameFileName(e.name, name)) return e.path;
    }
    return exact;
}

TFolderNames::TFolderNames(const std::string& dir) : dir_(dir) {
    for (DirEntry& e : ListDirectory(dir)) {
        // emplace keeps the first spelling when two entries on disk fold alike.
        byFolded_.emplace(FoldedName(e.name), e.name);
        exact_.insert(std::move(e.name));
    }
}

std::string TFolderNames::Path(std::string_view name) {
    std::string key(name);
    if (exact_.count(key) != 0) return dir_ + key;
    // A new name is remembered: after Path("a.txt"), Path("A.TXT") returns dir + "a.txt".
    const auto [at, added] = byFolded_.emplace(FoldedName(name), key);
    if (added) exact_.insert(std::move(key));
    return dir_ + at->second;
}

}  // namespace tarvik
