/*
 * Shows the journal of prepared cards as a table with one row per taxpayer, filtered by a search
 * text, with a CSV export. The journal is read once when the dialog is built, and any warnings
 * from that read appear under the table. `Refill` copies the matching records into `shown_` and
 * rebuilds the table from them. `ExportCsv` writes exactly `shown_`, so the file always holds the
 * rows currently visible.
 */
#include "gui/journal_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/dialogs.h"
#include "app/error_texts.h"
#include "platform/files.h"

namespace tarvik {

namespace {

constexpr std::string_view kSender = "TarvikSet";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Spreadsheet programs take a CSV file for UTF-8 only with its byte order mark.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

TJournalDialog::TJournalDialog(const std::string& path, QWidget* parent)
    : QDialog(parent),
      filter_(new QLineEdit(this)),
      table_(new QTableWidget(this)),
      warnings_(new QLabel(this)),
      export_(new QPushButton(QStringLiteral("&Exportovat do CSV…"), this)) {
    setObjectName(QStringLiteral("dlgJournal"));
    setWindowTitle(QStringLiteral("Historie připravených karet"));
    // Only the records and warnings are kept; the file is not read again while the dialog is open.
    TJournalContents journal = ReadJournal(path);
    records_ = std::move(journal.records);

    auto* filterLabel = new QLabel(QStringLiteral("&Hledat sériové číslo nebo DIČ:"), this);
    filterLabel->setBuddy(filter_);
    filter_->setObjectName(QStringLiteral("edtJournalFilter"));
    filter_->setPlaceholderText(QStringLiteral("Sériové číslo pokladny nebo DIČ"));
    filter_->setClearButtonEnabled(true);
    // Every change of the text, including the clear button, filters and rebuilds the table.
    connect(filter_, &QLineEdit::textChanged, this, [this] { Refill(); });

    table_->setObjectName(QStringLiteral("tblJournal"));
    table_->setColumnCount(9);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Uloženo"), QStringLiteral("Sériové číslo"), QStringLiteral("Karta"),
         QStringLiteral("Poplatník"), QStringLiteral("DIČ"), QStringLiteral("Provozovna"),
         QStringLiteral("Certifikát"), QStringLiteral("Platí do"), QStringLiteral("Test EET")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    warnings_->setObjectName(QStringLiteral("lblJournalWarnings"));
    warnings_->setWordWrap(true);
    QStringList warnings;
    for (const std::string& w : journal.warnings) warnings << Q(w);
    // The "no card yet" note appears only when the read gave neither records nor warnings. The
    // label is hidden whenever there is nothing to say.
    if (records_.empty() && warnings.isEmpty())
        warnings << QStringLiteral("Zatím nebyla uložena žádná karta.");
    warnings_->setText(warnings.join(u'\n'));
    warnings_->setVisible(!warnings.isEmpty());

    export_->setObjectName(QStringLiteral("btnJournalExport"));
    connect(export_, &QPushButton::clicked, this, [this] { ExportCsv(); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("&Zavřít"));
    buttons->addButton(export_, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filter_, 1);
    layout->addLayout(filterRow);
    layout->addWidget(table_, 1);
    layout->addWidget(warnings_);
    layout->addWidget(buttons);
    resize(1100, 440);
    Refill();
}

// `RecordMatches` decides per record with the raw filter text; `shown_` holds copies, so the
// export later sees the same set.
void TJournalDialog::Refill() {
    const std::string text = filter_->text().toStdString();
    shown_.clear();
    for (const TJournalRecord& r : records_)
        if (RecordMatches(r, text)) shown_.push_back(r);
    // All rows are dropped first and inserted again, so nothing from the previous filter remains.
    table_->setRowCount(0);
    for (const TJournalRecord& r : shown_) {
        // One row per taxpayer, as the CSV has them; a card without taxpayers has one.
        const std::size_t rows = std::max<std::size_t>(1, r.taxpayers.size());
        for (std::size_t i = 0; i < rows; ++i) {
            const int row = table_->rowCount();
            table_->insertRow(row);
            QStringList cells{Q(JournalTimeForDisplay(r.savedAt)), Q(r.serial), Q(r.cardRoot)};
            if (i < r.taxpayers.size()) {
                const TJournalTaxpayer& t = r.taxpayers[i];
                // The test column reads "[code] time" when the taxpayer has a noted EET test, and
                // is empty otherwise.
                cells << QString::number(t.number) << Q(t.dic) << Q(t.place) << Q(t.certFile)
                      << Q(JournalTimeForDisplay(t.certEndsAt))
                      << (t.test ? QStringLiteral("[%1] %2")
                                       .arg(t.test->code)
                                       .arg(Q(JournalTimeForDisplay(t.test->time)))
                                 : QString());
            }
            for (int c = 0; c < cells.size(); ++c)
                table_->setItem(row, c, new QTableWidgetItem(cells[c]));
        }
    }
    table_->resizeColumnsToContents();
    // With nothing shown there is nothing to export.
    export_->setEnabled(!shown_.empty());
}

void TJournalDialog::ExportCsv() {
    const std::string file =
        SelectFile(kSender, "csv", "Exportovat historii do CSV", "historie-karet.csv", false);
    if (file.empty()) return;
    // An existing file is overwritten only after the user answers yes.
    if (EntryExists(file) &&
        !MsgBoxYN(kSender, "Soubor " + file + " už existuje. Přepsat ho?", false))
        return;
    std::string error;
    // The byte order mark goes before the CSV text so spreadsheet programs read it as UTF-8.
    if (!WriteFileBytes(file, std::string(kUtf8Bom) + JournalCsv(shown_), &error)) {
        MsgError(kSender, kErrUniversal, "Historii nelze uložit do souboru " + file + ": " + error);
        return;
    }
    MsgInfo(kSender, "Historie byla uložena do souboru " + file + ".", {}, {}, {});
}

}  // namespace tarvik
