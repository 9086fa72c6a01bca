#pragma once
// The quick read of a container document of the usual shape: the entries' names, times and
// where their contents lie, found by looking for the tags, without an XML parser and without
// touching the contents more than once. Any other document is left to the parser.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

struct TScannedEntry {
    std::optional<std::string> name;  // the "name" attribute: UTF-8, references resolved
    std::string datetime;             // the "datetime" attribute; empty when there is none
    std::size_t textBegin = 0;        // the content: bytes [textBegin, textEnd) of the document
    std::size_t textEnd = 0;
    uint64_t base64Chars = 0;  // how many of them are in the Base64 alphabet
};

// The entries of a document (Windows-1250 bytes) made of the document element rootName (case
// ignored; empty: any name), the files element filesTag (case ignored) as its first child and
// in it one or more elements with attributes and text only; blanks between the tags. The
// contents may hold only Base64 and blanks (keyed) or printable ASCII without '<', '&', '$'
// and ']', TAB and LF (not keyed): the document's bytes are then the text a parser gives.
// nullopt for any other document, which the parser then reads; for the documents taken here
// it gives the same names, times and texts.
std::optional<std::vector<TScannedEntry>> ScanContainerDocument(std::string_view text,
                                                                std::string_view rootName,
                                                                std::string_view filesTag,
                                                                bool keyedContents);

}  // namespace tarvik
