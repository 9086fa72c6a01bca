#pragma once
// "Historie": the journal of prepared cards in a table, filtered by serial number or DIČ, and
// exported to CSV for a spreadsheet.
#include <QDialog>
#include <string>
#include <vector>

#include "app/card_journal.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tarvik {

class TJournalDialog : public QDialog {
    Q_OBJECT
  public:
    // Reads the journal at path (damaged lines are named in the dialog, never fatal).
    explicit TJournalDialog(const std::string& path, QWidget* parent = nullptr);

    // The records the table shows now, oldest first.
    const std::vector<TJournalRecord>& Shown() const { return shown_; }
    // Asks for a file (the dialog service) and writes the shown records there.
    void ExportCsv();

  private:
    void Refill();

    std::vector<TJournalRecord> records_;
    std::vector<TJournalRecord> shown_;
    QLineEdit* filter_;
    QTableWidget* table_;
    QLabel* warnings_;
    QPushButton* export_;
};

}  // namespace tarvik
