/*
 * Turns core dumps off by zeroing the core size limit and then clearing the dumpable flag; the
 * second call is tried only when the first worked, and errno's text goes to error.
 */
#include "platform/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace tarvik {

bool DisableCoreDumps(std::string* error) {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0 || ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        if (error != nullptr) *error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tarvik
