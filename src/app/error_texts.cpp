/*
 * Turns int32 error codes into display texts. The templates come from a built-in list, overridden
 * in turn by two optional Windows-1250 INI files in the program folder (or a folder set with
 * SetErrorTextsFolder). The table is loaded lazily under a mutex and reloaded whenever the folder
 * changes or a caller clears it. BuildErrorText fills a template's "%s" places with caller text
 * unless that text already reads like the template. Helpers convert codes to and from text, with
 * codes above kECodeBase written as "E###.##". They also undo backslash escapes in INI values and
 * "$" escapes in result texts.
 */
#include "app/error_texts.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/error_texts_builtin.h"
#include "app/folders.h"
#include "app/log_hooks.h"
#include "app/text_util.h"
#include "platform/cp1250.h"
#include "platform/files.h"
#include "platform/program_path.h"
#include "platform/utf8.h"

namespace tarvik {
namespace {

// Separates two parts of BuildErrorText's extra text, which fill the two "%s" places appended to
// the template.
constexpr char kRecordSeparator = '\x1e';

struct TErrorTable {
    std::mutex lock;
    bool loaded = false;
    // Compared with the folder EnsureLoaded computes, so a changed folder forces a reload.
    std::string loadedFrom;  // folder of the override files the table was loaded with
    std::map<std::int32_t, std::string> texts;
    // When non-empty it replaces APPDIR() as the folder searched for override files.
    std::string folderOverride;
};

TErrorTable& Table() {
    static TErrorTable table;
    return table;
}

// Accepts one leading sign followed by digits only, and from_chars must consume all of them.
// Example: "-42" yields -42, while "+", "4x" and " 4" give nullopt.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t pos = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        pos = 1;
    }
    if (pos == text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto* first = text.data() + pos;
    const auto* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return negative ? -value : value;
}

// Exactly count characters must be hex digits. Example: ("$41", 1, 2) yields 65, and a text too
// short for count characters yields nullopt.
std::optional<unsigned> HexDigits(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + pos + count, value, 16);
    if (ec != std::errc() || ptr != text.data() + pos + count) return std::nullopt;
    return value;
}

bool IsDigitIn(char c, char low, char high) {
    return c >= low && c <= high;
}

// Lines ending in CR LF, LF or CR.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
        if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }
    return lines;
}

// One source's (code, text) pairs in file order.
std::vector<std::pair<std::int32_t, std::string>> ParseErrorLines(std::string_view text) {
    std::vector<std::pair<std::int32_t, std::string>> entries;
    for (const std::string_view line : SplitLines(text)) {
        const std::string_view trimmed = TrimView(line);
        // Blank lines, lines whose trimmed text starts with ";" or "//", and lines without "=" are
        // skipped.
        if (trimmed.empty() || trimmed.starts_with(';') || trimmed.starts_with("//")) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // The key is everything before the first "=" (ErrCodeFromText trims it), and an unreadable
        // key files the text under kErrGeneral. The value is unescaped but not trimmed, so its
        // spaces stay.
        entries.emplace_back(ErrCodeFromText(line.substr(0, eq), kErrGeneral),
                             UnescapeErrorText(line.substr(eq + 1)));
    }
    return entries;
}

void ApplyEntries(std::map<std::int32_t, std::string>& texts,
                  const std::vector<std::pair<std::int32_t, std::string>>& entries) {
    // Applied in order, so a later entry for the same code wins; an empty value deletes the code,
    // which lets an override file remove a built-in text.
    for (const auto& [code, value] : entries) {
        if (value.empty()) {
            texts.erase(code);
        } else {
            texts[code] = value;
        }
    }
}

