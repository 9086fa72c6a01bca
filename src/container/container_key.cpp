#include "container/container_key.h"

#include "app/folders.h"
#include "platform/ini_file.h"

namespace tarvik {

uint32_t ContainerKey() {
    const uint32_t key = IniFile(IniFileName()).ReadHex("Container", "Key", kDefaultContainerKey);
    return key != 0 ? key : kDefaultContainerKey;
}

TFilesXmlStorage BoxDataStorage(TErr& err) {
    TFilesXmlStorage storage(err);
    storage.XMLRootName = kBoxDataRootTag;
    storage.XMLFilesTagName = kBoxDataFilesTag;
    storage.DecodeXORCardFile = ContainerKey();
    storage.DecodeXORCardData = storage.DecodeXORCardFile;
    return storage;
}

}  // namespace tarvik
