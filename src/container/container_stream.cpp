/*
 * Streams the entries of a file that holds the Base64 of a scrambled document layer, without
 * holding the document in memory. The document is reversed in that layer: document byte j comes
 * from layer byte n - 1 - j. StreamContainerEntries drives TContainerStream in a fixed order:
 * Open, then Count, which counts the Base64 characters and records restart points, then Scan,
 * which reads the file from its end, unscrambles the document first byte first and feeds it to
 * TDocumentShape. The shape keeps each entry's name and text places, and Content later decodes one
 * entry's content on request from the nearest restart point. A file that does not fit that shape
 * gives nullopt.
 */
#include "container/container_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <utility>
#include <vector>

#include "container/files_xml_storage.h"
#include "container/scrambler.h"
#include "platform/base64.h"
#include "platform/posix_fd.h"

namespace tarvik {
namespace {

// The number of file bytes read at a time, and the size of the buffers that collect decoded bytes
// before they are unscrambled.
constexpr std::size_t kBlock = 1 << 20;
// Characters between two places where decoding can start again (a multiple of 4).
constexpr std::uint64_t kCheckpointEvery = 1 << 20;
// A tag longer than this fails the shape instead of growing markup_ without bound.
constexpr std::size_t kMaxMarkup = 1 << 16;

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Base64 decoded from its last character to its first: the bytes come last first.
class TReverseBase64 {
  public:
    // unused_ is characters * 6 mod 8, the bits a forward decoding drops after its last whole
    // byte; read in reverse they come first. With 2 characters: 12 bits, 4 dropped, one byte; with
    // 4 characters: none dropped, three bytes.
    explicit TReverseBase64(std::uint64_t characters)
        : unused_(static_cast<int>(characters * 6 - characters * 6 / 8 * 8)) {}
    template <typename Out>
    void Feed(int value, Out&& out) {
        // Each new value goes above the bits already held, so the low bits of acc_ are those fed
        // first, which are the last ones of the forward stream.
        acc_ |= static_cast<std::uint64_t>(value) << bits_;
        bits_ += 6;
        if (unused_ > 0) {
            if (bits_ < unused_) return;
            // Drops the low bits of the last character: with 2 characters the first value keeps 2
            // bits, and the second completes a byte.
            acc_ >>= unused_;
            bits_ -= unused_;
            unused_ = 0;
        }
        // Fewer than 8 bits remain after this loop, so with 6 added per call each call gives at
        // most one byte.
        for (; bits_ >= 8; bits_ -= 8, acc_ >>= 8) out(static_cast<unsigned char>(acc_));
    }

