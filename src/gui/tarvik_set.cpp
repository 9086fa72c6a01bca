/*
 * Builds the settings window that edits one card through a CardSession. The constructor binds each
 * field, button and menu action to session edits, and the session's change callback drives
 * RefreshFromModel, ColourFields and RefreshScopes, so the controls mirror the model instead of
 * keeping their own state. Work that must wait for the first paint is queued in deferred_ and run
 * by RunDeferredStartUp. Every handler runs inside Guard, which turns an exception into an error
 * message. Save and close first apply the focused field's exit rule, then ask the stale-card and
 * backup questions, and only then call SaveCard.
 */
#include "gui/tarvik_set.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <vector>

#include "app/card_root.h"
#include "app/dialogs.h"
#include "app/error_texts.h"
#include "card/backup_guard.h"
#include "card/card_fields.h"
#include "card/field_rules.h"
#include "check/cert_choice.h"
#include "crypto/certificates.h"
#include "crypto/libeay32dyn.h"
#include "gui/card_check_dialog.h"
#include "gui/card_template.h"
#include "gui/first_paint.h"
#include "gui/key_state.h"
#include "gui/masked_edit.h"
#include "gui/message_form.h"
#include "gui/server_choice.h"
#include "gui/stale_card_question.h"
#include "gui/volume_watch.h"
#include "gui/window_dialogs.h"
#include "ui_tarvik_set.h"
#include "version.h"

