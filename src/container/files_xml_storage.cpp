#include "container/files_xml_storage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "app/error_texts.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/log_hooks.h"
#include "container/container_io.h"
#include "container/container_key.h"
#include "container/container_reader.h"
#include "container/container_scan.h"
#include "container/container_text.h"
#include "container/scrambler.h"
#include "platform/atomic_file.h"
#include "platform/base64.h"
#include "platform/cp1250.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace tarvik {
namespace {

namespace x = libxml2dyn;

constexpr std::string_view kSender = "TFilesXmlStorage";

// The parser takes a document of at most 2 GiB.
constexpr std::uint64_t kMaxContainerFileSize = INT_MAX;

// Extra text of error 114: the system's message, a space and the path.
std::string AccessErrorText(const std::string& systemMessage, const std::string& path) {
    return (systemMessage.empty() ? std::string("IOError -1") : systemMessage) + " " + path;
}

}  // namespace

// Names FAT cannot hold although they are made of allowed characters: the device names (with
// any extension, in any letter case) and names ending in a dot or a space.
bool IsReservedFatName(std::string_view name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') return true;
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (SameFileName(stem, device)) return true;
    }
    return stem.size() == 4 &&
           (SameFileName(stem.substr(0, 3), "COM") || SameFileName(stem.substr(0, 3), "LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// Names that would leave the destination folder, name no file in it or cannot exist on the
// card's FAT file system (control characters, device names) are refused.
bool IsSafeEntryName(std::string_view name) {
    return name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
           std::none_of(name.begin(), name.end(),
                        [](char c) {
                            const auto b = static_cast<unsigned char>(c);
                            return b < 0x20 || b == 0x7F;
                        }) &&
           !IsReservedFatName(name);
}

// A name the container can carry and its reader takes back: valid UTF-8 (the document has no
// form for other bytes) and safe.
bool HasFatForbiddenChar(std::string_view name) {
    return name.find_first_of("\"*:<>?|") != std::string_view::npos;
}

bool IsStorableEntryName(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(name, i, cp);
        if (len == 0 || cp == 0xFFFE || cp == 0xFFFF) return false;
        i += len;
    }
    return IsSafeEntryName(name);
}

namespace {

// A file name as a message can show it: bytes that are no printable UTF-8 as \xNN.
std::string PrintableName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(name, i, cp);
        if (len == 0 || cp < 0x20 || cp == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[i]));
            out += hex;
            i += len == 0 ? 1 : len;
            continue;
        }
        out.append(name.substr(i, len));
        i += len;
    }
    return out;
}

struct SourceSpec {
    std::string dir;  // with one trailing "/"
    std::string mask;
};

SourceSpec SplitPathAndMask(const std::string& pathAndMask) {
    SourceSpec spec;
    if (pathAndMask.find_first_of("*?") != std::string::npos || !DirectoryExists(pathAndMask)) {
        spec.dir = ExtractFilePath(pathAndMask);
        spec.mask = ExtractFileName(pathAndMask);
    } else {
        spec.dir = pathAndMask;
        spec.mask = "*.*";
    }
    spec.dir = IncludeTrailingSlash(spec.dir.empty() ? std::string(".") : spec.dir);
    return spec;
}

struct SourceFile {
    DirEntry entry;
    std::uintmax_t size = 0;
};

// The plain files of the folder that match the mask, in name order (the order in which the
// card's file system lists a folder), so that a folder always gives the same container.
// Links are never read through: the card cannot hold them, and one could reach any file. Names
// the container cannot carry back are left out with a warning: the backup must read back.
std::vector<SourceFile> ListSourceFiles(TErr& errLink, const SourceSpec& spec) {
    std::vector<SourceFile> files;
    for (auto& entry : ListDirectory(spec.dir)) {
        if (entry.isDirectory || !MatchesMask(entry.name, spec.mask)) continue;
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(entry.path, ec);
        if (entry.isSymlink || std::filesystem::is_symlink(status)) {
            Log(kSender, kErrUniversal,
                "Soubor " + entry.path + " je symbolický odkaz, do kontejneru se nezapíše.");
            continue;
        }
        if (!std::filesystem::is_regular_file(status)) continue;
        if (!IsStorableEntryName(entry.name)) {
            errLink.AddError(kErrUniversal,
                             "Soubor " + PrintableName(entry.path) +
                                 " má jméno, které karta FAT neuloží; do kontejneru se nezapíše.",
                             false, true);
            continue;
        }
        const std::uintmax_t size = std::filesystem::file_size(entry.path, ec);
        files.push_back({std::move(entry), ec ? 0 : size});
    }
    std::sort(files.begin(), files.end(), [](const SourceFile& fa, const SourceFile& fb) {
        const std::string& a = fa.entry.name;
        const std::string& b = fb.entry.name;
        const auto lower = [](unsigned char c) { return std::tolower(c); };
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [&](char p, char q) {
                const int lp = lower(static_cast<unsigned char>(p));
                const int lq = lower(static_cast<unsigned char>(q));
                return lp != lq ? lp < lq
                                : static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
            });
    });
    return files;
}

