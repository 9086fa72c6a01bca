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
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(StateColour(state));
    p.drawEllipse(1, 1, 30, 30);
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
    const CardSession::TCardHold hold = card.HoldCard();
    if (!hold) return std::nullopt;
    card.LoadCard(lmCheck);
    return CheckCardOffline(card);
}

void RunCheck(QWidget* parent, const CardSession& session, bool onlyWhenWrong) {
    CardSession card(GlobalErr(), session.ProgramDir(), session.CardDir());
    std::optional<std::vector<TCheckItem>> items;
    RunWhileBusy([&] { items = CheckSavedCard(card); });
    if (!items) {
        GlobalErr().HandleError();
        return;
    }
    if (onlyWhenWrong && std::all_of(items->begin(), items->end(),
                                     [](const TCheckItem& i) { return i.state == ckOk; }))
        return;
    TCardCheckDialog dialog(card, std::move(*items), session.SomeChanged(), parent);
    dialog.exec();
}

}  // namespace

TCardCheckDialog::TCardCheckDialog(const CardSession& card, std::vector<TCheckItem> items,
                                   bool unsaved, QWidget* parent)
    : QDialog(parent),
      fCard(card),
      fItems(std::move(items)),
      fSummary(new QLabel(this)),
      fList(new QTableWidget(this)),
      fOnline(new QPushButton(QStringLiteral("Zkontrolovat i &online"), this)) {
    setObjectName(QStringLiteral("CardCheckDialog"));
    setWindowTitle(QStringLiteral("Kontrola karty"));
    auto* layout = new QVBoxLayout(this);
    QFont bold = fSummary->font();
    bold.setBold(true);
    fSummary->setFont(bold);
    fSummary->setObjectName(QStringLiteral("lblSummary"));
    layout->addWidget(fSummary);
    if (unsaved) {
        auto* note = new QLabel(
            QStringLiteral("Okno má neuložené změny: kontrola platí pro kartu, jak je uložena."),
            this);
        note->setObjectName(QStringLiteral("lblUnsaved"));
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    fList->setObjectName(QStringLiteral("lstItems"));
    fList->setColumnCount(3);
    fList->setHorizontalHeaderLabels({QStringLiteral("Stav"), QStringLiteral("Položka"),
                                      QStringLiteral("Co je zjištěno a co dělat")});
    fList->verticalHeader()->hide();
    fList->setShowGrid(false);
    fList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fList->setSelectionBehavior(QAbstractItemView::SelectRows);
    fList->setSelectionMode(QAbstractItemView::SingleSelection);
    fList->horizontalHeader()->setStretchLastSection(true);
    // What to do is read whole: the text wraps, and the rows grow with the column.
    fList->setWordWrap(true);
    fList->setTextElideMode(Qt::ElideNone);
    connect(fList->horizontalHeader(), &QHeaderView::sectionResized, fList,
            [this] { fList->resizeRowsToContents(); });
    fList->setMinimumSize(760, 300);
    layout->addWidget(fList);

    auto* buttons = new QDialogButtonBox(this);
    fOnline->setObjectName(QStringLiteral("btnOnline"));
    fOnline->setToolTip(
        QStringLiteral("Test EET každého poplatníka s uloženými hodnotami (potřebuje síť)"));
    buttons->addButton(fOnline, QDialogButtonBox::ActionRole);
    QPushButton* close =
        buttons->addButton(QStringLiteral("&Zavřít"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);
    layout->addWidget(buttons);
    connect(fOnline, &QPushButton::clicked, this, [this] { RunOnline(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ShowItems();
    resize(900, 420);
}

void TCardCheckDialog::RunOnline() {
    std::vector<TCheckItem> online;
    TBusyProgress progress;
    progress.text = QStringLiteral("Probíhá test spojení s EET serverem …");
    progress.elapsedText = QStringLiteral("Uplynulo %1 s");
    RunWhileBusy([&] { online = CheckCardOnline(fCard); }, progress);
    fItems.insert(fItems.end(), online.begin(), online.end());
    fOnline->setEnabled(false);
    ShowItems();
}

void TCardCheckDialog::ShowItems() {
    int errors = 0;
    int warnings = 0;
    fList->setRowCount(static_cast<int>(fItems.size()));
    int row = 0;
    for (const TCheckItem& item : fItems) {
        errors += item.state == ckError ? 1 : 0;
        warnings += item.state == ckWarning ? 1 : 0;
        auto* state = new QTableWidgetItem(StateIcon(item.state),
                                           QString::fromUtf8(CheckStateText(item.state)));
        state->setForeground(StateColour(item.state));
        fList->setItem(row, 0, state);
        fList->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(item.key)));
        fList->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(item.text)));
        ++row;
    }
    fList->resizeColumnToContents(0);
    fList->resizeColumnToContents(1);
    fList->resizeRowsToContents();
    fSummary->setText((errors == 0 ? QStringLiteral("Karta je připravena")
                                   : QStringLiteral("Karta není připravena")) +
                      QStringLiteral(" (chyby: %1, varování: %2).").arg(errors).arg(warnings));
    QPalette palette = fSummary->palette();
    palette.setColor(QPalette::WindowText, StateColour(errors     ? ckError
                                                       : warnings ? ckWarning
                                                                  : ckOk));
    fSummary->setPalette(palette);
}

void ShowCardCheck(QWidget* parent, const CardSession& session) {
    RunCheck(parent, session, false);
}

void OfferCardCheckAfterSave(QWidget* parent, const CardSession& session) {
    RunCheck(parent, session, true);
}

}  // namespace tarvik
