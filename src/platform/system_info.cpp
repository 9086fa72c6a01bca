/*
 * Reports the host name, the effective user's login name, and a number read from the machine-id
 * file.
 */
#include "platform/system_info.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace tarvik {

std::string ComputerName() {
    char buf[HOST_NAME_MAX + 1] = {};
    // The zero-filled buffer and the size minus one keep the name terminated even when gethostname
    // cuts it.
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::string UserName() {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit, so 16384 bytes are used instead. If the lookup fails,
    // USER is used, and then an empty name.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_name) {
        return found->pw_name;
    }
    const char* env = std::getenv("USER");
    return env ? env : "";
}

std::uint32_t VolumeSerialNumber() {
    // The first file whose first 8 characters are all hex digits wins. "0a1b2c3d…" gives
    // 0x0a1b2c3d.
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const auto text = ReadFileBytes(file);
        if (!text || text->size() < 8) continue;
        std::uint32_t v = 0;
        bool ok = true;
        for (std::size_t i = 0; i < 8 && ok; ++i) {
            const char c = (*text)[i];
            ok = std::isxdigit(static_cast<unsigned char>(c)) != 0;
            // "| 0x20" lowercases letters. A non-hex character clears ok and ends the loop, and
            // its digit is never used.
            const std::uint32_t digit = c <= '9'
                                            ? static_cast<std::uint32_t>(c - '0')
                                            : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
            v = (v << 4) | digit;
        }
        if (ok) return v;
    }
    return 0;
}

}  // namespace tarvik
