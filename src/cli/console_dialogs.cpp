/*
 * Implements the dialog service on console streams: messages go to the output stream, while error
 * messages and error questions go to the error stream. Every question or prompt reads one line
 * through ReadLine, which answers false when not interactive or at end of input, and Ask turns
 * that line into yes or no, with Enter taking the default. Inputs first use up any entry given by
 * PresetInput for the same caption. All methods but the file selection also pass what was shown to
 * the log helpers.
 */
#include "cli/console_dialogs.h"

#include <termios.h>
#include <unistd.h>

#include <istream>
#include <ostream>

#include "app/dialog_helpers.h"
#include "app/error_texts.h"

namespace tarvik::cli {

namespace {

// CR LF and lone CR as the terminal's line break.
std::string ForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // Skips the LF of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc" rather than getting
            // two line breaks.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "Title: text" when a title was given.
std::string WithTitle(const std::string& aTitle, const std::string& text) {
    return aTitle.empty() ? text : BrToCrLf(aTitle) + ": " + text;
}

// Only ASCII letters are lowered. Accepted are a, ano, y, yes, ok and o, the last matching the OK
// prompt; anything else, including n or z, is no.
bool IsYes(std::string answer) {
    for (char& c : answer)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return answer == "a" || answer == "ano" || answer == "y" || answer == "yes" || answer == "ok" ||
           answer == "o";
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // A line of only blanks gives an empty string, which Ask and file selection treat as Enter.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

void SetStdinEcho(bool on) {
    termios t{};
    // When stdin is no terminal this fails and the echo setting is left untouched.
    if (tcgetattr(STDIN_FILENO, &t) != 0) return;
    if (on)
        t.c_lflag |= ECHO;
    else
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

TConsoleDialogs::TConsoleDialogs(std::istream& in, std::ostream& out, std::ostream& err,
                                 bool interactive, std::function<void(bool on)> setEcho)
    : in_(in), out_(out), err_(err), interactive_(interactive), setEcho_(std::move(setEcho)) {}

bool TConsoleDialogs::ReadLine(std::string& line, bool masked) {
    if (!interactive_ || !in_) return false;
    // Echo is off only for the masked read and is switched back on even when getline fails; the
    // newline replaces the user's unechoed Enter.
    if (masked && setEcho_) setEcho_(false);
    const bool ok = static_cast<bool>(std::getline(in_, line));
    if (masked && setEcho_) {
        setEcho_(true);
        out_ << "\n";
    }
    // Removes the CR that CR LF input leaves on the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return ok;
}

bool TConsoleDialogs::Ask(std::ostream& to, const std::string& text, const std::string& choices,
                          bool aDefault) {
    to << ForTerminal(text) << " " << choices << ": " << std::flush;
    std::string line;
    // End of input or a non-interactive run answers false whatever the default, and closes the
    // prompt line.
    if (!ReadLine(line, false)) {
        to << "\n";
        return false;
    }
    line = Trim(line);
    // For example, "  Yes " is trimmed and lowered to "yes", giving true, while an empty line with
    // aDefault true gives true.
    return line.empty() ? aDefault : IsYes(line);
}

void TConsoleDialogs::zqMsgInfoObj(std::string_view /*sender*/, const std::string& aMsg,
                                   const std::string& aTitle, const std::string&,
                                   const std::string&) {
    const std::string text = BrToCrLf(aMsg);
    LogInfoShown(text);
    out_ << ForTerminal(WithTitle(aTitle, text)) << "\n" << std::flush;
}

bool TConsoleDialogs::zqMsgBoxYNObj(std::string_view /*sender*/, const std::string& aMsg,
                                    bool aDefault, const std::string& aTitle, const std::string&,
                                    const std::string&) {
    const std::string text = BrToCrLf(aMsg);
    // The capital letter marks the answer that Enter takes.
    const bool answer = Ask(out_, WithTitle(aTitle, text), aDefault ? "[A/n]" : "[a/N]", aDefault);
    LogYNShown(text, answer);
    return answer;
}

bool TConsoleDialogs::zqMsgBoxOCObj(std::string_view /*sender*/, const std::string& aMsg,
                                    bool aDefault, const std::string& aTitle, const std::string&,
                                    const std::string&) {
    const std::string text = BrToCrLf(aMsg);
    const bool answer =
        Ask(out_, WithTitle(aTitle, text),
            aDefault ? "[OK = Enter / z = Zrušit]" : "[o = OK / Enter = Zrušit]", aDefault);
    LogOCShown(text, answer);
    return answer;
}

bool TConsoleDialogs::zqMsgBoxYNErrObj(std::string_view /*sender*/, const std::string& aMsg,
                                       bool aDefault, const std::string& aTitle, const std::string&,
                                       const std::string&) {
    const std::string text = BrToCrLf(aMsg);
    const bool answer = Ask(err_, WithTitle(aTitle, text), aDefault ? "[A/n]" : "[a/N]", aDefault);
    LogYNErrShown(text, answer);
    return answer;
}

void TConsoleDialogs::zqMsgErrorObj(std::string_view /*sender*/, std::int32_t ErrCode,
                                    const std::string& aMsg, const std::string& aTitle, bool,
                                    bool fGetStrFromErr) {
    const std::string text = BrToCrLf(fGetStrFromErr ? BuildErrorText(ErrCode, aMsg) : aMsg);
    LogErrorShown(ErrCode, text);
    // Once set it stays set; kErrInfo errors never set it.
    errorShown_ = errorShown_ || ErrCode != kErrInfo;
    err_ << ForTerminal(WithTitle(aTitle, text)) << "\n" << std::flush;
}

bool TConsoleDialogs::zqInputQueryExObj(std::string_view /*sender*/, const std::string& ACaption,
                                        const std::string& APrompt, std::string& Value,
                                        const std::string& fOptions) {
    LogInputBefore(APrompt);
    // Option "1" masks the entry: its current value is not shown and it is read without echo.
    const bool masked = HasDialogOption(fOptions, "1");
    if (const auto preset = preset_.find(ACaption); preset != preset_.end()) {
        Value = preset->second;
        // A preset answers one input only, so a later input with the same caption asks again.
        preset_.erase(preset);
        LogInputAfter(true, Value, fOptions);
        return true;
    }
    // The caption is recorded, yet the prompt still prints; ReadLine then fails and the input
    // returns false.
    if (!interactive_) unanswered_.insert(ACaption);
    out_ << ForTerminal(WithTitle(ACaption, APrompt));
    if (!Value.empty() && !masked) out_ << " [" << Value << "]";
    out_ << ": " << std::flush;
    std::string line;
    const bool ok = ReadLine(line, masked);
    if (!ok) out_ << "\n";
    // For a plain input an empty line keeps the current Value, while for a masked one it replaces
    // it; on failure Value is left as it was.
    if (ok && !(line.empty() && !masked)) Value = line;
    LogInputAfter(ok, Value, fOptions);
    return ok;
}

void TConsoleDialogs::PresetInput(const std::string& caption, std::string value) {
    preset_[caption] = std::move(value);
}

std::string TConsoleDialogs::zqSelectFileObj(std::string_view, const std::string& extensions,
                                             const std::string& title,
                                             const std::string& initialFile, bool, bool) {
    out_ << (title.empty() ? std::string("Vyber soubor:") : title) << " (" << extensions << ")";
    if (!initialFile.empty()) out_ << " [" << initialFile << "]";
    out_ << ": " << std::flush;
    std::string line;
    if (!ReadLine(line, false)) {
        out_ << "\n";
        return {};
    }
    line = Trim(line);
    // Enter keeps initialFile; end of input returned an empty string above.
    return line.empty() ? initialFile : line;
}

}  // namespace tarvik::cli
