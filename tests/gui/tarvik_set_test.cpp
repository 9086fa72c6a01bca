/*
 * Exercises the settings window through WindowFixture: a saved card loaded into the fields, red
 * marking and tooltips of invalid fields, the save, cancel and close questions, the rules run when
 * a field is left, certificate choice with and without the crypto library, and layout when resized
 * or at a large font. Most questions, file choices and inputs go through the scripted dialogs
 * object, which plays back queued answers and records each call, so an answer must be queued
 * before the click that asks. The close question is a real QMessageBox answered through WhenModal.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <functional>

#include "card/card_config.h"
#include "gui/key_state.h"
#include "modal_helper.h"
#include "support/cert_factory.h"
#include "version.h"
#include "window_fixture.h"

namespace tarvik {
namespace {

using test::WhenModal;
using test::WindowFixture;

void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    // Typing "x" then Backspace empties the field by keystrokes, so the window handles an empty
    // value as a user edit. A clear() alone would not count as typing.
    if (text.isEmpty()) {
        QTest::keyClicks(edit, QStringLiteral("x"));
        QTest::keyClick(edit, Qt::Key_Backspace);
    } else {
        QTest::keyClicks(edit, text);
    }
}

void LeaveField(QWidget* w) {
    // The focus-out event is sent straight to the widget, so its leave-field rules run without
    // moving real focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
}

class TarvikSetTest : public WindowFixture {
  protected:
    // A saved card: taxpayer 1 with DIČ, premises and serial.
    void SaveCard(const std::string& dic) {
        // A separate session writes the card before the window exists, so the window loads it like
        // any saved card.
        CardSession s(GlobalErr(), app.dir(), CardDir());
        s.Adjust([&](CardConfig& cfg) {
            cfg.Taxpayers[0].DicPopl = dic;
            cfg.Taxpayers[0].PlaceID = "11";
            cfg.CashSNR = "01234567";
        });
        ASSERT_TRUE(s.SaveCard());
    }
    std::string WriteFile(const std::string& name) {
        const std::string path = tmp.dir() + name;
        test::WriteBytes(path, "not a certificate");
        return path;
    }
    void PressKey(int key, quint32 keysym, bool down) {
        // The native keysym is passed along so the window's key state can tell the right key from
        // the left one, which Qt::Key alone does not separate.
        QKeyEvent ev(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, 0, keysym,
                     0);
        QApplication::sendEvent(window.get(), &ev);
    }
};

TEST_F(TarvikSetTest, StartUpShowsTheCardAndTheInitialState) {
    SaveCard("CZ12345678");
    bool checkedBeforeLoad = false;
    // The hook runs before the card is loaded: the first DIČ is still empty then, although the
    // saved card has one.
    hooks.CheckBoxDataFile = [&](TTarvikSet& win) {
        checkedBeforeLoad = win.Session().Config().Taxpayers[0].DicPopl.empty();
        win.SetReadFromDataVisible(true);
    };
    TTarvikSet& w = Open();
    EXPECT_TRUE(checkedBeforeLoad);
    EXPECT_TRUE(W<QPushButton>("btnReadFromData")->isVisible());
    // The caption names the card root it edits after the program's own caption.
    std::string root = app.dir();
    // The caption shows the card root without its trailing slash.
    root.pop_back();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Ulvani VPad EET nastavení verze %1.%2 – %3")
                                   .arg(TARVIK_VERSION_MAJOR)
                                   .arg(TARVIK_VERSION_MINOR)
                                   .arg(QString::fromStdString(root)));
    EXPECT_EQ(W<QLineEdit>("edtEETDIC")->text(), QStringLiteral("CZ12345678"));
    EXPECT_EQ(W<QLineEdit>("edtEETCashSNR")->text(), QStringLiteral("01234567"));
    EXPECT_EQ(W<QLineEdit>("edtEETServer")->text().toStdString(), kDefaultServerAddress);
    EXPECT_FALSE(W<QLineEdit>("edtEETServer")->isEnabled());
    // SaveCard sets no time limit, so the spin box shows 5.
    EXPECT_EQ(W<QSpinBox>("seEETMDO")->value(), 5);
    EXPECT_EQ(W<QTabWidget>("pgcCust")->currentIndex(), 0);
    EXPECT_FALSE(W<QWidget>("pnl2")->isVisible());
    EXPECT_FALSE(W<QCheckBox>("chkSetWiFi")->isVisible());
    EXPECT_FALSE(W<QCheckBox>("chkSetCom")->isVisible());
    EXPECT_TRUE(W<QCheckBox>("chkSetCustomer")->isChecked());
    EXPECT_FALSE(W<QPushButton>("btnCancel")->isEnabled());
    EXPECT_FALSE(W<QPushButton>("btnTest")->isVisible());
    EXPECT_FALSE(W<QPushButton>("btnCust2Test")->isVisible());
    EXPECT_FALSE(session->SomeChanged());
    // Invalid loaded values are coloured at once.
    EXPECT_TRUE(Invalid("edtEETCert"));
    EXPECT_FALSE(Invalid("edtEETDIC"));
    EXPECT_EQ(w.focusWidget(), W<QPushButton>("btnEETSelCert"));
}

TEST_F(TarvikSetTest, TestButtonsOnlyWithTheCryptoLibrary) {
    // The argument to Open decides whether the crypto library loads. Without the read-from-data
    // hook, that button stays hidden.
    Open(true);
    EXPECT_FALSE(W<QPushButton>("btnReadFromData")->isVisible());
    EXPECT_TRUE(W<QPushButton>("btnTest")->isVisible());
    W<QTabWidget>("pgcCust")->setCurrentIndex(1);
    // The second taxpayer's test button becomes visible only once its page is showing.
    EXPECT_TRUE(W<QPushButton>("btnCust2Test")->isVisible());
}

// The crypto library is loaded once the window is on the screen, and only once.
TEST_F(TarvikSetTest, CryptoLibraryIsLoadedAfterTheFirstPicture) {
    int loads = 0;
    // The loader only counts its calls and reports success.
    Create([&loads] { return ++loads > 0; });
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(window->StartUpPending());
    // isVisibleTo is used because nothing is on screen yet, so isVisible would be false for every
    // child.
    EXPECT_FALSE(W<QPushButton>("btnTest")->isVisibleTo(window.get()));
    Show();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(W<QPushButton>("btnTest")->isVisible());
    // The certificate choice takes the crypto path, asking for a password, yet the library is not
    // loaded a second time.
    dialogs.QueueFile(WriteFile("firma.p12"));
    dialogs.QueueInput("heslo");
    W<QPushButton>("btnEETSelCert")->click();
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::Input).size(), 1u);
    EXPECT_EQ(loads, 1);
}

TEST_F(TarvikSetTest, TypingColoursTheFieldAndEnablesCancel) {
    struct Case {
        const char* edit;
        const char* text;
        bool invalid;
    };
    // The DIČ needs an upper-case "CZ" and 8 to 10 digits, so 8 digits pass while 7 digits or "cz"
    // fail. A premises number must not start with zero. The serial needs 7 or 8 digits. The
    // appointing DIČ may be empty but not just "CZ". The certificate password must not be empty.
    const Case cases[] = {
        {"edtEETDIC", "CZ12345678", false},    {"edtEETDIC", "CZ1234567", true},
        {"edtEETDIC", "cz12345678", true},     {"edtEETPlaceID", "1", false},
        {"edtEETPlaceID", "012", true},        {"edtEETCashSNR", "1234567", false},
        {"edtEETCashSNR", "12345", true},      {"edtEETDICPoverujiciho", "", false},
        {"edtEETDICPoverujiciho", "CZ", true}, {"edtEETCertPass", "heslo", false},
        {"edtEETCertPass", "", true},
    };
    Open();
    for (const Case& c : cases) {
        // The changed flag is reset on each pass, so SomeChanged proves this edit set it.
        session->SetChanged(false);
        Type(W<QLineEdit>(c.edit), QString::fromUtf8(c.text));
        EXPECT_EQ(Invalid(c.edit), c.invalid) << c.edit << " " << c.text;
        EXPECT_TRUE(W<QPushButton>("btnCancel")->isEnabled()) << c.edit;
        EXPECT_TRUE(session->SomeChanged());
    }
    // After the loop, the config holds the last typed values, invalid ones included: colouring
    // does not block them, and no leave-field rule ran.
    EXPECT_EQ(session->Config().Taxpayers[0].CertPassword, "");
    EXPECT_EQ(session->Config().CashSNR, "12345");
}

TEST_F(TarvikSetTest, TimeLimitAndConnectionAreBound) {
    Open();
    // The spin value reaches the config at once, without the field being left.
    W<QSpinBox>("seEETMDO")->setValue(30);
    EXPECT_EQ(session->Config().MDOTimeoutSec, 30);
    W<QRadioButton>("rbEETUSBRS232")->click();
    EXPECT_EQ(session->Config().Connection, cnUSBRS232Converter);
    EXPECT_TRUE(session->SomeChanged());
}

TEST_F(TarvikSetTest, TaxpayerTwoIsCheckedOnlyWithItsCertificate) {
    Open();
    W<QTabWidget>("pgcCust")->setCurrentIndex(1);
    // Without a certificate, the second taxpayer's fields are not checked, so "12" is not red.
    Type(W<QLineEdit>("edtCust2DIC"), QStringLiteral("12"));
    EXPECT_FALSE(Invalid("edtCust2DIC"));
    EXPECT_FALSE(Invalid("edtCust2Cert"));

    dialogs.QueueFile(WriteFile("druhy.pfx"));
    W<QPushButton>("btnCust2SelCert")->click();
    // Once a certificate file is chosen, the missing DIČ and the empty password are both red; a
    // ten-digit DIČ then passes.
    EXPECT_TRUE(Invalid("edtCust2DIC"));
    EXPECT_TRUE(Invalid("edtCust2Pass"));
    EXPECT_FALSE(Invalid("edtCust2Cert"));
    Type(W<QLineEdit>("edtCust2DIC"), QStringLiteral("CZ0000001901"));
    EXPECT_FALSE(Invalid("edtCust2DIC"));
}

TEST_F(TarvikSetTest, ScrambledFieldsTakeAtMost49Characters) {
    Open();
    for (const char* name : {"edtEETCertPass", "edtEETDIC", "edtEETDICPoverujiciho", "edtCust2Pass",
                             "edtCust2DIC", "edtCust2DICPov"}) {
        QLineEdit* edit = W<QLineEdit>(name);
        edit->clear();
        // Sixty characters are typed and 49 stay, and the config receives those 49.
        QTest::keyClicks(edit, QString(60, u'a'));
        EXPECT_EQ(edit->text().size(), 49) << name;
    }
    EXPECT_EQ(session->Config().Taxpayers[1].DicPover.size(), 49u);
}

TEST_F(TarvikSetTest, SaveWritesTheCardAndCloses) {
    Open();
    Type(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ12345678"));
    Type(W<QLineEdit>("edtEETCashSNR"), QStringLiteral("1234567"));
    dialogs.QueueAnswer(true);
    W<QPushButton>("btnEETSaveAndClose")->click();
    const auto questions = dialogs.CallsOf(TDialogCallKind::YN);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].msg, "Uložit provedené změny?");
    // The save question has No as its default.
    EXPECT_FALSE(questions[0].aDefault);
    EXPECT_TRUE(std::filesystem::exists(CardDir() + "p_cust.ini"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Error).empty());
}

TEST_F(TarvikSetTest, SaveAnsweredNoChangesNothing) {
    Open();
    Type(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ12345678"));
    dialogs.QueueAnswer(false);
    // Return in an edit presses the window's default button, Save and Close; answering No writes
    // no card and keeps the window open.
    QTest::keyClick(W<QLineEdit>("edtEETDIC"), Qt::Key_Return);  // Enter: the default button
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::YN).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(CardDir() + "p_cust.ini"));
    EXPECT_TRUE(window->isVisible());
}

// Enter is "Uložit a ukončit" wherever the focus is, also on the button that has the focus
// at start; Space presses the focused button.
TEST_F(TarvikSetTest, EnterSavesWhereverTheFocusIs) {
    Open(true);
    EXPECT_TRUE(W<QPushButton>("btnEETSaveAndClose")->isDefault());
    // The targets include buttons, a check box and a radio button. Return reaches the save
    // question on each of them and never the focused control's own action, which is why no file
    // choice is recorded.
    for (const char* name : {"btnEETSelCert", "btnTest", "btnEETSysUpdate", "edtEETDIC",
                             "chkSetCustomer", "rbEETDirectUSB"}) {
        SCOPED_TRACE(name);
        dialogs.ClearCalls();
        dialogs.QueueAnswer(false);
        auto* target = W<QWidget>(name);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        const auto questions = dialogs.CallsOf(TDialogCallKind::YN);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].msg, "Uložit provedené změny?");
        EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::SelectFile).empty());
        EXPECT_TRUE(window->isVisible());
    }
    dialogs.ClearCalls();
    // The queued "" stands for a cancelled file choice, so pressing Space opens the chooser
    // without changing the certificate.
    dialogs.QueueFile("");
    QTest::keyClick(W<QPushButton>("btnEETSelCert"), Qt::Key_Space);
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::SelectFile).size(), 1u);
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::YN).empty());
}

// A red field's tooltip names the rule it breaks; a field's own tooltip stays first.
TEST_F(TarvikSetTest, InvalidFieldsSayWhyInTheirTooltip) {
    Open();
    // This is the field's own tooltip; an invalid value appends a newline and the broken rule
    // after it.
    const QString appointingHint =
        QStringLiteral("DIČ pověřujícího nebo prázdné, pokud se nepoužívá");
    const struct {
        const char* edit;
        QString text;
        QString tip;  // empty: valid
    } cases[] = {
        {"edtEETDIC", QStringLiteral("CZ1234"), QStringLiteral("DIČ má tvar CZ a 8–10 číslic")},
        {"edtEETDIC", QStringLiteral("CZ12345678"), {}},
        {"edtEETPlaceID", QStringLiteral("0"),
         QStringLiteral("Číslo provozovny: 1–6 číslic bez nuly na začátku")},
        {"edtEETPlaceID", QStringLiteral("1"), {}},
        {"edtEETCashSNR", QStringLiteral("123"),
         QStringLiteral("Sériové číslo pokladny: 7–8 číslic")},
        {"edtEETCertPass", QString(), QStringLiteral("Heslo k certifikátu nesmí být prázdné")},
        {"edtEETDICPoverujiciho", QStringLiteral("CZ"),
         appointingHint + QStringLiteral("\nDIČ pověřujícího: prázdné, nebo CZ a 8–10 číslic")},
        {"edtEETDICPoverujiciho", QString(), appointingHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.text.toStdString());
        Type(W<QLineEdit>(c.edit), c.text);
        // A tip equal to the field's own hint means valid. For "CZ" the tip is the hint plus a
        // rule, so the field is invalid; for empty text the tip is only the hint, so it is valid.
        const bool invalid = c.tip != appointingHint && !c.tip.isEmpty();
        EXPECT_EQ(Invalid(c.edit), invalid);
        EXPECT_EQ(W<QLineEdit>(c.edit)->toolTip(), c.tip);
    }

    // The certificate field keeps its path and adds the reason while the file is missing.
    const std::string path = WriteFile("prvni.p12");
    dialogs.QueueFile(path);
    W<QPushButton>("btnEETSelCert")->click();
    EXPECT_EQ(W<QLineEdit>("edtEETCert")->toolTip().toStdString(), path);
    // Deleting the file does not recolour the field by itself; the next edit anywhere rechecks
    // every field.
    std::filesystem::remove(path);
    Type(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ87654321"));  // any change checks again
    EXPECT_TRUE(Invalid("edtEETCert"));
    EXPECT_EQ(W<QLineEdit>("edtEETCert")->toolTip().toStdString(),
              path + "\nCertifikát není zvolen nebo jeho soubor neexistuje");
}

// The window opens at its design size; a larger window (a window manager may offer maximise
// whatever the window asks for) gives the room to the fields and keeps the buttons at the bottom.
TEST_F(TarvikSetTest, LargerWindowWidensTheFieldsAndKeepsTheButtonsDown) {
    Open();
    // Pending layout requests are flushed so sizes are final before they are measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize start = window->size();
    // The window opens at its size hint, and its maximum is larger, so it can grow.
    EXPECT_EQ(start, window->sizeHint());
    EXPECT_GT(window->maximumWidth(), start.width());
    EXPECT_GT(window->maximumHeight(), start.height());
    // bottomGap is the distance from pnl1's bottom edge to the window's bottom. An equal gap after
    // growing means pnl1 moved down with the window.
    const auto bottomGap = [&] {
        return window->height() - W<QWidget>("pnl1")->geometry().bottom();
    };
    const int gap = bottomGap();
    const int server = W<QWidget>("edtEETServer")->width();
    const int dic = W<QWidget>("edtEETDIC")->width();
    const QRect tabs = W<QWidget>("pgcCust")->geometry();
    const QRect serverGroup = W<QWidget>("grpEET")->geometry();

    window->resize(start + QSize(300, 200));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // activate() applies the layout at once rather than on the next event pass.
    window->layout()->activate();
    EXPECT_EQ(window->size(), start + QSize(300, 200));
    EXPECT_GT(W<QWidget>("edtEETServer")->width(), server);
    EXPECT_GT(W<QWidget>("edtEETDIC")->width(), dic);
    EXPECT_EQ(bottomGap(), gap);
    // The tabs and the server group keep their top and height, so the extra 200 px of height go
    // elsewhere, while the 300 px of width widen the edits.
    EXPECT_EQ(W<QWidget>("pgcCust")->geometry().top(), tabs.top());
    EXPECT_EQ(W<QWidget>("pgcCust")->height(), tabs.height());
    EXPECT_EQ(W<QWidget>("grpEET")->geometry().top(), serverGroup.top());

    // Smaller than the design: nothing is squeezed below its minimum.
    window->resize(100, 100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GE(window->width(), window->minimumWidth());
    EXPECT_GE(window->height(), start.height());
}

// Another program changed the card while the window was open: the save asks, and only an
// explicit "overwrite" writes the window's values.
TEST_F(TarvikSetTest, SaveOverACardChangedMeanwhileAsksAndCancelKeepsTheOtherProgramsCard) {
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "cancel");
        // The card is rewritten on each pass, so both passes start from the same file before the
        // other program's version replaces it.
        test::WriteBytes(CardDir() + "p_cust.ini", "[cust]\r\nPlaceID=1\r\n");
        Open();
        Type(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ12345678"));
        const std::string other = "[cust]\r\nPlaceID=2\r\n";  // as another program saved it
        test::WriteBytes(CardDir() + "p_cust.ini", other);
        dialogs.QueueAnswer(true);       // "Uložit provedené změny?"
        // The second queued answer belongs to the OK/Cancel question about the changed card: false
        // keeps the other program's file and the window open, while true writes the window's
        // values and closes.
        dialogs.QueueAnswer(overwrite);  // the card changed meanwhile
        W<QPushButton>("btnEETSaveAndClose")->click();
        const auto asked = dialogs.CallsOf(TDialogCallKind::OC);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_FALSE(asked[0].aDefault);  // the default keeps the card
        EXPECT_NE(asked[0].msg.find("jiný program"), std::string::npos) << asked[0].msg;
        EXPECT_EQ(test::ReadBytes(CardDir() + "p_cust.ini") == other, !overwrite);
        EXPECT_EQ(window->isVisible(), !overwrite);
        dialogs.ClearCalls();
    }
}

TEST_F(TarvikSetTest, FailedSaveKeepsTheWindowOpenAndShowsTheError) {
    // A directory in place of the card file makes the write fail, giving error 114. The window
    // stays open with its edits and changed flag.
    std::filesystem::create_directories(CardDir() + "p_cust.ini");  // cannot be written
    Open();
    Type(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ12345678"));
    dialogs.QueueAnswer(true);
    W<QPushButton>("btnEETSaveAndClose")->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(session->SomeChanged());
    const auto errors = dialogs.CallsOf(TDialogCallKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].errCode, 114);
    EXPECT_EQ(W<QLineEdit>("edtEETDIC")->text(), QStringLiteral("CZ12345678"));
}

TEST_F(TarvikSetTest, CloseQuestionYesNoCancel) {
    struct Case {
        QMessageBox::StandardButton answer;
        bool closed;
        bool saved;
    };
    const Case cases[] = {
        {QMessageBox::Yes, true, true},
        {QMessageBox::No, true, false},
        {QMessageBox::Cancel, false, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(CardDir());
        Open();
        Type(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ12345678"));
        QString title, text;
        // The answer is queued before close(), since close() blocks in the box's modal loop.
        WhenModal<QMessageBox>([&, c](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            box->button(c.answer)->click();
        });
        window->close();
        // Streaming c.answer prints the button's enum value to name the failing row.
        EXPECT_EQ(title, QStringLiteral("Nastavení bylo změneno.")) << c.answer;
        EXPECT_EQ(text, QStringLiteral("Uložit provedené změny?"));
        EXPECT_EQ(!window->isVisible(), c.closed) << c.answer;
        EXPECT_EQ(std::filesystem::exists(CardDir() + "p_cust.ini"), c.saved) << c.answer;
    }
}

TEST_F(TarvikSetTest, CloseQuestionIsCzechAndCopiesWithCtrlC) {
    Open();
    Type(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ12345678"));
    QStringList captions;
    QString copied;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        for (auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            captions << box->button(b)->text();
        QApplication::clipboard()->clear();
        // The copy is read while the box is still up; it uses the message form's layout with the
        // Czech captions.
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        copied = QApplication::clipboard()->text();
        box->button(QMessageBox::Cancel)->click();
    });
    window->close();
    EXPECT_EQ(captions, (QStringList{"Ano", "Ne", "Storno"}));
    const QString sep(27, u'-');
    EXPECT_EQ(copied, sep + "\r\nNastavení bylo změneno.\r\n" + sep +
                          "\r\nUložit provedené změny?\r\n" + sep + "\r\nAno   Ne   Storno   \r\n" +
                          sep + "\r\n");
    EXPECT_TRUE(window->isVisible());
}

TEST_F(TarvikSetTest, TimeLimitRuleAppliesHoweverTheEntryIsConfirmed) {
    struct Case {
        const char* how;
        std::function<void(QSpinBox*)> confirm;
    };
    // Each case confirms the same entry differently: Return presses Save and Close, whose question
    // gets the queued Yes; leaving the field is followed by an explicit save; closing answers the
    // real close box with Yes.
    const Case cases[] = {
        {"Enter",
         [this](QSpinBox* mdo) {
             dialogs.QueueAnswer(true);
             QTest::keyClick(mdo, Qt::Key_Return);
         }},
        {"leaving the field",
         [this](QSpinBox* mdo) {
             LeaveField(mdo);
             dialogs.QueueAnswer(true);
             W<QPushButton>("btnEETSaveAndClose")->click();
         }},
        {"closing the window",
         [this](QSpinBox*) {
             WhenModal<QMessageBox>(
                 [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
             window->close();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::filesystem::remove_all(CardDir());
        Open();
        QSpinBox* mdo = W<QSpinBox>("seEETMDO");
        mdo->setFocus();
        // Ctrl+A then "0" replaces the whole entry. The reloaded card shows 1, whichever way the
        // window was closed.
        QTest::keyClick(mdo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(mdo, QStringLiteral("0"));
        c.confirm(mdo);
        EXPECT_FALSE(window->isVisible());
        // A fresh session reads back what was actually written, not the window's state.
        CardSession saved(GlobalErr(), app.dir(), CardDir());
        saved.LoadCard(lmFull);
        EXPECT_EQ(saved.Config().MDOTimeoutSec, 1);
    }
}

TEST_F(TarvikSetTest, EditsOfBothPagesShareOneColumn) {
    Open();
    const auto x = [this](const char* name) {
        // Pending events are processed first, so positions reflect the current page's layout.
        QApplication::processEvents();
        // Positions are mapped into window coordinates, so edits in different groups and pages
        // compare on one axis.
        return W<QWidget>(name)->mapTo(window.get(), QPoint(0, 0)).x();
    };
    const int column = x("edtEETCert");
    for (const char* name : {"edtEETCertPass", "edtEETDIC", "edtEETPlaceID", "edtEETCashSNR",
                             "edtEETServer", "seEETMDO"})
        EXPECT_EQ(x(name), column) << name;
    W<QTabWidget>("pgcCust")->setCurrentIndex(1);
    // The server edit is checked again with the second page showing, tying both pages' columns to
    // it.
    for (const char* name :
         {"edtCust2Cert", "edtCust2Pass", "edtCust2DIC", "edtCust2Prov", "edtEETServer"})
        EXPECT_EQ(x(name), column) << name;
}

TEST_F(TarvikSetTest, CloseAfterYesClosesEvenWhenTheSaveFails) {
    std::filesystem::create_directories(CardDir() + "p_cust.ini");
    Open();
    Type(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ12345678"));
    // Yes closes the window even though the save fails. The failure is still reported once through
    // the dialogs.
    WhenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::Error).size(), 1u);
}

TEST_F(TarvikSetTest, UnchangedWindowClosesWithoutAsking) {
    Open();
    QObject waiting;  // a question would block close(); this answers it and fails the test
    bool asked = false;
    WhenModal<QMessageBox>(
        [&](QMessageBox* box) {
            asked = true;
            box->button(QMessageBox::Cancel)->click();
        },
        &waiting);
    window->close();
    EXPECT_FALSE(asked);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(TarvikSetTest, CancelReloadsTheCardAndTicksTheScopes) {
    SaveCard("CZ12345678");
    Open();
    W<QCheckBox>("chkSetCustomer")->click();
    Type(W<QLineEdit>("edtCust2DIC"), QStringLiteral("CZ99"));
    dialogs.QueueAnswer(false);
    // Escape asks its question first; answering No keeps "CZ99".
    QTest::keyClick(W<QLineEdit>("edtCust2DIC"), Qt::Key_Escape);
    EXPECT_EQ(W<QLineEdit>("edtCust2DIC")->text(), QStringLiteral("CZ99"));

    dialogs.QueueAnswer(true);
    W<QPushButton>("btnCancel")->click();
    const auto questions = dialogs.CallsOf(TDialogCallKind::YN);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].msg, "Zrušit provedené změny?");
    // The saved card has no second DIČ, so reloading empties that field and restores the first
    // DIČ, the ticked scope and the visible group.
    EXPECT_EQ(W<QLineEdit>("edtCust2DIC")->text(), QString());
    EXPECT_EQ(W<QLineEdit>("edtEETDIC")->text(), QStringLiteral("CZ12345678"));
    EXPECT_TRUE(W<QCheckBox>("chkSetCustomer")->isChecked());
    EXPECT_TRUE(W<QGroupBox>("grpPoplatnik")->isVisible());
    EXPECT_FALSE(W<QPushButton>("btnCancel")->isEnabled());
}

TEST_F(TarvikSetTest, ScopeCheckBoxShowsGroupsWithoutMarkingAChange) {
    Open();
    W<QCheckBox>("chkSetCustomer")->click();
    // Unticking the scope turns it off in the config and hides three groups, yet SomeChanged stays
    // false.
    EXPECT_FALSE(session->Config().SetCustomer);
    for (const char* name : {"grpPoplatnik", "grpCert", "grpEET"}) {
        EXPECT_FALSE(W<QWidget>(name)->isVisible()) << name;
    }
    W<QTabWidget>("pgcCust")->setCurrentIndex(1);
    EXPECT_TRUE(W<QWidget>("grpc2")->isVisible());
    EXPECT_FALSE(session->SomeChanged());
    // A locked scope disables its check box.
    session->LockScope(csCustomer);
    EXPECT_FALSE(W<QCheckBox>("chkSetCustomer")->isEnabled());
}

TEST_F(TarvikSetTest, ExitRulesOfSerialAndServer) {
    Open();
    Type(W<QLineEdit>("edtEETCashSNR"), QStringLiteral("1234567"));
    LeaveField(W<QLineEdit>("edtEETCashSNR"));
    // A 7-digit serial is padded to 8 with a leading zero when the field is left, so "1234567"
    // becomes "01234567". "123a" contains a non-digit and is left as typed.
    EXPECT_EQ(W<QLineEdit>("edtEETCashSNR")->text(), QStringLiteral("01234567"));
    EXPECT_EQ(session->Config().CashSNR, "01234567");
    Type(W<QLineEdit>("edtEETCashSNR"), QStringLiteral("123a"));
    LeaveField(W<QLineEdit>("edtEETCashSNR"));
    EXPECT_EQ(W<QLineEdit>("edtEETCashSNR")->text(), QStringLiteral("123a"));

    // Enabling the field directly skips the double-click unlock.
    W<QLineEdit>("edtEETServer")->setEnabled(true);
    Type(W<QLineEdit>("edtEETServer"), QString());
    EXPECT_TRUE(Invalid("edtEETServer"));
    LeaveField(W<QLineEdit>("edtEETServer"));
    // An empty server address is red while typing; leaving the field fills in the default address
    // and clears the mark.
    EXPECT_EQ(session->Config().ServerAddress, kDefaultServerAddress);
    EXPECT_FALSE(Invalid("edtEETServer"));

    // A time limit that is not a number counts as 1 when the field is left.
    QSpinBox* mdo = W<QSpinBox>("seEETMDO");
    mdo->setValue(30);
    QTest::keyClick(mdo, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A then Delete empties the spin box text; leaving the field turns it into 1, not back
    // into 30.
    QTest::keyClick(mdo, Qt::Key_Delete);
    LeaveField(mdo);
    EXPECT_EQ(mdo->value(), 1);
    EXPECT_EQ(session->Config().MDOTimeoutSec, 1);
}

TEST_F(TarvikSetTest, CertificateChoiceWithoutCryptoTakesTheFileOnly) {
    Open(false);
    const std::string path = WriteFile("prvni.p12");
    dialogs.QueueFile(path);
    W<QPushButton>("btnEETSelCert")->click();
    const auto choices = dialogs.CallsOf(TDialogCallKind::SelectFile);
    ASSERT_EQ(choices.size(), 1u);
    // The chooser is given the extensions "p12;pfx" and a title. Without crypto, no password is
    // asked for.
    EXPECT_EQ(choices[0].msg, "p12;pfx");
    EXPECT_EQ(choices[0].title, "Vyberte certifikát");
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Input).empty());
    // The field shows only the file name, and the full path goes into its tooltip.
    EXPECT_EQ(W<QLineEdit>("edtEETCert")->text(), QStringLiteral("prvni.p12"));
    EXPECT_EQ(W<QLineEdit>("edtEETCert")->toolTip().toStdString(), path);
    EXPECT_TRUE(session->SomeChanged());

    // A cancelled choice clears both the name and the path.
    dialogs.QueueFile("");
    W<QPushButton>("btnEETSelCert")->click();
    EXPECT_EQ(session->Config().Taxpayers[0].CertName, "");
    EXPECT_EQ(session->Config().Taxpayers[0].CertPath, "");
}

TEST_F(TarvikSetTest, CertificateChoiceReadsTheDicFromTheCertificate) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    // The certificate names DIČ CZ00000019, is valid from yesterday for a year, and is stored as
    // PKCS#12 with password "eet".
    const test::TestCert cert =
        test::MakeCert(test::TaxpayerSpec("CZ00000019", now - days(1), now + days(365)));
    const std::string path = tmp.dir() + "CZ00000019.p12";
    cert.WritePkcs12(path, "eet", test::P12Kind::Aes256);

    Open(true);
    W<QTabWidget>("pgcCust")->setCurrentIndex(1);
    Type(W<QLineEdit>("edtCust2DIC"), QStringLiteral("CZ11111111"));

    // A wrong password leaves the DIČ and shows nothing; an error waiting from before stays.
    GlobalErr().AddError(103, "czech/eetdata.raw");
    dialogs.QueueFile(path);
    dialogs.QueueInput("spatne");
    W<QPushButton>("btnCust2SelCert")->click();
    EXPECT_EQ(session->Config().Taxpayers[1].DicPopl, "CZ11111111");
    EXPECT_EQ(session->Config().Taxpayers[1].CertPassword, "spatne");
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Error).empty());
    EXPECT_EQ(GlobalErr().ErrCounter(), 1);
    EXPECT_EQ(GlobalErr().XLastErrorExtraText(), "czech/eetdata.raw");
    GlobalErr().ClearError();

    dialogs.QueueFile(path);
    dialogs.QueueInput("eet");
    W<QPushButton>("btnCust2SelCert")->click();
    const auto inputs = dialogs.CallsOf(TDialogCallKind::Input);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].title, "Zadejte heslo k certifikátu");
    EXPECT_EQ(inputs[1].msg, "Heslo");
    EXPECT_EQ(inputs[1].options, "1");
    // The second prompt starts with the previously stored password and masks its entry with option
    // "1".
    EXPECT_EQ(inputs[1].valueIn, "spatne");
    EXPECT_EQ(W<QLineEdit>("edtCust2DIC")->text(), QStringLiteral("CZ00000019"));
    EXPECT_EQ(session->Config().Taxpayers[1].CertPassword, "eet");
    EXPECT_EQ(session->Config().Taxpayers[1].CertName, "CZ00000019.p12");
    // The choice was on the second taxpayer's page, so the first taxpayer's certificate stays
    // empty.
    EXPECT_EQ(session->Config().Taxpayers[0].CertName, "");

    // A cancelled prompt keeps the password and still reads the DIČ with it.
    session->Adjust([&](CardConfig& cfg) { cfg.Taxpayers[1].DicPopl.clear(); });
    dialogs.QueueFile(path);
    // nullopt stands for a cancelled prompt; the stored "eet" is still used to read the
    // certificate.
    dialogs.QueueInput(std::nullopt);
    W<QPushButton>("btnCust2SelCert")->click();
    EXPECT_EQ(session->Config().Taxpayers[1].CertPassword, "eet");
    EXPECT_EQ(session->Config().Taxpayers[1].DicPopl, "CZ00000019");
}

// A certificate EET cannot take is said when it is chosen; the choice and the DIČ it names stay.
// A wrong password still shows nothing.
TEST_F(TarvikSetTest, CertificateChoiceSaysWhatEETCannotTake) {
    using test::CertCase;
    const struct {
        CertCase kind;
        bool dicRead;
        // dicRead tells whether the certificate's DIČ replaces the typed one; shown is text the
        // single error must contain.
        std::string shown;  // in the error shown; empty: nothing is shown
    } rows[] = {
        {CertCase::Rsa2048, true, ""},
        {CertCase::Rsa4096, true,
         "Certifikát firma.p12 nelze pro EET použít:\nKlíč certifikátu je RSA 4096 bitů, EET "
         "přijímá jen klíč RSA 2048 bitů"},
        {CertCase::EcP256, true, "Klíč certifikátu je EC 256 bitů"},
        {CertCase::WithoutKey, false,
         "Certifikát firma.p12 nelze pro EET použít:\nCertifikát firma.p12 nelze načíst: soubor "
         "neobsahuje soukromý klíč"},
        {CertCase::EmptyFile, false, "soubor je prázdný"},
        {CertCase::DamagedFile, false, "soubor je poškozený"},
        {CertCase::NotYetValid, true, "Certifikát ještě není platný, platí až od "},
        {CertCase::Expired, true,
         "Certifikát firma.p12 nelze pro EET použít:\nPlatnost certifikátu skončila "},
    };
    Open(true);
    const std::string path = tmp.dir() + "firma.p12";
    for (const auto& r : rows) {
        SCOPED_TRACE(test::CertCaseName(r.kind));
        test::WriteCertCase(r.kind, path, "eet");
        // The DIČ is reset on each row so the check sees whether this certificate replaced it.
        Type(W<QLineEdit>("edtEETDIC"), QStringLiteral("CZ11111111"));
        dialogs.ClearCalls();
        dialogs.QueueFile(path);
        dialogs.QueueInput("eet");
        W<QPushButton>("btnEETSelCert")->click();
        // The chosen path stays even when the certificate cannot be used.
        EXPECT_EQ(session->Config().Taxpayers[0].CertPath, path);
        EXPECT_EQ(session->Config().Taxpayers[0].DicPopl, r.dicRead ? "CZ00000019" : "CZ11111111");
        const auto errors = dialogs.CallsOf(TDialogCallKind::Error);
        if (r.shown.empty()) {
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_EQ(errors.size(), 1u);
            for (const auto& e : errors)
                EXPECT_NE(e.shownText.find(r.shown), std::string::npos) << e.shownText;
        }
        // Problems are shown through the dialog and not left pending in the global error state.
        EXPECT_TRUE(GlobalErr().NoError()) << GlobalErr().EStr();

        // For each readable certificate, a wrong password still shows nothing.
        if (r.dicRead) {
            dialogs.ClearCalls();
            dialogs.QueueFile(path);
            dialogs.QueueInput("spatne");
            W<QPushButton>("btnEETSelCert")->click();
            EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Error).empty());
        }
    }
}

TEST_F(TarvikSetTest, ClearCertificateKeepsThePath) {
    Open();
    const std::string path = WriteFile("prvni.pfx");
    dialogs.QueueFile(path);
    W<QPushButton>("btnEETSelCert")->click();
    Type(W<QLineEdit>("edtEETCertPass"), QStringLiteral("heslo"));
    W<QToolButton>("btnEETCertCancel")->click();
    const TaxpayerSettings& t = session->Config().Taxpayers[0];
    EXPECT_EQ(t.CertName, "");
    EXPECT_EQ(t.CertPassword, "");
    // Clearing empties the name and the password, but the path stays and the field turns red.
    EXPECT_EQ(t.CertPath, path);
    EXPECT_TRUE(Invalid("edtEETCert"));
}

TEST_F(TarvikSetTest, PasswordIsShownOnlyWhileTheButtonIsHeld) {
    Open();
    W<QTabWidget>("pgcCust")->setCurrentIndex(1);
    QLineEdit* pass = W<QLineEdit>("edtCust2Pass");
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    for (const char* name : {"btnCust2Cert", "btnCust2ClrCert"}) {
        QToolButton* b = W<QToolButton>(name);
        // Pressing the button shows the password in plain text and releasing it masks it again;
        // both buttons behave alike.
        QTest::mousePress(b, Qt::LeftButton);
        EXPECT_EQ(pass->echoMode(), QLineEdit::Normal) << name;
        QTest::mouseRelease(b, Qt::LeftButton);
        EXPECT_EQ(pass->echoMode(), QLineEdit::Password) << name;
    }
    QToolButton* b = W<QToolButton>("btnCust2Cert");
    QTest::mousePress(b, Qt::LeftButton);
    QEvent leave(QEvent::Leave);
    // Leaving the button while it is held masks the password at once; the first page's password is
    // not affected.
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(W<QLineEdit>("edtEETCertPass")->echoMode(), QLineEdit::Password);
    QTest::mouseRelease(b, Qt::LeftButton);

    // The WiFi button unmasks only the WiFi password.
    QTest::mousePress(W<QToolButton>("btnEETWiFi"), Qt::LeftButton);
    EXPECT_EQ(W<QLineEdit>("edtEETWiFiPass")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    QTest::mouseRelease(W<QToolButton>("btnEETWiFi"), Qt::LeftButton);
    EXPECT_EQ(W<QLineEdit>("edtEETWiFiPass")->echoMode(), QLineEdit::Password);
}

TEST_F(TarvikSetTest, ServerFieldUnlocksOnlyByADoubleClickInsideIt) {
    Open();
    QLineEdit* server = W<QLineEdit>("edtEETServer");
    QGroupBox* group = W<QGroupBox>("grpEET");
    // A double click on the group outside the field leaves the field locked. One inside the field
    // unlocks it and its label.
    QTest::mouseDClick(group, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(server->isEnabled());
    QTest::mouseDClick(server, Qt::LeftButton, {}, server->rect().center());
    EXPECT_TRUE(server->isEnabled());
    EXPECT_TRUE(W<QLabel>("lblServer")->isEnabled());
}

TEST_F(TarvikSetTest, HiddenServiceTriggerNeedsBothRightKeysAndTheSpot) {
    struct Case {
        const char* control;
        bool ctrl;
        bool shift;
        QPoint pos;
        bool fires;
    };
    // A case fires only with both the right Ctrl and the right Shift held and a double click at
    // the right spot. On pnl1, (15,7) and (19,9) fire while (10,7) and (15,10) do not;
    // grpPoplatnik fires at (11,6).
    const Case cases[] = {
        {"pnl1", true, true, {15, 7}, true},   {"grpPoplatnik", true, true, {11, 6}, true},
        {"pnl1", true, false, {15, 7}, false}, {"pnl1", false, true, {15, 7}, false},
        {"pnl1", true, true, {10, 7}, false},  {"pnl1", true, true, {15, 10}, false},
        {"pnl1", true, true, {19, 9}, true},
    };
    int fired = 0;
    QWidget* owner = nullptr;
    hooks.ServiceRestore = [&](QWidget* w) {
        ++fired;
        owner = w;
    };
    Open();
    for (const Case& c : cases) {
        fired = 0;
        if (c.ctrl) PressKey(Qt::Key_Control, kKeysymControlR, true);
        if (c.shift) PressKey(Qt::Key_Shift, kKeysymShiftR, true);
        QWidget* control = W<QWidget>(c.control);
        QTest::mouseDClick(control, Qt::LeftButton, {}, c.pos);
        EXPECT_EQ(fired, c.fires ? 1 : 0) << c.control << " " << c.pos.x() << "," << c.pos.y();
        if (c.fires) {
            // The hook receives the control that was clicked.
            EXPECT_EQ(owner, control);
        }
        // Both keys are released after each case, so the next case starts from a clean key state.
        PressKey(Qt::Key_Control, kKeysymControlR, false);
        PressKey(Qt::Key_Shift, kKeysymShiftR, false);
    }
    // The left-hand keys do not count.
    fired = 0;
    PressKey(Qt::Key_Shift, kKeysymShiftL, true);
    // A raw keysym is sent together with the left Shift press.
    PressKey(Qt::Key_Control, 0xffe3, true);
    QTest::mouseDClick(W<QWidget>("pnl1"), Qt::LeftButton, {}, QPoint(15, 7));
    EXPECT_EQ(fired, 0);
    // The key state shows left Shift as held, so the zero count comes from the rule and not from a
    // lost event.
    EXPECT_TRUE(window->KeyState().LeftShift());
}

TEST_F(TarvikSetTest, HandlerExceptionsAreShownNotFatal) {
    // The hook throws; the window reports the message in an error dialog and stays open.
    hooks.SysUpdate = [] { throw std::runtime_error("porucha"); };
    Open();
    W<QPushButton>("btnEETSysUpdate")->click();
    const auto errors = dialogs.CallsOf(TDialogCallKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].msg.find("porucha"), std::string::npos);
    EXPECT_TRUE(window->isVisible());
}

// Captions, placeholders and buttons keep their full text at a large font too.
TEST_F(TarvikSetTest, NothingIsCutAtALargeFont) {
    const QFont previous = QApplication::font();
    QFont large = previous;
    large.setPointSize(18);
    QApplication::setFont(large);
    Open(true);
    for (int page : {0, 1}) {
        W<QTabWidget>("pgcCust")->setCurrentIndex(page);
        QApplication::processEvents();
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            const QString name = w->objectName();
            if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
                // Each visible label and button must be at least as wide as its size hint and as
                // tall as its minimum size hint.
                EXPECT_GE(w->width(), w->sizeHint().width()) << name.toStdString();
                EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name.toStdString();
            }
            if (auto* edit = qobject_cast<QLineEdit*>(w);
                edit && !edit->placeholderText().isEmpty()) {
                // Each edit with a placeholder must be wider than the placeholder's advance width
                // at its own font.
                EXPECT_GT(edit->width(),
                          QFontMetrics(edit->font()).horizontalAdvance(edit->placeholderText()))
                    << name.toStdString();
            }
        }
    }
    // The window is destroyed before the font is restored, so the next test builds its window at
    // the usual font.
    window.reset();
    QApplication::setFont(previous);
}

}  // namespace
}  // namespace tarvik
