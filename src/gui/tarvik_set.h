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

#include "app/mounted_volumes.h"
#include "card/card_session.h"
#include "check/card_journal_record.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenuBar;

namespace Ui {
class TTarvikSet;
}

namespace tarvik {

struct TCardFieldInfo;
class TKeyState;
class TServerChoice;
class TTarvikSet;
class TVolumeWatch;
class TZqWinMessagesRegistration;

// What the window hands on to the modules that carry the actions; an empty hook does nothing.
struct TTarvikSetHooks {
    std::function<void(int taxpayer)> TaxpayerTest;      // "Test" of page 1 (0) or 2 (1)
    std::function<void()> TaxpayerTestAll;               // "Otestovat oba poplatníky"
    std::function<void(QWidget* owner)> ServiceRestore;  // hidden service double-click
    std::function<void()> SysUpdate;                     // "Načíst aktualizaci firmware"
    std::function<void()> ReadFromData;                  // "Načíst poslední nastavení"
    // After a successful "Uložit a ukončit" (before the window closes) or "Uložit a další karta".
    std::function<void(TTarvikSet& window)> AfterSave;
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
    // The last taxpayer tests that the journal of prepared cards notes at a save (the test
    // hook fills them); empty: the window keeps its own.
    TTaxpayerTests* taxpayerTests = nullptr;
    // How often the mounted volumes are looked at for the next card; 0: not watched.
    int volumePollMs = 1000;
    // The kernel's mount table the volumes are read from.
    std::string mountTable = "/proc/self/mountinfo";
};

class TTarvikSet : public QWidget {
    Q_OBJECT
  public:
    // Runs the start-up sequence and loads the card; the steps the first picture does not need
    // follow that picture (DeferUntilShown).
    explicit TTarvikSet(CardSession& session, TTarvikSetOptions options = {},
                        QWidget* parent = nullptr);
    ~TTarvikSet() override;

    CardSession& Session() { return session_; }
    const TKeyState& KeyState() const { return *keyState_; }
    TTarvikSetHooks& Hooks() { return hooks_; }
    // "Načíst poslední nastavení" is shown by the box data file check.
    void SetReadFromDataVisible(bool visible);
    // Start-up work that the window's first picture does not need runs once the picture is on
    // the screen, in the order given (at once after that).
    void DeferUntilShown(std::function<void()> work);
    // Whether deferred start-up work is still waiting for the first picture.
    bool StartUpPending() const { return !shown_; }

    // The window's menu bar: "Karta" and the menus others add after it.
    QMenuBar* MenuBar() const { return menuBar_; }

    // Handlers of the window's controls.
    void edtEETCashSNRExit();
    void edtEETServerExit();
    void seEETMDOExit();
    void chkSetCustomerClick(QObject* sender);
    void btnCancelClick();
    void btnEETSaveAndCloseClick();
    void btnEETSelCertClick();
    void actCheckCardClick();
    void actTestAllClick();
    void actSaveTemplateClick();
    void actApplyTemplateClick();
    void btnEETCertCancelClick();
    void btnEETWifiDelClick();
    void grpEETDblClick(const QPoint& posInGroup);
    void loadDblClick(QWidget* clicked, const QPoint& pos);

    // The next card (next_card.cpp). "Uložit a další karta": saves as "Uložit a ukončit" does,
    // then keeps the window open and waits for the next card.
    void btnEETSaveAndNextClick();
    // The folder chooser: another card root, opened as the next card.
    void OpenOtherCardClick();
    // Makes root the card the window edits and loads it as the start-up does.
    void OpenCard(const std::string& root);
    // "Historie": the journal of prepared cards.
    void ShowJournal();
    // Looks at the mounted volumes now instead of at the next tick.
    void PollVolumes();
    bool WaitingForNextCard() const { return waitingForNext_; }
    // The card being edited was pulled out and has not come back.
    bool CardPulled() const { return cardPulled_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildBindings();
    void CreateMenuBar();
    void CreateServerChoice();
    // Lets the server address be typed and puts the cursor in it.
    void UnlockServerField();
    // Takes file as taxpayer's certificate as "Vybrat certifikát" does: asks for its password
    // and takes the DIČ from it.
    void ChooseCertificateFile(int taxpayer, const std::string& file);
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
    // Whether nothing worth keeping stands in the save's way: a card another program changed
    // meanwhile, a backup with other settings; asks the user about each.
    bool SaveLosesNothing();
    // The save of "Uložit a ukončit" and "Uložit a další karta": the question, the save, its
    // journal record and the after-save hook; true when the card was written.
    bool SaveAsked();
    // The exit rule of the field that has the focus, as if it were left (Enter, closing).
    void ApplyFocusedExitRule();
    void AlignEditColumn();
    // The start-up's model defaults that do not come from the card.
    void ResetCardModel();
    void SetCaption();
    // The card being edited is out of the reader: says so instead of a save that would fail.
    bool SaveRefusedAsPulled();
    // Notes a successful save in the journal of prepared cards.
    void JournalSave();
    void AddNextCardMenus();
    void StartVolumeWatch(int intervalMs, const std::string& mountTable);
    bool OnVolumesChanged(const std::vector<TMountedVolume>& added,
                          const std::vector<std::string>& removed);
    void SetBenchStatus(const QString& text);
    // Runs a handler; whatever escapes is shown as an error.
    void Guard(const char* handler, const std::function<void()>& action);

    // The line edit of a card field.
    struct TFieldEdit {
        const TCardFieldInfo* info;
        QLineEdit* edit;
    };

    CardSession& session_;
    std::unique_ptr<Ui::TTarvikSet> ui;
    std::unique_ptr<TZqWinMessagesRegistration> dialogs_;
    std::unique_ptr<TKeyState> keyState_;
    TTarvikSetHooks hooks_;
    std::vector<TFieldEdit> fieldEdits_;
    QMenuBar* menuBar_ = nullptr;
    QAction* testAllAction_ = nullptr;  // with the Test buttons: needs the crypto library
    TServerChoice* serverChoice_ = nullptr;
    QHash<QLineEdit*, QString> ownToolTips_;  // as designed, before any rule's text
    std::function<bool()> cryptoCheck_;
    std::optional<bool> cryptoAvailable_;
    std::vector<std::function<void()>> deferred_;
    bool shown_ = false;  // the first picture is on the screen
    bool activatedOnce_ = false;
    bool closeAnswered_ = false;  // the window closes without asking again
    TTaxpayerTests ownTests_;
    TTaxpayerTests* tests_ = &ownTests_;
    QLabel* benchStatus_ = nullptr;
    std::unique_ptr<TVolumeWatch> volumes_;
    bool waitingForNext_ = false;
    bool cardPulled_ = false;
};

}  // namespace tarvik
