/*
 * Tests the dialog front end. Free functions such as MsgInfo, MsgBoxYN and InputQueryEx go to
 * whichever dialog service is registered; with none registered, they answer with their default and
 * only write a log line. The scripted service records each call and hands out queued answers, and
 * TScopedDialogService registers it for one scope. The log lines, the error sound hook and the way
 * the global error object reaches the dialogs are checked along the way.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/dialogs_scripted.h"
#include "app/terr.h"
#include "log_capture.h"
#include "platform/program_path.h"

namespace tarvik::test {
namespace {

// Each test starts without an implementation and with a counting sound hook.
class DialogFrontEnd : public ::testing::Test {
  protected:
    // Registration and the sound hook are process-wide, so each test starts and ends with neither;
    // this keeps one test's service from answering another test's dialogs.
    DialogFrontEnd() {
        RegisterDialogService(nullptr);
        SetDialogSoundHook([this] { ++sounds; });
    }
    ~DialogFrontEnd() override {
        RegisterDialogService(nullptr);
        SetDialogSoundHook(nullptr);
    }

    LogCapture log;
    int sounds = 0;
};

// Without a service, each question returns the default it was passed and writes one level-3 line
// whose extra fields read auto. Line breaks become bars but <br> is kept, and error 105 is
// expanded through its template, which adds two trailing spaces.
TEST_F(DialogFrontEnd, WithoutImplementationAnswersByItselfAndLogs) {
    struct Case {
        std::function<bool()> call;  // returns the answer (or false for the notices)
        bool answer;
        std::int32_t errNr;
        std::string line;
    };
    std::string value = "původní";
    const std::vector<Case> cases = {
        {[] { return MsgInfo("první\r\ndruhý<br>třetí"), false; }, false, 0,
         "[MB:OK:auto:auto]první|druhý<br>třetí"},
        {[] { return MsgInfo("TX", "a\nb", "", "", ""), false; }, false, 0, "[MB:OK:auto:auto]a|b"},
        {[] { return MsgError(105, "a.txt"), false; }, false, 105,
         "[MB:ERR:auto:auto]Chyba IO u souboru a.txt  "},
        {[] { return MsgError("TX", 1, "Není nastaven certifikát"), false; }, false, 1,
         "[MB:ERR:auto:auto]Není nastaven certifikát"},
        {[] { return MsgBoxYN("Uložit provedené změny?", false); }, false, 0,
         "[MB:YN:auto:auto:auto]Uložit provedené změny?:0"},
        {[] { return MsgBoxYN("TX", "Pokračovat?", true); }, true, 0,
         "[MB:YN:auto:auto:auto]Pokračovat?:1"},
        {[] { return MsgBoxOC("TX", "Spustit aplikaci TarvikSet?", true, "", "", "##5000#"); },
         true, 0, "[MB:OC:auto:auto]Spustit aplikaci TarvikSet?:1"},
        {[] { return MsgBoxYNErr("Chyba\r\nsmazat?", false); }, false, 0,
         "[MB:YNErr:auto:auto:auto]Chyba|smazat?:0"},
        {[] { return MsgBoxYNErr("TX", "Znovu?", true); }, true, 0,
         "[MB:YNErr:auto:auto:auto]Znovu?:1"},
        {[&value] {
             // Option 1 asks for a masked entry. Without a service the call answers false, and
             // value is checked below to be unchanged.
             return InputQueryEx("TX", "Heslo", "Zadejte heslo k certifikátu", "1", value);
         },
         false, 0, "[MB:IB:auto:auto:auto]Heslo/Zadejte heslo k certifikátu:0"},
    };
    for (const auto& c : cases) {
        log.lines.clear();
        EXPECT_EQ(c.call(), c.answer) << c.line;
        ASSERT_EQ(log.lines.size(), 1u) << c.line;
        EXPECT_EQ(log.lines[0].text, c.line);
        EXPECT_EQ(log.lines[0].level, 3);
        EXPECT_EQ(log.lines[0].errNr, c.errNr) << c.line;
        EXPECT_EQ(log.lines[0].sender, "") << c.line;  // the sender changes nothing
    }
    EXPECT_EQ(value, "původní");
    log.lines.clear();
    // Unlike the message boxes, file selection without a service returns an empty name and logs
    // nothing.
    EXPECT_EQ(SelectFile("TX", "p12;pfx"), "");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(sounds, 0);
    EXPECT_FALSE(DialogServiceRegistered());
}

TEST_F(DialogFrontEnd, ForwardsToTheImplementationWithItsLogLines) {
    TScriptedDialogs dialogs;
    TScopedDialogService scope(dialogs);
    // Answers are taken in call order: true goes to MsgBoxYN, false to MsgBoxOC, and MsgBoxYNErr
    // finds the queue empty. The one queued file goes to the first SelectFile, so the second gets
    // an empty name.
    dialogs.QueueAnswer(true);
    dialogs.QueueAnswer(false);
    dialogs.QueueFile("/karta/p_key.pfx");

    MsgInfo("Hotovo<BR>vše", "Výsledek");
    EXPECT_TRUE(MsgBoxYN("Zrušit provedené změny?", false));
    EXPECT_FALSE(MsgBoxOC("TX", "Pokračovat?", true));
    EXPECT_TRUE(MsgBoxYNErr("Znovu?", true));  // queue empty: the default
    MsgError("TarvikSet", 4, "Chybný kód");
    EXPECT_EQ(SelectFile("TX", "p12;pfx", "", "p_key.pfx"), "/karta/p_key.pfx");
    EXPECT_EQ(SelectFile("TX", "uef"), "");

    EXPECT_EQ(sounds, 2);  // the error box and the error question
    // With a service, the lines lose the auto fields of the no-service form, and the YNErr kind is
    // written as YNERR.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               "[MB:OK]Hotovo|vše",
                               "[MB:YN:auto]Zrušit provedené změny?:1",
                               "[MB:OC:auto]Pokračovat?:0",
                               "[MB:YNERR:auto]Znovu?:1",
                               "[MB:ERR]Chybný kód  ",
                           }));
    EXPECT_EQ(log.lines[4].errNr, 4);
    // "Error:[4]:[MB:ERR]...": the sender changes nothing in the lines.
    for (const auto& line : log.lines) EXPECT_EQ(line.sender, "") << line.text;

    const auto& calls = dialogs.Calls();
    // Seven calls are expected: the five boxes and both file selections. The Info call receives
    // its text with <BR> already turned into CRLF.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].kind, TDialogCallKind::Info);
    EXPECT_EQ(calls[0].shownText, "Hotovo\r\nvše");
    EXPECT_EQ(calls[0].title, "Výsledek");
    EXPECT_EQ(calls[1].title, ExecutableFileName());  // no title: the program's name
    EXPECT_FALSE(calls[1].aDefault);
    EXPECT_EQ(calls[2].sender, "TX");
    EXPECT_EQ(calls[4].kind, TDialogCallKind::Error);
    EXPECT_EQ(calls[4].errCode, 4);
    EXPECT_EQ(calls[4].msg, "Chybný kód");
    // The suggested file name becomes the dialog's starting value, and with no title given the
    // dialog gets a fixed prompt.
    EXPECT_EQ(calls[5].valueIn, "p_key.pfx");
    EXPECT_EQ(calls[5].title, "Vyber soubor:");
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::SelectFile).size(), 2u);
    EXPECT_EQ(dialogs.PendingAnswers(), 0u);
}

// The outer service is registered directly and stays registered after the scope ends; the
// fixture's destructor clears it.
TEST_F(DialogFrontEnd, ScopedRegistrationRestoresThePreviousOne) {
    TScriptedDialogs outer;
    TScriptedDialogs inner;
    RegisterDialogService(&outer);
    {
        TScopedDialogService scope(inner);
        MsgInfo("a");
    }
    MsgInfo("b");
    EXPECT_EQ(inner.Calls().size(), 1u);
    EXPECT_EQ(outer.Calls().size(), 1u);
}

// Option 1 anywhere in the comma list masks the entry, so the result line shows *** whether the
// entry was accepted or cancelled. Without that option the line shows the value after the call,
// which on cancel is the untouched prefilled text. The prompt is always logged first, at level 9.
TEST_F(DialogFrontEnd, MaskedInputNeverLogsTheEntry) {
    TScriptedDialogs dialogs;
    TScopedDialogService scope(dialogs);
    struct Case {
        std::optional<std::string> entry;
        std::string options;
        bool ok;
        std::string valueAfter;
        std::string lastLine;
    };
    const Case cases[] = {
        {"tajné heslo", "1", true, "tajné heslo", "InputQueryEx:1-***"},
        {"tajné heslo", "0, 1", true, "tajné heslo", "InputQueryEx:1-***"},
        {std::nullopt, "1", false, "předvyplněno", "InputQueryEx:0-***"},
        {"12345678", "", true, "12345678", "InputQueryEx:1-12345678"},
        {"12345678", "10", true, "12345678", "InputQueryEx:1-12345678"},
        {std::nullopt, "", false, "předvyplněno", "InputQueryEx:0-předvyplněno"},
    };
    for (const auto& c : cases) {
        log.lines.clear();
        dialogs.QueueInput(c.entry);
        std::string value = "předvyplněno";
        EXPECT_EQ(InputQueryEx("TX", "Heslo", "Zadejte heslo k certifikátu", c.options, value),
                  c.ok);
        EXPECT_EQ(value, c.valueAfter);
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0].level, 9);
        EXPECT_EQ(log.lines[0].text, "InputQueryEx:Zadejte heslo k certifikátu");
        EXPECT_EQ(log.lines[1].level, 3);
        EXPECT_EQ(log.lines[1].text, c.lastLine) << c.options;
    }
}

// An error added while no service is registered reaches only the log, as one noPrepare line
// carrying its code.
TEST_F(DialogFrontEnd, GlobalErrorObjectReachesDialogsOnlyWhenRegistered) {
    InstallGlobalErrHandlers();
    ReleaseGlobalErr();
    GlobalErr().AddError(4, "Chybný kód", true, true);
    // Only the error object's own line; the dialog service writes nothing.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "Chybný kód  ");
    EXPECT_EQ(log.lines[0].errNr, 4);
    EXPECT_TRUE(log.lines[0].noPrepare);

    TScriptedDialogs dialogs;
    TScopedDialogService scope(dialogs);
    // With a service registered, the errors added with both flags false are shown together by
    // HandleError. They appear in one Error dialog with the first code, each line prefixed by its
    // code and joined by CRLF. HandleErrorOrOK then shows only its OK text as Info.
    GlobalErr().AddError(105, "a.txt", false, false);
    GlobalErr().AddError(114, "b.txt", false, false);
    GlobalErr().HandleError();
    GlobalErr().HandleErrorOrOK("Uloženo");
    ASSERT_EQ(dialogs.Calls().size(), 2u);
    EXPECT_EQ(dialogs.Calls()[0].kind, TDialogCallKind::Error);
    EXPECT_EQ(dialogs.Calls()[0].errCode, 105);
    EXPECT_EQ(dialogs.Calls()[0].shownText,
              "[105]:Chyba IO u souboru a.txt  \r\n[114]:Chyba přístupu k souboru b.txt  ");
    EXPECT_EQ(dialogs.Calls()[1].kind, TDialogCallKind::Info);
    EXPECT_EQ(dialogs.Calls()[1].shownText, "Uloženo");

    // Removes the handlers and the error object so later tests do not inherit them.
    SetGlobalErrHandlers(nullptr, nullptr, nullptr);
    ReleaseGlobalErr();
}

}  // namespace
}  // namespace tarvik::test
