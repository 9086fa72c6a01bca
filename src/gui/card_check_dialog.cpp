/*
 * Checks the card as it is saved on disk and lists each check item with its state, the item and
 * what to do. `RunCheck` opens a second `CardSession` on the same program and card folders, so the
 * window's unsaved edits are never read. It holds the card, loads it in check mode and runs the
 * offline check behind the busy wait. If the hold fails, the global error object reports the
 * problem. `TCardCheckDialog` keeps the items and redraws every row through `ShowItems`. The
 * online button appends the online results once.
 */
#include "gui/card_check_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "app/terr.h"
#include "card/card_session.h"
#include "check/card_verdicts.h"
#include "gui/busy_wait.h"

namespace tarvik {
namespace {

using enum TCheckState;

// One colour per state, shared by the icon, the state cell's text and the summary line. The black
// return is reached only for a value outside the three cases.
QColor StateColour(TCheckState state) {
    switch (state) {
        case ckOk:
            return {0, 128, 0};
        case ckWarning:
            return {190, 110, 0};
        case ckError:
            return {200, 0, 0};
    }
    return Qt::black;
}

// A round sign in the state's colour: a tick, an exclamation mark or a cross, drawn so that it
// looks alike under every style and theme.
QIcon StateIcon(TCheckState state) {
    // The circle spans 1..31 on a transparent 32×32 pixmap, so its antialiased rim stays inside
    // the picture.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(StateColour(state));
    p.drawEllipse(1, 1, 30, 30);
    // The 4-pixel pen with round caps makes the warning's `drawPoint` a round dot of the same
    // width as the strokes.
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (state) {
        case ckOk:
            p.drawPolyline(QList<QPointF>{{9, 16}, {14, 22}, {23, 10}});
            break;
        case ckWarning:
            p.drawLine(16, 8, 16, 18);
            p.drawPoint(16, 24);
            break;
        case ckError:
            p.drawLine(10, 10, 22, 22);
            p.drawLine(22, 10, 10, 22);
            break;
    }
    return QIcon(pixmap);
}

// The card as saved, checked as "tarvikset-cli card check" checks it; nullopt when another
// program holds the card (the error waits in the error object).
std::optional<std::vector<TCheckItem>> CheckSavedCard(CardSession& card) {
    // `hold` stays in scope until the function returns, so the load and the check both run while
    // it is held.
    const CardSession::TCardHold hold = card.HoldCard();
    if (!hold) return std::nullopt;
    card.LoadCard(lmCheck);
    return CheckCardOffline(card);
}

void RunCheck(QWidget* parent, const CardSession& session, bool onlyWhenWrong) {
    // The separate session reports to the global error object and reads the saved card. The
    // caller's session only supplies the two folders and the unsaved flag.
    CardSession card(GlobalErr(), session.ProgramDir(), session.CardDir());
    std::optional<std::vector<TCheckItem>> items;
    RunWhileBusy([&] { items = CheckSavedCard(card); });
    if (!items) {
        // `items` is empty only when the hold failed; the error waiting in the global error object
        // is shown here and no dialog opens.
        GlobalErr().HandleError();
        return;
    }
    // `all_of` is true for an empty list too, so after a save a check that yields no items shows
    // nothing.
    if (onlyWhenWrong && std::all_of(items->begin(), items->end(),
                                     [](const TCheckItem& i) { return i.state == ckOk; }))
        return;
    // The dialog keeps a reference to `card`. This is valid because `exec` returns before `card`
    // goes out of scope at the end of this function.
    TCardCheckDialog dialog(card, std::move(*items), session.SomeChanged(), parent);
    dialog.exec();
}

}  // namespace

TCardCheckDialog::TCardCheckDialog(const CardSession& card, std::vector<TCheckItem> items,
                                   bool unsaved, QWidget* parent)
    : QDialog(parent),
      card_(card),
      items_(std::move(items)),
      summary_(new QLabel(this)),
      list_(new QTableWidget(this)),
      online_(new QPushButton(QStringLiteral("Zkontrolovat i &online"), this)) {
    setObjectName(QStringLiteral("CardCheckDialog"));
    setWindowTitle(QStringLiteral("Kontrola karty"));
    auto* layout = new QVBoxLayout(this);
    QFont bold = summary_->font();
    bold.setBold(true);
    summary_->setFont(bold);
    summary_->setObjectName(QStringLiteral("lblSummary"));
    layout->addWidget(summary_);
    // `unsaved` only adds this note; the items themselves always describe the saved card.
    if (unsaved) {
        auto* note = new QLabel(
            QStringLiteral("Okno má neuložené změny: kontrola platí pro kartu, jak je uložena."),
            this);
        note->setObjectName(QStringLiteral("lblUnsaved"));
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    list_->setObjectName(QStringLiteral("lstItems"));
    list_->setColumnCount(3);
    list_->setHorizontalHeaderLabels({QStringLiteral("Stav"), QStringLiteral("Položka"),
                                      QStringLiteral("Co je zjištěno a co dělat")});
    list_->verticalHeader()->hide();
    list_->setShowGrid(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->horizontalHeader()->setStretchLastSection(true);
    // What to do is read whole: the text wraps, and the rows grow with the column.
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideNone);
    // Wrapped text needs more or fewer lines as a column's width changes, so every row is measured
    // again after any resize.
    connect(list_->horizontalHeader(), &QHeaderView::sectionResized, list_,
            [this] { list_->resizeRowsToContents(); });
    list_->setMinimumSize(760, 300);
    layout->addWidget(list_);

    auto* buttons = new QDialogButtonBox(this);
    online_->setObjectName(QStringLiteral("btnOnline"));
    online_->setToolTip(
        QStringLiteral("Test EET každého poplatníka s uloženými hodnotami (potřebuje síť)"));
    buttons->addButton(online_, QDialogButtonBox::ActionRole);
    QPushButton* close =
        buttons->addButton(QStringLiteral("&Zavřít"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btnClose"));
    // As the default button, Close takes Enter, so pressing Enter never starts the network test.
    close->setDefault(true);
    layout->addWidget(buttons);
    connect(online_, &QPushButton::clicked, this, [this] { RunOnline(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ShowItems();
    resize(900, 420);
}

// The online results go after the offline ones. The button is then disabled, so the test runs at
// most once per dialog and its rows are never duplicated.
void TCardCheckDialog::RunOnline() {
    std::vector<TCheckItem> online;
    TBusyProgress progress;
    progress.text = QStringLiteral("Probíhá test spojení s EET serverem …");
    progress.elapsedText = QStringLiteral("Uplynulo %1 s");
    RunWhileBusy([&] { online = CheckCardOnline(card_); }, progress);
    items_.insert(items_.end(), online.begin(), online.end());
    online_->setEnabled(false);
    ShowItems();
}

// Rebuilds every row from `items_`. `setRowCount` fits the table to the list and `setItem`
// replaces the cells, so it can be called again after items are appended.
void TCardCheckDialog::ShowItems() {
    int errors = 0;
    int warnings = 0;
    list_->setRowCount(static_cast<int>(items_.size()));
    int row = 0;
    for (const TCheckItem& item : items_) {
        errors += item.state == ckError ? 1 : 0;
        warnings += item.state == ckWarning ? 1 : 0;
        auto* state = new QTableWidgetItem(StateIcon(item.state),
                                           QString::fromUtf8(CheckStateText(item.state)));
        state->setForeground(StateColour(item.state));
        list_->setItem(row, 0, state);
        list_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(item.key)));
        list_->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(item.text)));
        ++row;
    }
    // Only the state and item columns shrink to their text; the last column stretches, and the row
    // heights follow its wrapped text.
    list_->resizeColumnToContents(0);
    list_->resizeColumnToContents(1);
    list_->resizeRowsToContents();
    // Example: one error and two warnings give "Karta není připravena (chyby: 1, varování: 2)." in
    // the error colour. No errors and two warnings give "Karta je připravena" in the warning
    // colour.
    summary_->setText((errors == 0 ? QStringLiteral("Karta je připravena")
                                   : QStringLiteral("Karta není připravena")) +
                      QStringLiteral(" (chyby: %1, varování: %2).").arg(errors).arg(warnings));
    QPalette palette = summary_->palette();
    palette.setColor(QPalette::WindowText, StateColour(errors     ? ckError
                                                       : warnings ? ckWarning
                                                                  : ckOk));
    summary_->setPalette(palette);
}

void ShowCardCheck(QWidget* parent, const CardSession& session) {
    // The full check always opens the dialog, even when every item is OK.
    RunCheck(parent, session, false);
}

void OfferCardCheckAfterSave(QWidget* parent, const CardSession& session) {
    // After a save the dialog appears only when at least one item is a warning or an error.
    RunCheck(parent, session, true);
}

}  // namespace tarvik
