/*
 * Records every dialog request as a TDialogCall and answers it from FIFO queues the test fills
 * beforehand, showing nothing. The three question kinds share one bool queue, so answers are
 * consumed in call order across Yes/No, OK/Cancel and error questions. Inputs, files and folders
 * each have a queue of their own, and messages and errors consume none. Each method normalises
 * text and title the way a real implementation would and writes the same log lines through the
 * dialog_helpers functions. It then appends the record to calls_, which Calls, CallsOf and
 * PendingAnswers let the test inspect.
 */
#include "app/dialogs_scripted.h"

#include "app/dialog_helpers.h"
#include "app/error_texts.h"

namespace tarvik {
namespace {

// The next queued answer; none queued is the empty answer of a cancelled dialog.
std::string TakeNext(std::deque<std::string>& queue) {
    // A queued "" and an empty queue give the same result, so a test cannot tell them apart from
    // the returned path.
    if (queue.empty()) return {};
    std::string next = std::move(queue.front());
    queue.pop_front();
    return next;
}

// Copies the sender into the record so it outlives the caller's string_view; fields specific to a
// kind are set by the caller afterwards.
TDialogCall MakeCall(TDialogCallKind kind, std::string_view sender, const std::string& msg,
                     std::string shownText, std::string title) {
    TDialogCall call;
    call.kind = kind;
    call.sender = std::string(sender);
    call.msg = msg;
    call.shownText = std::move(shownText);
    call.title = std::move(title);
    return call;
}

}  // namespace

// Returns copies in recording order, so later calls do not change a vector already returned.
std::vector<TDialogCall> TScriptedDialogs::CallsOf(TDialogCallKind kind) const {
    std::vector<TDialogCall> result;
    for (const auto& call : calls_) {
        if (call.kind == kind) result.push_back(call);
    }
    return result;
}

// Shared by YN, OC and YNErr. Example: after QueueAnswer(false), a YN call gets false, and a
// following OC call with aDefault true gets true because the queue is then empty.
bool TScriptedDialogs::NextAnswer(bool aDefault) {
    if (answers_.empty()) return aDefault;
    const bool answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void TScriptedDialogs::zqMsgInfoObj(std::string_view sender, const std::string& aMsg,
                                    const std::string& aTitle, const std::string& /*aMsgData*/,
                                    const std::string& aDisplayOptions) {
    // Only this method and zqMsgErrorObj give NormaliseDialogTitle a fallback; the question
    // methods pass none.
    TDialogCall call = MakeCall(TDialogCallKind::Info, std::string(sender), aMsg, BrToCrLf(aMsg),
                                NormaliseDialogTitle(aTitle, "Info..."));
    call.options = aDisplayOptions;
    // The log gets the converted text, whose CR LF pairs LogInfoShown turns into "|".
    LogInfoShown(call.shownText);
    calls_.push_back(std::move(call));
}

bool TScriptedDialogs::zqMsgBoxYNObj(std::string_view sender, const std::string& aMsg,
                                     bool aDefault, const std::string& aTitle,
                                     const std::string& /*aMsgData*/,
                                     const std::string& aDisplayOptions) {
    TDialogCall call = MakeCall(TDialogCallKind::YN, std::string(sender), aMsg, BrToCrLf(aMsg),
                                NormaliseDialogTitle(aTitle));
    call.aDefault = aDefault;
    call.options = aDisplayOptions;
    // The answer is taken before logging because the log line ends with it.
    call.answer = NextAnswer(aDefault);
    LogYNShown(call.shownText, call.answer);
    // Pushed as a copy, so call.answer can still be returned afterwards.
    calls_.push_back(call);
    return call.answer;
}

bool TScriptedDialogs::zqMsgBoxOCObj(std::string_view sender, const std::string& aMsg,
                                     bool aDefault, const std::string& aTitle,
                                     const std::string& /*aMsgData*/,
                                     const std::string& aDisplayOptions) {
    TDialogCall call = MakeCall(TDialogCallKind::OC, std::string(sender), aMsg, BrToCrLf(aMsg),
                                NormaliseDialogTitle(aTitle));
    call.aDefault = aDefault;
    call.options = aDisplayOptions;
    call.answer = NextAnswer(aDefault);
    LogOCShown(call.shownText, call.answer);
    calls_.push_back(call);
    return call.answer;
}

bool TScriptedDialogs::zqMsgBoxYNErrObj(std::string_view sender, const std::string& aMsg,
                                        bool aDefault, const std::string& aTitle,
                                        const std::string& /*aMsgData*/,
                                        const std::string& aDisplayOptions) {
    TDialogCall call = MakeCall(TDialogCallKind::YNErr, std::string(sender), aMsg, BrToCrLf(aMsg),
                                NormaliseDialogTitle(aTitle));
    call.aDefault = aDefault;
    call.options = aDisplayOptions;
    call.answer = NextAnswer(aDefault);
    LogYNErrShown(call.shownText, call.answer);
    calls_.push_back(call);
    return call.answer;
}

void TScriptedDialogs::zqMsgErrorObj(std::string_view sender, std::int32_t ErrCode,
                                     const std::string& aMsg, const std::string& aTitle,
                                     bool /*prnerror*/, bool fGetStrFromErr) {
    // The front end always passes fGetStrFromErr true; msg keeps the raw aMsg while shownText
    // carries the built text.
    const std::string text = fGetStrFromErr ? BuildErrorText(ErrCode, aMsg) : aMsg;
    TDialogCall call = MakeCall(TDialogCallKind::Error, std::string(sender), aMsg, BrToCrLf(text),
                                NormaliseDialogTitle(aTitle, "Chyba..."));
    call.errCode = ErrCode;
    // Errors take nothing from the answer queue, so queued answers stay for the next question.
    LogErrorShown(ErrCode, call.shownText);
    calls_.push_back(std::move(call));
}

bool TScriptedDialogs::zqInputQueryExObj(std::string_view sender, const std::string& ACaption,
                                         const std::string& APrompt, std::string& Value,
                                         const std::string& fOptions) {
    TDialogCall call =
        MakeCall(TDialogCallKind::Input, std::string(sender), APrompt, APrompt, ACaption);
    call.options = fOptions;
    call.valueIn = Value;
    // Logged at level 9 before an entry is taken, matching a real implementation that logs before
    // showing.
    LogInputBefore(APrompt);
    std::optional<std::string> entry;
    // A queued std::nullopt and an empty queue both leave entry empty, so the input counts as
    // cancelled.
    if (!inputs_.empty()) {
        entry = std::move(inputs_.front());
        inputs_.pop_front();
    }
    call.answer = entry.has_value();
    // On cancel Value keeps its old text; a queued "" still counts as OK and empties Value.
    if (entry) Value = *entry;
    call.result = Value;
    // When fOptions contains "1", the logged value is masked as "***"; the record still holds the
    // real value.
    LogInputAfter(call.answer, Value, fOptions);
    // Read before the record is moved into calls_.
    const bool ok = call.answer;
    calls_.push_back(std::move(call));
    return ok;
}

std::string TScriptedDialogs::zqSelectFileObj(std::string_view sender,
                                              const std::string& extensions,
                                              const std::string& title,
                                              const std::string& initialFile, bool /*mustExist*/,
                                              bool /*multiple*/) {
    // mustExist and multiple are not checked; the queued path is returned as is, even several
    // paths joined.
    TDialogCall call = MakeCall(TDialogCallKind::SelectFile, std::string(sender), extensions,
                                extensions, title.empty() ? "Vyber soubor:" : title);
    call.valueIn = initialFile;
    call.result = TakeNext(files_);
    calls_.push_back(call);
    return call.result;
}

std::string TScriptedDialogs::zqSelectFolderObj(std::string_view sender, const std::string& title,
                                                const std::string& initialDir) {
    // The title fills msg, shownText and title alike, with no default text.
    TDialogCall call =
        MakeCall(TDialogCallKind::SelectFolder, std::string(sender), title, title, title);
    call.valueIn = initialDir;
    call.result = TakeNext(folders_);
    calls_.push_back(call);
    return call.result;
}

}  // namespace tarvik
