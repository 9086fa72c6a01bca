/*
 * Binds libxml2 at run time through one shared DynBinding and wraps the few steps that need more
 * than a plain forwarded call. The header's wrappers reach ResolveEntry, which loads the library
 * on first use through LibXml2Load. LibXml2Load opens the library, fills the table, initialises
 * the parser and installs a loader that refuses every external entity. If either of those last two
 * steps throws, it closes the library again. The parse helpers reset the last error, turn the
 * flags into libxml2 options and raise EXmlParseError with the library's message when no result
 * comes back. The tree helpers copy library-owned strings into std::string and release them
 * through the unique_ptr releasers.
 */
#include "crypto/libxml2dyn.h"

#include <climits>

#include "crypto/dynbinding.h"

namespace tarvik::libxml2dyn {
namespace {

// The same macro lists the names here and in EntryId in the header, so an entry's index and its
// name keep one order.
DynBinding& Binding() {
    // Never destroyed (see DynBinding).
    static DynBinding& binding = *new DynBinding({"libxml2.so.2", "libxml2.so"}, "Xml",
                                                 {
#define TARVIK_X(name) #name,
                                                     TARVIK_LIBXML2_ENTRIES(TARVIK_X)
#undef TARVIK_X
                                                 });
    return binding;
}

// Documents from outside must never make us read a file or URL they name.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
    // No input is given for any URL or public id, so every external entity or DTD the parser asks
    // for fails to load.
    return nullptr;
}

}  // namespace

void* ResolveEntry(std::size_t index) {
    // LibXml2Load is handed over as the loader, so the first call of any wrapper loads the
    // library.
    return Binding().Require(index, LibXml2Load);
}

void LibXml2Load() {
    DynBinding& b = Binding();
    if (b.IsLoaded()) return;
    if (!b.Open()) b.ThrowCannotLoad();
    // The table is filled before the wrapper calls below, which go through it.
    b.ResolveAll();
    try {
        xmlInitParser();
        xmlSetExternalEntityLoader(&RefuseExternalEntity);
    } catch (...) {
        // Never leave a parser behind that could still read external entities.
        b.Close();
        // The caller sees the original failure; only the library handle was dropped.
        throw;
    }
}

std::string LibXml2FileName() {
    return Binding().FileName();
}

// xmlFree is read through Symbol, which does not load, so the library is loaded first. The export
// is a variable that holds a function pointer, so the symbol is dereferenced once. Either an
// absent export or an empty variable throws.
void xmlFree(void* p) {
    DynBinding& b = Binding();
    if (!b.IsLoaded()) LibXml2Load();
    auto* holder = static_cast<xmlFreeFunc*>(b.Symbol("xmlFree"));
    if (holder == nullptr || *holder == nullptr) b.ThrowMissing("xmlFree");
    (*holder)(p);
}

void XmlDocFree::operator()(xmlDoc* p) const noexcept {
    if (p != nullptr) xmlFreeDoc(p);
}
void XmlCharFree::operator()(xmlChar* p) const noexcept {
    if (p != nullptr) xmlFree(p);
}
void XmlNodeFree::operator()(xmlNode* p) const noexcept {
    if (p != nullptr) xmlFreeNode(p);
}
void XmlParserCtxtFree::operator()(xmlParserCtxt* p) const noexcept {
    if (p != nullptr) xmlFreeParserCtxt(p);
}

