// The window's bench for a day of cards: "Uložit a další karta", the wait for the next card on
// the mounted volumes, the notice of a pulled card, another card through the folder chooser and
// "Historie".
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

#include "app/card_journal.h"
#include "app/card_root.h"
#include "app/dialogs.h"
#include "app/error_texts.h"
#include "app/folders.h"
#include "check/card_volumes.h"
#include "gui/journal_dialog.h"
#include "gui/tarvik_set.h"
#include "gui/volume_watch.h"
#include "ui_tarvik_set.h"

namespace tarvik {

namespace {

constexpr std::string_view kSender = "TarvikSet";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The volume as the user knows it: its label and where it is mounted.
std::string VolumeName(const TCardVolume& v) {
    const std::string at = CardRootForDisplay(v.root);
    return v.label.empty() ? at : "„" + v.label + "“ (" + at + ")";
}

}  // namespace

void TTarvikSet::AddNextCardMenus() {
    QMenu* next = menuBar_->addMenu(QStringLiteral("Da&lší karta"));
    next->setObjectName(QStringLiteral("mnuNextCard"));
    QAction* saveNext = next->addAction(QStringLiteral("&Uložit a další karta"), this,
                                        [this] { btnEETSaveAndNextClick(); });
    saveNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QAction* other = next->addAction(QStringLiteral("&Otevřít jinou kartu…"), this,
                                     [this] { OpenOtherCardClick(); });
    other->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QMenu* history = menuBar_->addMenu(QStringLiteral("&Historie"));
    history->setObjectName(QStringLiteral("mnuHistory"));
    QAction* journal = history->addAction(QStringLiteral("&Historie připravených karet…"), this,
                                          [this] { ShowJournal(); });
    journal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));

    // A row of its own under the buttons: what the bench waits for.
    benchStatus_ = new QLabel(this);
    benchStatus_->setObjectName(QStringLiteral("lblNextCard"));
    benchStatus_->setWordWrap(true);
    benchStatus_->hide();
    layout()->addWidget(benchStatus_);
}

void TTarvikSet::StartVolumeWatch(int intervalMs, const std::string& mountTable) {
    if (intervalMs <= 0) return;
    volumes_ = std::make_unique<TVolumeWatch>(
        this, intervalMs, mountTable,
        [this](const std::vector<TMountedVolume>& added, const std::vector<std::string>& removed) {
            bool handled = true;
            Guard("VolumesChanged", [&] { handled = OnVolumesChanged(added, removed); });
            return handled;
        });
}

void TTarvikSet::PollVolumes() {
    if (volumes_) volumes_->Poll();
}

void TTarvikSet::SetBenchStatus(const QString& text) {
    benchStatus_->setText(text);
    benchStatus_->setVisible(!text.isEmpty());
}

void TTarvikSet::JournalSave() {
    std::string why;
    if (!JournalCardSave(session_, *tests_, why)) MsgError(kSender, kErrInfo, why);
}

bool TTarvikSet::SaveRefusedAsPulled() {
    if (!cardPulled_) return false;
    MsgError(kSender, kErrInfo,
             "Karta " + CardRootForDisplay(session_.ProgramDir()) +
                 " není vložena, nelze ji uložit. Vložte ji znovu a pak uložte.");
    return true;
}

void TTarvikSet::btnEETSaveAndNextClick() {
    Guard("btnEETSaveAndNextClick", [this] {
        if (!SaveAsked()) return;
        const std::string root = CardRootForDisplay(session_.ProgramDir());
        waitingForNext_ = true;
        SetBenchStatus(Q("Karta " + root +
                         " je uložena. Vložte další kartu, nebo zvolte její složku "
                         "(Další karta – Otevřít jinou kartu, Ctrl+O)."));
    });
}

void TTarvikSet::OpenOtherCardClick() {
    Guard("OpenOtherCardClick", [this] {
        if (!DiscardChangesAllowed()) return;
        const std::string dir =
            SelectFolder(kSender, "Vyberte kořenovou složku karty", session_.ProgramDir());
        if (!dir.empty()) OpenCard(dir);
    });
}

void TTarvikSet::OpenCard(const std::string& root) {
    Guard("OpenCard", [&] {
        const std::string dir = NormalizeDir(root);
        session_.SwitchCard(dir, LocateCardDir(dir));
        // A test of the last card says nothing about this one.
        *tests_ = {};
        ResetCardModel();
        SetCaption();
        ui->pgcCust->setCurrentIndex(0);
        SetReadFromDataVisible(false);
        waitingForNext_ = false;
        cardPulled_ = false;
        SetBenchStatus({});
        if (hooks_.CheckBoxDataFile) hooks_.CheckBoxDataFile(*this);
        session_.LoadCard(lmFull);
        RefreshFromModel();
        RefreshScopes();
        ColourFields();
    });
}

bool TTarvikSet::OnVolumesChanged(const std::vector<TMountedVolume>& added,
                                  const std::vector<std::string>& removed) {
    // One question at a time: a change seen while a dialog is open waits for it.
    if (QApplication::activeModalWidget() != nullptr) return false;
    const std::string root = session_.ProgramDir();
    for (const std::string& gone : removed) {
        if (cardPulled_ || !root.starts_with(gone)) continue;
        cardPulled_ = true;
        const std::string shown = CardRootForDisplay(root);
        // A saved card taken out is the day's next step: the line under the buttons says it.
        if (!session_.SomeChanged()) {
            SetBenchStatus(Q("Karta " + shown + " byla vyjmuta. Vložte další kartu."));
            continue;
        }
        SetBenchStatus(Q("Karta " + shown + " byla vyjmuta."));
        MsgError(kSender, kErrInfo,
                 "Karta " + shown +
                     " byla vyjmuta. Neuložené změny zůstávají v okně: vložte kartu znovu a "
                     "uložte je, nebo vložte další kartu.");
    }
    for (const TMountedVolume& v : added) {
        // The pulled card back in its place, with the edits still to be saved.
        if (cardPulled_ && session_.SomeChanged() && root.starts_with(v.root)) {
            cardPulled_ = false;
            SetBenchStatus(Q("Karta " + CardRootForDisplay(root) + " je znovu vložena."));
            continue;
        }
        // Unsaved edits are never thrown away by a card put into the reader.
        if (session_.SomeChanged()) continue;
        const bool card = HasCardFolder(v.root);
        if (!card && !(IsFatVolume(v) && IsEmptyVolume(v.root))) continue;
        const TCardVolume described = DescribeCardVolume(v);
        const std::string question =
            card ? "Byla vložena karta " + VolumeName(described) +
                       (described.serial.empty()
                            ? std::string()
                            : " se sériovým číslem pokladny " + described.serial) +
                       ". Otevřít ji k nastavení?"
                 : "Byl vložen prázdný svazek " + VolumeName(described) +
                       ". Připravit na něm novou kartu?";
        if (MsgBoxYN(kSender, question, true)) {
            OpenCard(v.root);
            break;
        }
    }
    return true;
}

void TTarvikSet::ShowJournal() {
    Guard("ShowJournal", [this] {
        TJournalDialog dialog(JournalFilePath(), this);
        dialog.exec();
    });
}

}  // namespace tarvik