namespace tarvik {

namespace {

constexpr std::string_view kSender = "TarvikSet";
const QColor kInvalidColour(255, 128, 128);

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Writes only when the text differs, so when a user's own edit comes back through the model
// refresh, setText does not move the cursor or reset the edit.
void SetText(QLineEdit* edit, const std::string& value) {
    const QString text = Q(value);
    if (edit->text() != text) edit->setText(text);
}

// The close question: the system's Yes / No / Cancel box, with Czech captions whether the
// toolkit's translation is installed or not, and Ctrl+C like every other message.
class TCloseQuestion : public QMessageBox {
  public:
    // The captions are replaced on the buttons that the three standard flags created, which keeps
    // the box's own Yes/No/Cancel result codes.
    explicit TCloseQuestion(QWidget* parent)
        : QMessageBox(QMessageBox::Question, QStringLiteral("Nastavení bylo změneno."),
                      QStringLiteral("Uložit provedené změny?"),
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent) {
        button(QMessageBox::Yes)->setText(QStringLiteral("Ano"));
        button(QMessageBox::No)->setText(QStringLiteral("Ne"));
        button(QMessageBox::Cancel)->setText(QStringLiteral("Storno"));
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Copies the title, the text and the current captions through DialogClipboardText, then
        // accepts the event so the base box does not handle the key as well.
        if (event->matches(QKeySequence::Copy)) {
            QStringList captions;
            for (auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
                captions << button(b)->text();
            QApplication::clipboard()->setText(
                DialogClipboardText(windowTitle(), text(), captions));
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

// The valid colour comes from the application palette, not the edit's current one, so a field that
// stops breaking rules loses its red background.
void SetFieldColour(QLineEdit* edit, bool invalid) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base,
                     invalid ? kInvalidColour : QApplication::palette(edit).color(QPalette::Base));
    edit->setPalette(palette);
}

}  // namespace

// Order matters here. setupUi must run before the bindings look up widgets. The server choice must
// exist before RefreshFromModel calls ShowAddress. ResetCardModel sets defaults that LoadCard then
// overwrites with the card's values.
TTarvikSet::TTarvikSet(CardSession& session, TTarvikSetOptions options, QWidget* parent)
    : QWidget(parent),
      session_(session),
      ui(std::make_unique<Ui::TTarvikSet>()),
      keyState_(std::make_unique<TKeyState>()),
      hooks_(std::move(options.hooks)) {
    // FormCreate: the dialog service first, so that everything after it can ask and tell.
    if (options.registerDialogs) dialogs_ = std::make_unique<TZqWinMessagesRegistration>();
    ui->setupUi(this);
    // Without minimise or maximise hints, the frame offers only the title, system menu and close
    // button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    for (QLabel* marker : {ui->lbl8, ui->lbl7}) {
        QFont font = marker->font();
        font.setBold(true);
        font.setPixelSize(19);
        marker->setFont(font);
    }
    QPalette red = ui->lbl7->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    ui->lbl7->setPalette(red);
    // Keeping their size when hidden stops the window from collapsing when RefreshScopes hides
    // these groups for an unchecked customer scope.
    for (QWidget* w : {static_cast<QWidget*>(ui->grpCert), static_cast<QWidget*>(ui->grpPoplatnik),
                       static_cast<QWidget*>(ui->grpEET)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    for (QLineEdit* edit : {ui->edtEETCertPass, ui->edtCust2Pass, ui->edtEETWiFiPass}) {
        SetMasked(edit, true);
    }
    // Placeholders are the only caption of an empty field: they must fit at any font size.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (edit->placeholderText().isEmpty()) continue;
        const QFontMetrics fm(edit->font());
        // Frame, margins and the style's inner spacing, with room to spare.
        const int frame = edit->sizeHint().width() - 17 * fm.horizontalAdvance(u'x') +
                          2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                          fm.averageCharWidth();
        // std::max keeps any larger minimum set in the form.
        edit->setMinimumWidth(
            std::max(edit->minimumWidth(), fm.horizontalAdvance(edit->placeholderText()) + frame));
    }
    // Enter means "Uložit a ukončit" wherever the focus is, also on a button: the start puts
    // the focus on "Vybrat certifikát", and Enter there must not open the file chooser. Space
    // presses the focused button.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    // Saves the form's tooltips before ColourFields starts overwriting them, so each recolouring
    // rebuilds the tip on top of the original hint instead of piling up rule lines.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) ownToolTips_.insert(edit, edit->toolTip());
    BuildBindings();
    CreateMenuBar();
    CreateServerChoice();

    if (options.taxpayerTests) tests_ = options.taxpayerTests;
    AddNextCardMenus();
    // The first look at the mounted volumes need not delay the first picture.
    DeferUntilShown([this, ms = options.volumePollMs, table = options.mountTable] {
        StartVolumeWatch(ms, table);
    });

    // The start-up sequence.
    ResetCardModel();
    ui->pgcCust->setCurrentIndex(0);
    ui->pnl2->hide();
    ui->chkSetWiFi->hide();
    ui->chkSetCom->hide();
    SetCaption();
    ui->btnReadFromData->hide();
    // Clearing the flag after the defaults are set makes the starting state count as unchanged, so
    // Cancel starts disabled.
    session_.SetChanged(false);
    // Loading the crypto library takes longer than the window's first picture; the Test
    // buttons follow it.
    cryptoCheck_ = std::move(options.cryptoAvailable);
    ui->btnTest->hide();
    ui->btnCust2Test->hide();
    // AfterFirstPaint marks the window as shown and drains the queue. The visibility lambda below
    // is itself queued, so both Test buttons stay hidden and the test-all action stays disabled
    // until the library check has run.
    AfterFirstPaint(*this, [this] { RunDeferredStartUp(); });
    DeferUntilShown([this] {
        ui->btnTest->setVisible(CryptoAvailable());
        ui->btnCust2Test->setVisible(CryptoAvailable());
        testAllAction_->setEnabled(CryptoAvailable());
    });
    // Runs under Guard, so a load that throws is reported and the constructor still finishes. The
    // damaged-files message is queued so it appears over the visible window.
    Guard("FormCreate", [this] {
        if (hooks_.CheckBoxDataFile) hooks_.CheckBoxDataFile(*this);
        session_.LoadCard(lmFull);
        if (!session_.DamagedFiles().empty())
            DeferUntilShown(
                [this] { MsgError(kSender, kErrUniversal, DamagedFilesText(session_)); });
    });
    // Runs whether or not the load succeeded, so the controls show whatever the model now holds.
    RefreshFromModel();
    RefreshScopes();
    ColourFields();
}

// Sets the format versions, both cash-version bounds and the default server before any card is
// read. A card that fails to load leaves these values in place.
void TTarvikSet::ResetCardModel() {
    session_.SetUpdateFileList({});
    session_.SetEETdataRawStoredCashSnr({});
    session_.Adjust([](CardConfig& config) {
        config.TarvikVersionRead = kCardFormatScrambled;
        config.TarvikVersionWrite = kCardFormatScrambled;
        config.MinCashVer = std::string(kCashVersion);
        config.MaxCashVer = std::string(kCashVersion);
        config.ServerAddress = std::string(kDefaultServerAddress);
    });
}

void TTarvikSet::SetCaption() {
    // The card it edits follows the caption: the program may be installed apart from the card.
    setWindowTitle(
        QStringLiteral("Ulvani %1 nastavení verze %2")
            .arg(QStringLiteral("VPad EET"),
                 QStringLiteral("%1.%2").arg(TARVIK_VERSION_MAJOR).arg(TARVIK_VERSION_MINOR)) +
        QStringLiteral(" – ") + Q(CardRootForDisplay(session_.ProgramDir())));
}

// The session is held by reference and may outlive the window, so its callback into this object is
// removed.
TTarvikSet::~TTarvikSet() {
    session_.SetOnChange({});
}

// Stores the first answer in the optional. A check that throws counts as false and is stored as
// well, so the library is probed at most once per window.
bool TTarvikSet::CryptoAvailable() {
    if (!cryptoAvailable_) {
        try {
            cryptoAvailable_ = cryptoCheck_ ? cryptoCheck_() : libeay32dyn::LibEay32Available();
        } catch (const std::exception&) {
            cryptoAvailable_ = false;
        }
    }
    return *cryptoAvailable_;
}

// Before the first paint the work is queued; after it, the work runs immediately. Both paths use
// the same Guard label.
void TTarvikSet::DeferUntilShown(std::function<void()> work) {
    if (shown_) {
        Guard("FormCreate", work);
    } else {
        deferred_.push_back(std::move(work));
    }
}

void TTarvikSet::RunDeferredStartUp() {
    shown_ = true;
    // std::exchange empties the queue before the loop runs. Work that calls DeferUntilShown again
    // therefore runs directly, because shown_ is already true, and no item runs twice.
    for (const auto& work : std::exchange(deferred_, {})) Guard("FormCreate", work);
}

// Throws logic_error outside any Guard when the form lacks an edit named in kCardFields. A
// mismatch between the table and the form therefore stops construction instead of leaving a field
// unbound.
void TTarvikSet::BuildBindings() {
    // The line edit of each card field the window shows in one: every text and certificate has
    // its control in the table.
    fieldEdits_.clear();
    for (const TCardFieldInfo& row : kCardFields) {
        if (row.control.empty()) continue;
        const TCardFieldInfo* info = &row;
        auto* edit = findChild<QLineEdit*>(
            QString::fromUtf8(row.control.data(), static_cast<qsizetype>(row.control.size())));
        if (edit == nullptr)
            throw std::logic_error("no line edit " + std::string(row.control) + " for " +
                                   std::string(row.name));
        fieldEdits_.push_back({info, edit});
        // A certificate is chosen with its buttons, not typed.
        if (info->kind != fkText) continue;
        // textEdited is emitted only for user typing, not for setText. The model writing back into
        // the edit does not start another Edit.
        connect(edit, &QLineEdit::textEdited, this, [this, info](const QString& text) {
            Guard("EETChanged", [&] {
                const std::string value = text.toStdString();
                session_.Edit([&](CardConfig& c) { FieldText(*info, c) = value; });
            });
        });
    }
    // valueChanged also fires for programmatic changes; RefreshFromModel blocks it while showing
    // the model. The value goes through ClampMDOTimeout before it is stored.
    connect(ui->seEETMDO, &QSpinBox::valueChanged, this, [this](int value) {
        Guard("EETChanged", [&] {
            session_.Edit([&](CardConfig& c) { c.MDOTimeoutSec = ClampMDOTimeout(value); });
        });
    });
    // clicked fires only on user action, so setChecked in RefreshFromModel causes no edit.
    connect(ui->rbEETDirectUSB, &QRadioButton::clicked, this, [this] {
        Guard("EETChanged",
              [&] { session_.Edit([](CardConfig& c) { c.Connection = cnDirectUSB; }); });
    });
    connect(ui->rbEETUSBRS232, &QRadioButton::clicked, this, [this] {
        Guard("EETChanged",
              [&] { session_.Edit([](CardConfig& c) { c.Connection = cnUSBRS232Converter; }); });
    });
    // Each box passes itself as the sender, so one handler serves all three scopes.
    for (QCheckBox* box : {ui->chkSetCustomer, ui->chkSetWiFi, ui->chkSetCom}) {
        connect(box, &QCheckBox::clicked, this, [this, box] { chkSetCustomerClick(box); });
    }
    connect(ui->btnCancel, &QPushButton::clicked, this, &TTarvikSet::btnCancelClick);
    connect(ui->btnEETSaveAndClose, &QPushButton::clicked, this,
            &TTarvikSet::btnEETSaveAndCloseClick);
    connect(ui->btnEETSaveAndNext, &QPushButton::clicked, this,
            &TTarvikSet::btnEETSaveAndNextClick);
    for (QPushButton* b : {ui->btnEETSelCert, ui->btnCust2SelCert}) {
        connect(b, &QPushButton::clicked, this, &TTarvikSet::btnEETSelCertClick);
    }
    for (QToolButton* b : {ui->btnEETCertCancel, ui->btnCust2ClrCert}) {
        connect(b, &QToolButton::clicked, this, &TTarvikSet::btnEETCertCancelClick);
    }
    connect(ui->btnEETWifiDel, &QToolButton::clicked, this, &TTarvikSet::btnEETWifiDelClick);
    // Taxpayer index 0 is the first page and 1 the second, matching PageTaxpayer.
    connect(ui->btnTest, &QPushButton::clicked, this, [this] {
        Guard("btnTestClick", [&] {
            if (hooks_.TaxpayerTest) hooks_.TaxpayerTest(0);
        });
    });
    connect(ui->btnCust2Test, &QPushButton::clicked, this, [this] {
        Guard("btnCust2TestClick", [&] {
            if (hooks_.TaxpayerTest) hooks_.TaxpayerTest(1);
        });
    });
    // Both of these hooks replace the model, so unsaved edits need the user's consent first.
    // Without the hook nothing is asked.
    connect(ui->btnEETSysUpdate, &QPushButton::clicked, this, [this] {
        Guard("btnEETSysUpdateClick", [&] {
            if (hooks_.SysUpdate && DiscardChangesAllowed()) hooks_.SysUpdate();
        });
    });
    connect(ui->btnReadFromData, &QPushButton::clicked, this, [this] {
        Guard("btnReadFromDataClick", [&] {
            if (hooks_.ReadFromData && DiscardChangesAllowed()) hooks_.ReadFromData();
        });
    });

    // These widgets send their double clicks, focus loss, Enter in the spin box and
    // password-reveal mouse events to eventFilter.
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui->btn1, ui->btnCust2Cert, ui->btnEETCertCancel, ui->btnCust2ClrCert,
             ui->btnEETWifiDel, ui->btnEETWiFi, ui->grpEET, ui->pnl1, ui->grpPoplatnik, ui->grpc2,
             ui->edtEETCashSNR, ui->edtEETServer, ui->seEETMDO}) {
        w->installEventFilter(this);
    }
    // Registered last, once fieldEdits_ is complete, because every model change walks that list.
    session_.SetOnChange([this](TCardChange change) { OnSessionChange(change); });
}

void TTarvikSet::CreateMenuBar() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("mnuMain"));
    layout()->setMenuBar(menuBar_);
    QMenu* card = menuBar_->addMenu(QStringLiteral("&Karta"));
    card->setObjectName(QStringLiteral("mnuCard"));
    // Each action carries its own shortcut, so the keys work without opening the menu.
    const auto add = [this, card](const char* name, const QString& text, const QKeySequence& key,
                                  void (TTarvikSet::*handler)()) {
        QAction* action = card->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    add("actCheckCard", QStringLiteral("&Zkontrolovat kartu…"), QKeySequence(Qt::CTRL | Qt::Key_K),
        &TTarvikSet::actCheckCardClick);
    testAllAction_ = add("actTestAll", QStringLiteral("&Otestovat oba poplatníky…"),
                         QKeySequence(Qt::CTRL | Qt::Key_T), &TTarvikSet::actTestAllClick);
    testAllAction_->setEnabled(false);  // until the crypto library is known to load
    card->addSeparator();
    add("actSaveTemplate", QStringLiteral("Uložit jako ša&blonu…"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &TTarvikSet::actSaveTemplateClick);
    add("actApplyTemplate", QStringLiteral("&Použít šablonu…"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), &TTarvikSet::actApplyTemplateClick);
}

// Puts the choice in the grid cell just right of the server edit, on the same row, and next in tab
// order. A known server is written to the model, and the model refresh then fills the edit.
// "Other" only unlocks the edit for typing.
void TTarvikSet::CreateServerChoice() {
    serverChoice_ = new TServerChoice(ui->grpEET);
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    ui->lay_grpEET->getItemPosition(ui->lay_grpEET->indexOf(ui->edtEETServer), &row, &column,
                                    &rowSpan, &columnSpan);
    ui->lay_grpEET->addWidget(serverChoice_, row, column + columnSpan);
    setTabOrder(ui->edtEETServer, serverChoice_);
    serverChoice_->onAddress = [this](const std::string& address) {
        Guard("cbServerChange",
              [&] { session_.Edit([&](CardConfig& c) { c.ServerAddress = address; }); });
    };
    serverChoice_->onOther = [this] { Guard("cbServerChange", [this] { UnlockServerField(); }); };
}

// A model change both refreshes and recolours, because the rule problems depend on the new values.
// A flag change only enables or disables Cancel.
void TTarvikSet::OnSessionChange(TCardChange change) {
    switch (change) {
        case ccModel:
            RefreshFromModel();
            ColourFields();
            break;
        case ccChangedFlag:
            ui->btnCancel->setEnabled(session_.SomeChanged());
            break;
        case ccScopes:
            RefreshScopes();
            break;
    }
}

void TTarvikSet::RefreshFromModel() {
    const CardConfig& config = session_.Config();
    // Only text fields come through FieldText. The certificate edits show CertName of taxpayers 0
    // and 1, since certificates are chosen, not typed.
    for (const TFieldEdit& f : fieldEdits_)
        if (f.info->kind == fkText) SetText(f.edit, FieldText(*f.info, config));
    SetText(ui->edtEETCert, config.Taxpayers[0].CertName);
    SetText(ui->edtCust2Cert, config.Taxpayers[1].CertName);
    {
        // Blocks valueChanged so that showing the model does not run the Edit bound to the spin
        // box.
        const QSignalBlocker blocker(ui->seEETMDO);
        ui->seEETMDO->setValue(config.MDOTimeoutSec);
    }
    serverChoice_->ShowAddress(config.ServerAddress);
    (config.Connection == cnUSBRS232Converter ? ui->rbEETUSBRS232 : ui->rbEETDirectUSB)
        ->setChecked(true);
    ui->btnCancel->setEnabled(session_.SomeChanged());
}

// Checked state and enabling come from the session, and a locked scope's box cannot be toggled.
// The customer scope shows or hides the taxpayer, certificate and server groups together, and
// their space stays reserved.
void TTarvikSet::RefreshScopes() {
    const std::array<std::pair<QCheckBox*, TChangeScope>, 3> boxes{{
        {ui->chkSetCustomer, csCustomer},
        {ui->chkSetWiFi, csWiFi},
        {ui->chkSetCom, csCom},
    }};
    for (const auto& [box, scope] : boxes) {
        box->setChecked(session_.Scope(scope));
        box->setEnabled(!session_.ScopeLocked(scope));
    }
    const bool customer = session_.Scope(csCustomer);
    ui->grpPoplatnik->setVisible(customer);
    ui->grpCert->setVisible(customer);
    ui->grpEET->setVisible(customer);
    ui->rgEETRS232->setVisible(session_.Scope(csCom));
    ui->grpWiFi->setVisible(session_.Scope(csWiFi));
}

// For each checked field, rebuilds the tooltip from scratch: the own tip first, then one
// FieldRuleText line for each problem on that field. Example: hint "H" with two problems gives
// "H", rule one and rule two on three lines, plus red. With no problems it gives just "H" and the
// normal colour.
void TTarvikSet::ColourFields() {
    const CardConfig& config = session_.Config();
    const std::vector<TFieldProblem> problems = FieldProblems(config);
    for (const auto& [info, edit] : fieldEdits_) {
        if (!info->checked) continue;
        // A field's own tooltip (the certificate's path, the designer's hint) stays first;
        // the rules it breaks follow, one a line.
        QStringList tip;
        const QString own =
            info->kind == fkCert
                ? Q(config.Taxpayers.at(static_cast<std::size_t>(info->taxpayer)).CertPath)
                : ownToolTips_.value(edit);
        if (!own.isEmpty()) tip << own;
        bool invalid = false;
        for (const TFieldProblem& p : problems) {
            if (p.field != info->field) continue;
            invalid = true;
            tip << Q(std::string(FieldRuleText(p.rule)));
        }
        SetFieldColour(edit, invalid);
        edit->setToolTip(tip.join(u'\n'));
    }
}

void TTarvikSet::SetReadFromDataVisible(bool visible) {
    ui->btnReadFromData->setVisible(visible);
}

// Any page other than index 1 counts as the first taxpayer.
int TTarvikSet::PageTaxpayer() const {
    return ui->pgcCust->currentIndex() == 1 ? 1 : 0;
}

QLineEdit* TTarvikSet::PagePasswordEdit() const {
    return PageTaxpayer() == 1 ? ui->edtCust2Pass : ui->edtEETCertPass;
}

// Edits only when CashSNRExitRule changes the text; the refresh that follows puts the corrected
// text into the edit.
void TTarvikSet::edtEETCashSNRExit() {
    Guard("edtEETCashSNRExit", [this] {
        const std::string text = ui->edtEETCashSNR->text().toStdString();
        const std::string corrected = CashSNRExitRule(text);
        if (corrected != text) session_.Edit([&](CardConfig& c) { c.CashSNR = corrected; });
    });
}

void TTarvikSet::seEETMDOExit() {
    Guard("seEETMDOExit", [this] {
        // Runs before the spin box's own fix-up, which would bring back the old value.
        const int seconds = MDOTimeoutExitRule(ui->seEETMDO->cleanText().toStdString());
        if (seconds != session_.Config().MDOTimeoutSec || ui->seEETMDO->value() != seconds) {
            session_.Edit([seconds](CardConfig& c) { c.MDOTimeoutSec = seconds; });
        }
    });
}

// Same pattern as the cash serial number: the model changes only when ServerAddressExitRule
// corrects the typed text.
void TTarvikSet::edtEETServerExit() {
    Guard("edtEETServerExit", [this] {
        const std::string text = ui->edtEETServer->text().toStdString();
        const std::string corrected = ServerAddressExitRule(text);
        if (corrected != text) session_.Edit([&](CardConfig& c) { c.ServerAddress = corrected; });
    });
}

// Any box other than the WiFi or Com box maps to the customer scope. When UserSetScope returns
// false, RefreshScopes sets the box back to the session's state, which undoes the click.
void TTarvikSet::chkSetCustomerClick(QObject* sender) {
    Guard("chkSetCustomerClick", [&] {
        const auto* box = qobject_cast<QCheckBox*>(sender);
        if (!box) return;
        const TChangeScope scope = box == ui->chkSetWiFi  ? csWiFi
                                   : box == ui->chkSetCom ? csCom
                                                          : csCustomer;
        if (!session_.UserSetScope(scope, box->isChecked())) RefreshScopes();
    });
}

void TTarvikSet::btnCancelClick() {
    Guard("btnCancelClick", [this] {
        if (!MsgBoxYN(kSender, "Zrušit provedené změny?", false)) return;
        // All three scopes are switched back on before the full reload, so every scoped group
        // shows again afterwards.
        for (TChangeScope scope : {csCustomer, csWiFi, csCom}) session_.SetScope(scope, true);
        session_.LoadCard(lmFull);
    });
}

// With nothing changed there is no question. Otherwise the user's answer decides.
bool TTarvikSet::DiscardChangesAllowed() {
    return !session_.SomeChanged() ||
           MsgBoxYN(kSender, "Neuložené změny budou ztraceny. Pokračovat?", false);
}

// A concern from BackupReplaceConcern means this save would replace a backup. The user sees that
// concern with the question, and having no concern allows the save.
bool TTarvikSet::BackupReplaceAllowed() {
    const std::optional<std::string> concern = BackupReplaceConcern(session_);
    return !concern ||
           MsgBoxYN(kSender,
                    *concern +
                        "\r\n\r\nNahradit zálohu? (Ne: karta se neuloží, záloha zůstane "
                        "a nastavení z ní lze obnovit tlačítkem „Načíst poslední "
                        "nastavení“.)",
                    false);
}

// A save, close or menu action can run while an edited field still has focus and has not yet lost
// it. Applying its exit rule first puts the corrected value into the model. Focus in the spin box
// sits on its inner editor, hence the parent check.
void TTarvikSet::ApplyFocusedExitRule() {
    const QWidget* focused = focusWidget();
    if (focused == ui->edtEETCashSNR) edtEETCashSNRExit();
    if (focused == ui->edtEETServer) edtEETServerExit();
    if (focused == ui->seEETMDO || (focused && focused->parentWidget() == ui->seEETMDO))
        seEETMDOExit();
}

// The backup question is asked only when the stale-card question has allowed the save.
bool TTarvikSet::SaveLosesNothing() {
    return SaveOverChangedCardAllowed(session_) && BackupReplaceAllowed();
}

// Any false stops the sequence before JournalSave and AfterSave, so both run only after SaveCard
// succeeded.
bool TTarvikSet::SaveAsked() {
    ApplyFocusedExitRule();
    if (SaveRefusedAsPulled()) return false;
    if (!MsgBoxYN(kSender, "Uložit provedené změny?", false)) return false;
    if (!SaveLosesNothing() || !session_.SaveCard()) return false;
    JournalSave();
    if (hooks_.AfterSave) hooks_.AfterSave(*this);
    return true;
}

void TTarvikSet::btnEETSaveAndCloseClick() {
    Guard("btnEETSaveAndCloseClick", [this] {
        if (!SaveAsked()) return;
        // With the flag set, FormCloseQuery accepts the close without asking again.
        closeAnswered_ = true;
        close();
    });
}

void TTarvikSet::btnEETSelCertClick() {
    Guard("btnEETSelCertClick", [this] {
        // An empty result from SelectFile reaches ChooseCertificateFile, which then clears the
        // page's certificate.
        ChooseCertificateFile(
            PageTaxpayer(), SelectFile(kSender, "p12;pfx", "Vyberte certifikát", {}, true, false));
    });
}

// Works on a copy of the taxpayer and writes it back in one Edit. An empty file clears name and
// path but keeps the password. Without the crypto library the password passed on stays empty and
// the stored one is untouched. A non-empty answer replaces the stored password.
void TTarvikSet::ChooseCertificateFile(int taxpayer, const std::string& file) {
    const auto n = static_cast<size_t>(taxpayer);
    TaxpayerSettings t = session_.Config().Taxpayers[n];
    if (file.empty()) {
        t.CertName.clear();
        t.CertPath.clear();
    } else {
        std::string password;
        if (CryptoAvailable()) {
            password = t.CertPassword;
            if (InputQueryEx(kSender, "Zadejte heslo k certifikátu", "Heslo", "1", password) &&
                !password.empty()) {
                t.CertPassword = password;
            }
        }
        // The window takes the DIČ from every certificate it can read. One that cannot be read
        // leaves the DIČ alone and shows nothing, unless the password is not to blame.
        const TCertChoice choice =
            ChooseCertificate(t, file, password, TDicFromCert::dcReplace, TCertReading::crAsPicked);
        // Problems from reading the chosen certificate are shown as information, and the taxpayer
        // is stored anyway.
        if (!choice.verdict.problems.empty())
            MsgError(kSender, kErrInfo, ChosenCertProblemText(t.CertName, choice.verdict.problems));
    }
    session_.Edit([&](CardConfig& c) { c.Taxpayers[n] = t; });
}

void TTarvikSet::actCheckCardClick() {
    Guard("actCheckCardClick", [this] {
        ApplyFocusedExitRule();
        ShowCardCheck(this, session_);
    });
}

void TTarvikSet::actTestAllClick() {
    Guard("actTestAllClick", [this] {
        ApplyFocusedExitRule();
        if (hooks_.TaxpayerTestAll) hooks_.TaxpayerTestAll();
    });
}

void TTarvikSet::actSaveTemplateClick() {
    Guard("actSaveTemplateClick", [this] {
        ApplyFocusedExitRule();
        SaveCardTemplate(session_);
    });
}

void TTarvikSet::actApplyTemplateClick() {
    Guard("actApplyTemplateClick", [this] {
        // Certificates named in a template go through the same chooser as a picked file, so they
        // get the password question and DIČ handling too.
        ApplyCardTemplate(session_, [this](int taxpayer, const std::string& file) {
            ChooseCertificateFile(taxpayer, file);
        });
    });
}

void TTarvikSet::btnEETCertCancelClick() {
    Guard("btnEETCertCancelClick", [this] {
        // Clears only the taxpayer whose page is showing.
        const int taxpayer = PageTaxpayer();
        session_.Edit([taxpayer](CardConfig& c) {
            ClearCertificateName(c.Taxpayers[static_cast<size_t>(taxpayer)]);
        });
    });
}

void TTarvikSet::btnEETWifiDelClick() {
    Guard("btnEETWifiDelClick", [this] {
        session_.Edit([](CardConfig& c) {
            c.WiFiSSID.clear();
            c.WiFiPass.clear();
        });
    });
}

// The position arrives in the group's coordinates and is mapped into the server edit's. A double
// click inside the edit's rectangle unlocks it even while the edit itself is disabled.
void TTarvikSet::grpEETDblClick(const QPoint& posInGroup) {
    Guard("grpEETDblClick", [&] {
        const QPoint p = ui->edtEETServer->mapFrom(ui->grpEET, posInGroup);
        if (ui->edtEETServer->rect().contains(p)) UnlockServerField();
    });
}

void TTarvikSet::UnlockServerField() {
    ui->edtEETServer->setEnabled(true);
    ui->lblServer->setEnabled(true);
    ui->edtEETServer->setFocus(Qt::OtherFocusReason);
    // end(false) moves the cursor to the end without selecting the text.
    ui->edtEETServer->end(false);
}

void TTarvikSet::loadDblClick(QWidget* clicked, const QPoint& pos) {
    Guard("loadDblClick", [&] {
        // Needs right Ctrl and right Shift held and a position strictly inside x 11–19, y 6–9 of
        // the clicked widget. Only then comes the unsaved-changes question.
        if (!keyState_->RightCtrl() || !keyState_->RightShift()) return;
        if (!(pos.x() > 10 && pos.x() < 20 && pos.y() > 5 && pos.y() < 10)) return;
        if (!DiscardChangesAllowed()) return;
        if (hooks_.ServiceRestore) hooks_.ServiceRestore(clicked);
    });
}

// Every path returns false, either directly or through the base filter, so each watched widget
// still receives its own events.
bool TTarvikSet::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonDblClick) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (watched == ui->grpEET) {
            grpEETDblClick(pos);
        } else if (watched == ui->pnl1 || watched == ui->grpPoplatnik || watched == ui->grpc2) {
            loadDblClick(static_cast<QWidget*>(watched), pos);
        }
        return false;
    }
    if (watched == ui->edtEETCashSNR && type == QEvent::FocusOut) edtEETCashSNRExit();
    if (watched == ui->edtEETServer && type == QEvent::FocusOut) edtEETServerExit();
    if (watched == ui->seEETMDO && type == QEvent::FocusOut) seEETMDOExit();
    // Enter confirms the entry too; the spin box would put back the old value first.
    if (watched == ui->seEETMDO && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) seEETMDOExit();
    }

    // Password reveal: only while the mouse button is held on the button.
    const bool wifiButton = watched == ui->btnEETWiFi;
    // Each of these buttons reveals a password for as long as it is held.
    const bool certButton = watched == ui->btn1 || watched == ui->btnCust2Cert ||
                            watched == ui->btnEETCertCancel || watched == ui->btnCust2ClrCert ||
                            watched == ui->btnEETWifiDel;
    if (wifiButton || certButton) {
        // The certificate buttons reveal the password of the page's current taxpayer.
        QLineEdit* edit = wifiButton ? ui->edtEETWiFiPass : PagePasswordEdit();
        auto* button = static_cast<QWidget*>(watched);
        switch (type) {
            case QEvent::MouseButtonPress:
                SetMasked(edit, false);
                break;
            case QEvent::MouseButtonRelease:
            case QEvent::Leave:
                SetMasked(edit, true);
                break;
            case QEvent::MouseMove:
                // Dragging off a held button masks the password again before the release arrives.
                if (!button->rect().contains(
                        static_cast<QMouseEvent*>(event)->position().toPoint())) {
                    SetMasked(edit, true);
                }
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TTarvikSet::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Reaches here from every control: none of them takes Enter for itself.
            if (ui->btnEETSaveAndClose->isEnabled() && ui->btnEETSaveAndClose->isVisible()) {
                ui->btnEETSaveAndClose->click();
            }
            event->accept();
            return;
        // Escape clicks Cancel, which asks before discarding. Cancel is disabled while nothing has
        // changed, so then Escape neither asks nor closes the window.
        case Qt::Key_Escape:
            if (ui->btnCancel->isEnabled() && ui->btnCancel->isVisible()) ui->btnCancel->click();
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// Runs once, on the first show, when the widgets have real sizes to measure. Focus starts on the
// certificate button, where Enter saves instead of opening the chooser.
void TTarvikSet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!activatedOnce_) {
        activatedOnce_ = true;
        AlignEditColumn();
        ui->btnEETSelCert->setFocus();
    }
}