namespace {

// Matches the handler's variadic signature and drops every message.
void IgnoreMessage(void*, const char*, ...) {}

// Messages without a parser (an encoding it cannot convert) go to the last error only, not to
// stderr. libxml2 keeps the handler per thread: this sets the calling thread's. Looked up by
// hand, as the library's type of the handler carries a format attribute.
void SilenceMessages() {
    using SetHandler = void (*)(void*, void (*)(void*, const char*, ...));
    DynBinding& b = Binding();
    auto set = reinterpret_cast<SetHandler>(b.Symbol("xmlSetGenericErrorFunc"));
    // A missing export throws instead of calling through a null pointer.
    if (set == nullptr) b.ThrowMissing("xmlSetGenericErrorFunc");
    set(nullptr, &IgnoreMessage);
}

int ParseOptions(unsigned flags) {
    // NONET forbids network access, DTDATTR completes default attributes from the DTD, and NOERROR
    // and NOWARNING keep reports out of the library's output.
    int options = XML_PARSE_NONET | XML_PARSE_DTDATTR | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if ((flags & xpfDropBlanks) != 0) options |= XML_PARSE_NOBLANKS;
    // Without the expansion limits, entities are not substituted either.
    options |= (flags & xpfHugeText) != 0 ? XML_PARSE_HUGE : XML_PARSE_NOENT;
    return options;
}

}  // namespace

std::string XmlLastErrorText() {
    const xmlError* err = xmlGetLastError();
    std::string msg =
        (err != nullptr && err->message != nullptr) ? err->message : "XML parse error";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
    if (err != nullptr && err->line > 0) msg += " (line " + std::to_string(err->line) + ")";
    return msg;
}

XmlDocPtr XmlParseText(std::string_view text, unsigned flags) {
    // xmlReadMemory takes the size as int, so a larger text would not survive the cast below.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        throw EXmlParseError("XML text too large");
    }
    // Without the reset, an earlier call's error could be reported for this text.
    xmlResetLastError();
    // The handler is kept per thread, so it is set again on each call from whichever thread
    // parses.
    SilenceMessages();
    // A null encoding lets the declaration or BOM decide, while "UTF-8" overrides whatever the
    // text declares.
    const char* encoding = (flags & xpfDeclaredEncoding) != 0 ? nullptr : "UTF-8";
    XmlDocPtr doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, encoding,
                                ParseOptions(flags)));
    if (!doc) throw EXmlParseError(XmlLastErrorText());
    return doc;
}

XmlParserCtxtPtr XmlOpenParser(xmlSAXHandler& sax, XmlReadFn read, void* context, unsigned flags) {
    xmlResetLastError();
    XmlParserCtxtPtr ctxt(
        xmlCreateIOParserCtxt(&sax, nullptr, read, nullptr, context, XML_CHAR_ENCODING_NONE));
    if (!ctxt) throw EXmlParseError(XmlLastErrorText());
    // Options are set after creation but before xmlParseDocument runs.
    xmlCtxtUseOptions(ctxt.get(), ParseOptions(flags) | XML_PARSE_IGNORE_ENC);
    return ctxt;
}

bool XmlDocToString(xmlDoc* doc, std::string& text) {
    if (doc == nullptr) return false;
    xmlChar* buf = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &buf, &size, "UTF-8");
    // The buffer is owned at once, so it is released on every return. On failure text keeps its
    // old value.
    XmlCharPtr owned(buf);
    if (!owned || size < 0) return false;
    text.assign(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(size));
    return true;
}

std::string XmlNodeText(const xmlNode* node) {
    if (node == nullptr) return {};
    XmlCharPtr content(xmlNodeGetContent(node));
    // A null content gives an empty view through Sv, so the result is an empty string.
    return std::string(Sv(content.get()));
}

std::string XmlGetAttr(const xmlNode* node, std::string_view name) {
    if (node == nullptr) return {};
    // A string_view need not end in a NUL, so a std::string is built. It lives until the end of
    // the full expression, which covers the call.
    XmlCharPtr value(xmlGetProp(node, Xc(std::string(name))));
    return std::string(Sv(value.get()));
}

void XmlSetText(xmlNode* node, std::string_view text) {
    if (node == nullptr) return;
    // The old content is cleared first, so an empty text leaves the node empty.
    xmlNodeSetContent(node, nullptr);
    if (!text.empty()) xmlNodeAddContent(node, Xc(std::string(text)));
}

}  // namespace tarvik::libxml2dyn