// Writes the document to the container file; with a key it is scrambled in place and its
// Base64 form goes out piece by piece.
bool WriteDocument(const std::string& path, TByteBuffer& doc, uint32_t docKey, std::string* error) {
    TAtomicFile out;
    // It holds every file of the card, the key and its scrambled password among them.
    out.SetMode(kOwnerOnlyMode);
    if (!out.Open(path, error)) return false;
    if (docKey == 0) return out.Write(doc.view(), error) && out.Commit(error);
    ScrambleXorInPlace(doc.data(), doc.size(), docKey);
    // Whole lines per piece, so the pieces join with the line break between them.
    constexpr std::size_t kPiece = 57 * 16384;
    TByteBuffer encoded;
    if (!encoded.Resize(2 + Base64EncodedSize(kPiece, Base64Lines::Lines76))) {
        if (error != nullptr) *error = std::strerror(ENOMEM);
        return false;
    }
    for (std::size_t pos = 0; pos < doc.size(); pos += kPiece) {
        char* end = encoded.data();
        if (pos > 0) {
            *end++ = '\r';
            *end++ = '\n';
        }
        end = Base64EncodeTo(doc.view().substr(pos, kPiece), Base64Lines::Lines76, end);
        if (!out.Write(std::string_view(encoded.data(), end - encoded.data()), error)) return false;
    }
    return out.Commit(error);
}

}  // namespace

TFilesXmlStorage::TFilesXmlStorage(TErr& aErrLink) : TObjectErrLink(aErrLink) {}

bool TFilesXmlStorage::SourceMissing(const std::string& aSrcFileName) {
    fFileList.clear();
    if (FileExists(aSrcFileName)) return false;
    ErrLink().AddError(LogSender, kErrFileNotFound, ShortFileName(aSrcFileName), false, true);
    return true;
}

bool TFilesXmlStorage::ReadEntries(const std::string& aSrcFileName, const std::string& aDestDir,
                                   const TEntry& aEntry, bool& aDamaged) {
    aDamaged = false;
    if (SourceMissing(aSrcFileName)) return false;
    const std::string destDir = IncludeTrailingSlash(aDestDir);

    std::string readError;
    TByteBuffer text;
    if (RegularSourceOnly && !RegularFileExists(aSrcFileName)) {
        ErrLink().AddError(LogSender, kErrFileIO,
                           ShortFileName(aSrcFileName) +
                               " (není obyčejný soubor, ale odkaz nebo zvláštní soubor; nečte se)",
                           false, true);
        return false;
    }
    // No document the reader takes is that long, also not in Base64: refused without reading.
    if (FileSize(aSrcFileName).value_or(0) > kMaxContainerFileSize)
        readError = std::strerror(EFBIG);
    const bool read =
        readError.empty() &&
        (DecodeXORCardFile != 0 ? ReadBase64FileToBuffer(aSrcFileName, text, &readError)
                                : ReadFileToBuffer(aSrcFileName, text, &readError));
    if (!read) {
        ErrLink().AddError(LogSender, kErrFileIO,
                           ShortFileName(aSrcFileName) + " (" + readError + ")", false, true);
        return false;
    }
    if (DecodeXORCardFile != 0) UnscrambleXorInPlace(text.data(), text.size(), DecodeXORCardFile);
    if (text.size() == 0) return false;

    bool result = true;
    std::exception_ptr entryFailure;
    // Names as the card's FAT sees them: an entry replaces a file named in another letter case.
    TFolderNames destNames(destDir);
    std::size_t number = 0;
    // One entry: entries without a name carry no file.
    const auto entry = [&](const std::optional<std::string>& name, const std::string& datetime,
                           const TEntryText& content) {
        ++number;
        if (!name || name->empty()) return;
        if (!IsSafeEntryName(*name)) {
            ErrLink().AddError(LogSender, kErrFileAccess,
                               *name + " (položka č. " + std::to_string(number) +
                                   " kontejneru: jméno vede mimo složku nebo ho karta FAT neuloží)",
                               false, true);
            result = false;
            return;
        }
        const auto date = ParseContainerTime(datetime);
        const std::string path = destNames.Path(*name);
        fFileList.push_back(path);
        try {
            if (!aEntry(path, content, date)) result = false;
        } catch (...) {
            entryFailure = std::current_exception();
            throw;
        }
    };

    // The usual document is read by looking for its tags; its contents are then taken where
    // they lie (and decoded there), and what has been written out is given back at once.
    if (text.size() <= static_cast<std::size_t>(INT_MAX)) {
        if (const auto scanned = ScanContainerDocument(text.view(), XMLRootName, XMLFilesTagName,
                                                       DecodeXORCardData != 0)) {
            for (const TScannedEntry& e : *scanned) {
                char* begin = text.data() + e.textBegin;
                entry(e.name, e.datetime,
                      {std::string_view(begin, e.textEnd - e.textBegin), begin, e.base64Chars});
                text.Forget(0, e.textEnd);
            }
            return result;
        }
    }
    try {
        std::string scratch;
        const bool found =
            ReadContainerDocument(text.view(), XMLRootName, XMLFilesTagName, [&](xmlNode* node) {
                std::optional<std::string> name;
                if (x::xmlHasProp(node, x::Xc("name")) != nullptr)
                    name = x::XmlGetAttr(node, "name");
                entry(name, x::XmlGetAttr(node, "datetime"),
                      {EntryText(node, scratch), nullptr, {}});
            });
        return found && result;
    } catch (const std::exception& e) {
        // What the caller's step throws is its own; the rest means the text is no container
        // (or the library could not be loaded).
        if (entryFailure) throw;
        // The parser's message is English: where the user can be told what it means, it goes
        // to the log only.
        const bool notXml = dynamic_cast<const x::EXmlParseError*>(&e) != nullptr;
        const bool package = AnsiSameText(XMLRootName, kUpdateRootTag);
        const bool backup = AnsiSameText(XMLRootName, kBoxDataRootTag);
        const std::string meaning = !notXml   ? ""
                                    : package ? "Soubor není balíček aktualizace."
                                    : backup
                                        ? "Soubor je zkrácený nebo poškozený, záloha není celá."
                                        : "";
        if (meaning.empty()) return Damaged(aSrcFileName, e.what(), aDamaged);
        FrameLog(LogSender, kErrFileIO, ShortFileName(aSrcFileName) + ": " + e.what());
        return Damaged(aSrcFileName, meaning, aDamaged);
    }
}