// An override file; a failing one is reported in `problems` and left out.
void LoadOverrideFile(std::map<std::int32_t, std::string>& texts, const std::string& path,
                      std::vector<std::string>& problems) {
    // A missing file is not a problem and is skipped silently.
    if (!FileExists(path)) return;
    try {
        std::string error;
        const auto bytes = ReadFileBytes(path, &error);
        if (!bytes) {
            problems.push_back("ERRRES " + path + ": " + error);
            return;
        }
        // Override files are read as Windows-1250 and converted to UTF-8 before parsing.
        ApplyEntries(texts, ParseErrorLines(Cp1250ToUtf8(*bytes)));
    } catch (const std::exception& e) {
        problems.push_back("ERRRES " + path + ": " + e.what());
    }
}

// Loads the table when needed; the caller holds the table's lock. A program folder fixed
// after an early lookup loads the table again, so its overrides are not missed.
void EnsureLoaded(TErrorTable& table, std::vector<std::string>& problems) {
    // Recomputed on every lookup, so a program folder that becomes known only later causes a
    // reload.
    const std::string folder =
        table.folderOverride.empty() ? APPDIR() : IncludeTrailingSlash(table.folderOverride);
    if (table.loaded && table.loadedFrom == folder) return;
    // Clearing first drops entries from the previous folder's override files.
    table.texts.clear();
    ApplyEntries(table.texts, ParseErrorLines(kBuiltinErrorTexts));
    if (!folder.empty()) {
        // Built-in texts first, then Zqerrors.ini, then "<program name>.errors.ini"; each later
        // source overrides the earlier ones. With an empty folder only the built-in texts are
        // used.
        LoadOverrideFile(table.texts, folder + "Zqerrors.ini", problems);
        LoadOverrideFile(table.texts, folder + ProgramName() + ".errors.ini", problems);
    }
    table.loaded = true;
    table.loadedFrom = folder;
}

std::optional<std::string> FindTemplate(std::int32_t code) {
    TErrorTable& table = Table();
    std::vector<std::string> problems;
    std::optional<std::string> result;
    {
        std::lock_guard guard(table.lock);
        EnsureLoaded(table, problems);
        auto it = table.texts.find(code);
        // A missing E-code falls back to the code rounded down to a multiple of 100: a code ending
        // in 37 tries the same code ending in 00.
        if (it == table.texts.end() && IsECode(code)) it = table.texts.find(code / 100 * 100);
        if (it != table.texts.end()) result = it->second;
    }
    // Logged outside the lock: the log may look up error texts itself.
    for (const auto& problem : problems) FrameLog({}, 0, problem, true);
    return result;
}

// Replaces "%s" (either case) by the arguments in turn, "%%" by "%"; other "%" stay.
std::string FormatTemplate(std::string_view tmpl, const std::vector<std::string_view>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '%' && i + 1 < tmpl.size()) {
            const char c = tmpl[i + 1];
            if (c == 's' || c == 'S') {
                if (next < args.size()) out += args[next];
                ++next;
                ++i;
                continue;
            }
            if (c == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += tmpl[i];
    }
    return out;
}

std::string RemovePlaceholders(std::string_view tmpl) {
    return FormatTemplate(tmpl, {});
}

}  // namespace

// Codes up to 1, 800–899 and 50000–59999 count as no error.
bool IsNoErrorCode(std::int32_t code) {
    return code <= 1 || (code >= 800 && code <= 899) || (code >= 50000 && code <= 59999);
}

// Adds the range 900–999 to IsNoErrorCode.
bool IsNoErrorCodeWide(std::int32_t code) {
    return IsNoErrorCode(code) || (code >= 900 && code <= 999);
}

bool IsECode(std::int32_t code) {
    return code > kECodeBase;
}

// Example: an E-code 1234 above kECodeBase gives "E012.34", and 5 above gives "E000.05"; other
// codes are written as plain decimals, so 404 gives "404".
std::string ErrCodeToText(std::int32_t code) {
    if (!IsECode(code)) return std::to_string(code);
    const std::int32_t value = code - kECodeBase;
    char buf[32];
    std::snprintf(buf, sizeof buf, "E%03d.%02d", value / 100, value % 100);
    return buf;
}

