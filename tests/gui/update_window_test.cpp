// The update import and the restores through the window's controls.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <map>

#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "gui/key_state.h"
#include "gui/update_wiring.h"
#include "modal_helper.h"
#include "platform/clock.h"
#include "window_fixture.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;
using TFileMap = std::map<std::string, std::string>;

class UpdateWindowTest : public WindowFixture {
  protected:
    // Members of this class are destroyed before the base fixture's members. Without this reset
    // the wiring would be gone while the window that took its hooks was still alive.
    ~UpdateWindowTest() override { window.reset(); }

    // Builds the wired window and shows it. Show waits until the start-up work after the first
    // picture is done, so tests run on a settled window.
    TTarvikSet& OpenWired(bool serviceMode = false) {
        CreateWired(serviceMode);
        return Show();
    }
    void CreateWired(bool serviceMode = false) {
        window.reset();  // it points at the session and the wiring it replaces
        session = std::make_unique<CardSession>(GlobalErr(), app.dir(), CardDir());
        // The wiring uses the same session and error sink as the window. It must exist before the
        // options are filled, because the window copies its hooks when it is constructed.
        wiring = std::make_unique<TUpdateWiring>(*session, GlobalErr(), serviceMode, Program());
        TTarvikSetOptions options;
        options.registerDialogs = false;
        // The crypto library counts as unavailable, so nothing here depends on certificates
        // loading.
        options.cryptoAvailable = [] { return false; };
        wiring->FillHooks(options.hooks);
        window = std::make_unique<TTarvikSet>(*session, options);
    }
    // The program file that an update package may replace, kept in the temporary program folder.
    std::string Program() const { return app.dir() + "TarvikSet"; }

    // Writes the files into a fresh src folder under tmp and packs them into target. The tags make
    // it an update package or a box-data backup. src is wiped first so files from an earlier call
    // cannot slip into this package.
    std::string Pack(const std::string& target, const TFileMap& files, bool update) {
        const fs::path src = tmp.path() / "src";
        fs::remove_all(src);
        for (const auto& [name, bytes] : files) WriteBytes(src / name, bytes);
        const std::uint32_t key = ContainerKey();
        TErr packErr;
        EXPECT_TRUE(FilesToXMLFile(packErr, target, src.string() + "/", key, key,
                                   update ? kUpdateFilesTag : kBoxDataFilesTag,
                                   update ? kUpdateRootTag : kBoxDataRootTag));
        return target;
    }
    // Update packages go to tmp as fw.uef, the name the progress test expects in its label.
    std::string Package(const TFileMap& files) { return Pack(tmp.dir() + "fw.uef", files, true); }
    // The backup goes into the program folder as eetdata.raw. That is where the restore button and
    // the start-up check read it.
    void BoxData(const TFileMap& files) { Pack(app.dir() + "eetdata.raw", files, false); }
    // A minimal taxpayer file. The tests below expect the 002 value in edtEETDIC and the 016 value
    // in edtEETCashSNR.
    static std::string PCust(std::string_view snr) {
        return "002=CZ1234567890\r\n003=11\r\n016=" + std::string(snr) + "\r\n";
    }
    std::string Text(const char* edit) { return W<QLineEdit>(edit)->text().toStdString(); }

    std::unique_ptr<TUpdateWiring> wiring;
};

TEST_F(UpdateWindowTest, RestoreButtonNeedsADataFileWithASerial) {
    const TFileMap none;
    // Two runs: no backup at all, then a backup holding serial 123. The restore button must be
    // visible only in the second run.
    for (const TFileMap& backup : {none, TFileMap{{"p_cust.ini", PCust("123")}}}) {
        // Removes the previous run's backup so that the first run really has none.
        fs::remove(app.dir() + "eetdata.raw");
        if (!backup.empty()) BoxData(backup);
        OpenWired();
        EXPECT_EQ(W<QPushButton>("btnReadFromData")->isVisible(), !backup.empty());
        window.reset();
    }
}