// Labels are fixed-width, so widening the column's minimum moves every edit in that grid by the
// same amount.
void TTarvikSet::AlignEditColumn() {
    // The label column of every group as wide as the widest label, so the edits of both pages
    // start at one x and do not jump when the page changes.
    const std::array<QGridLayout*, 5> grids{ui->lay_grpCert, ui->lay_grpPoplatnik, ui->lay_grpc3,
                                            ui->lay_grpc2, ui->lay_grpEET};
    int labels = 0;
    for (QGridLayout* grid : grids) {
        for (int row = 0; row < grid->rowCount(); ++row) {
            QLayoutItem* item = grid->itemAtPosition(row, 0);
            if (!item || !item->widget()) continue;
            QWidget* label = item->widget();
            labels = std::max(labels, label->sizeHint().width());
            // Room the window gives a group goes to its edits, never to the label column.
            QSizePolicy policy = label->sizePolicy();
            policy.setHorizontalPolicy(QSizePolicy::Fixed);
            label->setSizePolicy(policy);
        }
    }
    // The page groups sit deeper in the window than the server group (the tab's frame); the
    // nearer groups make up the difference, measured once the window has settled. Both pages
    // lie alike in the tab.
    int pageExtra = 0;
    int serverExtra = 0;
    // Up to four rounds: set the minima, let the layout settle, then measure how far a page edit
    // sits right of the server edit. The gap goes to whichever side lies further left. Example:
    // page edit at 120 and server edit at 108 give gap 12, so serverExtra becomes 12 and the next
    // round should measure 0.
    for (int round = 0; round < 4; ++round) {
        for (QGridLayout* grid : grids)
            grid->setColumnMinimumWidth(
                0, labels + (grid == ui->lay_grpEET ? serverExtra : pageExtra));
        // Flushing pending layout requests before and after activation makes mapTo report settled
        // positions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int gap = ui->edtEETCert->mapTo(this, QPoint(0, 0)).x() -
                        ui->edtEETServer->mapTo(this, QPoint(0, 0)).x();
        if (gap == 0) break;
        (gap > 0 ? serverExtra : pageExtra) += std::abs(gap);
    }
}

