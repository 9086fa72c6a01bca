#pragma once
// Walks the entries of a container document (after the document layer) with libxml2's
// streaming reader: one entry's nodes are in memory at a time, whatever the size of the
// document.
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/libxml2dyn.h"

namespace tarvik {

class TContainerReader {
  public:
    // text: the document as Windows-1250 bytes; it must outlive the reader. A document type
    // or a text beyond the parser's size limit raises libxml2dyn::EXmlParseError.
    explicit TContainerReader(std::string_view text);

    // Moves to the first child element of the document element named filesTag (case ignored).
    // False when the document element is not rootName (case ignored; empty: any name) or that
    // element is missing or has no children.
    bool OpenFiles(std::string_view rootName, std::string_view filesTag);
    // The next element inside the files element, expanded with everything in it; null after
    // the last one.
    xmlNode* NextEntry();
    // Reads what is left of the document, so that damage anywhere is found.
    void Finish();
    // Each step above raises libxml2dyn::EXmlParseError when the text is damaged.

  private:
    // Reads one node; false at the end of the document.
    bool Read();
    // Leaves the current node with everything in it.
    bool Skip();
    int Depth();
    int Type();

    std::string_view text_;
    std::size_t pos_ = 0;
    libxml2dyn::XmlTextReaderPtr reader_;
    bool atEntry_ = false;  // the current node is an entry (or the files element) to step over
    bool done_ = false;

    static int ReadText(void* context, char* buf, int size);
};

// The text of an entry with references resolved (the node's content); a view of the node's
// own text where it has one text node, else a copy in scratch.
std::string_view EntryText(const xmlNode* entry, std::string& scratch);

// The content bytes of an entry: dollar escapes, then with fileKey Base64 decoding and
// unscrambling. out's capacity is reused.
void DecodeEntryContent(std::string_view text, uint32_t fileKey, std::string& out);
// The number of bytes DecodeEntryContent gives, without decoding where it can.
uint64_t EntryContentSize(std::string_view text, uint32_t fileKey);

}  // namespace tarvik
