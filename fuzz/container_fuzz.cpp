// The file container reader on hostile documents: both kinds, as plain documents and as
// stored (scrambled) files. Entries land in a scratch card folder; nothing may land anywhere
// else, no entry may be a link, carry a control character in its name, or be stamped with a
// date the reader cannot have meant (before 1900). A refused container leaves the folder as it
// was, and no temporary file stays behind. A plain document that the quick scan takes must
// give the parser's entries.
#include <chrono>
#include <optional>
#include <string>

#include "app/terr.h"
#include "container/container_key.h"
#include "container/container_reader.h"
#include "container/container_scan.h"
#include "container/files_xml_storage.h"
#include "container/scrambler.h"
#include "fuzz_support.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace {

using namespace tarvik;

bool HasControl(std::string_view name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// The scan and the parser on the same document: where the scan takes it, the parser must read
// it without an error and give the same names, times and contents.
void CompareScanWithParser(std::string_view doc, bool update) {
    namespace x = libxml2dyn;
    const std::string_view root = update ? kUpdateRootTag : kBoxDataRootTag;
    const std::string_view files = update ? kUpdateFilesTag : kBoxDataFilesTag;
    for (const bool keyed : {false, true}) {
        const auto scanned = ScanContainerDocument(doc, root, files, keyed);
        if (!scanned) continue;
        std::size_t i = 0;
        std::string scratch;
        bool found = false;
        try {
            found = ReadContainerDocument(doc, root, files, [&](xmlNode* node) {
                if (i >= scanned->size()) fuzz::Broken("the parser found more entries");
                const TScannedEntry& s = (*scanned)[i++];
                std::optional<std::string> name;
                if (x::xmlHasProp(node, x::Xc("name")) != nullptr)
                    name = x::XmlGetAttr(node, "name");
                if (name != s.name || x::XmlGetAttr(node, "datetime") != s.datetime)
                    fuzz::Broken("the scan read other attributes");
                const uint32_t key = keyed ? ContainerKey() : 0;
                TByteBuffer a;
                TByteBuffer b;
                const std::string_view raw = doc.substr(s.textBegin, s.textEnd - s.textBegin);
                const std::string parsed(DecodeEntryContent(EntryText(node, scratch), key, a));
                if (DecodeEntryContent(raw, key, b) != parsed ||
                    (keyed ? s.base64Chars * 6 / 8 : raw.size()) != parsed.size())
                    fuzz::Broken("the scan read another content");
            });
        } catch (const std::exception&) {
            fuzz::Broken("the scan took a document the parser refuses");
        }
        if (!found || i != scanned->size()) fuzz::Broken("the parser found other entries");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string& scratch = fuzz::ScratchDir();
    const std::string box = scratch + "box/";
    const std::string card = box + "card/";
    const std::string input = scratch + "input.bin";
    fuzz::ResetDir(card);

    // Mode: bit 0 the kind; bits 1-2: 0 a plain document, 1 a stored file as it is, 2 the
    // document inside a stored file (its outer layer made here).
    const bool update = (data[0] & 1) != 0;
    const int form = (data[0] >> 1) % 3;
    const std::string_view doc = fuzz::AsText(data + 1, size - 1);
    const std::uint32_t key = form == 0 ? 0 : ContainerKey();
    if (form == 0) CompareScanWithParser(doc, update);
    fuzz::WriteFile(input, form == 2 ? ScrambleXorBase64(doc, key) : std::string(doc));

    TErr err;
    std::vector<std::string> files;
    const bool ok = FilesFromXMLFile(err, input, card, &files, key, key,
                                     update ? kUpdateFilesTag : kBoxDataFilesTag,
                                     update ? kUpdateRootTag : kBoxDataRootTag);
    if (!ok && files.empty() && !fuzz::TreeBelow(card).empty())
        fuzz::Broken("a refused container changed the card folder");

    for (const std::string& file : files) {
        if (file.compare(0, card.size(), card) != 0 || file.find("/../") != std::string::npos)
            fuzz::Broken("entry outside the card folder: " + file);
        if (HasControl(file)) fuzz::Broken("entry name with a control character");
    }
    for (const auto& [entry, link] : fuzz::TreeBelow(box)) {
        if (entry != "card" && entry.compare(0, 5, "card/") != 0)
            fuzz::Broken("written outside the card folder: " + entry);
        if (link) fuzz::Broken("link written: " + entry);
        if (HasControl(entry)) fuzz::Broken("file name with a control character");
        if (IsAtomicTempName(ExtractFileName(entry))) fuzz::Broken("temporary file left: " + entry);
        const auto time = FileLastWriteTime(box + entry);
        if (time && *time < std::chrono::sys_days{std::chrono::year{1900} / 1 / 1})
            fuzz::Broken("entry stamped before 1900: " + entry);
    }
    for (const fuzz::TreeEntry& entry : fuzz::TreeBelow(scratch)) {
        const std::string& path = entry.path;
        if (path.find('/') == std::string::npos && path != "box" && path != "app" &&
            path != "input.bin")
            fuzz::Broken("written beside the card folder: " + path);
    }
    return 0;
}
