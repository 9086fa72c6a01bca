#pragma once
// zlib's CRC-32 (reflected 0xEDB88320); the CRC of no bytes is 0.
#include <cstdint>
#include <string_view>

namespace tarvik {

std::uint32_t Crc32(std::string_view bytes);

}  // namespace tarvik
