#pragma once
// The mounted volumes that hold a card, as a script looping over the cards in a reader and the
// window waiting for the next card see them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/mounted_volumes.h"

namespace tarvik {

struct TCardVolume {
    std::string root;  // the card root: mount point, one trailing "/"
    std::string label;
    std::optional<std::uint64_t> freeBytes;
    std::string serial;  // the cash register's serial number the card holds; empty when none
};

// The volumes among `volumes` whose root holds the card folder, in their order.
std::vector<TCardVolume> CardVolumes(const std::vector<TMountedVolume>& volumes);
// The volume as a card: its serial number read from the card folder.
TCardVolume DescribeCardVolume(const TMountedVolume& volume);

}  // namespace tarvik
