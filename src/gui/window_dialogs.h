#pragma once
// The windowed implementation of the dialog service: message forms, the input form and the
// open-file dialog.
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialog_helpers.h"
#include "app/dialogs.h"

namespace tarvik {

// Fields of the presentation options "#size#timeout#flags".
struct TDisplayOptions {
    int FontSize = 0;              // 0: the message font's size
    int TimeoutMs = 0;             // 0: none
    bool NegativeDefault = false;  // flag "1"
};
TDisplayOptions ParseDisplayOptions(std::string_view aDisplayOptions);

// The filter entries in Qt's syntax ("desc (*.a *.b)" joined by ";;"); "*.*" means every file.
QString ToQtFileFilter(const std::vector<TFileFilterEntry>& entries);

class TZqWinMessages : public TDialogService {
  public:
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
};

// Registers a TZqWinMessages and the window's beep for its lifetime; unregisters afterwards.
class TZqWinMessagesRegistration {
  public:
    TZqWinMessagesRegistration();
    ~TZqWinMessagesRegistration();
    TZqWinMessagesRegistration(const TZqWinMessagesRegistration&) = delete;
    TZqWinMessagesRegistration& operator=(const TZqWinMessagesRegistration&) = delete;

    TZqWinMessages& Messages() { return messages_; }

  private:
    TZqWinMessages messages_;
};

}  // namespace tarvik
