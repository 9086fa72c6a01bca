/*
 * Lists the entries of an update package, decoded with the container key under the update root and
 * files tags, and stops at the first entry whose file name holds a character that FAT refuses.
 * Listing faults go into a local TErr and are dropped, so only a refused name reaches err, as one
 * file access error naming both the entry and the package.
 */
#include "update/package_names.h"

#include <chrono>
#include <optional>

#include "app/error_texts.h"
#include "app/folders.h"
#include "app/terr.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace tarvik {

namespace {

constexpr std::string_view kSender = "TarvikSet";

}  // namespace

bool PackageNamesFitFat(TErr& err, const std::string& packagePath) {
    TErr listErr;  // the import reads the package again and reports its faults once
    TFilesXmlStorage storage(listErr);
    storage.XMLRootName = kUpdateRootTag;
    storage.XMLFilesTagName = kUpdateFilesTag;
    storage.DecodeXORCardFile = ContainerKey();
    storage.DecodeXORCardData = storage.DecodeXORCardFile;
    std::string refused;
    (void)storage.FilesListXMLData(
        packagePath, {},
        [&](const std::string& file, std::uint64_t, std::optional<std::chrono::sys_seconds>) {
            const std::string name = ExtractFileName(file);
            if (HasFatForbiddenChar(name)) refused = name;
            // Returning false ends the listing at the first refused name.
            return refused.empty();
        });
    if (refused.empty()) return true;
    err.AddError(kSender, kErrFileAccess,
                 refused + " (jméno, které karta FAT neuloží; balíček " +
                     ShortFileName(packagePath) + " nebyl načten, karta zůstala beze změny)");
    return false;
}

}  // namespace tarvik
