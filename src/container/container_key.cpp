/*
 * Reads the container key from the settings file, falling back to the default for 0.
 */
#include "container/container_key.h"

#include "app/folders.h"
#include "platform/ini_file.h"

namespace tarvik {

uint32_t ContainerKey() {
    const uint32_t key = IniFile(IniFileName()).ReadHex("Container", "Key", kDefaultContainerKey);
    return key != 0 ? key : kDefaultContainerKey;
}

}  // namespace tarvik