// The text is trimmed and uppercased first, so "e12.34" is accepted like "E12.34".
std::int32_t ErrCodeFromText(std::string_view text, std::int32_t aDefault) {
    const std::string upper = UpperCaseUtf8(TrimView(text));
    const std::string_view t = upper;
    if (t.starts_with('E')) {
        const std::string_view rest = t.substr(1);
        const std::size_t dot = rest.find('.');
        const auto major = ParseInteger(rest.substr(0, dot));
        // A missing, unreadable or negative major number gives aDefault.
        if (!major || *major < 0) return aDefault;
        std::int64_t minor = 0;
        if (dot != std::string_view::npos) {
            const auto parsed = ParseInteger(rest.substr(dot + 1));
            // An unreadable minor number, or one outside 0–99, silently becomes 0: "E12.345" gives
            // the same code as "E12".
            if (parsed && *parsed >= 0 && *parsed <= 99) minor = *parsed;
        }
        const std::int64_t code = kECodeBase + *major * 100 + minor;
        if (code > INT32_MAX) return aDefault;
        return static_cast<std::int32_t>(code);
    }
    // Only the part before the first "." counts, so "404.7" yields 404.
    const auto value = ParseInteger(t.substr(0, t.find('.')));
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return aDefault;
    return static_cast<std::int32_t>(*value);
}

std::string ErrCodePrefix(std::int32_t code) {
    return "[" + ErrCodeToText(code) + "]:";
}

// Unknown code: with no extra text the template is "Neznámá chyba %s", whose placeholder
// BuildErrorText then removes; otherwise it is "%s", so the extra text alone is shown.
std::string LookupErrorTemplate(std::int32_t code, std::string_view extra) {
    if (auto found = FindTemplate(code)) return *found;
    return extra.empty() ? "Neznámá chyba %s" : "%s";
}

std::string BuildErrorText(std::int32_t code, std::string_view extra) {
    // Codes below 2 (0, 1 and negatives) show the extra text unchanged.
    if (code < 2) return std::string(extra);
    const std::string tmpl = LookupErrorTemplate(code, extra);
    if (extra.empty()) return RemovePlaceholders(tmpl);

    const std::string lower = LowerCaseUtf8(tmpl);
    const std::size_t first = lower.find("%s");
    const std::string_view lowerView = lower;
    const std::string_view head = lowerView.substr(0, first);
    std::string_view middle;
    if (first != std::string::npos) {
        const std::size_t second = lower.find("%s", first + 2);
        middle = lowerView.substr(
            first + 2, second == std::string::npos ? std::string::npos : second - first - 2);
    }
    const std::string lowerExtra = LowerCaseUtf8(extra);
    const std::string_view headT = TrimView(head);
    const std::string_view middleT = TrimView(middle);
    // If the extra text already contains the template's text before its first "%s", or between the
    // first and second, it is returned as is (case ignored). Example: for "Soubor %s nenalezen"
    // and extra "Soubor a.txt nenalezen", "soubor" is found. A template without "%s" is compared
    // as a whole.
    if ((!headT.empty() && lowerExtra.find(headT) != std::string::npos) ||
        (!middleT.empty() && lowerExtra.find(middleT) != std::string::npos)) {
        return std::string(extra);
    }
    if (tmpl == extra) return std::string(extra);

    const std::size_t rs = extra.find(kRecordSeparator);
    const std::string_view before = extra.substr(0, rs);
    const std::string_view after =
        rs == std::string_view::npos ? std::string_view{} : extra.substr(rs + 1);
    // Example: the template "Read error %s" with extra "a" + separator + "b" gives "Read error a b
    // "; without a separator, "a" gives "Read error a  ". Every "%s" past the first two becomes
    // empty.
    return FormatTemplate(tmpl + " %s %s", {before, after, {}, {}});
}

// After this, the body holds no literal "#" or "$"; DecodeDollarEscapes reads "$23" and "$24" back
// as the same characters.
std::string EncodeResultText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '#') {
            out += "$23";
        } else if (c == '$') {
            out += "$24";
        } else {
            out += c;
        }
    }
    return out;
}

