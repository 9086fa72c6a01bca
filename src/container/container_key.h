#pragma once
// The container key: one 32-bit value shared with the box and the packaging tool, used for
// both layers of both kinds of container.
#include <cstdint>

namespace tarvik {

inline constexpr uint32_t kDefaultContainerKey = 0x6B1F4D27;

// Section "Container", key "Key" (hexadecimal) of the settings file; the default when the
// value is missing, unreadable or 0 (0 would switch the scrambling off).
uint32_t ContainerKey();

}  // namespace tarvik