// The data file is read once the window is on the screen, so a big one does not delay it.
TEST_F(UpdateWindowTest, DataFileIsCheckedAfterTheFirstPicture) {
    BoxData({{"p_cust.ini", PCust("123")}});
    CreateWired();
    // Before the window is shown the stored serial is still empty, which proves the data file has
    // not been read yet.
    EXPECT_EQ(session->EETdataRawStoredCashSnr(), "");
    Show();
    EXPECT_EQ(session->EETdataRawStoredCashSnr(), "123");
    EXPECT_TRUE(W<QPushButton>("btnReadFromData")->isVisible());
}

TEST_F(UpdateWindowTest, ImportShowsTheDeliveredValuesAndLocksTheScopes) {
    OpenWired();
    // Besides the taxpayer file, the package carries tarvikfw.ini with change and forbid lists.
    // The checks below expect chkSetCustomer checked and enabled, and chkSetWiFi and chkSetCom
    // cleared and disabled.
    dialogs.QueueFile(Package({{"p_cust.ini", PCust("7654321")},
                               {"tarvikfw.ini",
                                "[Settings]\r\nchangechanges=c\r\n"
                                "forbidchanges=w,r\r\n"}}));
    W<QPushButton>("btnEETSysUpdate")->click();

    const auto files = dialogs.CallsOf(TDialogCallKind::SelectFile);
    ASSERT_EQ(files.size(), 1u);
    // The file chooser receives the extension filter in its msg field.
    EXPECT_EQ(files[0].msg, "uef");
    EXPECT_EQ(files[0].title, "Vyberte aktualizaci");
    EXPECT_EQ(Text("edtEETCashSNR"), "7654321");
    EXPECT_EQ(Text("edtEETDIC"), "CZ1234567890");
    EXPECT_TRUE(W<QCheckBox>("chkSetCustomer")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("chkSetCustomer")->isEnabled());
    for (const char* locked : {"chkSetWiFi", "chkSetCom"}) {
        EXPECT_FALSE(W<QCheckBox>(locked)->isChecked()) << locked;
        EXPECT_FALSE(W<QCheckBox>(locked)->isEnabled()) << locked;
    }
    const auto infos = dialogs.CallsOf(TDialogCallKind::Info);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].msg, "Aktualizace byla načtena.\r\n");
    EXPECT_TRUE(window->isVisible());
    // The backup lags behind the imported file until the next save.
    EXPECT_TRUE(session->SomeChanged());
}

TEST_F(UpdateWindowTest, ImportShowsItsProgressWithThePackageName) {
    OpenWired();
    dialogs.QueueFile(Package({{"p_cust.ini", PCust("7654321")}}));
    QString shown;
    // Runs in the first event loop after the click: the one that waits for the unpacking.
    QTimer::singleShot(0, [&shown] {
        // shown is filled only if the active modal widget is a progress dialog. Otherwise it stays
        // empty and the check after the click fails.
        if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()))
            shown = progress->labelText();
    });
    W<QPushButton>("btnEETSysUpdate")->click();
    EXPECT_EQ(shown, QStringLiteral("Načítá se aktualizace z balíčku fw.uef …"));
    // Once the import is done, the progress dialog no longer stays on screen.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Text("edtEETCashSNR"), "7654321");
}

TEST_F(UpdateWindowTest, CancelledPackageChoiceDoesNothing) {
    OpenWired();
    // An empty file name stands for a cancelled choice.
    dialogs.QueueFile("");
    W<QPushButton>("btnEETSysUpdate")->click();
    EXPECT_FALSE(session->SomeChanged());
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::Info).size(), 0u);
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::Error).size(), 0u);
}

TEST_F(UpdateWindowTest, NewProgramClosesTheWindowAfterTheImport) {
    // The old program holds "old" so the test can check that it is kept aside as TarvikSet.old.
    WriteBytes(Program(), "old");
    OpenWired();
    dialogs.QueueFile(Package({{"TarvikSet", "new"}}));
    // The backup now lags behind the imported files: closing asks whether to save.
    QString asked;
    // Answers the save question with No. The window still closes, because the program itself was
    // replaced.
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        asked = box->text();
        box->button(QMessageBox::No)->click();
    });
    W<QPushButton>("btnEETSysUpdate")->click();
    EXPECT_EQ(asked, QStringLiteral("Uložit provedené změny?"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ReadBytes(Program()), "new");
    EXPECT_EQ(ReadBytes(app.dir() + "TarvikSet.old"), "old");
}