std::string DecodeDollarEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "$$" followed by four hex digits is one code point, and "$" followed by two hex digits
        // is another. Any other "$" is copied as is, so "$zz" stays "$zz".
        if (text[i] == '$') {
            if (i + 1 < text.size() && text[i + 1] == '$') {
                if (const auto wide = HexDigits(text, i + 2, 4)) {
                    AppendUtf8(out, *wide);
                    // Together with the loop's increment this skips all six characters "$$hhhh".
                    i += 5;
                    continue;
                }
            }
            if (const auto narrow = HexDigits(text, i + 1, 2)) {
                AppendUtf8(out, *narrow);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The body is everything after the first "#", decoded; a text without "#" gives an empty body.
std::string ResultTextBody(std::string_view resultText) {
    const std::size_t hash = resultText.find('#');
    if (hash == std::string_view::npos) return {};
    return DecodeDollarEscapes(resultText.substr(hash + 1));
}

std::string UnescapeErrorText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end of the text is kept as a literal backslash.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
            case 'n':
            case 'N':
                out += '\n';
                continue;
            case 'r':
            case 'R':
                out += '\r';
                continue;
            case 't':
            case 'T':
                out += '\t';
                continue;
            case 'a':
            case 'A':
                out += '\a';
                continue;
            case 'b':
            case 'B':
                out += '\b';
                continue;
            case 'f':
            case 'F':
                out += '\f';
                continue;
            case 'v':
            case 'V':
                out += '\v';
                continue;
            case 'e':
            case 'E':
                out += '\x1b';
                continue;
            // These five letters are lowercase only; uppercase "L", "G", "O", "C" and "P" fall
            // through and are kept as plain letters.
            case 'l':
                out += '<';
                continue;
            case 'g':
                out += '>';
                continue;
            case 'o':
                out += '{';
                continue;
            case 'c':
                out += '}';
                continue;
            case 'p':
                out += '|';
                continue;
            default:
                break;
        }
        if (c == 'x' || c == 'u') {
            const std::size_t digits = c == 'x' ? 2 : 4;
            if (const auto value = HexDigits(text, i + 1, digits)) {
                AppendUtf8(out, *value);
                i += digits;
                continue;
            }
        } else if (c == '#') {
            // "\#" needs exactly three decimal digits, read as a decimal code point; "\#065" gives
            // 65.
            if (i + 3 < text.size() && IsDigitIn(text[i + 1], '0', '9') &&
                IsDigitIn(text[i + 2], '0', '9') && IsDigitIn(text[i + 3], '0', '9')) {
                AppendUtf8(out,
                           static_cast<char32_t>((text[i + 1] - '0') * 100 +
                                                 (text[i + 2] - '0') * 10 + (text[i + 3] - '0')));
                i += 3;
                continue;
            }
        } else if (IsDigitIn(c, '0', '7')) {
            char32_t value = static_cast<char32_t>(c - '0');
            std::size_t used = 0;
            while (used < 2 && i + 1 < text.size() && IsDigitIn(text[i + 1], '0', '7')) {
                value = value * 8 + static_cast<char32_t>(text[++i] - '0');
                ++used;
            }
            AppendUtf8(out, value);
            continue;
        }
        // An unknown escape drops the backslash and keeps the character, so "\\" gives one
        // backslash and "\q" gives "q".
        out += c;
    }
    return out;
}

// The next lookup reloads the table, searching the given folder with a trailing slash added; an
// empty string switches back to APPDIR().
void SetErrorTextsFolder(std::string folder) {
    TErrorTable& table = Table();
    std::lock_guard guard(table.lock);
    table.folderOverride = std::move(folder);
    table.loaded = false;
    table.texts.clear();
}

// Frees the texts; the next lookup loads them again from the same folder.
void ReleaseErrorTexts() {
    TErrorTable& table = Table();
    std::lock_guard guard(table.lock);
    table.loaded = false;
    table.texts.clear();
}

}  // namespace tarvik
