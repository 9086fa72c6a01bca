#include "container/container_reader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <exception>
#include <new>

#include "container/container_text.h"
#include "container/scrambler.h"
#include "platform/base64.h"
#include "platform/cp1250.h"

namespace tarvik {
namespace {

namespace x = libxml2dyn;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char p, char q) {
        return std::tolower(static_cast<unsigned char>(p)) ==
               std::tolower(static_cast<unsigned char>(q));
    });
}

// The length of the leading run of ASCII bytes.
std::size_t AsciiPrefix(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    return i;
}

bool IsAscii(std::string_view s) {
    return AsciiPrefix(s.data(), s.size()) == s.size();
}

// The state of one document while the parser builds it.
struct TDocumentWalk {
    std::string_view text;
    std::size_t pos = 0;
    std::string_view rootName;
    std::string_view filesTag;
    const std::function<void(xmlNode*)>* onEntry = nullptr;
    startElementNsSAX2Func startElement = nullptr;
    endElementNsSAX2Func endElement = nullptr;

    int depth = 0;
    bool rootMatches = false;
    bool filesSeen = false;  // the files element has begun
    bool inFiles = false;    // ... and has not ended
    bool filesHadChildren = false;
    std::exception_ptr entryFailure;
    std::string firstError;  // the parser's first message

    static TDocumentWalk& Of(void* ctx) {
        return *static_cast<TDocumentWalk*>(static_cast<xmlParserCtxt*>(ctx)->_private);
    }
};

// The document is Windows-1250; the parser takes UTF-8. ASCII runs (all of a scrambled
// container's contents) pass as they are, except that CR LF becomes LF: XML reads every CR LF
// as LF anyway, and the parser's fast path for text gives up on CR for the rest of a text.
int ReadText(void* context, char* buf, int size) {
    auto& walk = *static_cast<TDocumentWalk*>(context);
    const std::size_t left = walk.text.size() - walk.pos;
    if (left == 0 || size <= 0) return 0;
    const char* p = walk.text.data() + walk.pos;
    const std::size_t room = static_cast<std::size_t>(size);
    const std::size_t ascii = AsciiPrefix(p, std::min(left, room));
    if (ascii > 0) {
        std::size_t in = 0;
        std::size_t out = 0;
        while (in < ascii) {
            const void* cr = std::memchr(p + in, '\r', ascii - in);
            const std::size_t end = cr == nullptr ? ascii : static_cast<const char*>(cr) - p;
            std::memcpy(buf + out, p + in, end - in);
            out += end - in;
            in = end;
            if (in == ascii) break;
            if (in + 1 >= left || p[in + 1] != '\n') buf[out++] = '\r';
            ++in;
        }
        walk.pos += ascii;
        if (out == 0) {  // a lone CR of a CR LF pair: its LF goes with it (0 would end the text)
            buf[out++] = '\n';
            ++walk.pos;
        }
        return static_cast<int>(out);
    }
    // Each byte takes at most three bytes in UTF-8.
    const std::size_t take = std::min(left, room / 3);
    if (take == 0) return -1;
    const std::string utf8 = Cp1250ToUtf8(std::string_view(p, take));
    std::memcpy(buf, utf8.data(), utf8.size());
    walk.pos += take;
    return static_cast<int>(utf8.size());
}

void StartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                  int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                  const xmlChar** attributes) {
    TDocumentWalk& walk = TDocumentWalk::Of(ctx);
    walk.startElement(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                      nbDefaulted, attributes);
    ++walk.depth;
    if (walk.depth == 1) {
        walk.rootMatches =
            walk.rootName.empty() || EqualsIgnoreCase(x::Sv(localname), walk.rootName);
    } else if (walk.depth == 2 && walk.rootMatches && !walk.filesSeen &&
               EqualsIgnoreCase(x::Sv(localname), walk.filesTag)) {
        walk.filesSeen = walk.inFiles = true;
    }
}

void EndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
    TDocumentWalk& walk = TDocumentWalk::Of(ctx);
    xmlNode* node = ctxt->node;
    walk.endElement(ctx, localname, prefix, uri);
    const int depth = walk.depth--;
    if (node == nullptr || depth < 2) return;
    if (depth == 3 && walk.inFiles) {
        walk.filesHadChildren = true;
        if (!walk.entryFailure) {
            // Nothing may unwind through the parser's own frames.
            try {
                (*walk.onEntry)(node);
            } catch (...) {
                walk.entryFailure = std::current_exception();
                x::xmlStopParser(ctxt);
            }
        }
    } else if (depth == 2) {
        if (walk.inFiles)
            walk.filesHadChildren = walk.filesHadChildren || node->children != nullptr;
        walk.inFiles = false;
    } else {
        return;
    }
    // Done with: an entry, the files element or another child of the document element.
    x::xmlUnlinkNode(node);
    x::xmlFreeNode(node);
    // The parser appends further text to the parent's last text node using the length it
    // remembered for the last text it made; that may have been inside the node just freed.
    // Zero makes it measure the node it appends to.
    ctxt->nodemem = 0;
    ctxt->nodelen = 0;
}

}  // namespace

