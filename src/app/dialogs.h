#pragma once
// The dialog service front end: plain functions that forward to the registered
// implementation (the window's, the console's, a test's) or, with none registered, answer
// by themselves without showing anything and write the automatic log line.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarvik {

// What an implementation shows. The implementation normalises title and text and writes its
// own log lines (dialog_helpers.h); the front end has already played the sound.
class TDialogService {
  public:
    virtual ~TDialogService() = default;

    virtual void zqMsgInfoObj(std::string_view sender, const std::string& aMsg,
                              const std::string& aTitle, const std::string& aMsgData,
                              const std::string& aDisplayOptions) = 0;
    // Yes / No, true when Yes.
    virtual bool zqMsgBoxYNObj(std::string_view sender, const std::string& aMsg, bool aDefault,
                               const std::string& aTitle, const std::string& aMsgData,
                               const std::string& aDisplayOptions) = 0;
    // OK / Cancel, true when OK.
    virtual bool zqMsgBoxOCObj(std::string_view sender, const std::string& aMsg, bool aDefault,
                               const std::string& aTitle, const std::string& aMsgData,
                               const std::string& aDisplayOptions) = 0;
    // Yes / No with the error icon, true when Yes.
    virtual bool zqMsgBoxYNErrObj(std::string_view sender, const std::string& aMsg, bool aDefault,
                                  const std::string& aTitle, const std::string& aMsgData,
                                  const std::string& aDisplayOptions) = 0;
    // fGetStrFromErr: the text still has to pass BuildErrorText(ErrCode, aMsg).
    virtual void zqMsgErrorObj(std::string_view sender, std::int32_t ErrCode,
                               const std::string& aMsg, const std::string& aTitle, bool prnerror,
                               bool fGetStrFromErr) = 0;
    // OK / Cancel; on OK Value takes the entry. fOptions: comma list, "1" masks the entry.
    virtual bool zqInputQueryExObj(std::string_view sender, const std::string& ACaption,
                                   const std::string& APrompt, std::string& Value,
                                   const std::string& fOptions) = 0;
    // The chosen file(s) (several joined by CR LF), empty when cancelled.
    virtual std::string zqSelectFileObj(std::string_view sender, const std::string& extensions,
                                        const std::string& title, const std::string& initialFile,
                                        bool mustExist, bool multiple) = 0;
    // The chosen folder, empty when cancelled; a service that cannot choose folders cancels.
    virtual std::string zqSelectFolderObj(std::string_view /*sender*/, const std::string& /*title*/,
                                          const std::string& /*initialDir*/) {
        return {};
    }
};

// Registers the implementation (not owned); nullptr clears every slot.
void RegisterDialogService(TDialogService* service);
TDialogService* DialogService();
bool DialogServiceRegistered();

// Registers for its lifetime, restores the previous one afterwards (tests, CLI).
class TScopedDialogService {
  public:
    explicit TScopedDialogService(TDialogService& service);
    ~TScopedDialogService();
    TScopedDialogService(const TScopedDialogService&) = delete;
    TScopedDialogService& operator=(const TScopedDialogService&) = delete;

  private:
    TDialogService* previous_;
};

// Started before an error box or an error question is forwarded (the window beeps).
void SetDialogSoundHook(std::function<void()> hook);

void MsgInfo(const std::string& aMsg, const std::string& aTitle = {},
             const std::string& aMsgData = {}, const std::string& aDisplayOptions = {});
// With a sender: all five arguments (keeps the call unambiguous).
void MsgInfo(std::string_view sender, const std::string& aMsg, const std::string& aTitle,
             const std::string& aMsgData, const std::string& aDisplayOptions);

bool MsgBoxYN(const std::string& aMsg, bool aDefault, const std::string& aTitle = {},
              const std::string& aMsgData = {}, const std::string& aDisplayOptions = {});
bool MsgBoxYN(std::string_view sender, const std::string& aMsg, bool aDefault,
              const std::string& aTitle = {}, const std::string& aMsgData = {},
              const std::string& aDisplayOptions = {});

bool MsgBoxOC(std::string_view sender, const std::string& aMsg, bool aDefault,
              const std::string& aTitle = {}, const std::string& aMsgData = {},
              const std::string& aDisplayOptions = {});

bool MsgBoxYNErr(const std::string& aMsg, bool aDefault, const std::string& aTitle = {},
                 const std::string& aMsgData = {}, const std::string& aDisplayOptions = {});
bool MsgBoxYNErr(std::string_view sender, const std::string& aMsg, bool aDefault,
                 const std::string& aTitle = {}, const std::string& aMsgData = {},
                 const std::string& aDisplayOptions = {});

// The text passes BuildErrorText(ErrCode, aMsg): 1 shows it unchanged, 4 is the universal error.
void MsgError(std::int32_t ErrCode, const std::string& aMsg, const std::string& aTitle = {},
              bool prnerror = false);
void MsgError(std::string_view sender, std::int32_t ErrCode, const std::string& aMsg,
              const std::string& aTitle = {}, bool prnerror = false);

// True when OK (Value updated); without an implementation false and Value unchanged.
bool InputQueryEx(std::string_view sender, const std::string& ACaption, const std::string& APrompt,
                  const std::string& fOptions, std::string& Value);

// extensions: "p12;pfx", "uef", "raw" ... Empty result when cancelled or without implementation.
std::string SelectFile(std::string_view sender, const std::string& extensions,
                       const std::string& title = {}, const std::string& initialFile = {},
                       bool mustExist = true, bool multiple = false);

// An existing folder; empty when cancelled or without implementation.
std::string SelectFolder(std::string_view sender, const std::string& title,
                         const std::string& initialDir = {});

// The global error object's handlers as the start-up installs them: errors to MsgError and
// information to MsgInfo (only while an implementation is registered), log lines to the
// frame's level-3 hook unchanged.
void InstallGlobalErrHandlers();

}  // namespace tarvik