TEST_F(UpdateWindowTest, RestoreButtonAsksForTheSerialAndReloads) {
    BoxData({{"p_cust.ini", PCust("123")}});
    OpenWired();
    // The serial is typed with leading zeros. The restore still accepts it for a backup whose
    // serial is 123.
    dialogs.QueueInput(std::string("00000123"));
    W<QPushButton>("btnReadFromData")->click();
    EXPECT_EQ(Text("edtEETCashSNR"), "123");
    // The restore writes the taxpayer file back into the card folder.
    EXPECT_TRUE(fs::exists(CardDir() + "p_cust.ini"));
}

// Both actions replace what the window shows: with unsaved edits they ask first, default No.
TEST_F(UpdateWindowTest, UnsavedEditsAreThrownAwayOnlyAfterYes) {
    BoxData({{"p_cust.ini", PCust("123")}});
    const struct {
        const char* button;
        bool edited;
        bool yes;  // the answer, when asked
        bool reloaded;
        const char* serial;  // after a reload
    } cases[] = {
        {"btnEETSysUpdate", true, false, false, ""},
        {"btnEETSysUpdate", true, true, true, "7654321"},
        {"btnEETSysUpdate", false, false, true, "7654321"},
        {"btnReadFromData", true, false, false, ""},
        {"btnReadFromData", true, true, true, "123"},
        {"btnReadFromData", false, false, true, "123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.edited ? " edited" : " unchanged") +
                     (c.yes ? " yes" : ""));
        // Each row starts without a card. The DIČ field is then empty, so typing gives exactly
        // CZ99999999.
        fs::remove_all(CardDir());
        OpenWired();
        dialogs.ClearCalls();
        if (c.edited) {
            QTest::keyClicks(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ99999999"));
            // The answer is used only if the window asks. Rows without edits must see no question
            // at all.
            dialogs.QueueAnswer(c.yes);
        }
        // A file or serial is queued only for rows that should reload. A row stopped by No must
        // not reach the chooser or the input dialog, which the checks below confirm.
        if (c.reloaded) {
            if (std::string(c.button) == "btnEETSysUpdate")
                dialogs.QueueFile(Package({{"p_cust.ini", PCust("7654321")}}));
            else
                dialogs.QueueInput(std::string("00000123"));
        }
        W<QPushButton>(c.button)->click();

        const auto questions = dialogs.CallsOf(TDialogCallKind::YN);
        ASSERT_EQ(questions.size(), c.edited ? 1u : 0u);
        if (c.edited) {
            EXPECT_EQ(questions[0].msg, "Neuložené změny budou ztraceny. Pokračovat?");
            EXPECT_FALSE(questions[0].aDefault);
        }
        EXPECT_EQ(Text("edtEETDIC"), c.reloaded ? "CZ1234567890" : "CZ99999999");
        EXPECT_EQ(Text("edtEETCashSNR"), c.serial);
        // An import leaves the backup behind the card: the card counts as changed.
        const bool imported = c.reloaded && std::string(c.button) == "btnEETSysUpdate";
        // Example: the row btnEETSysUpdate, edited, yes, reloads and imports, so the card counts
        // as changed. The same row answered No keeps the unsaved edit, so it also counts as
        // changed. Only a restore that goes through leaves the card unchanged.
        EXPECT_EQ(session->SomeChanged(), !c.reloaded || imported);
        if (!c.reloaded) {
            EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::SelectFile).empty());
            EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Input).empty());
        }
        window.reset();
    }
}

TEST_F(UpdateWindowTest, ServiceModeRestoresWithoutThePrompt) {
    BoxData({{"p_cust.ini", PCust("123")}});
    OpenWired(true);
    W<QPushButton>("btnReadFromData")->click();
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Input).empty());
    EXPECT_EQ(Text("edtEETCashSNR"), "123");
}

// The hidden service trigger: a double-click at (15, 7) with both right-hand keys held.
void ServiceTrigger(QWidget* window, QWidget* clicked) {
    // The key events carry native keysyms for the right-hand Control and Shift. Qt key codes alone
    // do not tell left from right.
    const auto press = [&](int key, quint32 keysym, bool down) {
        QKeyEvent ev(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, 0, keysym,
                     0);
        QApplication::sendEvent(window, &ev);
    };
    press(Qt::Key_Control, kKeysymControlR, true);
    press(Qt::Key_Shift, kKeysymShiftR, true);
    // The keys are pressed, then the double-click happens at (15, 7), then the keys are released.
    // The trigger needs both keys down during the click.
    QTest::mouseDClick(clicked, Qt::LeftButton, {}, QPoint(15, 7));
    press(Qt::Key_Control, kKeysymControlR, false);
    press(Qt::Key_Shift, kKeysymShiftR, false);
}

