/*
 * Locks a folder by holding an exclusive flock on a read-only descriptor of the folder itself, so
 * the lock lasts while fd_ stays open. Each try never blocks, so Acquire can repeat it every 50 ms
 * until a steady-clock deadline.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/files.h"

namespace tarvik {

bool TFolderLock::Acquire(const std::string& folder, std::chrono::milliseconds wait, bool& busy,
                          std::string* error) {
    busy = false;
    fd_.reset(::open(ExcludeTrailingSlash(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int err = fd_.get() < 0 ? errno : 0;
    // A steady clock: the wait must not follow a clock fixed by tests or moved by the user.
    const auto until = std::chrono::steady_clock::now() + wait;
    // EINTR retries at once, and any error other than EWOULDBLOCK ends the loop. With a zero wait,
    // one try is made before busy is set.
    while (err == 0 && ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            err = errno;
        } else if (std::chrono::steady_clock::now() >= until) {
            busy = true;
            err = errno;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (err == 0) return true;
    // Closes the descriptor, so Held() is false after a failure.
    Release();
    if (error) *error = std::strerror(err);
    return false;
}

}  // namespace tarvik
