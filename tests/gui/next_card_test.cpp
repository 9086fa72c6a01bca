// The window's bench for a day of cards: "Uložit a další karta", another card through the
// folder chooser, the wait for the next card in the reader (a real FAT file system through
// FUSE) and the notice of a pulled card.
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "app/card_journal.h"
#include "gui/journal_dialog.h"
#include "modal_helper.h"
#include "support/fat_mount.h"
#include "window_fixture.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;

void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

std::vector<TJournalRecord> Journal() {
    return ReadJournal(JournalFilePath()).records;
}

// A card root whose card folder holds a p_cust.ini with the serial number.
void WriteCard(const std::string& root, const std::string& serial) {
    fs::create_directories(root + "czech");
    WriteBytes(root + "czech/p_cust.ini", "002=CZ00000019\r\n003=7\r\n016=" + serial + "\r\n");
}

class NextCardTest : public WindowFixture {
  protected:
    QAction* MenuAction(const char* menu, int index) {
        auto* m = window->findChild<QMenu*>(QString::fromLatin1(menu));
        EXPECT_NE(m, nullptr) << menu;
        return m ? m->actions().value(index) : nullptr;
    }
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const TDialogCall& c : dialogs.CallsOf(TDialogCallKind::Error)) out.push_back(c.msg);
        return out;
    }
};

TEST_F(NextCardTest, BothSavesNoteTheJournalOnlyTheNextCardKeepsTheWindow) {
    const struct {
        const char* button;
        bool answer;
        bool saved;
        bool open;
    } cases[] = {
        {"btnEETSaveAndNext", true, true, true},
        {"btnEETSaveAndNext", false, false, true},
        {"btnEETSaveAndClose", true, true, false},
        {"btnEETSaveAndClose", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.answer ? " yes" : " no"));
        TTaxpayerTests tests;
        tests[1] = TJournalTest{0, "2026-12-14T10:00:00+01:00"};
        taxpayerTests = &tests;
        fs::remove_all(CardDir());
        Open();
        dialogs.ClearCalls();
        const std::size_t before = Journal().size();
        Type(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ12345678"));
        Type(W<QLineEdit>("edtEETCashSNR"), QStringLiteral("1234567"));
        Type(W<QLineEdit>("edtCust2DIC"), QStringLiteral("CZ00000019"));
        dialogs.QueueAnswer(c.answer);
        W<QPushButton>(c.button)->click();
        ASSERT_EQ(dialogs.CallsOf(TDialogCallKind::YN).size(), 1u);
        EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::YN)[0].msg, "Uložit provedené změny?");
        EXPECT_EQ(fs::exists(CardDir() + "p_cust.ini"), c.saved);
        EXPECT_EQ(window->isVisible(), c.open);
        EXPECT_EQ(window->WaitingForNextCard(), c.saved && c.open);
        EXPECT_EQ(W<QLabel>("lblNextCard")->isVisible(), c.saved && c.open);
        EXPECT_TRUE(Errors().empty());
        const std::vector<TJournalRecord> journal = Journal();
        ASSERT_EQ(journal.size(), before + (c.saved ? 1 : 0));
        if (!c.saved) continue;
        const TJournalRecord& r = journal.back();
        EXPECT_EQ(r.cardRoot, app.dir());
        EXPECT_EQ(r.serial, "01234567");
        ASSERT_EQ(r.taxpayers.size(), 2u);
        EXPECT_EQ(r.taxpayers[0].dic, "CZ12345678");
        EXPECT_FALSE(r.taxpayers[0].test);
        EXPECT_EQ(r.taxpayers[1].test, tests[1]);
    }
}

// A journal that cannot be written costs the record, never the card: the save stands and the
// user is told.
TEST_F(NextCardTest, UnwritableJournalIsToldAndTheCardIsSaved) {
    const std::string saved = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
    WriteBytes(tmp.dir() + "file", "not a folder");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp.dir() + "file"));
    Open();
    Type(W<QLineEdit>("edtEETCashSNR"), QStringLiteral("1234567"));
    dialogs.QueueAnswer(true);
    W<QPushButton>("btnEETSaveAndNext")->click();
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(saved));
    EXPECT_TRUE(fs::exists(CardDir() + "p_cust.ini"));
    EXPECT_TRUE(window->WaitingForNextCard());
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].rfind("Záznam o kartě se nepodařilo uložit do historie: ", 0), 0u)
        << Errors()[0];
}

