#pragma once
// Walks the entries of a container document (after the document layer) while libxml2 parses
// it: one entry's nodes are in memory at a time, whatever the size of the document.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "container/container_io.h"
#include "crypto/libxml2dyn.h"

namespace tarvik {

// Reads a container document (Windows-1250 bytes after the document layer) and hands every
// element inside the files element to onEntry as soon as it is complete, with everything in
// it; the element is freed afterwards, so one entry at a time is in memory. The files element
// is the first child element of the document element named filesTag (case ignored).
// Returns false when the document element is not rootName (case ignored; empty: any name) or
// the files element is missing or has no children. A document type, a text beyond the
// parser's limit or damaged text raise libxml2dyn::EXmlParseError (entries before the damage
// have been handed over); what onEntry throws passes through.
bool ReadContainerDocument(std::string_view text, std::string_view rootName,
                           std::string_view filesTag,
                           const std::function<void(xmlNode* entry)>& onEntry);

// The text of an entry with references resolved (the node's content); a view of the node's
// own text where it has one text node, else a copy in scratch.
std::string_view EntryText(const xmlNode* entry, std::string& scratch);

// The content bytes of an entry: dollar escapes, then with fileKey Base64 decoding and
// unscrambling. The result is in buffer (reused from entry to entry) or, where the text is
// the content, text itself. writable: text's own bytes, given when they may be overwritten and
// the text is known to be ASCII without dollar escapes; decoded Base64 then goes there.
std::string_view DecodeEntryContent(std::string_view text, uint32_t fileKey, TByteBuffer& buffer,
                                    char* writable = nullptr);
// The number of bytes DecodeEntryContent gives, without decoding where it can.
uint64_t EntryContentSize(std::string_view text, uint32_t fileKey);

}  // namespace tarvik