  private:
    std::uint64_t acc_ = 0;
    int bits_ = 0;
    int unused_;
};

// A regular file opened read-only without following a final symbolic link; its size is taken once
// at Open, and every read is positioned, so no shared file offset is used.
class TSource {
  public:
    bool Open(const std::string& path) {
        fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat st {};
        // A directory, device or FIFO fails here; opening without blocking keeps a FIFO from
        // holding the open before this check rejects it.
        if (fd_.get() < 0 || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        size_ = static_cast<std::uint64_t>(st.st_size);
        return true;
    }
    std::uint64_t Size() const { return size_; }
    // Reads [at, at + n) whole; false on a failure or a file that shrank.
    bool Read(std::uint64_t at, char* buf, std::size_t n) const {
        for (std::size_t done = 0; done < n;) {
            const ssize_t got =
                ::pread(fd_.get(), buf + done, n - done, static_cast<off_t>(at + done));
            // An interrupted read is retried; a return of 0 means the end of the file, i.e. the
            // file is shorter than at Open.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

  private:
    Fd fd_;
    std::uint64_t size_ = 0;
};

struct TEntryPlace {
    std::string name;             // empty: the entry carries no file
    // Document places: [textBegin, textEnd) is the entry's text.
    std::uint64_t textBegin = 0;  // in the document
    std::uint64_t textEnd = 0;
    std::uint64_t characters = 0;  // of the Base64 alphabet in the text
};

// The usual document, taken a byte at a time: the document element, the files element as its
// first child, elements with attributes and Base64 text in it, blanks between the tags.
class TDocumentShape {
  public:
    // An empty rootName accepts any document element; both names are copied, and filesTag_ is
    // compared ignoring case.
    TDocumentShape(std::string_view rootName, std::string_view filesTag)
        : rootName_(rootName), filesTag_(filesTag) {}

    // at is the document place of c. Between '<' and '>' the bytes collect in markup_, and Markup
    // judges the whole tag; outside tags, entry text allows only Base64, '=' and blanks, and
    // everywhere else only blanks pass.
    bool Feed(unsigned char c, std::uint64_t at) {
        if (inMarkup_) {
            if (c != '>') {
                if (markup_.size() >= kMaxMarkup) return false;
                markup_ += static_cast<char>(c);
                return true;
            }
            inMarkup_ = false;
            // An entry's text starts right after the '>' of its start tag; this is set at every
            // tag and read only by EntryStart.
            textBegin_ = at + 1;
            return Markup();
        }
        if (c == '<') {
            inMarkup_ = true;
            markup_.clear();
            // The '<' that ends an entry's text marks its end before the end tag is checked.
            if (state_ == kText) entry_.textEnd = at;
            return true;
        }
        if (state_ == kText) {
            if (Base64CharValue(c) >= 0) {
                ++entry_.characters;
                return true;
            }
            return c == '=' || IsBlank(c);
        }
        return IsBlank(c);
    }
    // Feed of n bytes from place at: a run of entry text is taken without the steps of Feed.
    bool FeedPiece(const char* p, std::size_t n, std::uint64_t at) {
        for (std::size_t k = 0; k < n;) {
            // In entry text, the run up to the next '<' is checked and counted in a local, then
            // added once; a run that reaches the end of the piece carries on into the next piece
            // with the state unchanged.
            if (state_ == kText && !inMarkup_) {
                std::uint64_t characters = 0;
                for (; k < n && p[k] != '<'; ++k) {
                    const auto c = static_cast<unsigned char>(p[k]);
                    if (Base64CharValue(c) >= 0)
                        ++characters;
                    else if (c != '=' && !IsBlank(c))
                        return false;
                }
                entry_.characters += characters;
                if (k == n) continue;
            }
            if (!Feed(static_cast<unsigned char>(p[k]), at + k)) return false;
            ++k;
        }
        return true;
    }
    // False while a tag is still open or before the document element's end tag, e.g. for a file
    // cut after the files end tag.
    bool Complete() const { return state_ == kDone && !inMarkup_; }
    std::vector<TEntryPlace>& Entries() { return entries_; }

  private:
    enum TState { kBeforeRoot, kBeforeFiles, kInFiles, kText, kAfterFiles, kDone };

    static bool SameName(std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    }
    // The element name of a start tag without attributes; nullopt otherwise.
    std::optional<std::string_view> PlainStartTag() const {
        // Trailing blanks are allowed, as in '<root >'; a blank before them means attributes, and
        // a final '/' means a self-closing tag, and both are rejected.
        std::string_view tag = markup_;
        while (!tag.empty() && IsBlank(static_cast<unsigned char>(tag.back())))
            tag.remove_suffix(1);
        if (tag.empty() || tag.back() == '/' || std::any_of(tag.begin(), tag.end(), [](char ch) {
                return IsBlank(static_cast<unsigned char>(ch));
            }))
            return std::nullopt;
        return tag;
    }
    bool EndTagOf(std::string_view name) const {
        std::string_view tag = markup_;
        while (!tag.empty() && IsBlank(static_cast<unsigned char>(tag.back())))
            tag.remove_suffix(1);
        // size() > 1 rejects a bare '</>'; markup '/Files ' matches 'files'.
        return tag.size() > 1 && tag[0] == '/' && SameName(tag.substr(1), name);
    }

    bool Markup() {
        switch (state_) {
            case kBeforeRoot: {
                // Before the document element only processing instructions such as the XML
                // declaration pass, and only when they hold no '<'.
                if (markup_.size() >= 2 && markup_.front() == '?' && markup_.back() == '?')
                    return markup_.find('<') == std::string::npos;
                const auto name = PlainStartTag();
                if (!name || (!rootName_.empty() && !SameName(*name, rootName_))) return false;
                root_ = *name;
                state_ = kBeforeFiles;
                return true;
            }
            case kBeforeFiles: {
                const auto name = PlainStartTag();
                if (!name || !SameName(*name, filesTag_)) return false;
                state_ = kInFiles;
                return true;
            }
            case kInFiles:
                if (EndTagOf(filesTag_)) {
                    state_ = kAfterFiles;
                    // Closing the files element without any entry fails the shape.
                    return !entries_.empty();
                }
                return EntryStart();
            case kText:
                // Text may be followed only by the entry's own end tag, so a nested element fails.
                if (!EndTagOf(element_)) return false;
                // The entry is kept whether or not it has a name.
                entries_.push_back(std::move(entry_));
                state_ = kInFiles;
                return true;
            case kAfterFiles:
                if (!EndTagOf(root_)) return false;
                state_ = kDone;
                return true;
            case kDone:
                // Any tag after the document element's end tag fails.
                return false;
        }
        return false;
    }

    // <element name="..." other="..."> with plain ASCII values.
    bool EntryStart() {
        std::string_view rest = markup_;
        // A self-closing entry fails the shape.
        if (!rest.empty() && rest.back() == '/') return false;
        const auto skipBlanks = [&] {
            while (!rest.empty() && IsBlank(static_cast<unsigned char>(rest.front())))
                rest.remove_prefix(1);
        };
        std::size_t n = 0;
        while (n < rest.size() && !IsBlank(static_cast<unsigned char>(rest[n]))) ++n;
        // The element name runs to the first blank; markup starting with '/', '!' or '?' is not an
        // entry start tag.
        if (n == 0 || rest[0] == '/' || rest[0] == '!' || rest[0] == '?') return false;
        element_ = std::string(rest.substr(0, n));
        rest.remove_prefix(n);
        entry_ = {};
        for (skipBlanks(); !rest.empty(); skipBlanks()) {
            // Each attribute is a name, '=' and a quoted value; text after the name without '='
            // fails. Only trailing blanks are cut from the name, so 'name =' is read as name.
            const std::size_t eq = rest.find('=');
            if (eq == std::string_view::npos) return false;
            std::string_view attr = rest.substr(0, eq);
            while (!attr.empty() && IsBlank(static_cast<unsigned char>(attr.back())))
                attr.remove_suffix(1);
            rest.remove_prefix(eq + 1);
            skipBlanks();
            if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) return false;
            const std::size_t close = rest.find(rest[0], 1);
            if (close == std::string_view::npos) return false;
            const std::string_view value = rest.substr(1, close - 1);
            rest.remove_prefix(close + 1);
            // Values must be printable ASCII without '&' or '<', so no reference needs resolving;
            // a value holding 'é' fails the shape.
            const bool plain = std::all_of(value.begin(), value.end(), [](char ch) {
                const auto b = static_cast<unsigned char>(ch);
                return b >= 0x20 && b < 0x80 && b != '&' && b != '<';
            });
            if (!plain) return false;
            if (attr == "name") {
                // An empty name is kept and later means the entry is skipped; a non-empty one must
                // pass IsSafeEntryName.
                if (!value.empty() && !IsSafeEntryName(value)) return false;
                entry_.name = value;
            }
        }
        entry_.textBegin = textBegin_;
        state_ = kText;
        return true;
    }

    std::string rootName_;
    std::string filesTag_;
    std::string root_;
    std::string element_;
    std::string markup_;
    bool inMarkup_ = false;
    std::uint64_t textBegin_ = 0;
    TState state_ = kBeforeRoot;
    TEntryPlace entry_;
    std::vector<TEntryPlace> entries_;
};

class TContainerStream {
  public:
    // block_ is allocated once and reused by Count, Scan and Content.
    TContainerStream(std::uint32_t docKey, std::uint32_t fileKey)
        : docKey_(docKey), fileKey_(fileKey), block_(kBlock) {}

    bool Open(const std::string& path) { return source_.Open(path); }

    // Counts the Base64 characters of the file and notes where decoding can start.
    bool Count() {
        // Reads forward block by block; bytes outside the Base64 alphabet, such as blanks and '=',
        // are not counted.
        for (std::uint64_t at = 0; at < source_.Size(); at += kBlock) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, source_.Size() - at));
            if (!source_.Read(at, block_.data(), n)) return false;
            for (std::size_t i = 0; i < n; ++i) {
                if (Base64CharValue(static_cast<unsigned char>(block_[i])) < 0) continue;
                // Records a checkpoint at characters 0, 2^20, 2 * 2^20 and so on, each with its
                // file offset; when Count succeeds, the first checkpoint is at character 0, which
                // Content relies on.
                if (characters_ % kCheckpointEvery == 0)
                    checkpoints_.emplace_back(characters_, at + i);
                ++characters_;
            }
        }
        // Bits that make no whole byte are dropped, so 6 characters give 4 bytes.
        documentSize_ = characters_ * 6 / 8;
        // A file without Base64 characters fails.
        return documentSize_ > 0;
    }

