#pragma once
// "Zkontrolovat kartu" in the window: the items of "tarvikset-cli card check" for the card as it
// is saved, each with its state and what to do, and the EET test of each taxpayer on request.
#include <QDialog>
#include <vector>

#include "card/card_check.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace tarvik {

class CardSession;

class TCardCheckDialog : public QDialog {
    Q_OBJECT
  public:
    // Shows items; unsaved: the window has changes the card does not hold yet.
    TCardCheckDialog(const CardSession& card, std::vector<TCheckItem> items, bool unsaved,
                     QWidget* parent);

  private:
    void RunOnline();
    void ShowItems();

    const CardSession& card_;
    std::vector<TCheckItem> items_;
    QLabel* summary_;
    QTableWidget* list_;
    QPushButton* online_;
};

// Checks the card of session as saved (not the window's unsaved values) and shows the dialog.
void ShowCardCheck(QWidget* parent, const CardSession& session);
// The step after a save: the same check, the dialog only when an item is not OK.
void OfferCardCheckAfterSave(QWidget* parent, const CardSession& session);

}  // namespace tarvik
