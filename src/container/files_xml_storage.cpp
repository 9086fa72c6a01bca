#include "container/files_xml_storage.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/error_texts.h"
#include "app/folders.h"
#include "container/container_text.h"
#include "container/scrambler.h"
#include "crypto/libxml2dyn.h"
#include "platform/cp1250.h"
#include "platform/files.h"

namespace tarvik {
namespace {

namespace x = libxml2dyn;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char p, char q) {
        return std::tolower(static_cast<unsigned char>(p)) ==
               std::tolower(static_cast<unsigned char>(q));
    });
}

// Extra text of error 114: the system's message, a space and the path.
std::string AccessErrorText(const std::string& systemMessage, const std::string& path) {
    return (systemMessage.empty() ? std::string("IOError -1") : systemMessage) + " " + path;
}

// Names that would leave the destination folder (or name no file in it) are refused.
bool IsSafeEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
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

// The plain files of the folder that match the mask, in name order (the order in which the
// card's file system lists a folder), so that a folder always gives the same container.
std::vector<DirEntry> ListSourceFiles(const SourceSpec& spec) {
    std::vector<DirEntry> files;
    for (auto& entry : ListDirectory(spec.dir)) {
        std::error_code ec;
        if (entry.isDirectory || !std::filesystem::is_regular_file(entry.path, ec)) continue;
        if (MatchesMask(entry.name, spec.mask)) files.push_back(std::move(entry));
    }
    std::sort(files.begin(), files.end(), [](const DirEntry& a, const DirEntry& b) {
        const auto lower = [](unsigned char c) { return std::tolower(c); };
        return std::lexicographical_compare(
            a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [&](char p, char q) {
                const int lp = lower(static_cast<unsigned char>(p));
                const int lq = lower(static_cast<unsigned char>(q));
                return lp != lq ? lp < lq
                                : static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
            });
    });
    return files;
}

// The first child element of parent whose name equals name ignoring case.
xmlNode* FindChildElement(xmlNode* parent, std::string_view name) {
    for (xmlNode* n = parent->children; n != nullptr; n = n->next)
        if (n->type == XML_ELEMENT_NODE && EqualsIgnoreCase(x::XmlNodeName(n), name)) return n;
    return nullptr;
}

}  // namespace

TFilesXmlStorage::TFilesXmlStorage(TErr& aErrLink) : TObjectErrLink(aErrLink) {}

bool TFilesXmlStorage::FilesFromXMLDataEx(const std::string& aSrcFileName,
                                          const std::string& aDestDir,
                                          const TFilesXmlOneFile& aFilesXmlOneFile) {
    fFileList.clear();
    if (!FileExists(aSrcFileName)) {
        ErrLink().AddError(LogSender, kErrFileNotFound, ShortFileName(aSrcFileName), false, true);
        return false;
    }
    if (!aFilesXmlOneFile) return false;
    const std::string destDir = IncludeTrailingSlash(aDestDir);

    std::string readError;
    std::optional<std::string> raw = ReadFileBytes(aSrcFileName, &readError);
    if (!raw) {
        ErrLink().AddError(LogSender, kErrFileIO,
                           ShortFileName(aSrcFileName) + " (" + readError + ")", false, true);
        return false;
    }
    std::string text =
        DecodeXORCardFile != 0 ? UnscrambleXorBase64(*raw, DecodeXORCardFile) : std::move(*raw);
    raw.reset();
    if (text.empty()) return false;
    text = Cp1250ToUtf8(text);

    x::XmlDocPtr doc;
    try {
        // A container never carries a document type; refusing one keeps entity expansion
        // out of a file that may come from anywhere.
        if (text.find("<!DOCTYPE") != std::string::npos)
            throw x::EXmlParseError("DOCTYPE is not allowed");
        doc = x::XmlParseText(text, x::xpfDropBlanks | x::xpfHugeText);
    } catch (const std::exception& e) {
        ErrLink().AddError(LogSender, kErrFileIO,
                           ShortFileName(aSrcFileName) + " (" + e.what() + ")", false, true);
        return false;
    }
    text.clear();
    text.shrink_to_fit();

    xmlNode* root = x::xmlDocGetRootElement(doc.get());
    if (root == nullptr) return false;
    if (!XMLRootName.empty() && !EqualsIgnoreCase(x::XmlNodeName(root), XMLRootName)) return false;
    xmlNode* files = FindChildElement(root, XMLFilesTagName);
    if (files == nullptr || files->children == nullptr) return false;

    bool result = true;
    for (xmlNode* node = files->children; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE || x::xmlHasProp(node, x::Xc("name")) == nullptr)
            continue;
        const std::string name = x::XmlGetAttr(node, "name");
        if (!IsSafeEntryName(name)) {
            ErrLink().AddError(LogSender, kErrFileAccess, name, false, true);
            result = false;
            continue;
        }
        std::string content = Utf8ToCp1250(DollarUnescape(x::XmlNodeText(node)));
        if (DecodeXORCardData != 0) content = UnscrambleXorBase64(content, DecodeXORCardData);
        const auto date = ParseContainerTime(x::XmlGetAttr(node, "datetime"));
        const std::string path = destDir + name;
        fFileList.push_back(path);
        if (!aFilesXmlOneFile(path, content, date)) result = false;
    }
    return result;
}