bool TFilesXmlStorage::Damaged(const std::string& aSrcFileName, const std::string& aWhat,
                               bool& aDamaged) {
    fFileList.clear();
    aDamaged = true;
    ErrLink().AddError(LogSender, kErrFileIO, ShortFileName(aSrcFileName) + " (" + aWhat + ")",
                       false, true);
    return false;
}

bool TFilesXmlStorage::FilesFromXMLDataEx(const std::string& aSrcFileName,
                                          const std::string& aDestDir,
                                          const TFilesXmlOneFile& aFilesXmlOneFile) {
    if (!aFilesXmlOneFile) {
        SourceMissing(aSrcFileName);
        return false;
    }
    TByteBuffer buffer;
    std::string content;
    bool damaged = false;
    return ReadEntries(
        aSrcFileName, aDestDir,
        [&](const std::string& path, const TEntryText& text,
            std::optional<std::chrono::sys_seconds> date) {
            content.assign(DecodeEntryContent(text.text, DecodeXORCardData, buffer, text.writable));
            return aFilesXmlOneFile(path, content, date);
        },
        damaged);
}

bool TFilesXmlStorage::FilesListXMLData(const std::string& aSrcFileName,
                                        const std::string& aDestDir,
                                        const TFilesXmlOneEntry& aFilesXmlOneEntry) {
    if (!aFilesXmlOneEntry) {
        SourceMissing(aSrcFileName);
        return false;
    }
    bool damaged = false;
    return ReadEntries(
        aSrcFileName, aDestDir,
        [&](const std::string& path, const TEntryText& text,
            std::optional<std::chrono::sys_seconds> date) {
            // A counted text holds no dollar escapes.
            const uint64_t size = !text.base64Chars ? EntryContentSize(text.text, DecodeXORCardData)
                                  : DecodeXORCardData != 0 ? *text.base64Chars * 6 / 8
                                                           : text.text.size();
            return aFilesXmlOneEntry(path, size, date);
        },
        damaged);
}

// Every entry goes to its own temporary file as soon as it is decoded (the contents are never
// all in memory); they replace the files of the folder only once the whole document has been
// read and every temporary file is written and flushed, so a damaged container, a refused name
// or a failed write changes nothing.
bool TFilesXmlStorage::FilesFromXMLData(const std::string& aSrcFileName,
                                        const std::string& aDestDir) {
    TAtomicFileSet files(aDestDir);
    const auto failure = [this](const std::string& path) {
        return [this, path](const std::string& error) {
            ErrLink().AddError(LogSender, kErrFileAccess, AccessErrorText(error, path), false,
                               true);
        };
    };
    TByteBuffer buffer;
    bool damaged = false;
    bool prepared = true;
    const bool read = ReadEntries(
        aSrcFileName, aDestDir,
        [&](const std::string& path, const TEntryText& text,
            std::optional<std::chrono::sys_seconds> date) {
            // After the first failure nothing more is written: the container is not applied.
            if (!prepared) return false;
            const std::string_view content =
                DecodeEntryContent(text.text, DecodeXORCardData, buffer, text.writable);
            const bool ownerOnly = OwnerOnly && OwnerOnly(ExtractFileName(path));
            if (!files.Add(path, content, date,
                           ownerOnly ? std::optional<mode_t>(kOwnerOnlyMode) : std::nullopt,
                           failure(path))) {
                prepared = false;
                files.Discard();
            }
            return prepared;
        },
        damaged);
    if (!read || !prepared || !files.Sync()) {
        fFileList.clear();
        return false;
    }
    return files.Commit();
}

