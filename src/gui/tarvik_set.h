#pragma once
// The main window: shows the card session's configuration, lets the user edit it, choose
// certificates and save. The window holds no configuration of its own; it binds its widgets to
// the CardSession and refreshes them from it.
// Errors: the session's TErr, shown by the dialogs (message windows).
#include <QHash>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/card_session.h"

class QLineEdit;

namespace Ui {
class TTarvikSet;
}

namespace tarvik {

struct TCardFieldInfo;
class TKeyState;
class TTarvikSet;
class TZqWinMessagesRegistration;

// What the window hands on to the modules that carry the actions; an empty hook does nothing.
struct TTarvikSetHooks {
    std::function<void(int taxpayer)> TaxpayerTest;      // "Test" of page 1 (0) or 2 (1)
    std::function<void(QWidget* owner)> ServiceRestore;  // hidden service double-click
    std::function<void()> SysUpdate;                     // "Načíst aktualizaci firmware"
    std::function<void()> ReadFromData;                  // "Načíst poslední nastavení"
    // Start-up check of the box data file, before the card is loaded; the window is not shown
    // yet, but SetReadFromDataVisible works, and DeferUntilShown lets the check wait until the
    // window is on the screen.
    std::function<void(TTarvikSet& window)> CheckBoxDataFile;
};

struct TTarvikSetOptions {
    // Registers the windowed dialog service for the window's life; tests register their own.
    bool registerDialogs = true;
    // Whether the crypto library can be loaded; empty: ask the library binding.
    std::function<bool()> cryptoAvailable;
    TTarvikSetHooks hooks;
};

class TTarvikSet : public QWidget {
    Q_OBJECT
  public:
    // Runs the start-up sequence and loads the card; the steps the first picture does not need
    // follow that picture (DeferUntilShown).
    explicit TTarvikSet(CardSession& session, TTarvikSetOptions options = {},
                        QWidget* parent = nullptr);
    ~TTarvikSet() override;

    CardSession& Session() { return fSession; }
    const TKeyState& KeyState() const { return *fKeyState; }
    TTarvikSetHooks& Hooks() { return fHooks; }
    // "Načíst poslední nastavení" is shown by the box data file check.
    void SetReadFromDataVisible(bool visible);
    // Start-up work that the window's first picture does not need runs once the picture is on
    // the screen, in the order given (at once after that).
    void DeferUntilShown(std::function<void()> work);
    // Whether deferred start-up work is still waiting for the first picture.
    bool StartUpPending() const { return !fShown; }

    // Handlers of the window's controls.
    void EETChanged();
    void edtEETCashSNRExit();
    void edtEETServerExit();
    void seEETMDOExit();
    void chkSetCustomerClick(QObject* sender);
    void btnCancelClick();
    void btnEETSaveAndCloseClick();
    void btnEETSelCertClick();
    void btnEETCertCancelClick();
    void btnEETWifiDelClick();
    void grpEETDblClick(const QPoint& posInGroup);
    void loadDblClick(QWidget* clicked, const QPoint& pos);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildBindings();
    // Loads the crypto library on first use: the Test buttons and the certificate's password.
    bool CryptoAvailable();
    void RunDeferredStartUp();
    void OnSessionChange(TCardChange change);
    void RefreshFromModel();
    void RefreshScopes();
    // Colours the fields by the rules; an invalid field's tooltip names the rules it breaks.
    void ColourFields();
    // The taxpayer of the page shown: 0 or 1.
    int PageTaxpayer() const;
    QLineEdit* PagePasswordEdit() const;
    void FormCloseQuery(QCloseEvent* event);
    // Before an action that reloads the card: true when nothing is unsaved or the user agrees
    // to lose it.
    bool DiscardChangesAllowed();
    // A save that would replace a backup with other settings only when the user says so.
    bool BackupReplaceAllowed();
    // The exit rule of the field that has the focus, as if it were left (Enter, closing).
    void ApplyFocusedExitRule();
    void AlignEditColumn();
    // Runs a handler; whatever escapes is shown as an error.
    void Guard(const char* handler, const std::function<void()>& action);

    // The line edit of a card field.
    struct TFieldEdit {
        const TCardFieldInfo* info;
        QLineEdit* edit;
    };

    CardSession& fSession;
    std::unique_ptr<Ui::TTarvikSet> ui;
    std::unique_ptr<TZqWinMessagesRegistration> fDialogs;
    std::unique_ptr<TKeyState> fKeyState;
    TTarvikSetHooks fHooks;
    std::vector<TFieldEdit> fFieldEdits;
    QHash<QLineEdit*, QString> fOwnToolTips;  // as designed, before any rule's text
    std::function<bool()> fCryptoCheck;
    std::optional<bool> fCryptoAvailable;
    std::vector<std::function<void()>> fDeferred;
    bool fShown = false;  // the first picture is on the screen
    bool fActivatedOnce = false;
    bool fCloseAnswered = false;  // the window closes without asking again
};

}  // namespace tarvik