void TTarvikSet::closeEvent(QCloseEvent* event) {
    Guard("FormCloseQuery", [&] { FormCloseQuery(event); });
}

// Once closing is decided, the exit rule is skipped, since the save path already applied it. Yes
// asks the loss questions and saves. No closes without saving. Cancel, or dismissing the box,
// keeps the window and its changes.
void TTarvikSet::FormCloseQuery(QCloseEvent* event) {
    if (!closeAnswered_) ApplyFocusedExitRule();
    if (closeAnswered_ || !session_.SomeChanged()) {
        event->accept();
        return;
    }
    TCloseQuestion box(this);
    switch (box.exec()) {
        case QMessageBox::Yes:
            // A card changed meanwhile and kept, or a kept backup: the window stays open, the
            // card unsaved.
            if (!SaveLosesNothing()) {
                event->ignore();
                break;
            }
            // The window closes whatever the save says; its errors have been shown.
            if (session_.SaveCard()) JournalSave();
            [[fallthrough]];
        case QMessageBox::No:
            closeAnswered_ = true;
            event->accept();
            break;
        default:
            event->ignore();
            break;
    }
}

// Catches every exception so that no handler throws into the event loop, and puts the handler's
// name in front of the message.
void TTarvikSet::Guard(const char* handler, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        MsgError(kSender, kErrException, std::string(handler) + ": " + e.what());
    } catch (...) {
        MsgError(kSender, kErrException, std::string(handler));
    }
}

}  // namespace tarvik
