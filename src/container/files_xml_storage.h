#pragma once
// The scrambled XML file container: a set of files with their names and modification times
// in one XML document, optionally scrambled per file content and as a whole. Two kinds exist:
// the firmware update package (".uef") and the box data file "eetdata.raw".
// Errors: into the TErr given; the bool results say whether the operation succeeded.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/terr.h"

namespace tarvik {

inline constexpr std::string_view kUpdateRootTag = "ueetupdate";
inline constexpr std::string_view kUpdateFilesTag = "files";
inline constexpr std::string_view kBoxDataRootTag = "ueet";
inline constexpr std::string_view kBoxDataFilesTag = "data";
inline constexpr std::string_view kBoxDataFileName = "eetdata.raw";

// Names FAT cannot hold although they are made of allowed characters: device names, a dot or
// a space at the end.
bool IsReservedFatName(std::string_view name);
// Names that stay inside a folder and can exist on the card's FAT file system.
bool IsSafeEntryName(std::string_view name);
// A name the container can carry and its reader takes back.
bool IsStorableEntryName(std::string_view name);
// A character FAT forbids inside a name beside those IsStorableEntryName refuses: " * : < > ? |
bool HasFatForbiddenChar(std::string_view name);

// One entry met while reading: full destination path, decoded content (bytes) and the stored
// modification time (empty when unreadable). Returns false when the entry failed.
using TFilesXmlOneFile =
    std::function<bool(const std::string& fFileName, const std::string& fFileData,
                       std::optional<std::chrono::sys_seconds> aDate)>;

// One entry met while listing: full destination path, the size of its decoded content and the
// stored modification time. Returns false when the entry failed.
using TFilesXmlOneEntry = std::function<bool(const std::string& fFileName, uint64_t aSize,
                                             std::optional<std::chrono::sys_seconds> aDate)>;

class TFilesXmlStorage : public TObjectErrLink {
  public:
    explicit TFilesXmlStorage(TErr& aErrLink);

    // Full destination paths of the entries met by the last read, in document order.
    std::vector<std::string> fFileList;
    // Required name of the document element (case ignored); empty: any name.
    std::string XMLRootName;
    // Element holding the entries (case ignored).
    std::string XMLFilesTagName = "files";
    uint32_t DecodeXORCardData = 0;  // key of the per-file layer; 0: not scrambled
    uint32_t DecodeXORCardFile = 0;  // key of the whole-document layer; 0: not scrambled
    // Refuse a source that is a link (error 105): a card's own files are never read through one.
    bool RegularSourceOnly = false;
    // Entry names (without folder) whose files FilesFromXMLData writes owner-only; none when
    // empty.
    std::function<bool(std::string_view name)> OwnerOnly;

    // Reads the container aSrcFileName and calls aFilesXmlOneFile for every entry with
    // aDestDir + its name, in document order, while reading. Entries with an empty or no name
    // are skipped; names that leave the folder or hold control characters are refused (error
    // 114). Damaged text adds error 105 and gives false (fFileList is then empty). Entries are
    // delivered before the end of the document is known: a caller acts on what it was given
    // only when the answer is true.
    [[nodiscard]] bool FilesFromXMLDataEx(const std::string& aSrcFileName,
                                          const std::string& aDestDir,
                                          const TFilesXmlOneFile& aFilesXmlOneFile);
    // The same, writing every entry as a file with its stored modification time. Nothing is
    // replaced unless the whole container could be read, no name was refused and every entry
    // was written and flushed to its temporary file (else fFileList is empty); then the files
    // are renamed in place one after another, and one that fails (error 114) does not stop
    // the others.
    [[nodiscard]] bool FilesFromXMLData(const std::string& aSrcFileName,
                                        const std::string& aDestDir);
    // The same as FilesFromXMLDataEx with the size of each content instead of the content,
    // mostly without decoding it.
    [[nodiscard]] bool FilesListXMLData(const std::string& aSrcFileName,
                                        const std::string& aDestDir,
                                        const TFilesXmlOneEntry& aFilesXmlOneEntry);

  private:
    // An entry's content as the document holds it.
    struct TEntryText {
        std::string_view text;
        char* writable = nullptr;  // text's own bytes when scanned (ASCII, no dollar escapes)
        std::optional<uint64_t> base64Chars;  // the characters of the Base64 alphabet, counted
    };
    using TEntry = std::function<bool(const std::string& path, const TEntryText& text,
                                      std::optional<std::chrono::sys_seconds> date)>;
    // Clears fFileList; error 103 and true when the source does not exist.
    bool SourceMissing(const std::string& aSrcFileName);
    // The walk shared by the readers: aEntry gets each entry's text as the document holds it.
    // aDamaged tells a text that could not be read as XML.
    bool ReadEntries(const std::string& aSrcFileName, const std::string& aDestDir,
                     const TEntry& aEntry, bool& aDamaged);
    // Error 105 for a container that is no XML; clears fFileList.
    bool Damaged(const std::string& aSrcFileName, const std::string& aWhat, bool& aDamaged);
};

// A reader of the box data file: its tags, both layers scrambled with ContainerKey(), no link.
TFilesXmlStorage BoxDataStorage(TErr& err);

// One-call unpacking; aFileList (when given) receives fFileList. An empty aFilesTag keeps
// "files". aOwnerOnly: see TFilesXmlStorage::OwnerOnly.
[[nodiscard]] bool FilesFromXMLFile(TErr& aErrLink, const std::string& aSrcFileName,
                                    const std::string& aDestDir,
                                    std::vector<std::string>* aFileList, uint32_t aDocKey,
                                    uint32_t aFileKey, std::string_view aFilesTag,
                                    std::string_view aRootTag,
                                    std::function<bool(std::string_view name)> aOwnerOnly = {});

// Packs every plain file of a folder matching a mask ("DIR/", "DIR/*.ini", or a folder
// without mask: "*.*") into the container aDestFileName. Empty tags mean "files" and "doc".
// Links in the folder are skipped (logged).
[[nodiscard]] bool FilesToXMLFile(TErr& aErrLink, const std::string& aDestFileName,
                                  const std::string& aSrcPathAndMask, uint32_t aDocKey,
                                  uint32_t aFileKey, std::string_view aFilesTag,
                                  std::string_view aRootTag);

}  // namespace tarvik
