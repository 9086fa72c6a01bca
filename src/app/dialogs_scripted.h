#pragma once
// A dialog implementation for tests: answers come from queues, every call is recorded.
// It writes the same log lines as a real implementation and shows nothing.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs.h"

namespace tarvik {

enum class TDialogCallKind { Info, YN, OC, YNErr, Error, Input, SelectFile, SelectFolder };

struct TDialogCall {
    TDialogCallKind kind = TDialogCallKind::Info;
    std::string sender;
    std::string msg;        // text as given (Input: the prompt; SelectFile: the extensions)
    std::string shownText;  // text as it would be shown (title/text normalised, error built)
    std::string title;      // Input: the caption
    std::int32_t errCode = 0;
    bool aDefault = false;
    std::string options;  // aDisplayOptions, Input: fOptions
    std::string valueIn;  // Input: Value before; SelectFile: initial file; SelectFolder: folder
    std::string result;   // Input: Value after; SelectFile, SelectFolder: the returned path
    bool answer = false;  // questions and Input
};

class TScriptedDialogs : public TDialogService {
  public:
    // Next question's answer; with the queue empty a question answers aDefault.
    void QueueAnswer(bool answer) { answers_.push_back(answer); }
    // Next input's entry; std::nullopt cancels. With the queue empty the input is cancelled.
    void QueueInput(std::optional<std::string> value) { inputs_.push_back(std::move(value)); }
    // Next file choice; "" cancels. With the queue empty the choice is cancelled.
    void QueueFile(std::string path) { files_.push_back(std::move(path)); }
    // Next folder choice; "" cancels. With the queue empty the choice is cancelled.
    void QueueFolder(std::string path) { folders_.push_back(std::move(path)); }

    const std::vector<TDialogCall>& Calls() const { return calls_; }
    // Calls of one kind, in order.
    std::vector<TDialogCall> CallsOf(TDialogCallKind kind) const;
    void ClearCalls() { calls_.clear(); }
    // Answers still queued (a test can check that all were used).
    std::size_t PendingAnswers() const {
        return answers_.size() + inputs_.size() + files_.size() + folders_.size();
    }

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
    std::string zqSelectFolderObj(std::string_view sender, const std::string& title,
                                  const std::string& initialDir) override;

  private:
    bool NextAnswer(bool aDefault);

    std::deque<bool> answers_;
    std::deque<std::optional<std::string>> inputs_;
    std::deque<std::string> files_;
    std::deque<std::string> folders_;
    std::vector<TDialogCall> calls_;
};

}  // namespace tarvik
