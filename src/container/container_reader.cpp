#include "container/container_reader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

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

}  // namespace

TContainerReader::TContainerReader(std::string_view text) : text_(text) {
    // A container never carries a document type; refusing one keeps entity expansion out of
    // a file that may come from anywhere.
    if (text.find("<!DOCTYPE") != std::string_view::npos)
        throw x::EXmlParseError("DOCTYPE is not allowed");
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw x::EXmlParseError("XML text too large");
    reader_ = x::XmlOpenReader(&ReadText, this, x::xpfDropBlanks | x::xpfHugeText);
}

// The document is Windows-1250; the parser takes UTF-8. ASCII runs (all of a scrambled
// container's contents) pass as they are.
int TContainerReader::ReadText(void* context, char* buf, int size) {
    auto* self = static_cast<TContainerReader*>(context);
    const std::size_t left = self->text_.size() - self->pos_;
    if (left == 0 || size <= 0) return 0;
    const char* p = self->text_.data() + self->pos_;
    const std::size_t room = static_cast<std::size_t>(size);
    const std::size_t ascii = AsciiPrefix(p, std::min(left, room));
    if (ascii > 0) {
        std::memcpy(buf, p, ascii);
        self->pos_ += ascii;
        return static_cast<int>(ascii);
    }
    // Each byte takes at most three bytes in UTF-8.
    const std::size_t take = std::min(left, room / 3);
    if (take == 0) return -1;
    const std::string utf8 = Cp1250ToUtf8(std::string_view(p, take));
    std::memcpy(buf, utf8.data(), utf8.size());
    self->pos_ += take;
    return static_cast<int>(utf8.size());
}

bool TContainerReader::Read() {
    const int r = x::xmlTextReaderRead(reader_.get());
    if (r < 0) throw x::EXmlParseError(x::XmlLastErrorText());
    return r == 1;
}

bool TContainerReader::Skip() {
    const int r = x::xmlTextReaderNext(reader_.get());
    if (r < 0) throw x::EXmlParseError(x::XmlLastErrorText());
    return r == 1;
}

int TContainerReader::Depth() {
    return x::xmlTextReaderDepth(reader_.get());
}

int TContainerReader::Type() {
    return x::xmlTextReaderNodeType(reader_.get());
}

bool TContainerReader::OpenFiles(std::string_view rootName, std::string_view filesTag) {
    done_ = true;
    do {
        if (!Read()) return false;
    } while (Type() != XML_READER_TYPE_ELEMENT);
    const std::string_view root = x::Sv(x::xmlTextReaderConstLocalName(reader_.get()));
    if (!rootName.empty() && !EqualsIgnoreCase(root, rootName)) return false;
    if (x::xmlTextReaderIsEmptyElement(reader_.get()) == 1 || !Read()) return false;
    while (Depth() >= 1) {
        if (Type() == XML_READER_TYPE_ELEMENT &&
            EqualsIgnoreCase(x::Sv(x::xmlTextReaderConstLocalName(reader_.get())), filesTag)) {
            if (x::xmlTextReaderIsEmptyElement(reader_.get()) == 1 || !Read() || Depth() < 2)
                return false;
            done_ = false;
            atEntry_ = false;
            return true;
        }
        if (!Skip()) return false;
    }
    return false;
}

xmlNode* TContainerReader::NextEntry() {
    if (done_) return nullptr;
    if (atEntry_ && !Skip()) {
        done_ = true;
        return nullptr;
    }
    atEntry_ = false;
    while (Depth() >= 2) {
        if (Type() == XML_READER_TYPE_ELEMENT) {
            xmlNode* node = x::xmlTextReaderExpand(reader_.get());
            if (node == nullptr) throw x::EXmlParseError(x::XmlLastErrorText());
            atEntry_ = true;
            return node;
        }
        if (!Skip()) break;
    }
    done_ = true;
    return nullptr;
}

void TContainerReader::Finish() {
    while (Read()) {
    }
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

void DecodeEntryContent(std::string_view text, uint32_t fileKey, std::string& out) {
    const bool noDollar = text.find('$') == std::string_view::npos;
    if (fileKey == 0) {
        if (noDollar && IsAscii(text))
            out.assign(text);
        else
            out = Utf8ToCp1250(DollarUnescape(text));
        return;
    }
    // Characters above ASCII are outside the Base64 alphabet in either encoding, so the code
    // page matters only where dollar escapes may make new ones.
    std::string converted;
    if (!noDollar) {
        converted = Utf8ToCp1250(DollarUnescape(text));
        text = converted;
    }
    out.resize(text.size() / 4 * 3 + 3);
    out.resize(Base64DecodeTo(text, out.data()));
    UnscrambleXorInPlace(out.data(), out.size(), fileKey);
}

uint64_t EntryContentSize(std::string_view text, uint32_t fileKey) {
    if (text.find('$') == std::string_view::npos) {
        if (fileKey != 0) return Base64DecodedSize(text);
        if (IsAscii(text)) return text.size();
    }
    std::string content;
    DecodeEntryContent(text, fileKey, content);
    return content.size();
}

}  // namespace tarvik
