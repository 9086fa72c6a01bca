#pragma once
// Run-time binding of libxml2. Nothing here links libxml2: every entry point is looked up by
// name the first time it is called. Call the wrappers qualified (libxml2dyn::xmlFreeDoc(doc))
// so that the library's own declarations never take part. Text crosses as UTF-8.
//
// Failures of the binding raise std::runtime_error: the library cannot be loaded or an entry
// point is missing. Once loaded, libxml2 never reads an external entity or DTD from a file or
// the network: its external entity loader refuses every request.
#include <libxml/SAX2.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/dynentry.h"

namespace tarvik::libxml2dyn {

// One line per entry point; the name is both the export and the wrapper.
#define TARVIK_LIBXML2_ENTRIES(X)    \
    /* documents */                  \
    X(xmlInitParser)                 \
    X(xmlReadMemory)                 \
    X(xmlFreeDoc)                    \
    X(xmlNewDoc)                     \
    X(xmlDocGetRootElement)          \
    X(xmlDocSetRootElement)          \
    X(xmlDocDumpMemory)              \
    X(xmlDocDumpMemoryEnc)           \
    /* streaming parse */            \
    X(xmlSAXVersion)                 \
    X(xmlCreateIOParserCtxt)         \
    X(xmlCtxtUseOptions)             \
    X(xmlParseDocument)              \
    X(xmlStopParser)                 \
    X(xmlFreeParserCtxt)             \
    /* elements and text */          \
    X(xmlNewDocNode)                 \
    X(xmlNewNs)                      \
    X(xmlSearchNsByHref)             \
    X(xmlNewChild)                   \
    X(xmlNewTextChild)               \
    X(xmlNewText)                    \
    X(xmlAddChild)                   \
    X(xmlUnlinkNode)                 \
    X(xmlFreeNode)                   \
    X(xmlFirstElementChild)          \
    X(xmlNextElementSibling)         \
    X(xmlNodeGetContent)             \
    X(xmlNodeSetContent)             \
    X(xmlNodeAddContent)             \
    /* attributes and Ids */         \
    X(xmlHasProp)                    \
    X(xmlHasNsProp)                  \
    X(xmlGetProp)                    \
    X(xmlGetNsProp)                  \
    X(xmlSetProp)                    \
    X(xmlSetNsProp)                  \
    X(xmlNewProp)                    \
    X(xmlAddID)                      \
    X(xmlGetID)                      \
    /* parser settings and errors */ \
    X(__xmlLoadExtDtdDefaultValue)   \
    X(xmlSubstituteEntitiesDefault)  \
    X(__xmlIndentTreeOutput)         \
    X(xmlSetExternalEntityLoader)    \
    X(xmlGetLastError)               \
    X(xmlResetLastError)

enum class EntryId : std::size_t {
#define TARVIK_X(name) name,
    TARVIK_LIBXML2_ENTRIES(TARVIK_X)
#undef TARVIK_X
        Count
};

// Loads the library when needed and returns the entry point's address; throws when either fails.
void* ResolveEntry(std::size_t index);

#define TARVIK_X(name)                                                           \
    inline constexpr auto name =                                                 \
        &dynentry::Entry<&ResolveEntry, static_cast<std::size_t>(EntryId::name), \
                         decltype(&::name)>::Call;
TARVIK_LIBXML2_ENTRIES(TARVIK_X)
#undef TARVIK_X

// xmlFree is an exported variable holding libxml2's release function; this calls it.
void xmlFree(void* p);

// Loads the library (LIBDIR first, then the system; settings "Libraries"/"Xml" overrides the
// name), resolves the table and installs the refusing external entity loader. Does nothing
// when it is loaded already. Throws when it cannot be loaded.
void LibXml2Load();
// The name under which the library was loaded (the first name tried while not loaded).
std::string LibXml2FileName();

// Releasers for unique_ptr; each ignores null.
struct XmlDocFree {
    void operator()(xmlDoc* p) const noexcept;
};
struct XmlCharFree {
    void operator()(xmlChar* p) const noexcept;
};
struct XmlNodeFree {  // an unlinked node
    void operator()(xmlNode* p) const noexcept;
};
struct XmlParserCtxtFree {
    void operator()(xmlParserCtxt* p) const noexcept;
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;
using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharFree>;
using XmlNodePtr = std::unique_ptr<xmlNode, XmlNodeFree>;
using XmlParserCtxtPtr = std::unique_ptr<xmlParserCtxt, XmlParserCtxtFree>;

// A text that the parser rejects; the message is the parser's.
class EXmlParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum XmlParseFlags : unsigned {
    xpfNone = 0,
    xpfDropBlanks = 1u << 0,  // white-space-only text between elements is not kept
    // Text nodes beyond 10 MB (file containers). This also lifts the entity expansion
    // limits, so the caller must refuse texts with a document type.
    xpfHugeText = 1u << 1,
    // The text is in the encoding its XML declaration (or byte-order mark) names, UTF-8 when it
    // names none: for texts from outside, such as a server's answer.
    xpfDeclaredEncoding = 1u << 2,
};

// Parses UTF-8 text from memory (whatever its declaration names, unless the flags say
// xpfDeclaredEncoding). Internal entities are substituted and DTD default attributes
// completed; external entities, external DTDs and the network are never used. The library's
// messages (an encoding it cannot convert) never reach stderr. Never null: a rejected text
// raises EXmlParseError with the parser's message.
XmlDocPtr XmlParseText(std::string_view text, unsigned flags = xpfNone);

// The source of a streaming parse: fills buf with up to size bytes of UTF-8 text and returns
// how many it wrote, 0 at the end, -1 on failure.
using XmlReadFn = int (*)(void* context, char* buf, int size);

// A parser that builds the tree through sax (the library's own tree builder, as
// xmlSAXVersion(sax, 2) fills it, with some steps wrapped) from the text that read delivers,
// with the same rules as XmlParseText: the text is UTF-8 whatever its declaration says;
// external entities, external DTDs and the network are never used. The caller refuses texts
// with a document type when it asks for xpfHugeText. Never null (throws when the library
// cannot be loaded). The source must outlive the parser. Run it with xmlParseDocument; the
// document it built is the caller's to free.
XmlParserCtxtPtr XmlOpenParser(xmlSAXHandler& sax, XmlReadFn read, void* context,
                               unsigned flags = xpfNone);
// The parser's message of its last failure.
std::string XmlLastErrorText();

// Serialises the document as UTF-8 with its XML declaration; false (text untouched) for a
// null document or when the library gives no buffer.
bool XmlDocToString(xmlDoc* doc, std::string& text);
// The node's text with entities resolved; empty for a null node.
std::string XmlNodeText(const xmlNode* node);
// The attribute's value (no namespace check), empty when missing or for a null node.
std::string XmlGetAttr(const xmlNode* node, std::string_view name);
// Replaces the node's content by the plain text (no entity interpretation); null: nothing.
void XmlSetText(xmlNode* node, std::string_view text);

// The library's byte strings and ours.
inline const xmlChar* Xc(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}
inline const xmlChar* Xc(const std::string& s) {
    return Xc(s.c_str());
}
inline std::string_view Sv(const xmlChar* s) {
    return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}
// Local name and namespace URI of a node (empty when it has none).
inline std::string_view XmlNodeName(const xmlNode* node) {
    return node == nullptr ? std::string_view() : Sv(node->name);
}
inline std::string_view XmlNodeNsHref(const xmlNode* node) {
    return (node == nullptr || node->ns == nullptr) ? std::string_view() : Sv(node->ns->href);
}

}  // namespace tarvik::libxml2dyn
