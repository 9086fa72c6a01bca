/*
 * Computes zlib's CRC-32 over a view of any length, handing it to crc32 in pieces no longer than
 * uInt can count.
 */
#include "platform/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace tarvik {

std::uint32_t Crc32(std::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        const auto chunk =
            static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
        crc = crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace tarvik