bool FilesFromXMLFile(TErr& aErrLink, const std::string& aSrcFileName, const std::string& aDestDir,
                      std::vector<std::string>* aFileList, uint32_t aDocKey, uint32_t aFileKey,
                      std::string_view aFilesTag, std::string_view aRootTag,
                      std::function<bool(std::string_view name)> aOwnerOnly) {
    TFilesXmlStorage storage(aErrLink);
    storage.OwnerOnly = std::move(aOwnerOnly);
    storage.XMLRootName = aRootTag;
    if (!aFilesTag.empty()) storage.XMLFilesTagName = aFilesTag;
    storage.DecodeXORCardFile = aDocKey;
    storage.DecodeXORCardData = aFileKey;
    const bool ok = storage.FilesFromXMLData(aSrcFileName, aDestDir);
    if (aFileList != nullptr) *aFileList = std::move(storage.fFileList);
    return ok;
}

bool FilesToXMLFile(TErr& aErrLink, const std::string& aDestFileName,
                    const std::string& aSrcPathAndMask, uint32_t aDocKey, uint32_t aFileKey,
                    std::string_view aFilesTag, std::string_view aRootTag) {
    const std::string root(aRootTag.empty() ? std::string_view("doc") : aRootTag);
    const std::string filesTag(aFilesTag.empty() ? std::string_view("files") : aFilesTag);
    const std::vector<SourceFile> files =
        ListSourceFiles(aErrLink, SplitPathAndMask(aSrcPathAndMask));

    // One block for the whole document in the usual case (scrambled contents).
    std::size_t estimate = 2 * (root.size() + filesTag.size()) + 16;
    for (const SourceFile& f : files)
        estimate += Base64EncodedSize(f.size, Base64Lines::Lines76) + 3 * f.entry.name.size() + 64;
    TByteBuffer doc;
    try {
        TByteBuffer bytes;  // one file's contents at a time
        if (!doc.Reserve(estimate)) throw std::bad_alloc();
        doc.Append("<" + root + "><" + filesTag + ">");
        for (const SourceFile& file : files) {
            std::string error;
            const std::string& path = file.entry.path;
            const bool read = ReadRegularFile(path, bytes, &error);
            const auto time = FileLastWriteTime(path);
            if (!read || !time) {
                // A container missing a file would later restore an incomplete card.
                aErrLink.AddError(kErrFileIO, ShortFileName(path) + " (" + error + ")", false,
                                  true);
                return false;
            }
            doc.Append("<file name=\"" + EscapeContainerName(file.entry.name) + "\" datetime=\"" +
                       FormatContainerTime(*time) + "\">");
            if (aFileKey != 0) {
                // Base64 and its line breaks need no escaping.
                ScrambleXorInPlace(bytes.data(), bytes.size(), aFileKey);
                char* at = doc.Extend(Base64EncodedSize(bytes.size(), Base64Lines::Lines76));
                if (at == nullptr) throw std::bad_alloc();
                Base64EncodeTo(bytes.view(), Base64Lines::Lines76, at);
            } else {
                doc.Append(EscapeContainerContent(bytes.view(), true));
            }
            doc.Append("</file>");
        }
        doc.Append("</" + filesTag + "></" + root + ">");
    } catch (const std::bad_alloc&) {
        aErrLink.AddError(kErrFileAccess, AccessErrorText(std::strerror(ENOMEM), aDestFileName),
                          false, true);
        return false;
    }

    std::string error;
    if (!WriteDocument(aDestFileName, doc, aDocKey, &error)) {
        aErrLink.AddError(kErrFileAccess, AccessErrorText(error, aDestFileName), false, true);
        return false;
    }
    return true;
}

TFilesXmlStorage BoxDataStorage(TErr& err) {
    TFilesXmlStorage storage(err);
    storage.XMLRootName = kBoxDataRootTag;
    storage.XMLFilesTagName = kBoxDataFilesTag;
    storage.DecodeXORCardFile = ContainerKey();
    storage.DecodeXORCardData = storage.DecodeXORCardFile;
    storage.RegularSourceOnly = true;
    return storage;
}

}  // namespace tarvik
