/*
 * Forwards every dialog call to the TDialogService held in one process-wide atomic pointer. With
 * none registered, it returns the caller's default instead: false for input, empty for choices. In
 * that case it also writes an automatic line through FrameLog, except for file and folder choices,
 * which write nothing. TScopedDialogService swaps itself in with exchange and puts the previous
 * pointer back when destroyed, so nested scopes must end in reverse order. Error boxes and error
 * questions run the optional sound hook before forwarding, never in the fallback.
 * InstallGlobalErrHandlers connects the global error object to MsgError, MsgInfo and FrameLog.
 */
#include "app/dialogs.h"

#include <atomic>

#include "app/dialog_helpers.h"
#include "app/error_texts.h"
#include "app/log_hooks.h"
#include "app/terr.h"

namespace tarvik {
namespace {

// Not owned: whoever registers a service must unregister it (or end its scope) before destroying
// it.
std::atomic<TDialogService*> gService{nullptr};

// A function-local static is built on first use, so the hook exists whenever SetDialogSoundHook or
// PlayErrorSound first runs.
std::function<void()>& SoundHook() {
    static std::function<void()> hook;
    return hook;
}

// An empty hook is skipped, so no sound is the default.
void PlayErrorSound() {
    if (SoundHook()) SoundHook()();
}

// The ":1" / ":0" suffix of the automatic question lines.
std::string Answer(bool answer) {
    return answer ? "1" : "0";
}

// Lines of the front end when no implementation is registered; the sender changes nothing.
void LogAuto(std::int32_t errNr, const std::string& line) {
    // The sender is always empty here; errNr is the error code for MsgError and 0 otherwise.
    FrameLog({}, errNr, line, true);
}

}  // namespace

// Replaces any current service without telling it; nullptr makes every front-end function fall
// back to its automatic answer.
void RegisterDialogService(TDialogService* service) {
    gService.store(service);
}

TDialogService* DialogService() {
    return gService.load();
}

bool DialogServiceRegistered() {
    return gService.load() != nullptr;
}

// exchange installs the service and keeps whatever was registered before, possibly nullptr, in one
// atomic step.
TScopedDialogService::TScopedDialogService(TDialogService& service)
    : previous_(gService.exchange(&service)) {}

// Stores the saved pointer unconditionally, overwriting any service registered after this scope
// began.
TScopedDialogService::~TScopedDialogService() {
    gService.store(previous_);
}

void SetDialogSoundHook(std::function<void()> hook) {
    SoundHook() = std::move(hook);
}

void MsgInfo(const std::string& aMsg, const std::string& aTitle, const std::string& aMsgData,
             const std::string& aDisplayOptions) {
    MsgInfo({}, aMsg, aTitle, aMsgData, aDisplayOptions);
}

void MsgInfo(std::string_view sender, const std::string& aMsg, const std::string& aTitle,
             const std::string& aMsgData, const std::string& aDisplayOptions) {
    // The pointer is loaded once, so the check and the call use the same service even if another
    // thread re-registers in between.
    if (TDialogService* service = DialogService()) {
        service->zqMsgInfoObj(sender, aMsg, aTitle, aMsgData, aDisplayOptions);
        return;
    }
    LogAuto(0, "[MB:OK:auto:auto]" + LineBreaksToBar(aMsg));
}

bool MsgBoxYN(const std::string& aMsg, bool aDefault, const std::string& aTitle,
              const std::string& aMsgData, const std::string& aDisplayOptions) {
    return MsgBoxYN(std::string_view{}, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
}

bool MsgBoxYN(std::string_view sender, const std::string& aMsg, bool aDefault,
              const std::string& aTitle, const std::string& aMsgData,
              const std::string& aDisplayOptions) {
    if (TDialogService* service = DialogService()) {
        return service->zqMsgBoxYNObj(sender, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
    }
    // Example: aMsg "Save?\nNow", aDefault true logs "[MB:YN:auto:auto:auto]Save?|Now:1" and
    // returns true.
    LogAuto(0, "[MB:YN:auto:auto:auto]" + LineBreaksToBar(aMsg) + ":" + Answer(aDefault));
    return aDefault;
}

bool MsgBoxOC(std::string_view sender, const std::string& aMsg, bool aDefault,
              const std::string& aTitle, const std::string& aMsgData,
              const std::string& aDisplayOptions) {
    if (TDialogService* service = DialogService()) {
        return service->zqMsgBoxOCObj(sender, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
    }
    LogAuto(0, "[MB:OC:auto:auto]" + LineBreaksToBar(aMsg) + ":" + Answer(aDefault));
    return aDefault;
}

bool MsgBoxYNErr(const std::string& aMsg, bool aDefault, const std::string& aTitle,
                 const std::string& aMsgData, const std::string& aDisplayOptions) {
    return MsgBoxYNErr(std::string_view{}, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
}

bool MsgBoxYNErr(std::string_view sender, const std::string& aMsg, bool aDefault,
                 const std::string& aTitle, const std::string& aMsgData,
                 const std::string& aDisplayOptions) {
    if (TDialogService* service = DialogService()) {
        // The sound starts before the box is forwarded, so it accompanies the box rather than
        // following the answer.
        PlayErrorSound();
        return service->zqMsgBoxYNErrObj(sender, aMsg, aDefault, aTitle, aMsgData, aDisplayOptions);
    }
    LogAuto(0, "[MB:YNErr:auto:auto:auto]" + LineBreaksToBar(aMsg) + ":" + Answer(aDefault));
    return aDefault;
}

void MsgError(std::int32_t ErrCode, const std::string& aMsg, const std::string& aTitle,
              bool prnerror) {
    MsgError(std::string_view{}, ErrCode, aMsg, aTitle, prnerror);
}

void MsgError(std::string_view sender, std::int32_t ErrCode, const std::string& aMsg,
              const std::string& aTitle, bool prnerror) {
    if (TDialogService* service = DialogService()) {
        PlayErrorSound();
        // fGetStrFromErr is always true here, so the implementation is the one that runs
        // BuildErrorText.
        service->zqMsgErrorObj(sender, ErrCode, aMsg, aTitle, prnerror, true);
        return;
    }
    // The built message, as a shown box would carry it.
    LogAuto(ErrCode, "[MB:ERR:auto:auto]" + LineBreaksToBar(BuildErrorText(ErrCode, aMsg)));
}

bool InputQueryEx(std::string_view sender, const std::string& ACaption, const std::string& APrompt,
                  const std::string& fOptions, std::string& Value) {
    if (TDialogService* service = DialogService()) {
        // The implementation takes Value before fOptions, the reverse of this function's own
        // parameter order.
        return service->zqInputQueryExObj(sender, ACaption, APrompt, Value, fOptions);
    }
    // Caption and prompt are joined by "/" into one line; Value is left untouched and the result
    // is always false.
    LogAuto(0, "[MB:IB:auto:auto:auto]" + LineBreaksToBar(ACaption + "/" + APrompt) + ":0");
    return false;
}

std::string SelectFile(std::string_view sender, const std::string& extensions,
                       const std::string& title, const std::string& initialFile, bool mustExist,
                       bool multiple) {
    if (TDialogService* service = DialogService()) {
        return service->zqSelectFileObj(sender, extensions, title, initialFile, mustExist,
                                        multiple);
    }
    // Unlike the message functions, no automatic log line is written for a file choice without an
    // implementation.
    return {};
}

std::string SelectFolder(std::string_view sender, const std::string& title,
                         const std::string& initialDir) {
    if (TDialogService* service = DialogService())
        return service->zqSelectFolderObj(sender, title, initialDir);
    return {};
}

void InstallGlobalErrHandlers() {
    SetGlobalErrHandlers(
        [](std::string_view sender, std::int32_t errCode, const std::string& aMsg,
           const std::string& aTitle, bool prnerror, bool /*fGetStrFromErr*/) {
            // Without an implementation this handler does nothing at all, not even MsgError's
            // automatic log line; the handler's fGetStrFromErr is ignored because MsgError always
            // has the text built.
            if (DialogServiceRegistered()) MsgError(sender, errCode, aMsg, aTitle, prnerror);
        },
        [](std::string_view sender, const std::string& aMsg, const std::string& aTitle,
           const std::string& aMsgData, const std::string& aDisplayOptions) {
            if (DialogServiceRegistered()) MsgInfo(sender, aMsg, aTitle, aMsgData, aDisplayOptions);
        },
        [](std::string_view sender, std::int32_t errNr, const std::string& what) {
            // Log lines keep the sender given by the error object, unlike LogAuto's empty one.
            FrameLog(sender, errNr, what, true);
        });
}

}  // namespace tarvik
