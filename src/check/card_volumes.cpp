/*
 * Finds the mounted volumes that hold a card folder and describes each one by its root, volume
 * label, free space and the cash register's serial number. The serial number is read straight from
 * the card's first cust file in the located card directory; the card is not loaded.
 */
#include "check/card_volumes.h"

#include "app/card_root.h"
#include "card/card_config.h"
#include "card/cust_file.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace tarvik {

TCardVolume DescribeCardVolume(const TMountedVolume& volume) {
    TCardVolume card{volume.root, VolumeLabel(volume.device), FreeDiskSpace(volume.root), {}};
    // Read as the box reads it, without loading the card: listing cards changes nothing.
    const std::string file = FindFileIgnoreCase(LocateCardDir(volume.root), kCustFileNames[0]);
    // When that file is missing, the serial stays empty and the volume is still listed as a card.
    if (RegularFileExists(file)) card.serial = ReadCustFile(file).Get(kKeyCashSNR);
    return card;
}

std::vector<TCardVolume> CardVolumes(const std::vector<TMountedVolume>& volumes) {
    std::vector<TCardVolume> cards;
    for (const TMountedVolume& v : volumes)
        if (HasCardFolder(v.root)) cards.push_back(DescribeCardVolume(v));
    return cards;
}

}  // namespace tarvik
