#pragma once
// Texts shared by the dialog implementations (window, console, scripted): title and text
// normalisation, the log lines they write, and the file-choice filter.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// "<br>", "</br>", "<br/>", "<br />" (any case) -> CR LF.
std::string BrToCrLf(std::string_view text);
// CR LF, lone CR and lone LF -> "|" (one-line log form).
std::string LineBreaksToBar(std::string_view text);
// Empty title: the program name (fallback when even that is empty); then BrToCrLf.
std::string NormaliseDialogTitle(std::string_view aTitle, std::string_view fallback = {});
// Whether a comma-separated option list contains the item (trimmed, case ignored).
bool HasDialogOption(std::string_view list, std::string_view item);

// Log lines of an implementation (level 3 unless noted); the text's line breaks become "|".
std::string InfoShownLogLine(std::string_view text);   // "[MB:OK]" + text, before showing
std::string ErrorShownLogLine(std::string_view text);  // "[MB:ERR]" + text, before showing
// After showing: "[MB:YN:auto]" / "[MB:OC:auto]" / "[MB:YNERR:auto]" + text + ":1" or ":0".
std::string YNShownLogLine(std::string_view text, bool answer);
std::string OCShownLogLine(std::string_view text, bool answer);
std::string YNErrShownLogLine(std::string_view text, bool answer);
// "InputQueryEx:" + APrompt, level 9, before showing.
std::string InputBeforeLogLine(std::string_view APrompt);
// "InputQueryEx:" + "1"/"0" + "-" + value; a masked entry (option "1") is written as "***".
std::string InputAfterLogLine(bool ok, std::string_view value, std::string_view fOptions);

// Writes those lines through the frame's log hooks (level 3; the input's first line level 9).
// The dialog's sender is not written: it changes nothing in the line.
void LogInfoShown(std::string_view text);
void LogErrorShown(std::int32_t errCode, std::string_view text);
void LogYNShown(std::string_view text, bool answer);
void LogOCShown(std::string_view text, bool answer);
void LogYNErrShown(std::string_view text, bool answer);
void LogInputBefore(std::string_view APrompt);
void LogInputAfter(bool ok, std::string_view value, std::string_view fOptions);

// One entry of the file-choice filter.
struct TFileFilterEntry {
    std::string description;  // "Certifikát typu PFX"
    std::string mask;         // "*.pfx"
};
// The entries for an extension list ("p12;pfx", "uef", "*.raw" ...), in order.
std::vector<TFileFilterEntry> BuildFileFilter(std::string_view extensions);
// "desc (mask)|mask|desc (mask)|mask..."
std::string FileFilterText(const std::vector<TFileFilterEntry>& entries);

}  // namespace tarvik
