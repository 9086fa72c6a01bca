/*
 * Checks, byte by byte and without an XML parser, that a document has exactly the usual shape, and
 * records for each entry its name and datetime attributes and the byte range of its text. TScanner
 * keeps one forward position in the text and moves it through StartTag, Content and EndTag in the
 * order the shape demands: the document element, the files element, the entries, the two end tags,
 * then blanks to the end. Any deviation makes Scan return nullopt at once, so a document is either
 * taken whole or left whole to the parser. For keyed contents, ScanKeyedBlocks counts Base64
 * characters sixteen bytes at a time where the compiler offers vector types.
 */
#include "container/container_scan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "platform/cp1250.h"
#include "platform/utf8.h"

namespace tarvik {
namespace {

// The four blanks XML allows between tags; any other byte ends a run of blanks.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ASCII names only; the parser reads the others.
bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Also used for attribute names, so a name with a colon such as 'a:b' stops at the colon, and the
// tag is then rejected because '=' or a blank does not follow.
bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The four-iterator std::equal also compares lengths, so 'Files' matches 'files' but not 'file'.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char p, char q) {
        return std::tolower(static_cast<unsigned char>(p)) ==
               std::tolower(static_cast<unsigned char>(q));
    });
}

// Bytes of keyed contents: 1 in the Base64 alphabet, 2 a blank or '=' (skipped by the
// decoding either way), 0 anything else.
constexpr std::array<unsigned char, 256> MakeKeyedClasses() {
    // Zero-initialized, so every byte not set below is class 0 and ends the content.
    std::array<unsigned char, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = 1;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = 1;
    for (int c = '0'; c <= '9'; ++c) t[c] = 1;
    t['+'] = t['/'] = 1;
    t['='] = t[' '] = t['\t'] = t['\r'] = t['\n'] = 2;
    return t;
}
// Built at compile time; Content indexes it with the byte as unsigned char.
constexpr auto kKeyedClasses = MakeKeyedClasses();

// Bytes of contents without a key that read back as they are.
bool IsPlainTextByte(unsigned char c) {
    // CR is not in the set, so unkeyed text that holds a CR ends the run and the document goes to
    // the parser.
    return (c >= 0x20 && c < 0x7F && c != '<' && c != '&' && c != '$' && c != ']') || c == '\t' ||
           c == '\n';
}

#if defined(__GNUC__)
using TBytes16 = unsigned char __attribute__((vector_size(16)));

// Whole blocks of 16 bytes that hold only Base64 and blanks: adds the alphabet characters to
// count and returns how many bytes it took.
std::size_t ScanKeyedBlocks(const char* p, std::size_t n, uint64_t& count) {
    std::size_t i = 0;
    // Only whole blocks are taken; a tail shorter than 16 bytes is left to Content's byte loop.
    while (i + 16 <= n) {
        TBytes16 sum{};
        // At most 255 blocks before the byte counters are added up.
        const std::size_t end = std::min(n - 15, i + 255 * 16);
        std::size_t start = i;
        for (; i < end; i += 16) {
            TBytes16 c;
            std::memcpy(&c, p + i, 16);
            // A true comparison gives an all-ones lane; the unsigned subtraction wraps bytes below
            // a range to large values, so one compare checks the range, e.g. 'C' - 'A' = 2 < 26
            // while '@' - 'A' = 255.
            const auto alpha =
                ((c - 'A') < 26) | ((c - 'a') < 26) | ((c - '0') < 10) | (c == '+') | (c == '/');
            const auto ok =
                alpha | (c == '=') | (c == '\r') | (c == '\n') | (c == ' ') | (c == '\t');
            uint64_t halves[2];
            std::memcpy(halves, &ok, 16);
            // Both halves all ones means all 16 bytes are allowed; otherwise i stays at this
            // block, so Content can classify its bytes one by one.
            if ((halves[0] & halves[1]) != ~uint64_t{0}) break;
            TBytes16 ones;
            std::memcpy(&ones, &alpha, 16);
            // A true lane holds 255, and subtracting it adds 1 modulo 256, so each lane counts the
            // alphabet bytes at its position.
            sum -= ones;
        }
        // Added before the next round resets sum, so counts from the blocks before a failing one
        // are kept.
        for (int b = 0; b < 16; ++b) count += sum[b];
        // Stops on a failing block; a round that ran its full 255 blocks goes on with a fresh sum.
        if (i < end || i == start) break;
    }
    return i;
}
#else
// Without vector types no block is taken, and Content classifies every byte itself.
std::size_t ScanKeyedBlocks(const char*, std::size_t, uint64_t&) {
    return 0;
}
#endif

