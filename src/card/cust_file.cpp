/*
 * Reads and writes a card's taxpayer files. Each file is Windows-1250 text made of key=value
 * lines, and its sensitive values are scrambled with a keyed overlapping XOR and then Base64.
 * ComposeCustFile builds the text of one taxpayer's file from the CardConfig. ReadCustFile turns a
 * file's bytes into CustFileValues and flags damaged files, and ReadCustFields copies those values
 * into the config. Scrambled values use config.cryptpasscrc as their key. CustFileFormat tells a
 * scrambled file from a plain one by its version-range keys, and ReadCustFields takes that format
 * from config.TarvikVersionRead, so the caller sets both before calling it.
 */
#include "card/cust_file.h"

#include <algorithm>

#include "app/text_util.h"
#include "card/card_fields.h"
#include "platform/base64.h"
#include "platform/cp1250.h"
#include "platform/crc32.h"
#include "platform/files.h"

namespace tarvik {

namespace {

// Assembles four bytes starting at at, least significant first; at+3 must lie inside b.
std::uint32_t LoadLE32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
    return v;
}

void StoreLE32(std::string& b, std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFFu);
}

// One scrambling step; XOR is its own inverse, so the same step at the same place restores the
// four bytes.
void XorWindow(std::string& b, std::size_t at, std::uint32_t mask) {
    StoreLE32(b, at, LoadLE32(b, at) ^ mask);
}

// Only texts and the time limit have lines of their own.
static_assert(std::all_of(kCustFileFields.begin(), kCustFileFields.end(),
                          [](const TCardFieldInfo& f) {
                              return f.kind == fkText || f.kind == fkTimeout;
                          }));

// A box's field is written into both files; it is read from p_cust.ini.
bool WrittenIn(const TCardFieldInfo& f, int index) {
    return f.taxpayer < 0 || f.taxpayer == index;
}
bool ReadFrom(const TCardFieldInfo& f, int index) {
    return f.taxpayer < 0 ? index == 0 : f.taxpayer == index;
}

std::string FileText(const TCardFieldInfo& f, const CardConfig& config) {
    if (f.kind == fkTimeout) return std::to_string(config.MDOTimeoutSec);
    const std::string text =
        f.fileForm != nullptr ? f.fileForm(FieldText(f, config)) : FieldText(f, config);
    // The key is the card's cryptpasscrc; the time limit is always written as a plain number, so
    // its line is never empty.
    return f.scrambled ? ScrambleValue(text, config.cryptpasscrc) : text;
}

// Bytes no text file holds.
bool HasBinaryBytes(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        // Control bytes other than tab, CR and LF, and DEL, mark binary content.
        return (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
    });
}

// Not one key of the taxpayer files.
bool HoldsNoKey(const CustFileValues& values) {
    // The version-range keys count too, even though they are no fields.
    if (values.Has(kKeyMinCashVer) || values.Has(kKeyMaxCashVer)) return false;
    return std::none_of(kCustFileFields.begin(), kCustFileFields.end(),
                        [&](const TCardFieldInfo& f) { return values.Has(f.custKey); });
}

}  // namespace

bool IsSecretCardFile(std::string_view fileName) {
    for (const auto* names : {&kCustFileNames, &kCertFileNames}) {
        for (const std::string_view name : *names) {
            // Names compare ignoring case, so a secret file written in other capitals still
            // matches.
            if (EqualsIgnoreCase(fileName, name)) return true;
        }
    }
    return false;
}

std::uint32_t CardTextCrc(std::string_view text) {
    // The CRC is taken over the Windows-1250 bytes, the form the files hold.
    return Crc32(Utf8ToCp1250(text));
}

std::string ScrambleValue(std::string_view text, std::uint32_t key) {
    // An empty text stays empty, so ComposeCustFile leaves its line out.
    if (text.empty()) return {};
    std::string b = Utf8ToCp1250(text);
    const std::size_t n = b.size();
    const std::uint32_t crc = Crc32(b);
    const std::uint32_t mask = key ^ crc;
    // The window of the last text byte reaches n+3; these four zero bytes keep it inside the
    // string, and they are scrambled and kept as well.
    b.append(4, '\0');
    // The windows overlap on purpose: each step works on bytes the previous one changed.
    for (std::size_t i = 0; i < n; ++i) XorWindow(b, i, mask);
    b.append(4, '\0');
    // The result has n+8 bytes: the scrambled text, the four scrambled padding bytes, then the
    // plain CRC from which the reader rebuilds the mask. For example, "ab" gives 2+4+4 = 10 bytes.
    StoreLE32(b, n + 4, crc);
    return Base64Encode(b, Base64Lines::AfterEach57Bytes);
}