bool ReadContainerDocument(std::string_view text, std::string_view rootName,
                           std::string_view filesTag,
                           const std::function<void(xmlNode* entry)>& onEntry) {
    // A container never carries a document type; refusing one keeps entity expansion out of
    // a file that may come from anywhere.
    if (text.find("<!DOCTYPE") != std::string_view::npos)
        throw x::EXmlParseError("DOCTYPE is not allowed");
    // XML has no NUL character; refused here, it cannot make the parser take the text for
    // UTF-16 or UCS-4.
    if (text.find('\0') != std::string_view::npos)
        throw x::EXmlParseError("Char 0x0 out of allowed range");
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw x::EXmlParseError("XML text too large");

    TDocumentWalk walk;
    walk.text = text;
    walk.rootName = rootName;
    walk.filesTag = filesTag;
    walk.onEntry = &onEntry;
    x::LibXml2Load();
    xmlSAXHandler sax{};
    x::xmlSAXVersion(&sax, 2);
    walk.startElement = sax.startElementNs;
    walk.endElement = sax.endElementNs;
    sax.startElementNs = &StartElement;
    sax.endElementNs = &EndElement;
    // The parser's messages go into the error it raises, never to the standard error output.
    sax.serror = [](void* ctx, auto* error) {
        if (ctx == nullptr || static_cast<xmlParserCtxt*>(ctx)->_private == nullptr) return;
        std::string& first = TDocumentWalk::Of(ctx).firstError;
        if (first.empty() && error != nullptr && error->message != nullptr) {
            first = error->message;
            while (!first.empty() && first.back() == '\n') first.pop_back();
            if (error->line > 0) first += " (line " + std::to_string(error->line) + ")";
        }
    };

    x::XmlParserCtxtPtr ctxt =
        x::XmlOpenParser(sax, &ReadText, &walk, x::xpfDropBlanks | x::xpfHugeText);
    ctxt->_private = &walk;
    x::xmlParseDocument(ctxt.get());
    const x::XmlDocPtr doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    if (walk.entryFailure) std::rethrow_exception(walk.entryFailure);
    if (ctxt->wellFormed == 0)
        throw x::EXmlParseError(walk.firstError.empty() ? x::XmlLastErrorText() : walk.firstError);
    return walk.rootMatches && walk.filesSeen && walk.filesHadChildren;
}

std::string_view EntryText(const xmlNode* entry, std::string& scratch) {
    const xmlNode* child = entry->children;
    if (child == nullptr) return {};
    if (child->next == nullptr &&
        (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE))
        return x::Sv(child->content);
    scratch = x::XmlNodeText(entry);
    return scratch;
}

std::string_view DecodeEntryContent(std::string_view text, uint32_t fileKey, TByteBuffer& buffer,
                                    char* writable) {
    const bool noDollar = writable != nullptr || text.find('$') == std::string_view::npos;
    if (fileKey == 0 && noDollar && IsAscii(text)) return text;
    // Characters above ASCII are outside the Base64 alphabet in either encoding, so the code
    // page matters only where dollar escapes may make new ones.
    std::string converted;
    if (fileKey == 0 || !noDollar) {
        converted = Utf8ToCp1250(DollarUnescape(text));
        text = converted;
    }
    if (fileKey == 0) {
        if (!buffer.Resize(text.size())) throw std::bad_alloc();
        std::memcpy(buffer.data(), text.data(), text.size());
        return buffer.view();
    }
    if (writable != nullptr) {
        const std::size_t size = Base64DecodeTo(text, writable);
        UnscrambleXorInPlace(writable, size, fileKey);
        return {writable, size};
    }
    if (!buffer.Resize(text.size() / 4 * 3 + 3)) throw std::bad_alloc();
    const std::size_t size = Base64DecodeTo(text, buffer.data());
    buffer.Resize(size);
    UnscrambleXorInPlace(buffer.data(), size, fileKey);
    return buffer.view();
}

uint64_t EntryContentSize(std::string_view text, uint32_t fileKey) {
    if (text.find('$') == std::string_view::npos) {
        if (fileKey != 0) return Base64DecodedSize(text);
        if (IsAscii(text)) return text.size();
    }
    TByteBuffer content;
    return DecodeEntryContent(text, fileKey, content).size();
}

}  // namespace tarvik