// Holds the text, whether contents are keyed, and a position that only moves forward; each step
// returns false at the first byte that does not fit, and Scan then gives up.
class TScanner {
  public:
    TScanner(std::string_view text, bool keyed) : text_(text), keyed_(keyed) {}

    std::optional<std::vector<TScannedEntry>> Scan(std::string_view rootName,
                                                   std::string_view filesTag) {
        std::vector<TScannedEntry> entries;
        TTag root;
        TTag files;
        // A self-closing document element has no files element, so nullopt here leaves it to the
        // parser.
        if (!StartTag(root, nullptr) || root.empty) return std::nullopt;
        if (!rootName.empty() && !EqualsIgnoreCase(root.name, rootName)) return std::nullopt;
        if (!StartTag(files, nullptr) || files.empty || !EqualsIgnoreCase(files.name, filesTag))
            return std::nullopt;
        while (true) {
            SkipBlanks();
            // '</' ends the list of entries; text that ends here fails in StartTag.
            if (text_.substr(pos_, 2) == "</") break;
            TScannedEntry entry;
            TTag tag;
            if (!StartTag(tag, &entry)) return std::nullopt;
            // A self-closing entry keeps the empty range at the place after its tag.
            entry.textBegin = entry.textEnd = pos_;
            if (!tag.empty) {
                if (!Content(entry)) return std::nullopt;
                // The end tag must repeat the start tag's name exactly, case included.
                if (!EndTag(tag.name)) return std::nullopt;
            }
            entries.push_back(std::move(entry));
        }
        // At least one entry is required, then the files and document end tags with only blanks
        // around them.
        if (entries.empty() || !EndTag(files.name) || !EndTag(root.name)) return std::nullopt;
        SkipBlanks();
        // Anything after the document element, such as a comment, leaves the document to the
        // parser.
        if (pos_ != text_.size()) return std::nullopt;
        return entries;
    }

  private:
    // name views text_, so it stays valid as long as the scanned text does.
    struct TTag {
        std::string_view name;
        bool empty = false;  // "<name/>"
    };

    void SkipBlanks() {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    }

