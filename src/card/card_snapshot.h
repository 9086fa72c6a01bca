#pragma once
// What the files of a card folder were at one moment, to tell later whether another program
// changed the card meanwhile.
#include <string>

namespace tarvik {

// Names, sizes and times of the folder's files, and a digest of their contents where they are
// small (a change within FAT's two-second times keeps the other two); temporary files left out.
// Equal texts: the same card.
std::string CardFolderSnapshot(const std::string& cardDir);

}  // namespace tarvik
