/*
 * Checks the message form and its helpers: how long text is cut and wrapped, which button Enter
 * and Escape press, button order and captions, Ctrl+C copying, the countdown timeout,
 * display-option parsing, and the registration that routes MsgBoxYN, InputQueryEx and file filters
 * through these forms. Each modal form is driven by WhenModal. WhenModal queues an action that
 * runs once the form's own event loop is up, so it must be called before the call that shows and
 * blocks on the form. Tests that need the routed window messages hold a TZqWinMessagesRegistration
 * for their whole span.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "app/dialogs.h"
#include "gui/input_form.h"
#include "gui/message_form.h"
#include "gui/window_dialogs.h"
#include "modal_helper.h"
#include "platform/clock.h"

namespace tarvik {
namespace {

using test::WhenModal;

TEST(PrepareMessageText, CutsAndWrapsLongText) {
    struct Case {
        const char* name;
        QString in;
        int expectedLines;
        int longestLine;
    };
    // "slovo " has 6 characters including its space, so 67 repeats give 402 characters. Wrapping
    // at 150 then needs three lines, and the longest is expected to be exactly 150.
    const QString words = QString(QStringLiteral("slovo ")).repeated(67);  // 402 characters
    const Case cases[] = {
        {"short text stays", QStringLiteral("Ahoj světe"), 1, 10},
        {"400 characters without spaces stay whole", QString(400, u'x'), 1, 400},
        {"1500 characters are cut to 1000", QString(1500, u'x'), 1, 1000},
        {"a line with spaces wraps at 150", words, 3, 150},
        {"every kind of line break counts", QStringLiteral("a\r\nb\nc\rd"), 4, 1},
    };
    for (const Case& c : cases) {
        // PrepareMessageText joins its output lines with CR LF, so splitting on that pair counts
        // the lines. In the "a\r\nb\nc\rd" case a lone LF and a lone CR each end a line too,
        // giving four one-character lines.
        const QStringList lines = PrepareMessageText(c.in).split(QStringLiteral("\r\n"));
        int longest = 0;
        // The int() cast is needed because QString::size returns qsizetype, and std::max takes
        // both arguments of one type.
        for (const QString& line : lines) longest = std::max(longest, int(line.size()));
        // The case name is streamed after each check so a failure names the row it came from.
        EXPECT_EQ(lines.size(), c.expectedLines) << c.name;
        EXPECT_EQ(longest, c.longestLine) << c.name;
    }
    // Wrapping loses no character.
    EXPECT_EQ(PrepareMessageText(words).remove(QStringLiteral("\r\n")), words);
}

// With the second argument true, the negative button (No or Cancel) is the default; with false,
// the positive one is. A lone OK is the default either way. Escape maps to No or Cancel, and falls
// back to OK when OK is the only button.
TEST(MessageFormButtons, DefaultAndEscapeButtons) {
    const TDialogButtons yn = ButtonBit(dbYes) | ButtonBit(dbNo);
    const TDialogButtons ok = ButtonBit(dbOK);
    const TDialogButtons oc = ButtonBit(dbOK) | ButtonBit(dbCancel);
    EXPECT_EQ(PickDefaultButton(yn, true), dbNo);
    EXPECT_EQ(PickDefaultButton(yn, false), dbYes);
    EXPECT_EQ(PickDefaultButton(oc, true), dbCancel);
    EXPECT_EQ(PickDefaultButton(oc, false), dbOK);
    EXPECT_EQ(PickDefaultButton(ok, true), dbOK);
    EXPECT_EQ(PickCancelButton(yn), dbNo);
    EXPECT_EQ(PickCancelButton(oc), dbCancel);
    EXPECT_EQ(PickCancelButton(ok), dbOK);
}

TEST(MessageForm, ShowsButtonsInOrderWithCaptionsAndKindCaption) {
    // The buttons form a bitmask, so the order they are written in carries nothing. The x checks
    // below show the form lays them out as Yes, No, Abort. The empty caption argument makes the
    // form use the caption of the kind, as the next check shows.
    TMessageFormZq form(nullptr, QStringLiteral("Text"), dkConfirmation,
                        ButtonBit(dbNo) | ButtonBit(dbYes) | ButtonBit(dbAbort), true, {}, {}, 0,
                        false);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Potvrzení"));
    ASSERT_NE(form.Button(dbYes), nullptr);
    EXPECT_EQ(form.Button(dbYes)->text(), QStringLiteral("&Ano"));
    EXPECT_EQ(form.Button(dbAbort)->text(), QStringLiteral("$Přerušit"));
    EXPECT_EQ(form.Button(dbOK), nullptr);
    EXPECT_LT(form.Button(dbYes)->x(), form.Button(dbNo)->x());
    EXPECT_LT(form.Button(dbNo)->x(), form.Button(dbAbort)->x());
    // The true argument makes No the default, matching PickDefaultButton(yn, true).
    EXPECT_TRUE(form.Button(dbNo)->isDefault());
    // The text is never taken as markup.
    TMessageFormZq html(nullptr, QStringLiteral("<b>x</b>"), dkError, ButtonBit(dbOK), false,
                        QStringLiteral("Titulek"), {}, 0, false);
    // Plain-text format makes the label show "<b>x</b>" character by character; a caption passed
    // in replaces the kind's caption.
    EXPECT_EQ(html.Message->textFormat(), Qt::PlainText);
    EXPECT_EQ(html.windowTitle(), QStringLiteral("Titulek"));
}

TEST(MessageForm, EnterAndEscapeAnswerNoWhenTheDefaultIsNo) {
    // Both keys end on No here. Enter presses the default, which is No because the flag is true;
    // Escape presses the cancel button, which is No for a Yes/No pair.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        // The key press is queued first because ShowMessageForm blocks in the modal loop until a
        // button ends it.
        WhenModal<TMessageFormZq>(
            [key](TMessageFormZq* form) { QTest::keyClick(form, Qt::Key(key)); });
        EXPECT_EQ(ShowMessageForm(QStringLiteral("Uložit?"), dkConfirmation,
                                  ButtonBit(dbYes) | ButtonBit(dbNo), true, {}),
                  mrNo)
            << key;
    }
    // Same buttons with the flag false: Enter now presses Yes.
    WhenModal<TMessageFormZq>([](TMessageFormZq* form) { QTest::keyClick(form, Qt::Key_Return); });
    EXPECT_EQ(ShowMessageForm(QStringLiteral("Uložit?"), dkConfirmation,
                              ButtonBit(dbYes) | ButtonBit(dbNo), false, {}),
              mrYes);
    // Escape still picks Cancel for OK/Cancel, whichever button is the default.
    WhenModal<TMessageFormZq>([](TMessageFormZq* form) { QTest::keyClick(form, Qt::Key_Escape); });
    EXPECT_EQ(ShowMessageForm(QStringLiteral("OK?"), dkConfirmation,
                              ButtonBit(dbOK) | ButtonBit(dbCancel), false, {}),
              mrCancel);
}

TEST(MessageForm, CtrlCCopiesCaptionTextAndButtons) {
    // The clipboard is cleared first so text left over from earlier cannot satisfy the check.
    QApplication::clipboard()->clear();
    WhenModal<TMessageFormZq>([](TMessageFormZq* form) {
        QTest::keyClick(form, Qt::Key_C, Qt::ControlModifier);
        // Clicking OK closes the form; without it ShowMessageForm would not return.
        form->Button(dbOK)->click();
    });
    ShowMessageForm(QStringLiteral("První\r\ndruhý"), dkInformation,
                    ButtonBit(dbOK) | ButtonBit(dbCancel), false, QStringLiteral("Okno"));
    // The copy is a 27-dash separator, the caption, a separator, the message lines, a separator,
    // the button captions each followed by three spaces with the '&' dropped, and a last
    // separator. Every line ends in CR LF.
    const QString sep(27, u'-');
    EXPECT_EQ(QApplication::clipboard()->text(), sep + "\r\nOkno\r\n" + sep +
                                                     "\r\nPrvní\r\ndruhý\r\n" + sep +
                                                     "\r\nOK   Zrušit   \r\n" + sep + "\r\n");
}

TEST(MessageForm, TimeoutCountsDownInTheDefaultButtonAndAnswersWithIt) {
    // The override replaces the clock the form reads, so the countdown moves only through Advance
    // and not with real time.
    ScopedClockOverride clock(std::chrono::system_clock::now());
    QStringList captions;
    // The first caption shows the full 3000 ms as "[3,0]". After 1500 ms are advanced and 150 ms
    // of event loop pass, the caption reads 3000 − 1500 = 1500 ms as "[1,5]". A further 1600 ms
    // reaches 3100 ms, past the limit, so the form answers with its default button.
    WhenModal<TMessageFormZq>([&](TMessageFormZq* form) {
        captions << form->Button(dbNo)->text();
        clock.Advance(std::chrono::milliseconds(1500));
        QTimer::singleShot(150, [&, form] {
            captions << form->Button(dbNo)->text();
            clock.Advance(std::chrono::milliseconds(1600));
        });
    });
    // The last argument is the timeout in milliseconds. The flag true makes No the default, and
    // the timeout answers with it.
    const int result = ShowMessageForm(QStringLiteral("Spustit?"), dkConfirmation,
                                       ButtonBit(dbYes) | ButtonBit(dbNo), true, {}, {}, 0, 3000);
    EXPECT_EQ(result, mrNo);
    ASSERT_EQ(captions.size(), 2);
    EXPECT_EQ(captions[0], QStringLiteral("&Ne [3,0]"));
    EXPECT_EQ(captions[1], QStringLiteral("&Ne [1,5]"));
}

TEST(MessageForm, DisplayOptionsGiveTimeoutAndNegativeDefault) {
    // The '#'-separated fields give font size 12 and timeout 2500 ms, and the third field "2,1"
    // sets the negative default.
    const TDisplayOptions o = ParseDisplayOptions("#12#2500#2,1");
    EXPECT_EQ(o.FontSize, 12);
    EXPECT_EQ(o.TimeoutMs, 2500);
    EXPECT_TRUE(o.NegativeDefault);
    // Empty fields and a non-number leave every option at zero or false rather than failing the
    // parse.
    const TDisplayOptions empty = ParseDisplayOptions("##x");
    EXPECT_EQ(empty.FontSize, 0);
    EXPECT_EQ(empty.TimeoutMs, 0);
    EXPECT_FALSE(empty.NegativeDefault);
}

TEST(WinMessages, BrBecomesALineBreakAndQuestionsAnswer) {
    // While the registration lives, MsgBoxYN and InputQueryEx open these forms.
    TZqWinMessagesRegistration registration;
    QString shown;
    WhenModal<TMessageFormZq>([&](TMessageFormZq* form) {
        shown = form->Message->text();
        QTest::keyClick(form, Qt::Key_Return);
    });
    // Enter makes MsgBoxYN return false, so with false as its second argument the default button
    // is the one that answers false.
    EXPECT_FALSE(MsgBoxYN("První<BR>druhý", false));
    // "<BR>" arrives in the label as a newline, since the label takes no markup.
    EXPECT_EQ(shown, QStringLiteral("První\ndruhý"));
    WhenModal<TMessageFormZq>([](TMessageFormZq* form) { form->Button(dbYes)->click(); });
    EXPECT_TRUE(MsgBoxYN("Opravdu?", false));
}

TEST(WinMessages, RegistrationEndsWithItsLifetime) {
    {
        TZqWinMessagesRegistration registration;
        // While it lives, the registration is the service that DialogService returns.
        EXPECT_EQ(DialogService(), &registration.Messages());
    }
    // Leaving the scope unregisters the service, so nothing points at the destroyed object.
    EXPECT_FALSE(DialogServiceRegistered());
}

// Option "1" masks the entry, and "" leaves it plain. The edit starts with the value passed in and
// takes at most 255 characters. Escape returns false and leaves value as it was, even after "nove"
// was typed.
TEST(WinMessages, InputMasksWithOptionOneAndCancelKeepsTheValue) {
    TZqWinMessagesRegistration registration;
    WhenModal<TInputFormZq>([](TInputFormZq* form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Zadejte heslo k certifikátu"));
        EXPECT_EQ(form->Prompt->text(), QStringLiteral("Heslo"));
        EXPECT_EQ(form->Edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form->Edit->maxLength(), 255);
        EXPECT_EQ(form->Edit->text(), QStringLiteral("staré"));
        QTest::keyClicks(form->Edit, QStringLiteral("nove"));
        QTest::keyClick(form, Qt::Key_Escape);
    });
    std::string value = "staré";
    EXPECT_FALSE(InputQueryEx("", "Zadejte heslo k certifikátu", "Heslo", "1", value));
    EXPECT_EQ(value, "staré");

    WhenModal<TInputFormZq>([](TInputFormZq* form) {
        EXPECT_EQ(form->Edit->echoMode(), QLineEdit::Normal);
        form->Edit->setText(QStringLiteral("12345678"));
        // Return in the edit accepts, and value receives the typed text.
        QTest::keyClick(form->Edit, Qt::Key_Return);
    });
    EXPECT_TRUE(InputQueryEx("", "Ověřovací kód", "Zadejte ověřovací kód", "", value));
    EXPECT_EQ(value, "12345678");
}

TEST(WinMessages, FileFilterInQtSyntax) {
    // For "p12;pfx" the filter has a combined entry, a group entry, one entry per type with pfx
    // listed before p12, and then all files. Entries are joined by ";;" and patterns by spaces. An
    // unrecognised single extension such as "raw" gets one generic entry plus all files.
    EXPECT_EQ(ToQtFileFilter(BuildFileFilter("p12;pfx")),
              QStringLiteral("Všechny podporované formáty (*.p12 *.pfx);;"
                             "Certifikáty P12, PFX (*.p12 *.pfx);;"
                             "Certifikát typu PFX (*.pfx);;Certifikát typu P12 (*.p12);;"
                             "Všechny soubory (*)"));
    EXPECT_EQ(ToQtFileFilter(BuildFileFilter("raw")),
              QStringLiteral("Soubor (*.raw);;Všechny soubory (*)"));
}

}  // namespace
}  // namespace tarvik