    bool Take(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    std::string_view Name() {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && IsNameStart(text_[pos_])) {
            ++pos_;
            while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }

    // Blanks, then "<name attr="value" ...>" or ".../>"; the attributes name and datetime go
    // to entry (others are skipped).
    bool StartTag(TTag& tag, TScannedEntry* entry) {
        SkipBlanks();
        if (!Take('<')) return false;
        tag.name = Name();
        if (tag.name.empty()) return false;
        std::vector<std::string_view> seen;
        while (true) {
            const std::size_t before = pos_;
            SkipBlanks();
            if (Take('>')) return true;
            // '/' must be followed directly by '>', which marks the tag empty: '<f/>' gives an
            // empty tag, '<f/ >' fails.
            if (Take('/')) return tag.empty = Take('>');
            if (pos_ == before) return false;  // attributes are separated by blanks
            const std::string_view attr = Name();
            // Namespace declarations and the xml attributes are the parser's.
            if (attr.empty() || EqualsIgnoreCase(attr.substr(0, 3), "xml")) return false;
            if (std::find(seen.begin(), seen.end(), attr) != seen.end()) return false;
            seen.push_back(attr);
            SkipBlanks();
            if (!Take('=')) return false;
            SkipBlanks();
            std::string value;
            if (!AttributeValue(value)) return false;
            // The root and files tags pass no entry, so their attributes are only checked and then
            // dropped.
            if (entry == nullptr) continue;
            // Names compare case-sensitively, so 'Name=' is skipped like any other attribute;
            // without a name attribute, entry->name stays nullopt.
            if (attr == "name")
                entry->name = std::move(value);
            else if (attr == "datetime")
                entry->datetime = std::move(value);
        }
    }

    // A quoted value with references resolved, as UTF-8. Blanks other than the space would be
    // normalized by the parser: such a value is left to it.
    bool AttributeValue(std::string& value) {
        if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) return false;
        const char quote = text_[pos_++];
        // The value ends at the first matching quote, so the other kind of quote may appear inside
        // it.
        const std::size_t end = text_.find(quote, pos_);
        if (end == std::string_view::npos) return false;
        const std::string_view raw = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        std::size_t plain = 0;  // start of the bytes not yet converted
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const auto c = static_cast<unsigned char>(raw[i]);
            // Control bytes, TAB, CR and LF included, and '<' make the value the parser's.
            if (c < 0x20 || c == '<') return false;
            if (c != '&') continue;
            // Bytes before each '&' are converted as one run: 'a&amp;b' appends 'a', then '&', and
            // 'b' after the loop.
            value += Cp1250ToUtf8(raw.substr(plain, i - plain));
            const std::size_t semicolon = raw.find(';', i);
            if (semicolon == std::string_view::npos) return false;
            if (!Reference(raw.substr(i + 1, semicolon - i - 1), value)) return false;
            i = semicolon;
            plain = semicolon + 1;
        }
        value += Cp1250ToUtf8(raw.substr(plain));
        return true;
    }

    // The text of a reference between '&' and ';'.
    static bool Reference(std::string_view ref, std::string& value) {
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [name, c] : kNamed) {
            if (ref == name) {
                value += c;
                return true;
            }
        }
        // Otherwise it is a character reference: '#' then decimal digits, or 'x' then hex digits;
        // '#X41' fails because 'X' is not a digit.
        if (ref.size() < 2 || ref[0] != '#') return false;
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        // At most 8 digits keep code within uint32_t: 99999999 in decimal or 0xFFFFFFFF in hex.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t code = 0;
        for (const char d : digits) {
            const auto u = static_cast<unsigned char>(d);
            uint32_t v;
            if (std::isdigit(u) != 0)
                v = static_cast<uint32_t>(u - '0');
            else if (hex && std::isxdigit(u) != 0)
                v = static_cast<uint32_t>(std::tolower(u) - 'a' + 10);
            else
                return false;
            code = code * (hex ? 16 : 10) + v;
        }
        // Only code points XML allows as characters pass; surrogates, 0xFFFE, 0xFFFF and control
        // codes other than TAB, LF and CR fail, e.g. '&#0;'.
        const bool isXmlChar =
            code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
            (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (!isXmlChar) return false;
        // '&#x41;' appends 'A'; '&#233;' appends the two UTF-8 bytes of é.
        AppendUtf8(value, static_cast<char32_t>(code));
        return true;
    }

    // The content up to the next '<'.
    bool Content(TScannedEntry& entry) {
        const char* p = text_.data();
        std::size_t i = pos_;
        const std::size_t n = text_.size();
        if (keyed_) {
            while (true) {
                // Whole clean blocks go first; the loop then classifies the byte where they
                // stopped and resumes block scanning after it.
                i += ScanKeyedBlocks(p + i, n - i, entry.base64Chars);
                // The content must end with a '<' before the text runs out.
                if (i >= n) return false;
                const unsigned char cls = kKeyedClasses[static_cast<unsigned char>(p[i])];
                if (cls == 0) break;
                // Class 1 adds one and class 2 adds none, so 'QUJD\n' counts 4.
                entry.base64Chars += cls & 1;
                ++i;
            }
        } else {
            while (i < n && IsPlainTextByte(static_cast<unsigned char>(p[i]))) ++i;
        }
        // The byte that stopped the run must open the end tag; '&', '$', ']' or any other byte
        // hands the document to the parser.
        if (i >= n || p[i] != '<') return false;
        entry.textEnd = i;
        pos_ = i;
        return true;
    }

    // Blanks, then "</name>" with blanks allowed before the '>'.
    bool EndTag(std::string_view name) {
        SkipBlanks();
        // Compared exactly, while the start tags of the document and files elements are matched
        // against rootName and filesTag ignoring case.
        if (!Take('<') || !Take('/') || Name() != name) return false;
        SkipBlanks();
        return Take('>');
    }

    std::string_view text_;
    bool keyed_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<TScannedEntry>> ScanContainerDocument(std::string_view text,
                                                                std::string_view rootName,
                                                                std::string_view filesTag,
                                                                bool keyedContents) {
    // A fresh scanner for each call, so nothing is kept between documents.
    return TScanner(text, keyedContents).Scan(rootName, filesTag);
}

}  // namespace tarvik