std::optional<std::string> UnscrambleValue(std::string_view text, std::uint32_t key) {
    std::string b = Base64Decode(text);
    // Nothing decoded means an empty value, not a failure.
    if (b.empty()) return std::string();
    // Nine bytes is the least a one-byte text scrambles into: 1 text byte, 4 padding bytes and 4
    // CRC bytes.
    if (b.size() < 9) return std::nullopt;
    const std::uint32_t crc = LoadLE32(b, b.size() - 4);
    b.resize(b.size() - 4);
    const std::uint32_t mask = key ^ crc;
    const std::size_t n = b.size() - 4;
    // Because the windows overlap, they are undone from last to first, each step restoring the
    // bytes the earlier windows need.
    for (std::size_t i = n; i-- > 0;) XorWindow(b, i, mask);
    // Drops the four padding bytes, leaving the text.
    b.resize(n);
    // The test is on the bytes: every Windows-1250 letter (č, ř, š, ž ...) must pass, only
    // control bytes mark a wrong key or damaged text.
    const bool printable = std::all_of(
        b.begin(), b.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
    if (!printable) return std::nullopt;
    return Cp1250ToUtf8(b);
}

std::string ComposeCustFile(const CardConfig& config, int index) {
    const std::uint32_t key = config.cryptpasscrc;
    // The version range is no field of the card; its lines go among the fields'.
    std::vector<std::pair<std::string_view, std::string>> lines = {
        {kKeyMinCashVer, ScrambleValue(config.MinCashVer, key)},
        {kKeyMaxCashVer, ScrambleValue(config.MaxCashVer, key)},
    };
    for (const TCardFieldInfo& f : kCustFileFields)
        if (WrittenIn(f, index)) lines.emplace_back(f.custKey, FileText(f, config));
    // In the order of their keys, as every card has had them.
    std::sort(lines.begin(), lines.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [k, value] : lines) {
        // Empty values get no line, and this includes every empty scrambled value.
        if (value.empty()) continue;
        text.append(k).append("=").append(value).append("\r\n");
    }
    return text;
}

CustFileValues::CustFileValues(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // A CRLF pair counts as one line end, and a lone CR or LF counts as one too. On the last
        // line pos passes the text's size and the loop stops.
        pos = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        const std::size_t eq = line.find('=');
        // Lines without '=' are skipped; the value is everything after the first '=', so it may
        // itself contain '='.
        if (eq == std::string_view::npos) continue;
        lines_.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
}

bool CustFileValues::Has(std::string_view key) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const auto& line) { return EqualsIgnoreCase(line.first, key); });
}

std::string CustFileValues::Get(std::string_view key) const {
    const auto it = std::find_if(lines_.begin(), lines_.end(), [&](const auto& line) {
        return EqualsIgnoreCase(line.first, key);
    });
    // With a repeated key the first line wins, and a missing key reads as empty.
    return it == lines_.end() ? std::string() : it->second;
}

bool IsDamagedCustText(std::string_view bytes) {
    return HasBinaryBytes(bytes) || HoldsNoKey(CustFileValues(Cp1250ToUtf8(bytes)));
}

CustFileValues ReadCustFile(const std::string& path, bool* damaged) {
    // A link in the card folder is never followed out of it.
    const std::optional<std::string> bytes = ReadRegularFile(path);
    // A missing or unreadable file gives empty values without being marked damaged.
    if (!bytes) return CustFileValues();
    if (!HasBinaryBytes(*bytes)) {
        CustFileValues values(Cp1250ToUtf8(*bytes));
        if (!HoldsNoKey(values)) return values;
    }
    // damaged is only ever set to true, never cleared, so the caller starts it false.
    if (damaged != nullptr) *damaged = true;
    return CustFileValues();
}

int CustFileFormat(const CustFileValues& pCust) {
    // Either version-range key marks the values as scrambled; a file with neither key reads as
    // plain.
    return pCust.Has(kKeyMinCashVer) || pCust.Has(kKeyMaxCashVer) ? kCardFormatScrambled
                                                                  : kCardFormatPlain;
}

std::string SensitiveValue(const CustFileValues& values, std::string_view key, int format,
                           std::uint32_t key32) {
    std::string stored = values.Get(key);
    if (format == kCardFormatPlain) return stored;
    // A scrambled value that does not unscramble, because of a wrong key or damaged text, reads as
    // empty.
    return UnscrambleValue(stored, key32).value_or(std::string());
}

void ReadCustFields(const CustFileValues& values, int index, CardConfig& config) {
    for (const TCardFieldInfo& f : kCustFileFields) {
        if (!ReadFrom(f, index)) continue;
        const std::string stored = values.Get(f.custKey);
        if (f.kind == fkTimeout) {
            config.MDOTimeoutSec = MDOTimeoutFromText(stored, kMDOTimeoutDefault);
            continue;
        }
        // Each field takes its format from config.TarvikVersionRead and its key from
        // config.cryptpasscrc, as they stand at this point.
        FieldText(f, config) =
            f.scrambled
                ? SensitiveValue(values, f.custKey, config.TarvikVersionRead, config.cryptpasscrc)
                : stored;
    }
}

}  // namespace tarvik
