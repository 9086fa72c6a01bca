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
      fFilter(new QLineEdit(this)),
      fTable(new QTableWidget(this)),
      fWarnings(new QLabel(this)),
      fExport(new QPushButton(QStringLiteral("&Exportovat do CSV…"), this)) {
    setObjectName(QStringLiteral("dlgJournal"));
    setWindowTitle(QStringLiteral("Historie připravených karet"));
    TJournalContents journal = ReadJournal(path);
    fRecords = std::move(journal.records);

    auto* filterLabel = new QLabel(QStringLiteral("&Hledat sériové číslo nebo DIČ:"), this);
    filterLabel->setBuddy(fFilter);
    fFilter->setObjectName(QStringLiteral("edtJournalFilter"));
    fFilter->setPlaceholderText(QStringLiteral("Sériové číslo pokladny nebo DIČ"));
    fFilter->setClearButtonEnabled(true);
    connect(fFilter, &QLineEdit::textChanged, this, [this] { Refill(); });

    fTable->setObjectName(QStringLiteral("tblJournal"));
    fTable->setColumnCount(9);
    fTable->setHorizontalHeaderLabels(
        {QStringLiteral("Uloženo"), QStringLiteral("Sériové číslo"), QStringLiteral("Karta"),
         QStringLiteral("Poplatník"), QStringLiteral("DIČ"), QStringLiteral("Provozovna"),
         QStringLiteral("Certifikát"), QStringLiteral("Platí do"), QStringLiteral("Test EET")});
    fTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    fTable->verticalHeader()->hide();
    fTable->horizontalHeader()->setStretchLastSection(true);

    fWarnings->setObjectName(QStringLiteral("lblJournalWarnings"));
    fWarnings->setWordWrap(true);
    QStringList warnings;
    for (const std::string& w : journal.warnings) warnings << Q(w);
    if (fRecords.empty() && warnings.isEmpty())
        warnings << QStringLiteral("Zatím nebyla uložena žádná karta.");
    fWarnings->setText(warnings.join(u'\n'));
    fWarnings->setVisible(!warnings.isEmpty());

    fExport->setObjectName(QStringLiteral("btnJournalExport"));
    connect(fExport, &QPushButton::clicked, this, [this] { ExportCsv(); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("&Zavřít"));
    buttons->addButton(fExport, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(fFilter, 1);
    layout->addLayout(filterRow);
    layout->addWidget(fTable, 1);
    layout->addWidget(fWarnings);
    layout->addWidget(buttons);
    resize(1100, 440);
    Refill();
}

void TJournalDialog::Refill() {
    const std::string text = fFilter->text().toStdString();
    fShown.clear();
    for (const TJournalRecord& r : fRecords)
        if (RecordMatches(r, text)) fShown.push_back(r);
    fTable->setRowCount(0);
    for (const TJournalRecord& r : fShown) {
        // One row per taxpayer, as the CSV has them; a card without taxpayers has one.
        const std::size_t rows = std::max<std::size_t>(1, r.taxpayers.size());
        for (std::size_t i = 0; i < rows; ++i) {
            const int row = fTable->rowCount();
            fTable->insertRow(row);
            QStringList cells{Q(JournalTimeForDisplay(r.savedAt)), Q(r.serial), Q(r.cardRoot)};
            if (i < r.taxpayers.size()) {
                const TJournalTaxpayer& t = r.taxpayers[i];
                cells << QString::number(t.number) << Q(t.dic) << Q(t.place) << Q(t.certFile)
                      << Q(JournalTimeForDisplay(t.certEndsAt))
                      << (t.test ? QStringLiteral("[%1] %2")
                                       .arg(t.test->code)
                                       .arg(Q(JournalTimeForDisplay(t.test->time)))
                                 : QString());
            }
            for (int c = 0; c < cells.size(); ++c)
                fTable->setItem(row, c, new QTableWidgetItem(cells[c]));
        }
    }
    fTable->resizeColumnsToContents();
    fExport->setEnabled(!fShown.empty());
}

void TJournalDialog::ExportCsv() {
    const std::string file =
        SelectFile(kSender, "csv", "Exportovat historii do CSV", "historie-karet.csv", false);
    if (file.empty()) return;
    if (EntryExists(file) &&
        !MsgBoxYN(kSender, "Soubor " + file + " už existuje. Přepsat ho?", false))
        return;
    std::string error;
    if (!WriteFileBytes(file, std::string(kUtf8Bom) + JournalCsv(fShown), &error)) {
        MsgError(kSender, kErrUniversal, "Historii nelze uložit do souboru " + file + ": " + error);
        return;
    }
    MsgInfo(kSender, "Historie byla uložena do souboru " + file + ".", {}, {}, {});
}

}  // namespace tarvik