TEST_F(NextCardTest, FolderChooserOpensAnotherCard) {
    TTaxpayerTests tests;
    tests[0] = TJournalTest{0, "2026-12-14T10:00:00+01:00"};
    taxpayerTests = &tests;
    Open();
    TempDir other;
    WriteCard(other.dir(), "00004321");
    QAction* open = MenuAction("mnuNextCard", 1);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));

    // Unsaved edits: the question first; No keeps everything.
    Type(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ1"));
    dialogs.QueueAnswer(false);
    dialogs.QueueFolder(other.dir());
    open->trigger();
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::SelectFolder).size(), 0u);
    EXPECT_EQ(session->ProgramDir(), app.dir());

    dialogs.QueueAnswer(true);
    open->trigger();
    EXPECT_EQ(session->ProgramDir(), other.dir());
    EXPECT_EQ(session->CardDir(), other.dir() + "czech/");
    EXPECT_TRUE(window->windowTitle().endsWith(
        QString::fromStdString(other.dir().substr(0, other.dir().size() - 1))));
    EXPECT_EQ(W<QLineEdit>("edtEETCashSNR")->text(), QStringLiteral("00004321"));
    EXPECT_EQ(W<QLineEdit>("edtEETDIC")->text(), QStringLiteral("CZ00000019"));
    EXPECT_FALSE(session->SomeChanged());
    // The test of the last card says nothing about this one.
    EXPECT_FALSE(tests[0]);
    // A cancelled choice stays on the card.
    open->trigger();
    EXPECT_EQ(session->ProgramDir(), other.dir());
}

TEST_F(NextCardTest, HistoryIsInItsMenuWithItsShortcut) {
    Open();
    QAction* history = MenuAction("mnuHistory", 0);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->text(), QStringLiteral("&Historie připravených karet…"));
    EXPECT_EQ(history->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
    bool shown = false;
    WhenModal<TJournalDialog>(
        [&shown](TJournalDialog* d) {
            shown = d->windowTitle() == QStringLiteral("Historie připravených karet");
            d->reject();
        },
        window.get());
    history->trigger();
    EXPECT_TRUE(shown);
    // "Karta", "Další karta", "Historie".
    EXPECT_EQ(window->findChild<QMenuBar*>()->actions().size(), 3);
    // The old buttons keep their places; the new one is in a row of its own below them.
    EXPECT_EQ(W<QPushButton>("btnEETSaveAndNext")->x(), W<QPushButton>("btnEETSaveAndClose")->x());
    EXPECT_GT(W<QPushButton>("btnEETSaveAndNext")->y(), W<QPushButton>("btnEETSaveAndClose")->y());
}

class NextCardOnFat : public NextCardTest {
  protected:
    void SetUp() override {
        // Polled by the test itself.
        volumePollMs = 3600 * 1000;
        mountTable = tmp.dir() + "mountinfo";
        ShowOnly({});
    }
    // The kernel's mount table as the window reads it, with the lines of these mounts only:
    // tests running meanwhile mount FAT volumes of their own, which must not be offered here.
    // A mount that is gone has no line in the kernel's table any more.
    void ShowOnly(std::initializer_list<const TFatMount*> mounts) {
        std::ifstream in("/proc/self/mountinfo");
        std::string table;
        for (std::string line; std::getline(in, line);)
            for (const TFatMount* m : mounts)
                if (line.find(" " + m->dir().substr(0, m->dir().size() - 1) + " ") !=
                    std::string::npos)
                    table += line + "\n";
        WriteBytes(mountTable, table);
    }
};