TEST_F(UpdateWindowTest, HiddenTriggerAsksForTheVerificationCode) {
    // A fixed clock, so the run does not depend on the day it runs.
    ScopedClockOverride clock(std::chrono::system_clock::from_time_t(1797152400));  // 13.12.2026
    BoxData({{"p_cust.ini", PCust("123")}});
    OpenWired();
    dialogs.QueueInput(std::string("32811371"));
    ServiceTrigger(window.get(), W<QWidget>("grpc2"));

    const auto inputs = dialogs.CallsOf(TDialogCallKind::Input);
    ASSERT_EQ(inputs.size(), 1u);
    // The input dialog is attributed to the group box that was double-clicked.
    EXPECT_EQ(inputs[0].sender, "grpc2");
    EXPECT_EQ(inputs[0].title, "Ověřovací kód");
    // The accepted code leads to a restore from the backup, so the serial becomes 123.
    EXPECT_EQ(Text("edtEETCashSNR"), "123");
}

// The trigger clears the card before it asks for the code: unsaved edits are asked about first.
TEST_F(UpdateWindowTest, HiddenTriggerWithUnsavedEditsAsksFirst) {
    BoxData({{"p_cust.ini", PCust("123")}});
    // The card already holds a taxpayer file. It has to survive when the question is answered No.
    WriteBytes(CardDir() + "p_cust.ini", PCust("4567"));
    OpenWired();
    QTest::keyClicks(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ99999999"));
    dialogs.ClearCalls();
    dialogs.QueueAnswer(false);
    ServiceTrigger(window.get(), W<QWidget>("grpc2"));

    const auto questions = dialogs.CallsOf(TDialogCallKind::YN);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].msg, "Neuložené změny budou ztraceny. Pokračovat?");
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Input).empty());
    EXPECT_TRUE(fs::exists(CardDir() + "p_cust.ini"));
    EXPECT_EQ(Text("edtEETDIC"), "CZ1234567890CZ99999999");  // typed after the loaded DIČ
    EXPECT_TRUE(session->SomeChanged());
}

// A damaged taxpayer file is named once, when the window is up; a save would replace the backup
// that still holds the good settings, so it asks first and keeps the backup by default.
TEST_F(UpdateWindowTest, DamagedCardIsNamedOnceAndItsBackupIsKept) {
    BoxData({{"p_cust.ini", PCust("123")}});
    const std::string backup = ReadBytes(app.dir() + "eetdata.raw");
    // The bytes are not a taxpayer file in any format the program reads.
    WriteBytes(CardDir() + "p_cust.ini", std::string("\x8f\x03\xd1\x00\x9c\x41\xee", 7));
    OpenWired();
    // The error is shown only once the window is up, so the test lets the event loop run briefly
    // first.
    QTest::qWait(50);
    const auto errors = dialogs.CallsOf(TDialogCallKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].msg.find("Soubor p_cust.ini je poškozený"), std::string::npos);
    EXPECT_NE(errors[0].msg.find("Načíst poslední nastavení"), std::string::npos);

    dialogs.QueueAnswer(true);  // Uložit provedené změny?
    W<QPushButton>("btnEETSaveAndClose")->click();
    const auto questions = dialogs.CallsOf(TDialogCallKind::YN);
    // Only one answer is queued, the Yes to saving. The second question, about replacing the
    // backup, gets no answer and takes its default of No.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[1].msg.find("Nahradit zálohu?"), std::string::npos);
    EXPECT_TRUE(window->isVisible());
    // The backup is byte-for-byte what it was before the refused save.
    EXPECT_EQ(ReadBytes(app.dir() + "eetdata.raw"), backup);
    // Still just the one start-up error: the refused save adds no new error dialog.
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::Error).size(), 1u);
}

}  // namespace
}  // namespace tarvik::test