    // The document from its first byte to its last: the file read from its end.
    bool Scan(TDocumentShape& shape) {
        // Decoding from the last character gives the document-layer bytes from the last place
        // down.
        TReverseBase64 decoder(characters_);
        std::vector<char> piece(kBlock);
        std::vector<char> stream(kBlock);
        std::size_t fill = 0;
        std::uint64_t done = 0;  // document bytes handed to the shape
        // piece holds the document-layer bytes from place n - 1 - done down.
        const auto process = [&] {
            const std::uint64_t n = documentSize_;
            // Zeros xored with the first-run stream from layer place n - done - fill give that
            // stream; it is applied reversed because piece[k] is layer place n - 1 - done - k. The
            // docKey stream is then applied at document places from done on, after which piece[k]
            // is the document byte at place done + k.
            std::fill_n(stream.begin(), fill, '\0');
            XorKeyStreamAt(stream.data(), fill, UnscrambleFirstRunKey(docKey_), n - done - fill);
            for (std::size_t k = 0; k < fill; ++k) piece[k] ^= stream[fill - 1 - k];
            XorKeyStreamAt(piece.data(), fill, docKey_, done);
            // The scan stops at the first byte that does not fit the shape.
            if (!shape.FeedPiece(piece.data(), fill, done)) return false;
            done += fill;
            fill = 0;
            return true;
        };
        // Blocks go from the end of the file to its start, and each block from its last byte to
        // its first, so the decoder sees the characters last first.
        for (std::uint64_t end = source_.Size(); end > 0;) {
            const std::uint64_t at = end > kBlock ? end - kBlock : 0;
            const auto n = static_cast<std::size_t>(end - at);
            if (!source_.Read(at, block_.data(), n)) return false;
            for (std::size_t i = n; i-- > 0;) {
                const int v = Base64CharValue(static_cast<unsigned char>(block_[i]));
                if (v < 0) continue;
                decoder.Feed(v, [&](unsigned char b) { piece[fill++] = static_cast<char>(b); });
                // Processing once fewer than 8 places are left keeps piece from overflowing, since
                // each Feed adds at most one byte.
                if (fill + 8 > kBlock && !process()) return false;
            }
            end = at;
        }
        // The last partial piece is processed; done must then cover every decoded byte, and the
        // shape must have closed the document element.
        return process() && done == documentSize_ && shape.Complete();
    }

