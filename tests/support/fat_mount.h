#pragma once
// A real FAT file system for tests, without kernel support: an image made by mkfs.vfat and
// mounted through FUSE by fusefat. Where FUSE or the tools are missing, or mounting is not
// permitted, the mount is unavailable and says why (tests skip with that message).
#include <string>

#include "support/test_support.h"

namespace tarvik::test {

class TFatMount {
  public:
    // kib: the size of the file system; below FAT32's least size it is FAT12/16, as on a small
    // card.
    explicit TFatMount(int kib = 40960);
    ~TFatMount();  // unmounts and removes the image
    TFatMount(const TFatMount&) = delete;
    TFatMount& operator=(const TFatMount&) = delete;

    bool Mounted() const { return mounted_; }
    // Unmounts now, as pulling the card out does; true when it is gone.
    bool Unmount();
    // Why there is no mount (for GTEST_SKIP); empty when mounted.
    const std::string& Unavailable() const { return unavailable_; }
    // The mounted FAT root with one trailing "/".
    std::string dir() const;

  private:
    TempDir work_;
    bool mounted_ = false;
    std::string unavailable_;
};

}  // namespace tarvik::test
