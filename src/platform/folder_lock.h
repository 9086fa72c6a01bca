#pragma once
// An advisory lock on a folder itself (flock on the open folder): the processes that write the
// same folder take turns. No lock file is left in the folder.
#include <chrono>
#include <string>

#include "platform/posix_fd.h"

namespace tarvik {

class TFolderLock {
  public:
    TFolderLock() = default;
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    // Takes the lock on folder, waiting up to wait while another open of it holds the lock.
    // False when the folder cannot be opened (error: the system's message) or the wait ran
    // out (busy set).
    [[nodiscard]] bool Acquire(const std::string& folder, std::chrono::milliseconds wait,
                               bool& busy, std::string* error = nullptr);
    bool Held() const { return fd_.get() >= 0; }
    void Release() { fd_.reset(-1); }

  private:
    Fd fd_;
};

}  // namespace tarvik