bool TFilesXmlStorage::FilesFromXMLData(const std::string& aSrcFileName,
                                        const std::string& aDestDir) {
    return FilesFromXMLDataEx(aSrcFileName, aDestDir,
                              [this](const std::string& path, const std::string& data,
                                     std::optional<std::chrono::sys_seconds> date) {
                                  std::string error;
                                  if (!WriteFileBytes(path, data, &error)) {
                                      ErrLink().AddError(LogSender, kErrFileAccess,
                                                         AccessErrorText(error, path), false, true);
                                      return false;
                                  }
                                  if (date) SetFileLastWriteTime(path, *date);
                                  return true;
                              });
}

bool FilesFromXMLFile(TErr& aErrLink, const std::string& aSrcFileName, const std::string& aDestDir,
                      std::vector<std::string>* aFileList, uint32_t aDocKey, uint32_t aFileKey,
                      std::string_view aFilesTag, std::string_view aRootTag) {
    TFilesXmlStorage storage(aErrLink);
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
    const SourceSpec spec = SplitPathAndMask(aSrcPathAndMask);

    std::string doc = "<" + root + "><" + filesTag + ">";
    for (const DirEntry& file : ListSourceFiles(spec)) {
        std::string error;
        std::optional<std::string> bytes = ReadFileBytes(file.path, &error);
        const auto time = FileLastWriteTime(file.path);
        if (!bytes || !time) {
            // A container missing a file would later restore an incomplete card.
            aErrLink.AddError(kErrFileIO, ShortFileName(file.path) + " (" + error + ")", false,
                              true);
            return false;
        }
        std::string content =
            aFileKey != 0 ? EscapeContainerContent(ScrambleXorBase64(*bytes, aFileKey), false)
                          : EscapeContainerContent(*bytes, true);
        bytes.reset();
        doc += "<file name=\"";
        doc += EscapeContainerName(file.name);
        doc += "\" datetime=\"";
        doc += FormatContainerTime(std::chrono::floor<std::chrono::seconds>(*time));
        doc += "\">";
        doc += content;
        doc += "</file>";
    }
    doc += "</" + filesTag + "></" + root + ">";
    if (aDocKey != 0) doc = ScrambleXorBase64(doc, aDocKey);

    std::string error;
    if (!WriteFileAtomic(aDestFileName, doc, &error)) {
        aErrLink.AddError(kErrFileAccess, AccessErrorText(error, aDestFileName), false, true);
        return false;
    }
    return true;
}

}  // namespace tarvik