TEST_F(NextCardOnFat, BlankCardIsOfferedSavedAndItsPullIsToldAtOnce) {
    Open();
    TFatMount blank;
    if (!blank.Mounted()) GTEST_SKIP() << blank.Unavailable();
    ShowOnly({&blank});
    dialogs.QueueAnswer(true);
    window->PollVolumes();
    auto questions = dialogs.CallsOf(TDialogCallKind::YN);
    ASSERT_EQ(questions.size(), 1u);
    const std::string shown = blank.dir().substr(0, blank.dir().size() - 1);
    EXPECT_NE(questions[0].msg.find("Byl vložen prázdný svazek"), std::string::npos);
    EXPECT_NE(questions[0].msg.find(shown), std::string::npos) << questions[0].msg;
    EXPECT_EQ(session->ProgramDir(), blank.dir());

    Type(W<QLineEdit>("edtEETCashSNR"), QStringLiteral("77"));
    dialogs.QueueAnswer(true);
    W<QPushButton>("btnEETSaveAndNext")->click();
    EXPECT_TRUE(fs::exists(blank.dir() + "czech/p_cust.ini"));
    EXPECT_EQ(Journal().back().cardRoot, blank.dir());
    EXPECT_TRUE(window->WaitingForNextCard());

    // Unsaved edits are never given up for a card put into the reader.
    Type(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ12345678"));
    TFatMount other;
    ASSERT_TRUE(other.Mounted());
    WriteCard(other.dir(), "00009999");
    ShowOnly({&blank, &other});
    dialogs.ClearCalls();
    window->PollVolumes();
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::YN).empty());

    // Pulled: said at once, and a save is refused with the reason instead of failing.
    ASSERT_TRUE(blank.Unmount());
    ShowOnly({&blank, &other});
    window->PollVolumes();
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("Karta " + shown + " byla vyjmuta."), std::string::npos);
    EXPECT_TRUE(window->CardPulled());
    EXPECT_NE(W<QLabel>("lblNextCard")->text().indexOf(QStringLiteral("vyjmuta")), -1);
    for (const char* save : {"btnEETSaveAndNext", "btnEETSaveAndClose"}) {
        dialogs.ClearCalls();
        W<QPushButton>(save)->click();
        EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::YN).empty()) << save;
        ASSERT_EQ(Errors().size(), 1u) << save;
        EXPECT_NE(Errors()[0].find("není vložena"), std::string::npos) << Errors()[0];
    }
    EXPECT_TRUE(window->isVisible());
    // Told once, not at every look.
    dialogs.ClearCalls();
    window->PollVolumes();
    EXPECT_TRUE(Errors().empty());
}

TEST_F(NextCardOnFat, CardInTheReaderIsOfferedWithItsSerialNumber) {
    Open();
    TFatMount card;
    if (!card.Mounted()) GTEST_SKIP() << card.Unavailable();
    WriteCard(card.dir(), "00009999");
    ShowOnly({&card});
    dialogs.QueueAnswer(false);
    window->PollVolumes();
    const auto questions = dialogs.CallsOf(TDialogCallKind::YN);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].msg.find("Byla vložena karta"), std::string::npos);
    EXPECT_NE(
        questions[0].msg.find("se sériovým číslem pokladny 00009999. Otevřít ji k nastavení?"),
        std::string::npos)
        << questions[0].msg;
    EXPECT_TRUE(questions[0].aDefault);
    // No: the window stays on its card, and the same card is not asked about again.
    EXPECT_EQ(session->ProgramDir(), app.dir());
    window->PollVolumes();
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::YN).size(), 1u);

    // A card without unsaved edits taken out is the next step, told under the buttons only.
    window->OpenCard(card.dir());
    ASSERT_TRUE(card.Unmount());
    ShowOnly({&card});
    window->PollVolumes();
    EXPECT_TRUE(window->CardPulled());
    EXPECT_TRUE(Errors().empty());
    EXPECT_NE(W<QLabel>("lblNextCard")->text().indexOf(QStringLiteral("Vložte další kartu")), -1);
}

}  // namespace
}  // namespace tarvik::test
