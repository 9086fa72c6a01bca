/*
 * Prepares text for message and input dialogs, logs what those dialogs showed, and turns an
 * extension list into file-dialog filter entries. Each *LogLine function builds a tag, the message
 * with line breaks flattened to '|', and for questions the answer as 1 or 0. The Log* functions
 * pass that line to FrameLog, except the input prompt, which goes through FrameLogP.
 * BuildFileFilter normalises the requested extensions and offers a combined entry, the matching
 * certificate rows or a generic entry, and always ends with all files.
 */
#include "app/dialog_helpers.h"

#include <array>

#include "app/log_hooks.h"
#include "app/text_util.h"
#include "platform/files.h"
#include "platform/program_path.h"

namespace tarvik {
namespace {

std::string Answer(bool answer) {
    return answer ? "1" : "0";
}

std::vector<std::string> SplitList(std::string_view list, char separator) {
    std::vector<std::string> items;
    std::size_t pos = 0;
    // The loop runs while pos <= size so the tail after the last separator is visited; "a;;b;"
    // gives a and b.
    while (pos <= list.size()) {
        std::size_t end = list.find(separator, pos);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view item = TrimView(list.substr(pos, end - pos));
        // Items that are empty after trimming are dropped.
        if (!item.empty()) items.emplace_back(item);
        pos = end + 1;
    }
    return items;
}

std::string JoinMasks(const std::vector<std::string>& extensions) {
    std::string mask;
    for (const auto& ext : extensions) {
        if (!mask.empty()) mask += ";";
        mask += "*." + ext;
    }
    return mask;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    for (const auto& e : list) {
        if (e == item) return true;
    }
    return false;
}

// Rows of the file-type table: extensions, whether all (else any) must be asked for.
struct TFileTypeRow {
    std::string_view extensions;
    bool all;
    std::string_view description;
};

// Row order is the order of the filter entries, so the combined P12/PFX row comes before the
// single ones.
constexpr std::array<TFileTypeRow, 3> kFileTypes{{
    {"p12;pfx", true, "Certifikáty P12, PFX"},
    {"pfx", false, "Certifikát typu PFX"},
    {"p12", false, "Certifikát typu P12"},
}};

}  // namespace

std::string BrToCrLf(std::string_view text) {
    static constexpr std::array<std::string_view, 4> kForms{"<br />", "<br/>", "</br>", "<br>"};
    // Matching runs on an ASCII-lowercased copy with the same indices, so <BR> and <Br /> match
    // while characters are copied from the original text.
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto form : kForms) {
            if (std::string_view(lower).substr(i, form.size()) == form) {
                out += "\r\n";
                i += form.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

std::string LineBreaksToBar(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '|';
            // CR LF counts as one break, giving a|b rather than a||b.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            out += '|';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string NormaliseDialogTitle(std::string_view aTitle, std::string_view fallback) {
    std::string title(aTitle);
    if (title.empty()) {
        // An empty title falls back to the program's file name without extension, then to fallback
        // if even that is empty.
        title = ChangeFileExt(ExecutableFileName(), "");
    }
    if (title.empty()) title = fallback;
    return BrToCrLf(title);
}

bool HasDialogOption(std::string_view list, std::string_view item) {
    for (const auto& option : SplitList(list, ',')) {
        // Options are split on commas and compared ignoring case, with both sides trimmed.
        if (EqualsIgnoreCase(option, TrimView(item))) return true;
    }
    return false;
}

std::string InfoShownLogLine(std::string_view text) {
    return "[MB:OK]" + LineBreaksToBar(text);
}

std::string ErrorShownLogLine(std::string_view text) {
    return "[MB:ERR]" + LineBreaksToBar(text);
}

std::string YNShownLogLine(std::string_view text, bool answer) {
    return "[MB:YN:auto]" + LineBreaksToBar(text) + ":" + Answer(answer);
}

std::string OCShownLogLine(std::string_view text, bool answer) {
    return "[MB:OC:auto]" + LineBreaksToBar(text) + ":" + Answer(answer);
}

std::string YNErrShownLogLine(std::string_view text, bool answer) {
    return "[MB:YNERR:auto]" + LineBreaksToBar(text) + ":" + Answer(answer);
}

std::string InputBeforeLogLine(std::string_view APrompt) {
    return "InputQueryEx:" + std::string(APrompt);
}

std::string InputAfterLogLine(bool ok, std::string_view value, std::string_view fOptions) {
    // A masked entry is a password or a code: never written in clear.
    const std::string shown = HasDialogOption(fOptions, "1") ? "***" : std::string(value);
    return "InputQueryEx:" + Answer(ok) + "-" + shown;
}

void LogInfoShown(std::string_view text) {
    FrameLog({}, 0, InfoShownLogLine(text), true);
}

void LogErrorShown(std::int32_t errCode, std::string_view text) {
    // Only the error line carries a nonzero code into the log.
    FrameLog({}, errCode, ErrorShownLogLine(text), true);
}

void LogYNShown(std::string_view text, bool answer) {
    FrameLog({}, 0, YNShownLogLine(text, answer), true);
}

void LogOCShown(std::string_view text, bool answer) {
    FrameLog({}, 0, OCShownLogLine(text, answer), true);
}

void LogYNErrShown(std::string_view text, bool answer) {
    FrameLog({}, 0, YNErrShownLogLine(text, answer), true);
}

void LogInputBefore(std::string_view APrompt) {
    FrameLogP({}, 0, InputBeforeLogLine(APrompt), true);
}

void LogInputAfter(bool ok, std::string_view value, std::string_view fOptions) {
    FrameLog({}, 0, InputAfterLogLine(ok, value, fOptions), true);
}

std::vector<TFileFilterEntry> BuildFileFilter(std::string_view extensions) {
    std::string list;
    // Stars and dots are dropped and commas become ';', so "*.P12, .pfx" becomes "p12; pfx";
    // lowercasing and item trimming follow.
    for (const char c : TrimView(extensions)) {
        if (c == '*' || c == '.') continue;
        list += c == ',' ? ';' : c;
    }
    list = LowerCaseUtf8(list);
    const std::vector<std::string> asked = SplitList(list, ';');

    std::vector<TFileFilterEntry> entries;
    // The combined entry appears only for two or more items; a repeated extension such as
    // "p12;p12" still counts twice.
    if (asked.size() > 1) entries.push_back({"Všechny podporované formáty", JoinMasks(asked)});
    for (const auto& row : kFileTypes) {
        const std::vector<std::string> rowExts = SplitList(row.extensions, ';');
        std::size_t matched = 0;
        for (const auto& ext : rowExts) matched += Contains(asked, ext) ? 1 : 0;
        // Asking for p12 and pfx matches all three rows; asking for pfx alone matches only the PFX
        // row, since the first row needs both.
        if (row.all ? matched == rowExts.size() : matched > 0) {
            entries.push_back({std::string(row.description), JoinMasks(rowExts)});
        }
    }
    // Extensions with no table row get one generic entry; an empty list leaves only the all-files
    // entry.
    if (entries.empty() && !asked.empty()) entries.push_back({"Soubor", JoinMasks(asked)});
    entries.push_back({"Všechny soubory", "*.*"});
    return entries;
}

std::string FileFilterText(const std::vector<TFileFilterEntry>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        if (!text.empty()) text += "|";
        // An entry "Soubor" with mask *.txt becomes "Soubor (*.txt)|*.txt", and entries are
        // separated by '|'.
        text += entry.description + " (" + entry.mask + ")|" + entry.mask;
    }
    return text;
}

}  // namespace tarvik
