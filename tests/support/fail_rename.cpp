// Preloaded into a program under test: rename() fails with EIO when the target's file name is
// the one in TARVIK_FAIL_RENAME, as a card that fails in the middle of a change would.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
    using TRename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<TRename>(dlsym(RTLD_NEXT, "rename"));
    const char* failing = std::getenv("TARVIK_FAIL_RENAME");
    const char* slash = std::strrchr(to, '/');
    if (failing && *failing && std::strcmp(slash ? slash + 1 : to, failing) == 0) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}
