/*
 * Collects errors in a TErr object and hands them to message callbacks. Each added error updates
 * counters, the first and last code and two CRLF-joined text collections: the bare messages and
 * the displayed texts with code prefixes. HandleError passes the collection to the error or info
 * callback and then clears it. ClearError resets one collection, while ClearGeneralError also
 * resets the first and last real error codes. GlobalErr creates a single shared instance on first
 * use under a mutex, wired to the handlers last given to SetGlobalErrHandlers.
 */
#include "app/terr.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

#include "app/dialog_helpers.h"
#include "app/error_texts.h"
#include "app/text_util.h"

namespace tarvik {
namespace {

void AppendLine(std::string& collection, const std::string& line) {
    if (!collection.empty()) collection += "\r\n";
    collection += line;
}

}  // namespace

// The exception's class as its author named it ("EOpenSSLError", "std::runtime_error").
std::string ExceptionClassName(const std::exception& e) {
    // __cxa_demangle allocates with malloc, hence std::free as the deleter; when demangling fails,
    // the mangled name is used.
    const char* mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Our own classes go by their bare names, whatever module namespace they live in.
    if (name.starts_with("tarvik::") && name.find('<') == std::string::npos) {
        // "tarvik::net::EFoo" becomes "EFoo". Names with template arguments keep their full text,
        // because rfind could land inside the arguments.
        name.erase(0, name.rfind("::") + 2);
    }
    return name;
}

TErr::TErr(std::string aErrCreator) : fErrCreator(std::move(aErrCreator)) {}

void TErr::AssignMessages(TMMsgError aOnMsgError, TMMsgInfo aOnMsgInfo, TMsgLog aOnMsgLog) {
    FOnMsgError = std::move(aOnMsgError);
    FOnMsgInfo = std::move(aOnMsgInfo);
    FOnMsgLog = std::move(aOnMsgLog);
}

void TErr::AddError(std::int32_t aECodI, const std::string& aEStr, bool aHandleError,
                    bool aLogError) {
    AddErrorCore({}, aECodI, aEStr, aHandleError, aLogError);
}

void TErr::AddError(std::string_view sender, std::int32_t aECodI, const std::string& aEStr,
                    bool aHandleError, bool aLogError) {
    AddErrorCore(sender, aECodI, aEStr, aHandleError, aLogError);
}

void TErr::AddError(const std::string& aECodS, const std::string& aEStr, bool aHandleError,
                    bool aLogError) {
    // kErrGeneral is the fallback passed to ErrCodeFromText for the code text.
    AddErrorCore({}, ErrCodeFromText(aECodS, kErrGeneral), aEStr, aHandleError, aLogError);
}

void TErr::SetError(std::int32_t aECodI, const std::string& aEStr, bool aHandleError,
                    bool aLogError) {
    // Clearing first leaves only this error in the collection; the general first and last codes
    // are kept.
    ClearError();
    AddErrorCore({}, aECodI, aEStr, aHandleError, aLogError);
}

void TErr::SetError(std::string_view sender, std::int32_t aECodI, const std::string& aEStr,
                    bool aHandleError, bool aLogError) {
    ClearError();
    AddErrorCore(sender, aECodI, aEStr, aHandleError, aLogError);
}

void TErr::AddErrorNew(std::string_view sender, std::int32_t aECodI, const std::string& aEStr,
                       bool aHandleError, bool aLogError) {
    // A repeat of the last error (same code, text equal without case; the sender is not compared)
    // is only counted. It is not appended, logged or handled, and fOnAddError is not called.
    if (aECodI == fLastECod && EqualsIgnoreCase(aEStr, fLastEExtraText)) {
        ++fAddCounter;
        ++fAddCounterGeneral;
        if (IsRealErrorCode(aECodI)) {
            ++fErrCounter;
            ++fErrCounterGeneral;
        }
        return;
    }
    AddErrorCore(sender, aECodI, aEStr, aHandleError, aLogError);
}

void TErr::AddErrorException(const std::exception& e, const std::string& aExceptionPrefix,
                             bool aHandleError, bool aLogError) {
    std::string extra;
    // The prefix is used only when it is not blank. Prefix "Load" and std::runtime_error("x") give
    // "Load:std::runtime_error x".
    if (!TrimView(aExceptionPrefix).empty()) extra = aExceptionPrefix + ":";
    extra += ExceptionClassName(e) + " " + e.what();
    AddErrorCore({}, kErrException, extra, aHandleError, aLogError);
}

bool TErr::AddGetLastError(std::string_view sender, std::int32_t aECodI,
                           const std::string& fErrText, bool fAddErrIfGetLastError0,
                           const std::string& fErrTextIfGetLastError0) {
    // errno is reset after reading, so a later call does not report the same error again. Errors
    // added here are always logged and never handled.
    const int lastError = errno;
    if (lastError != 0) {
        errno = 0;
        const std::string message = std::generic_category().message(lastError);
        AddErrorCore(sender, aECodI, Trim(fErrText + " " + message), false, true);
        return true;
    }
    // Returns whether an error was added; with errno 0 and no fallback requested, nothing is
    // added.
    if (!fAddErrIfGetLastError0) return false;
    AddErrorCore(sender, aECodI, Trim(fErrText + " " + fErrTextIfGetLastError0), false, true);
    return true;
}

void TErr::AddErrorCore(std::string_view sender, std::int32_t aECodI, const std::string& aEStr,
                        bool aHandleError, bool aLogError) {
    // The hook sees the raw arguments before any counter changes.
    if (fOnAddError) fOnAddError(sender, aECodI, aEStr, aHandleError, aLogError);

    ++fAddCounter;
    ++fAddCounterGeneral;
    if (IsRealErrorCode(aECodI)) {
        ++fErrCounter;
        ++fErrCounterGeneral;
        // The general first and last codes follow only real error codes; first and last in the
        // collection follow every code.
        if (fGeneralErrorFirst == 0) fGeneralErrorFirst = aECodI;
        fGeneralErrorLast = aECodI;
    }

    fLastEExtraText = aEStr;
    fLastECod = aECodI;
    if (fFirstECod == 0) {
        fFirstECod = aECodI;
        fFirstEExtraText = aEStr;
    }

    const std::string message = BuildErrorText(aECodI, aEStr);
    // The log gets the message on one line, with line breaks replaced.
    if (aLogError && FOnMsgLog) FOnMsgLog(sender, aECodI, LineBreaksToBar(BrToCrLf(message)));

    AppendLine(fEStrMsg, message);

    // Codes up to 9 get no prefix. For codes that IsNoErrorCodeWide accepts, a non-empty caller
    // text is shown alone.
    std::string displayed = aECodI > 9 ? ErrCodePrefix(aECodI) + message : message;
    if (IsNoErrorCodeWide(aECodI) && !aEStr.empty()) displayed = aEStr;
    fLastGeneratedErrorText = displayed;
    AppendLine(fEStr, displayed);

    if (aHandleError) HandleError();
}

void TErr::HandleError() {
    // A nested call from inside a callback, or a call while handling is disabled, does nothing and
    // leaves the collection intact.
    if (fDisableHandleClearErrorCnt > 0 || fDisplayingError) return;
    fDisplayingError = true;
    // Ends the showing state and empties the collection also when a handler throws.
    struct Finally {
        TErr& err;
        ~Finally() {
            err.fDisplayingError = false;
            err.ClearError();
        }
    } finally{*this};

    // With nothing collected, Finally still runs and clears.
    if (fEStrMsg.empty()) return;
    std::int32_t code = 0;
    std::string text;
    {
        // The first code and the displayed texts are copied and the collection is cleared under
        // the lock; the callbacks then run outside it.
        std::lock_guard guard(FCriticalSection);
        code = fFirstECod;
        text = fEStr;
        ClearError();
    }
    // The first code added decides whether the whole collection is shown as information or as an
    // error.
    if (IsNoErrorCode(code)) {
        if (FOnMsgInfo) FOnMsgInfo(fErrCreator, text, {}, {}, {});
    } else if (FOnMsgError) {
        FOnMsgError(fErrCreator, code, text, {}, false, true);
    }
}

void TErr::HandleErrorOrOK(const std::string& aMsg) {
    // With errors collected, this shows them and no OK message; the default OK text is "Dokončeno
    // OK".
    if (!fEStrMsg.empty()) {
        HandleError();
        return;
    }
    if (FOnMsgInfo) FOnMsgInfo(fErrCreator, aMsg.empty() ? "Dokončeno OK" : aMsg, {}, {}, {});
}

void TErr::ClearError() {
    ClearErrorCore();
}

void TErr::ClearGeneralError() {
    ClearGeneralErrorCore();
}

// The general first and last codes and both general counters are kept.
void TErr::ClearErrorCore() {
    fLastECod = 0;
    fFirstECod = 0;
    fAddCounter = 0;
    fErrCounter = 0;
    fEStr.clear();
    fEStrMsg.clear();
    fLastEExtraText.clear();
    fFirstEExtraText.clear();
    fLastGeneratedErrorText.clear();
}

// Only the general first and last codes are reset on top of ClearErrorCore; the general counters
// stay.
void TErr::ClearGeneralErrorCore() {
    ClearErrorCore();
    fGeneralErrorFirst = 0;
    fGeneralErrorLast = 0;
}

void TErr::DisableHandleClearError() {
    ++fDisableHandleClearErrorCnt;
}

void TErr::EnableHandleClearError() {
    // Calls nest; an Enable without a matching Disable stays at zero.
    if (fDisableHandleClearErrorCnt > 0) --fDisableHandleClearErrorCnt;
}

void TErr::DoErrAction(TErrAction fErrAction) {
    switch (fErrAction) {
        case TErrAction::eaHandleError:
            HandleError();
            break;
        case TErrAction::eaClearError:
            ClearError();
            break;
        case TErrAction::eaNothing:
            break;
    }
}

std::string TErr::GetResultPar() {
    return GetResultParEx(TErrAction::eaNothing, kErrNone, {}, false, true);
}

std::string TErr::GetResultParEx(TErrAction fErrActionAfter, std::int32_t fErrCodeIfNoError,
                                 const std::string& fErrTextIfNoError, bool fGetErrMsgForm,
                                 bool fIncludePrefixOKERR) {
    // With no error so far, a non-zero fErrCodeIfNoError is added first, so the result carries
    // that code.
    if (NoError() && fErrCodeIfNoError != 0) {
        AddErrorCore({}, fErrCodeIfNoError, fErrTextIfNoError, false, true);
    }
    // The code is the last one, but the text joins all collected messages.
    const std::int32_t code = fLastECod;
    const std::string text = fGetErrMsgForm ? BuildErrorText(code, fEStrMsg) : fEStrMsg;
    std::string body;
    if (code != 0) {
        body = IsNoErrorCode(code) ? Trim(text) : Trim(ErrCodePrefix(code) + text);
    }
    body = EncodeResultText(body);

    std::string result;
    if (fIncludePrefixOKERR) {
        // With no errors and the default arguments, code 0 leaves the body empty and the result is
        // "OK". Otherwise it is "ERR" plus "#" and the encoded text.
        result = code == 0 ? "OK" : "ERR";
        if (!body.empty()) result += "#" + body;
    } else {
        result = body;
    }
    // The action runs after the text is built, so clearing here cannot empty the result.
    DoErrAction(fErrActionAfter);
    return result;
}

std::string TErr::GetResultTextOnlyEx(TErrAction fErrActionAfter, std::int32_t fErrCodeIfNoError,
                                      const std::string& fErrTextIfNoError) {
    return GetResultParEx(fErrActionAfter, fErrCodeIfNoError, fErrTextIfNoError, false, false);
}

void TErr::SetErrorTyp(int aSetErrorStyle, std::string_view sender, std::int32_t errcd,
                       const std::string& txt) {
    // Styles 0 and 1 add to the collection, with 1 also handling it. Styles 2 to 5 bypass it: 2
    // shows an error, 3 shows the text under kErrInfo, 4 shows it as information and 5 only logs
    // it. Other values do nothing.
    switch (aSetErrorStyle) {
        case 0:
            AddErrorCore(sender, errcd, txt, false, true);
            break;
        case 1:
            AddErrorCore(sender, errcd, txt, true, true);
            break;
        case 2:
            if (FOnMsgError) FOnMsgError(sender, errcd, txt, {}, false, true);
            break;
        case 3:
            if (FOnMsgError) FOnMsgError(sender, kErrInfo, txt, {}, false, true);
            break;
        case 4:
            if (FOnMsgInfo) FOnMsgInfo(sender, txt, {}, {}, {});
            break;
        case 5:
            if (FOnMsgLog) FOnMsgLog(sender, errcd, txt);
            break;
        default:
            break;
    }
}

void TErr::BackupError(TErrBackupData& aErrBackupData, bool fBackupGeneral, bool fClearAfter) {
    TErrBackupData& d = aErrBackupData;
    d.dLastECod = fLastECod;
    d.dFirstECod = fFirstECod;
    d.dErrCounter = fErrCounter;
    d.dAddCounter = fAddCounter;
    d.dEStr = fEStr;
    d.dEStrMsg = fEStrMsg;
    d.dLastEExtraText = fLastEExtraText;
    d.dFirstEExtraText = fFirstEExtraText;
    d.dLastGeneratedErrorText = fLastGeneratedErrorText;
    // Records whether the general part was saved, so RestoreError restores it only when it was
    // both saved and requested.
    d.dBackedGeneral = fBackupGeneral;
    if (fBackupGeneral) {
        d.dGeneralErrorLast = fGeneralErrorLast;
        d.dGeneralErrorFirst = fGeneralErrorFirst;
        d.dErrCounterGeneral = fErrCounterGeneral;
        d.dAddCounterGeneral = fAddCounterGeneral;
    }
    if (fClearAfter) {
        if (fBackupGeneral) {
            ClearGeneralError();
        } else {
            ClearError();
        }
    }
}

void TErr::RestoreError(const TErrBackupData& aErrBackupData, bool fRestoreGeneral,
                        bool fClearBefore) {
    const TErrBackupData& d = aErrBackupData;
    // Clearing before the restore also takes the general part only when it will be restored.
    const bool general = fRestoreGeneral && d.dBackedGeneral;
    if (fClearBefore) {
        if (general) {
            ClearGeneralError();
        } else {
            ClearError();
        }
    }
    fLastECod = d.dLastECod;
    fFirstECod = d.dFirstECod;
    fErrCounter = d.dErrCounter;
    fAddCounter = d.dAddCounter;
    fEStr = d.dEStr;
    fEStrMsg = d.dEStrMsg;
    fLastEExtraText = d.dLastEExtraText;
    fFirstEExtraText = d.dFirstEExtraText;
    fLastGeneratedErrorText = d.dLastGeneratedErrorText;
    if (general) {
        fGeneralErrorLast = d.dGeneralErrorLast;
        fGeneralErrorFirst = d.dGeneralErrorFirst;
        fErrCounterGeneral = d.dErrCounterGeneral;
        fAddCounterGeneral = d.dAddCounterGeneral;
    }
}

std::string TErr::XLastErrorDotNr() const {
    return ErrCodeToText(fLastECod);
}

bool TErr::IsError() const {
    // Looks at the last code only; an earlier real error followed by a non-error code gives false.
    return IsRealErrorCode(fLastECod);
}

namespace {

struct TGlobalErrState {
    std::mutex lock;
    std::unique_ptr<TErr> err;
    TMMsgError onMsgError;
    TMMsgInfo onMsgInfo;
    TMsgLog onMsgLog;
};

TGlobalErrState& GlobalState() {
    // A function-local static is created once, even when threads race to the first call.
    static TGlobalErrState state;
    return state;
}

}  // namespace

TErr& GlobalErr() {
    TGlobalErrState& state = GlobalState();
    std::lock_guard guard(state.lock);
    // Created on first use with the handlers stored so far, so SetGlobalErrHandlers may run before
    // or after.
    if (!state.err) {
        state.err = std::make_unique<TErr>();
        state.err->AssignMessages(state.onMsgError, state.onMsgInfo, state.onMsgLog);
    }
    return *state.err;
}

// The handlers are kept for an instance created later and are also given to the existing one.
void SetGlobalErrHandlers(TMMsgError aOnMsgError, TMMsgInfo aOnMsgInfo, TMsgLog aOnMsgLog) {
    TGlobalErrState& state = GlobalState();
    std::lock_guard guard(state.lock);
    state.onMsgError = std::move(aOnMsgError);
    state.onMsgInfo = std::move(aOnMsgInfo);
    state.onMsgLog = std::move(aOnMsgLog);
    if (state.err) state.err->AssignMessages(state.onMsgError, state.onMsgInfo, state.onMsgLog);
}

void ReleaseGlobalErr() {
    TGlobalErrState& state = GlobalState();
    std::lock_guard guard(state.lock);
    // The handlers stay stored, so a later GlobalErr builds a fresh instance already wired to
    // them.
    state.err.reset();
}

}  // namespace tarvik