    // The content of one entry, first byte first: its text from its end, which is the file
    // read forwards.
    bool Content(const TEntryPlace& e, const TContentSink& sink) {
        // An entry with no text or no Base64 characters has empty content, and the sink is not
        // called.
        if (e.textEnd <= e.textBegin || e.characters == 0) return true;
        const std::uint64_t n = documentSize_;
        // Because the document is reversed in the layer, the text [textBegin, textEnd) is layer
        // places [n - textEnd, n - textBegin), which lie forward in the file.
        const std::uint64_t first = n - e.textEnd;  // document-layer bytes of the text
        const std::uint64_t end = n - e.textBegin;
        const std::uint64_t m = e.characters * 6 / 8;
        // Finds the last checkpoint at or before character first / 3 * 4, which starts the group
        // of 4 characters holding layer place first; checkpoint 0 always qualifies, so the
        // decrement stays in range. For first = 3000000: character 4000000, checkpoint 3145728, s
        // = 2359296.
        auto checkpoint =
            std::upper_bound(checkpoints_.begin(), checkpoints_.end(), first / 3 * 4,
                             [](std::uint64_t c, const auto& p) { return c < p.first; });
        --checkpoint;
        std::uint64_t s = checkpoint->first / 4 * 3;  // the place of decoded[0]
        // The text's own Base64, decoded last first, gives the content-layer bytes from place m -
        // 1 down.
        TReverseBase64 decoder(e.characters);
        std::vector<char> decoded(kBlock / 4 * 3 + 3);
        std::vector<char> stream(decoded.size());
        std::vector<char> out(kBlock);
        std::vector<char> outStream(kBlock);
        std::size_t fill = 0;
        std::uint64_t given = 0;  // content bytes handed to the sink
        // out holds the Base64-decoded text from place m - 1 - given down.
        const auto flush = [&] {
            // The same two steps as in Scan, with fileKey: the first-run stream at the reversed
            // layer places, then the fileKey stream at content places from given on. given moves
            // on before the sink's answer is returned.
            std::fill_n(outStream.begin(), fill, '\0');
            XorKeyStreamAt(outStream.data(), fill, UnscrambleFirstRunKey(fileKey_),
                           m - given - fill);
            for (std::size_t k = 0; k < fill; ++k) out[k] ^= outStream[fill - 1 - k];
            XorKeyStreamAt(out.data(), fill, fileKey_, given);
            const bool ok = sink(std::string_view(out.data(), fill));
            given += fill;
            fill = 0;
            return ok;
        };
        TBase64Decoder base64;
        // Reads forward from the checkpoint's file offset and stops once the decoded places reach
        // end or the file runs out.
        for (std::uint64_t at = checkpoint->second; at < source_.Size() && s < end; at += kBlock) {
            const auto bytes =
                static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, source_.Size() - at));
            if (!source_.Read(at, block_.data(), bytes)) return false;
            const std::size_t got =
                base64.Decode(std::string_view(block_.data(), bytes), decoded.data());
            // got bytes decoded from this block occupy layer places [s, s + got); only the part
            // inside the text's range [first, end) is used.
            const std::uint64_t from = std::max(s, first);
            const std::uint64_t to = std::min(s + got, end);
            if (from < to) {
                char* text = decoded.data() + (from - s);
                const auto len = static_cast<std::size_t>(to - from);
                // The first-run stream applies at layer places from on. The docKey stream works on
                // document places, which run backwards: text[k] is layer place from + k, that is
                // document place n - 1 - from - k, which is stream[len - 1 - k] of the stream
                // started at n - to.
                XorKeyStreamAt(text, len, UnscrambleFirstRunKey(docKey_), from);
                std::fill_n(stream.begin(), len, '\0');
                XorKeyStreamAt(stream.data(), len, docKey_, n - to);
                for (std::size_t k = 0; k < len; ++k) {
                    const int v =
                        Base64CharValue(static_cast<unsigned char>(text[k] ^ stream[len - 1 - k]));
                    // Blanks and '=' in the entry text are skipped, so only the characters counted
                    // in e.characters reach the decoder.
                    if (v < 0) continue;
                    decoder.Feed(v, [&](unsigned char b) { out[fill++] = static_cast<char>(b); });
                    if (fill + 8 > kBlock && !flush()) return false;
                }
            }
            s += got;
        }
        // The content is complete only when exactly m bytes reached the sink.
        return flush() && given == m;
    }

  private:
    std::uint32_t docKey_;
    std::uint32_t fileKey_;
    TSource source_;
    std::vector<char> block_;
    std::uint64_t characters_ = 0;
    std::uint64_t documentSize_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> checkpoints_;  // character, file offset
};

}  // namespace

