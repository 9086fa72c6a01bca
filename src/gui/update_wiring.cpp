#include "gui/update_wiring.h"

#include "app/terr.h"
#include "gui/busy_wait.h"
#include "gui/key_state.h"
#include "platform/files.h"
#include "update/update_import.h"

namespace tarvik {

TUpdateWiring::TUpdateWiring(CardSession& session, TErr& err, bool serviceMode,
                             std::string programFile)
    : session_(session),
      err_(err),
      programFile_(std::move(programFile)),
      restore_(session, err,
               {serviceMode, [this] { return window_ && window_->KeyState().LeftShift(); },
                [this](bool visible) {
                    if (window_) window_->SetReadFromDataVisible(visible);
                }}) {}

void TUpdateWiring::FillHooks(TTarvikSetHooks& hooks) {
    // Reading the data file takes as long as the file is big; the button it decides on can
    // follow the window's first picture.
    hooks.CheckBoxDataFile = [this](TTarvikSet& window) {
        window_ = &window;
        window.DeferUntilShown([this] { restore_.CheckBoxDataFile(); });
    };
    hooks.SysUpdate = [this] {
        const auto result = btnEETSysUpdateClick(
            session_, restore_, err_, programFile_,
            [](const std::string& package, const std::function<void()>& unpack) {
                RunWhileBusy(unpack, QStringLiteral("Načítá se aktualizace z balíčku %1 …")
                                         .arg(QString::fromStdString(ExtractFileName(package))));
            });
        // The reload leaves the card unchanged, but the backup now lags behind the imported
        // files: closing asks whether to save, which makes it anew.
        if (result && result->ok) session_.SetChanged(true);
        // Closing waits until the import's last question and message are done.
        if (result && result->closeAfter && window_) window_->close();
    };
    // A failed write is shown at once instead of with some later action.
    hooks.ReadFromData = [this] {
        restore_.btnReadFromDataClick();
        err_.HandleError();
    };
    hooks.ServiceRestore = [this](QWidget* owner) {
        restore_.RestoreWithVerificationCode(owner->objectName().toStdString());
        err_.HandleError();
    };
}

}  // namespace tarvik
