#pragma once
// TErr collects coded errors (code + extra text) that an operation meets; the caller shows
// them once (HandleError), turns them into a result text or clears them.
// Threads: a TErr is used by one thread at a time; its mutex covers only HandleError's
// snapshot. A worker collects into its own TErr, merged by the caller on return, or is handed
// the caller's TErr while the caller only waits for it to end (RunWhileBusy).
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace tarvik {

// Notification for every added error.
using TAddError = std::function<void(std::string_view sender, std::int32_t aECod,
                                     const std::string& aEStr, bool aHandleError, bool aLogError)>;
// Shows an error (the dialogs' MsgError shape).
using TMMsgError =
    std::function<void(std::string_view sender, std::int32_t errCode, const std::string& aMsg,
                       const std::string& aTitle, bool prnerror, bool fGetStrFromErr)>;
// Shows an information (the dialogs' MsgInfo shape).
using TMMsgInfo =
    std::function<void(std::string_view sender, const std::string& aMsg, const std::string& aTitle,
                       const std::string& aMsgData, const std::string& aDisplayOptions)>;
// Writes a log line.
using TMsgLog =
    std::function<void(std::string_view sender, std::int32_t errNr, const std::string& what)>;

enum class TErrAction { eaNothing, eaHandleError, eaClearError };

// Snapshot of a TErr (BackupError / RestoreError).
struct TErrBackupData {
    std::int32_t dLastECod = 0;
    std::int32_t dFirstECod = 0;
    std::int32_t dErrCounter = 0;
    std::int32_t dAddCounter = 0;
    std::string dEStr;
    std::string dEStrMsg;
    std::string dLastEExtraText;
    std::string dFirstEExtraText;
    std::string dLastGeneratedErrorText;
    bool dBackedGeneral = false;
    std::int32_t dGeneralErrorLast = 0;
    std::int32_t dGeneralErrorFirst = 0;
    std::int32_t dErrCounterGeneral = 0;
    std::int32_t dAddCounterGeneral = 0;
};

class TErr {
  public:
    // aErrCreator: log name of the creating object (sender of the handler calls), may be empty.
    explicit TErr(std::string aErrCreator = {});
    virtual ~TErr() = default;
    TErr(const TErr&) = delete;
    TErr& operator=(const TErr&) = delete;

    void AssignMessages(TMMsgError aOnMsgError, TMMsgInfo aOnMsgInfo, TMsgLog aOnMsgLog);

    void AddError(std::int32_t aECodI, const std::string& aEStr, bool aHandleError = false,
                  bool aLogError = true);
    void AddError(std::string_view sender, std::int32_t aECodI, const std::string& aEStr,
                  bool aHandleError = false, bool aLogError = true);
    // Code text ("105", "E12.5"); unreadable: code 2.
    void AddError(const std::string& aECodS, const std::string& aEStr, bool aHandleError = false,
                  bool aLogError = true);
    // ClearError, then AddError.
    void SetError(std::int32_t aECodI, const std::string& aEStr, bool aHandleError = false,
                  bool aLogError = true);
    void SetError(std::string_view sender, std::int32_t aECodI, const std::string& aEStr,
                  bool aHandleError = false, bool aLogError = true);
    // Same code and extra text (ignoring case) as the last error: only the counters advance.
    // Kept for the full error contract, like AddGetLastError, DisableHandleClearError,
    // EnableHandleClearError, GetResultPar, GetResultTextOnlyEx, SetErrorTyp and
    // XLastErrorDotNr: the program does not call them.
    void AddErrorNew(std::string_view sender, std::int32_t aECodI, const std::string& aEStr,
                     bool aHandleError = false, bool aLogError = true);
    // Code 101: (prefix + ":") + exception class + " " + what().
    void AddErrorException(const std::exception& e, const std::string& aExceptionPrefix = {},
                           bool aHandleError = false, bool aLogError = true);
    // errno stand-in for the system's last error: non-zero resets it and adds aECodI with
    // fErrText + " " + strerror; zero adds only with fAddErrIfGetLastError0. True when added.
    bool AddGetLastError(std::string_view sender, std::int32_t aECodI, const std::string& fErrText,
                         bool fAddErrIfGetLastError0 = false,
                         const std::string& fErrTextIfGetLastError0 = {});

    // Shows the collection in one message (error or information handler) and clears it.
    void HandleError();
    // HandleError when errors are collected, else the information aMsg ("Dokončeno OK").
    void HandleErrorOrOK(const std::string& aMsg = {});
    void ClearError();
    void ClearGeneralError();
    // While disabled (counter > 0) HandleError does nothing.
    void DisableHandleClearError();
    void EnableHandleClearError();
    void DoErrAction(TErrAction fErrAction);

    // "OK" or "ERR#" + the escaped body of the last code and the message texts.
    std::string GetResultPar();
    std::string GetResultParEx(TErrAction fErrActionAfter, std::int32_t fErrCodeIfNoError,
                               const std::string& fErrTextIfNoError, bool fGetErrMsgForm,
                               bool fIncludePrefixOKERR);
    std::string GetResultTextOnlyEx(TErrAction fErrActionAfter, std::int32_t fErrCodeIfNoError,
                                    const std::string& fErrTextIfNoError);

    // 0: add and log; 1: add, log and handle; 2: error handler directly; 3: error handler with
    // code 1; 4: information handler; 5: log handler only.
    void SetErrorTyp(int aSetErrorStyle, std::string_view sender, std::int32_t errcd,
                     const std::string& txt);

    void BackupError(TErrBackupData& aErrBackupData, bool fBackupGeneral, bool fClearAfter);
    void RestoreError(const TErrBackupData& aErrBackupData, bool fRestoreGeneral,
                      bool fClearBefore);

    std::int32_t XLastError() const { return fLastECod; }
    std::string XLastErrorDotNr() const;
    const std::string& XLastErrorExtraText() const { return fLastEExtraText; }
    const std::string& XLastGeneratedErrorText() const { return fLastGeneratedErrorText; }
    std::int32_t XFirstError() const { return fFirstECod; }
    const std::string& XFirstErrorExtraText() const { return fFirstEExtraText; }
    bool IsError() const;
    bool NoError() const { return !IsError(); }
    std::int32_t AddCounter() const { return fAddCounter; }
    // Kept for the full error contract, read by tests only: XFirstError, XFirstErrorExtraText,
    // XLastGeneratedErrorText, AddCounterGeneral, ErrCounter, ErrCounterGeneral, EStrMsg,
    // GeneralErrorFirst, GeneralErrorLast, DisplayingError. The program does not call them.
    std::int32_t AddCounterGeneral() const { return fAddCounterGeneral; }
    std::int32_t ErrCounter() const { return fErrCounter; }
    std::int32_t ErrCounterGeneral() const { return fErrCounterGeneral; }
    const std::string& EStr() const { return fEStr; }
    const std::string& EStrMsg() const { return fEStrMsg; }
    std::int32_t GeneralErrorFirst() const { return fGeneralErrorFirst; }
    std::int32_t GeneralErrorLast() const { return fGeneralErrorLast; }
    bool DisplayingError() const { return fDisplayingError; }
    const std::string& ErrCreator() const { return fErrCreator; }  // not read by the program

    // The handlers are set by AssignMessages; the program does not read them back, and only
    // tests set OnAddError.
    const TMMsgError& OnErrMsgError() const { return FOnMsgError; }
    const TMMsgInfo& OnErrMsgInfo() const { return FOnMsgInfo; }
    const TMsgLog& OnMsgLog() const { return FOnMsgLog; }
    const TAddError& OnAddError() const { return fOnAddError; }
    void SetOnAddError(TAddError handler) { fOnAddError = std::move(handler); }

  protected:
    virtual void AddErrorCore(std::string_view sender, std::int32_t aECodI,
                              const std::string& aEStr, bool aHandleError, bool aLogError);
    virtual void ClearErrorCore();
    virtual void ClearGeneralErrorCore();

  private:
    bool fDisplayingError = false;
    TAddError fOnAddError;
    TMMsgError FOnMsgError;
    TMMsgInfo FOnMsgInfo;
    TMsgLog FOnMsgLog;
    std::string fLastEExtraText;
    std::string fLastGeneratedErrorText;
    std::string fEStr;
    std::string fEStrMsg;
    std::int32_t fLastECod = 0;
    std::int32_t fFirstECod = 0;
    std::string fFirstEExtraText;
    std::mutex FCriticalSection;
    std::int32_t fAddCounter = 0;
    std::int32_t fAddCounterGeneral = 0;
    std::int32_t fErrCounter = 0;
    std::int32_t fErrCounterGeneral = 0;
    std::int32_t fGeneralErrorFirst = 0;
    std::int32_t fGeneralErrorLast = 0;
    std::int32_t fDisableHandleClearErrorCnt = 0;
    std::string fErrCreator;
};

// Base of objects that report into a TErr they do not own.
class TObjectErrLink {
  public:
    explicit TObjectErrLink(TErr& aErrLink) : fErrLink(&aErrLink) {}
    virtual ~TObjectErrLink() = default;

    TErr& ErrLink() const { return *fErrLink; }
    // The name written as sender in log lines; empty for none.
    std::string LogSender;

  protected:
    TErr* fErrLink;
};

// The same, with a link that can be reassigned.
class TObjectErrLinkSet : public TObjectErrLink {
  public:
    using TObjectErrLink::TObjectErrLink;
    void SetErrLink(TErr& aErrLink) { fErrLink = &aErrLink; }
};

// The exception's class as its author named it ("EOpenSSLError", "std::runtime_error").
std::string ExceptionClassName(const std::exception& e);

// The global error object, created on first use with the global handlers.
TErr& GlobalErr();
// Sets the three global handlers and assigns them to the global TErr when it exists.
void SetGlobalErrHandlers(TMMsgError aOnMsgError, TMMsgInfo aOnMsgInfo, TMsgLog aOnMsgLog);
// Program end: frees the global TErr (a later GlobalErr() would create a new one).
void ReleaseGlobalErr();

}  // namespace tarvik