std::optional<bool> StreamContainerEntries(const std::string& path, std::string_view rootName,
                                           std::string_view filesTag, std::uint32_t docKey,
                                           std::uint32_t fileKey, const TStreamedEntry& onEntry) {
    // A zero key gives nullopt before the file is opened.
    if (docKey == 0 || fileKey == 0) return std::nullopt;
    TContainerStream stream(docKey, fileKey);
    TDocumentShape shape(rootName, filesTag);
    // A failure to open, count or fit the shape gives nullopt; false comes only from onEntry.
    if (!stream.Open(path) || !stream.Count() || !stream.Scan(shape)) return std::nullopt;
    std::vector<TEntryPlace>& entries = shape.Entries();
    // The last entry lies at the start of the file: this order reads it forwards.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        // Entries without a name, or with an empty one, are passed over without decoding.
        if (e->name.empty()) continue;
        // Each call decodes the content again from the file; the lambda refers to e and stream, so
        // it must not be called after onEntry returns.
        const TContentReader read = [&](const TContentSink& sink) {
            return stream.Content(*e, sink);
        };
        // The size passed is the length Content produces, e.g. 8 characters give 6 bytes, found
        // without decoding.
        if (!onEntry(e->name, e->characters * 6 / 8, read)) return false;
    }
    return true;
}

}  // namespace tarvik
