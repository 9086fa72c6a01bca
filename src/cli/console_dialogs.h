#pragma once
// The CLI's dialog implementation: messages on stdout, errors on stderr, questions and
// prompts on the terminal. A closed or non-terminal stdin answers "no" / cancel.
#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <string>

#include "app/dialogs.h"

namespace tarvik::cli {

class TConsoleDialogs : public TDialogService {
  public:
    // interactive: stdin is a terminal. setEcho switches the terminal's echo (masked entries);
    // empty: nothing to switch.
    TConsoleDialogs(std::istream& in, std::ostream& out, std::ostream& err, bool interactive,
                    std::function<void(bool on)> setEcho = {});

    void zqMsgInfoObj(std::string_view sender, const std::string& aMsg, const std::string& aTitle,
                      const std::string& aMsgData, const std::string& aDisplayOptions) override;
    bool zqMsgBoxYNObj(std::string_view sender, const std::string& aMsg, bool aDefault,
                       const std::string& aTitle, const std::string& aMsgData,
                       const std::string& aDisplayOptions) override;
    bool zqMsgBoxOCObj(std::string_view sender, const std::string& aMsg, bool aDefault,
                       const std::string& aTitle, const std::string& aMsgData,
                       const std::string& aDisplayOptions) override;
    bool zqMsgBoxYNErrObj(std::string_view sender, const std::string& aMsg, bool aDefault,
                          const std::string& aTitle, const std::string& aMsgData,
                          const std::string& aDisplayOptions) override;
    void zqMsgErrorObj(std::string_view sender, std::int32_t ErrCode, const std::string& aMsg,
                       const std::string& aTitle, bool prnerror, bool fGetStrFromErr) override;
    bool zqInputQueryExObj(std::string_view sender, const std::string& ACaption,
                           const std::string& APrompt, std::string& Value,
                           const std::string& fOptions) override;
    std::string zqSelectFileObj(std::string_view sender, const std::string& extensions,
                                const std::string& title, const std::string& initialFile,
                                bool mustExist, bool multiple) override;

    // Whether an error was shown (any code but 1, which only informs): the command then did not
    // do all it was asked.
    bool ErrorShown() const { return errorShown_; }

    // The entry for the next input titled `caption`, given beforehand (a code from the command
    // line); it is neither read nor echoed.
    void PresetInput(const std::string& caption, std::string value);
    // Whether a preset entry is still waiting for its input.
    bool PresetWaiting(const std::string& caption) const { return preset_.count(caption) > 0; }
    // The titles of inputs that found no terminal to ask on and were cancelled.
    const std::set<std::string>& UnansweredInputs() const { return unanswered_; }

  private:
    // Asks on `to`; Enter takes the default. Non-interactive: false.
    bool Ask(std::ostream& to, const std::string& text, const std::string& choices, bool aDefault);
    // One line from the terminal; nothing when not interactive or at end of input.
    bool ReadLine(std::string& line, bool masked);

    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    bool interactive_;
    std::function<void(bool on)> setEcho_;
    bool errorShown_ = false;
    std::map<std::string, std::string> preset_;
    std::set<std::string> unanswered_;
};

// Echo switch for the process's terminal on stdin (termios).
void SetStdinEcho(bool on);

}  // namespace tarvik::cli
