#pragma once
// Entry names of an update package that the card's FAT cannot hold although every container
// reader takes them: a package carrying one imports on a disk and fails half-way on a card.
#include <string>

namespace tarvik {

class TErr;

// False, with an error naming the entry, when an entry of the package has such a name. A
// package that cannot be listed passes: its reading reports that itself.
[[nodiscard]] bool PackageNamesFitFat(TErr& err, const std::string& packagePath);

}  // namespace tarvik
