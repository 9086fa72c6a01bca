// "Historie": the journal of prepared cards in a table, its filter, its damaged lines and the
// export for a spreadsheet.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/card_journal.h"
#include "app/dialogs_scripted.h"
#include "gui/journal_dialog.h"
#include "support/test_support.h"

namespace tarvik::test {
namespace {

// The fixture writes a journal with three valid records and one damaged line. scope installs the
// scripted dialogs for as long as the test runs.
class JournalDialogTest : public ::testing::Test {
  protected:
    JournalDialogTest() : scope(dialogs) {
        // t1 has no test result, while t2 carries a test with code 0.
        const TJournalTaxpayer t1{1, "CZ111", "1", "a.p12", "2027-01-01T00:00:00+01:00", {}};
        const TJournalTaxpayer t2{2,
                                  "CZ222",
                                  "2",
                                  "b.p12",
                                  "2027-02-01T00:00:00+01:00",
                                  TJournalTest{0, "2026-12-14T09:00:00+01:00"}};
        // The lines are: record 1 with t1, a damaged line, record 2 with t1 and t2, and record 3
        // with no taxpayers. That gives 1 + 2 + 1 = 4 table rows.
        WriteBytes(
            file(),
            JournalLine({"2026-12-14T08:00:00+01:00", "/m/A/", "00000001", {t1}}) + "\n{damaged\n" +
                JournalLine({"2026-12-14T09:30:00+01:00", "/m/B/", "00000002", {t1, t2}}) + "\n" +
                JournalLine({"2026-12-14T10:00:00+01:00", "/m/C/", "00000003", {}}) + "\n");
    }
    std::string file() const { return dir.dir() + "journal.jsonl"; }
    std::vector<std::string> Serials(const TJournalDialog& d) const {
        std::vector<std::string> out;
        // Shown() returns one entry per record that passes the filter, not one per table row.
        for (const TJournalRecord& r : d.Shown()) out.push_back(r.serial);
        return out;
    }

    TempDir dir;
    TScriptedDialogs dialogs;
    // Members are built in declaration order, so dialogs already exists when scope is built from
    // it.
    TScopedDialogService scope;
};

TEST_F(JournalDialogTest, FilterBySerialOrDic) {
    TJournalDialog d(file());
    auto* table = d.findChild<QTableWidget*>(QStringLiteral("tblJournal"));
    auto* filter = d.findChild<QLineEdit*>(QStringLiteral("edtJournalFilter"));
    auto* exportButton = d.findChild<QPushButton*>(QStringLiteral("btnJournalExport"));
    ASSERT_TRUE(table && filter && exportButton);
    // One row per taxpayer, a card without taxpayers has one.
    EXPECT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("14.12.2026 08:00"));
    // Row 2 is the second record's t2, since rows 0 and 1 are record 1 and record 2's t1. Column 8
    // shows the test code in brackets, followed by the test's time.
    EXPECT_EQ(table->item(2, 8)->text(), QStringLiteral("[0] 14.12.2026 09:00"));
    const struct {
        const char* text;
        std::vector<std::string> serials;
        int rows;
    } cases[] = {
        {"cz222", {"00000002"}, 2},
        {"CZ111", {"00000001", "00000002"}, 3},
        {"0003", {"00000003"}, 1},
        {"nic", {}, 0},
        {"", {"00000001", "00000002", "00000003"}, 4},
    };
    for (const auto& c : cases) {
        filter->clear();
        QTest::keyClicks(filter, QString::fromUtf8(c.text));
        EXPECT_EQ(Serials(d), c.serials) << c.text;
        EXPECT_EQ(table->rowCount(), c.rows) << c.text;
        // Export is enabled only when at least one record is shown.
        EXPECT_EQ(exportButton->isEnabled(), !c.serials.empty()) << c.text;
    }
}

TEST_F(JournalDialogTest, DamagedLineIsNamedNotFatal) {
    TJournalDialog d(file());
    auto* warnings = d.findChild<QLabel*>(QStringLiteral("lblJournalWarnings"));
    ASSERT_NE(warnings, nullptr);
    EXPECT_FALSE(warnings->isHidden());
    // The damaged line is named by its line number in the file, counting from 1.
    EXPECT_NE(warnings->text().indexOf(QStringLiteral("poškozený řádek 2 přeskočen")), -1);
    EXPECT_EQ(d.Shown().size(), 3u);

    // A journal that does not exist is not an error, and the label shows a plain message instead.
    TJournalDialog empty(dir.dir() + "missing.jsonl");
    EXPECT_EQ(empty.findChild<QLabel*>(QStringLiteral("lblJournalWarnings"))->text(),
              QStringLiteral("Zatím nebyla uložena žádná karta."));
}

TEST_F(JournalDialogTest, ExportWritesTheShownRecordsForASpreadsheet) {
    TJournalDialog d(file());
    QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("edtJournalFilter")),
                     QStringLiteral("CZ222"));
    const std::string out = dir.dir() + "historie.csv";
    // The expected file is a fixed byte prefix followed by JournalCsv of the filtered records.
    const std::string expected = "\xEF\xBB\xBF" + JournalCsv(d.Shown());
    dialogs.QueueFile(out);
    d.findChild<QPushButton*>(QStringLiteral("btnJournalExport"))->click();
    EXPECT_EQ(ReadBytes(out), expected);
    ASSERT_EQ(dialogs.CallsOf(TDialogCallKind::SelectFile).size(), 1u);
    // The chooser is asked for the "csv" kind, and the extension is passed as the call's msg.
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::SelectFile)[0].msg, "csv");

    // An existing file is replaced only when the user says so.
    WriteBytes(out, "keep");
    for (const bool overwrite : {false, true}) {
        dialogs.QueueFile(out);
        // The file now exists, so the overwrite question is asked. false keeps "keep", and only
        // the true round writes the export over it.
        dialogs.QueueAnswer(overwrite);
        d.ExportCsv();
        EXPECT_EQ(ReadBytes(out), overwrite ? expected : "keep");
    }
    // A cancelled choice writes nothing.
    dialogs.ClearCalls();
    // Nothing is queued for the chooser, so it gives no file, and neither a confirmation nor an
    // error follows.
    d.ExportCsv();
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Info).empty());
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Error).empty());
}

}  // namespace
}  // namespace tarvik::test
