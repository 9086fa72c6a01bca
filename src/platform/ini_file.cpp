/*
 * Keeps no contents in memory: each call reloads the whole file through Load, which drops a UTF-8
 * byte-order mark or converts from Windows-1250, then splits the text into lines. Lookups take the
 * first header whose trimmed name matches, and within it the first matching key line. Writers edit
 * the line vector and pass it to Save, which rejoins the lines, restores the file's encoding and
 * replaces the file atomically, recording any failure in lastError_.
 */
#include "platform/ini_file.h"

#include <charconv>
#include <optional>

#include "platform/cp1250.h"
#include "platform/files.h"

namespace tarvik {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct Content {
    std::vector<std::string> lines;  // UTF-8, without line ends
    bool utf8 = false;               // the file began with a UTF-8 byte-order mark
};

// Only spaces and tabs count as blanks.
std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameText(std::string_view a, std::string_view b) {
    return AnsiSameText(a, b);
}

Content Load(const std::string& path) {
    Content c;
    auto bytes = ReadFileBytes(path);
    // A missing or unreadable file yields no lines. Readers then give their defaults, and a writer
    // starts from an empty file.
    if (!bytes) return c;
    std::string_view raw = *bytes;
    std::string text;
    // With a byte-order mark, the rest is taken as UTF-8 unchanged, and utf8 makes Save write the
    // mark back.
    if (raw.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        c.utf8 = true;
        text = raw.substr(kUtf8Bom.size());
    } else {
        text = Cp1250ToUtf8(raw);
    }
    std::size_t start = 0;
    while (start < text.size()) {
        // CR LF, a lone CR and a lone LF each end a line: "a\r\n\nb" gives "a", "" and "b". A
        // final line end adds no empty line.
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            c.lines.push_back(text.substr(start));
            break;
        }
        c.lines.push_back(text.substr(start, end - start));
        start =
            end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return c;
}

// The name of a section header line, or nothing.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    // Without a closing bracket, the rest of the line is the name. Text after "]" is ignored, so
    // "[A] x" names "A".
    const std::size_t close = line.find(']');
    return Trim(
        line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

// Key of a "key=value" line, or nothing for comments and other lines.
std::optional<std::string_view> KeyOf(std::string_view line) {
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Trim(t.substr(0, eq));
}

// Lines [begin, end) of the first section of that name; begin is the header's index.
struct SectionRange {
    std::size_t header;
    std::size_t end;
};

std::optional<SectionRange> FindSection(const std::vector<std::string>& lines,
                                        std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i]);
        // Only the first matching header counts: keys under a later header of the same name are
        // neither read nor written.
        if (!name || !SameText(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionName(lines[end])) ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<std::string>& lines, const SectionRange& r,
                                   std::string_view key) {
    for (std::size_t i = r.header + 1; i < r.end; ++i) {
        const auto k = KeyOf(lines[i]);
        if (k && SameText(*k, key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> Lookup(const std::string& path, std::string_view section,
                                  std::string_view key) {
    const Content c = Load(path);
    const auto range = FindSection(c.lines, section);
    if (!range) return std::nullopt;
    const auto idx = FindKey(c.lines, *range, key);
    if (!idx) return std::nullopt;
    const std::string& line = c.lines[*idx];
    // KeyOf accepted this line, so the find succeeds. The value follows the first "=", so "a=b=c"
    // gives "b=c".
    std::string_view value = Trim(std::string_view(line).substr(line.find('=') + 1));
    // As Windows does, one pair of enclosing quotes is dropped.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// A sign may come before "$" or "0x". A bare "0x" is not a prefix and fails as decimal.
std::optional<std::int64_t> ParseInteger(std::string_view s) {
    s = Trim(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    // Parsing into an unsigned value rejects a second sign, blanks after the sign and anything
    // past 2^64 - 1.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // An unsigned hexadecimal value keeps its bit pattern: "$FFFFFFFFFFFFFFFF" reads as -1.
    if (base == 16 && !negative) return static_cast<std::int64_t>(v);
    if (negative) {
        // Magnitudes up to 2^63 are allowed, so "-9223372036854775808" gives the smallest int64,
        // with 0 - v wrapping in unsigned arithmetic first. A negative hexadecimal such as "-$10"
        // also lands here and gives -16.
        if (v > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - v);
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::string OneLine(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        // Line breaks become blanks, so a written value stays on one line and cannot start a key
        // or section of its own.
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

// The call is qualified because the member of the same name hides the free function.
bool IniFile::FileExists() const {
    return tarvik::FileExists(path_);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    auto v = Lookup(path_, section, key);
    return v ? *v : std::string(def);
}

std::int64_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int64_t def) const {
    const auto v = Lookup(path_, section, key);
    if (!v) return def;
    // A value that does not parse gives the default, as a missing one does.
    return ParseInteger(*v).value_or(def);
}

std::uint32_t IniFile::ReadHex(std::string_view section, std::string_view key,
                               std::uint32_t def) const {
    const auto v = Lookup(path_, section, key);
    if (!v) return def;
    std::string_view s = *v;
    if (!s.empty() && s.front() == '$') {
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
    }
    // More than eight digits could overflow 32 bits, so they give the default. No sign is
    // accepted.
    if (s.empty() || s.size() > 8) return def;
    std::uint32_t out = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 16);
    if (ec != std::errc() || end != s.data() + s.size()) return def;
    return out;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // A value such as "true" is not an integer and yields def, and "0x0" reads as false.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(std::string_view section) const {
    return FindSection(Load(path_).lines, section).has_value();
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return Lookup(path_, section, key).has_value();
}

std::vector<std::string> IniFile::ReadSections() const {
    std::vector<std::string> out;
    for (const std::string& line : Load(path_).lines) {
        const auto name = SectionName(line);
        if (!name) continue;
        bool seen = false;
        for (const auto& s : out) seen = seen || SameText(s, *name);
        if (!seen) out.emplace_back(*name);
    }
    return out;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
    const Content c = Load(path_);
    std::vector<std::string> out;
    const auto range = FindSection(c.lines, section);
    if (!range) return out;
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        const auto key = KeyOf(c.lines[i]);
        if (!key) continue;
        bool seen = false;
        for (const auto& k : out) seen = seen || SameText(k, *key);
        if (!seen) out.emplace_back(*key);
    }
    return out;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Content c = Load(path_);
    const std::string line = std::string(Trim(key)) + "=" + OneLine(value);
    const auto range = FindSection(c.lines, section);
    if (!range) {
        // A new section goes at the end, after one blank line unless the file already ends in one.
        // The section name is written as given, untrimmed.
        if (!c.lines.empty() && !Trim(c.lines.back()).empty()) c.lines.emplace_back();
        c.lines.push_back("[" + std::string(section) + "]");
        c.lines.push_back(line);
    } else if (const auto idx = FindKey(c.lines, *range, key)) {
        const std::string_view old = c.lines[*idx];
        // Keep the key as the file spells it.
        c.lines[*idx] = std::string(Trim(old.substr(0, old.find('=')))) + "=" + OneLine(value);
    } else {
        // The new key goes after the section's last non-blank line, so blank lines before the next
        // header stay in place. For a header, "a=1" and "", the key lands before the blank line.
        std::size_t at = range->end;
        while (at > range->header + 1 && Trim(c.lines[at - 1]).empty()) --at;
        c.lines.insert(c.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    }
    return Save(c.lines, c.utf8);
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
    Content c = Load(path_);
    const auto range = FindSection(c.lines, section);
    // A missing section or key counts as deleted. Nothing is written, so no file is created.
    if (!range) return true;
    const auto idx = FindKey(c.lines, *range, key);
    if (!idx) return true;
    // Only the first matching line is removed, so a later duplicate of the key becomes the one
    // read.
    c.lines.erase(c.lines.begin() + static_cast<std::ptrdiff_t>(*idx));
    return Save(c.lines, c.utf8);
}

bool IniFile::EraseSection(std::string_view section) {
    Content c = Load(path_);
    const auto range = FindSection(c.lines, section);
    if (!range) return true;
    // Removes the header and its body up to the next header. A later section of the same name then
    // becomes the one found.
    c.lines.erase(c.lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                  c.lines.begin() + static_cast<std::ptrdiff_t>(range->end));
    return Save(c.lines, c.utf8);
}

bool IniFile::Save(const std::vector<std::string>& lines, bool utf8) {
    std::string text;
    // Every line, the last included, ends in CR LF, whatever line ends the file had before.
    for (const std::string& l : lines) text += l + "\r\n";
    const std::string bytes = utf8 ? std::string(kUtf8Bom) + text : Utf8ToCp1250(text);
    // Cleared first, so LastError() describes this save only.
    lastError_.clear();
    return WriteFileAtomic(path_, bytes, &lastError_);
}

}  // namespace tarvik
