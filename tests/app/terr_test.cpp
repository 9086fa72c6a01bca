/*
 * Tests the TErr error collector, which gathers error codes with extra texts, formats them from
 * code templates, logs them and hands them to display handlers. TErrTest attaches three recording
 * handlers through AssignMessages: errors and information go into shown, log lines go into logged,
 * and the onShow hook runs test code while a message is being displayed. The tests cover the path
 * from AddError through the collection (EStr, first/last code, counters) to HandleError, which
 * shows and then clears. They also cover disabling, result strings, backups and the process-wide
 * GlobalErr.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/error_texts.h"
#include "app/terr.h"

namespace tarvik {
// Named like the program's own exceptions: the class name loses the namespace.
struct EOwnTestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
}  // namespace tarvik

namespace tarvik::test {
namespace {

// isError tells which display handler was called; code stays 0 for the information handler.
struct ShownMessage {
    bool isError = false;
    std::int32_t code = 0;
    std::string text;
};

struct LoggedLine {
    std::string sender;
    std::int32_t errNr = 0;
    std::string text;
};

// A TErr whose handlers record what they would show and log.
class TErrTest : public ::testing::Test {
  protected:
    TErrTest() { Attach(err); }

    // Handler order for AssignMessages is error display, information display, log.
    void Attach(TErr& target) {
        target.AssignMessages(
            [this](std::string_view, std::int32_t code, const std::string& msg, const std::string&,
                   bool, bool fGetStrFromErr) {
                // Every error display in these tests is expected to take its text from the
                // collection.
                EXPECT_TRUE(fGetStrFromErr);
                shown.push_back({true, code, msg});
                // Runs after recording, so code run from onShow sees the current message already
                // counted.
                if (onShow) onShow();
            },
            [this](std::string_view, const std::string& msg, const std::string&, const std::string&,
                   const std::string&) {
                shown.push_back({false, 0, msg});
                if (onShow) onShow();
            },
            [this](std::string_view sender, std::int32_t nr, const std::string& what) {
                logged.push_back({std::string(sender), nr, what});
            });
    }

    TErr err{"TTest"};
    std::vector<ShownMessage> shown;
    std::vector<LoggedLine> logged;
    std::function<void()> onShow;
};

// The third and fourth arguments are handle and log: this add is logged at once but not shown.
// Code 4's text is the extra text itself, followed by the two trailing spaces that generated texts
// carry.
TEST_F(TErrTest, UniversalErrorIsLoggedThenShownOnceByHandleError) {
    err.AddError(4, "Chybný kód", false, true);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].errNr, 4);
    EXPECT_EQ(logged[0].text, "Chybný kód  ");
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(err.IsError());

    err.HandleError();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].isError);
    EXPECT_EQ(shown[0].code, 4);
    EXPECT_TRUE(shown[0].text.starts_with("Chybný kód ")) << shown[0].text;
    // HandleError clears the collection after showing it.
    EXPECT_EQ(err.EStr(), "");
    EXPECT_EQ(err.AddCounter(), 0);
    EXPECT_TRUE(err.NoError());
}

// With neither handle nor log set, errors only gather in the collection.
TEST_F(TErrTest, CollectedErrorsShowInOneBoxUnderTheFirstCode) {
    err.AddError(105, "a.txt", false, false);
    err.AddError("TCard", 114, "b.txt", false, false);
    EXPECT_TRUE(logged.empty());
    // EStr joins "[code]:text" entries with CRLF, and EStrMsg drops the code prefix.
    EXPECT_EQ(err.EStr(),
              "[105]:Chyba IO u souboru a.txt  \r\n[114]:Chyba přístupu k souboru b.txt  ");
    EXPECT_EQ(err.EStrMsg(), "Chyba IO u souboru a.txt  \r\nChyba přístupu k souboru b.txt  ");
    EXPECT_EQ(err.XFirstError(), 105);
    EXPECT_EQ(err.XFirstErrorExtraText(), "a.txt");
    EXPECT_EQ(err.XLastError(), 114);
    EXPECT_EQ(err.XLastErrorExtraText(), "b.txt");
    EXPECT_EQ(err.XLastGeneratedErrorText(), "[114]:Chyba přístupu k souboru b.txt  ");
    EXPECT_EQ(err.ErrCounter(), 2);

    const std::string collected = err.EStr();
    err.HandleError();
    ASSERT_EQ(shown.size(), 1u);
    // The whole collection is shown in one message under the first code.
    EXPECT_EQ(shown[0].code, 105);
    EXPECT_EQ(shown[0].text, collected);
}

TEST_F(TErrTest, CodeTextForms) {
    err.AddError(std::string("E12.5"), "x");
    // "E12.5" becomes 10000000 + 12*100 + 5 = 10001205 and is written back as "E012.05".
    EXPECT_EQ(err.XLastError(), 10001205);
    EXPECT_EQ(err.XLastErrorDotNr(), "E012.05");
    EXPECT_EQ(err.XLastGeneratedErrorText(), "[E012.05]:x  ");
    err.AddError(std::string("neznámý"), "y");
    // An unreadable code text becomes code 2, which is written as "Chyba:" with no bracketed code.
    EXPECT_EQ(err.XLastError(), 2);
    EXPECT_EQ(err.XLastGeneratedErrorText(), "Chyba:y  ");
}

TEST_F(TErrTest, NoErrorCodesGoToTheInformationHandler) {
    struct Case {
        std::int32_t code;
        const char* extra;
        bool shownAsError;
    };
    // 900-999 only change the displayed text; they are still shown as errors.
    const Case cases[] = {{1, "Hotovo", false}, {801, "Spojeno", false}, {900, "Devět", true}};
    for (const auto& c : cases) {
        shown.clear();
        err.AddError(c.code, c.extra);
        // For these codes EStr holds the bare extra text, with no code prefix and no trailing
        // spaces.
        EXPECT_EQ(err.EStr(), c.extra);
        err.HandleError();
        ASSERT_EQ(shown.size(), 1u) << c.code;
        EXPECT_EQ(shown[0].isError, c.shownAsError) << c.code;
        EXPECT_EQ(shown[0].text, c.extra);
    }
}

// With nothing collected, HandleErrorOrOK shows information: "Dokončeno OK" by default or the
// given text. A collected error is shown as an error instead.
TEST_F(TErrTest, HandleErrorOrOK) {
    err.HandleErrorOrOK();
    err.HandleErrorOrOK("Uloženo");
    err.AddError(4, "Chyba zápisu");
    err.HandleErrorOrOK("Uloženo");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FALSE(shown[0].isError);
    EXPECT_EQ(shown[0].text, "Dokončeno OK");
    EXPECT_EQ(shown[1].text, "Uloženo");
    EXPECT_TRUE(shown[2].isError);
    EXPECT_EQ(shown[2].code, 4);
}

TEST_F(TErrTest, HandleErrorFromInsideTheHandlerDoesNothing) {
    int nested = 0;
    onShow = [&] {
        EXPECT_TRUE(err.DisplayingError());
        // This add and the nested HandleError happen while the first error is shown; the nested
        // handling does nothing, and the add is cleared together with the first error when the
        // showing ends.
        err.AddError(105, "během zobrazení");
        err.HandleError();
        ++nested;
    };
    err.AddError(4, "první", true);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_FALSE(err.DisplayingError());
    EXPECT_EQ(err.AddCounter(), 0);
}

TEST_F(TErrTest, HandlerExceptionStillEndsTheShowing) {
    onShow = [] { throw std::runtime_error("okno"); };
    err.AddError(4, "x");
    // The handler's exception reaches the caller, yet the showing flag is reset and the collection
    // cleared, so the next handle=true add is shown normally.
    EXPECT_THROW(err.HandleError(), std::runtime_error);
    EXPECT_FALSE(err.DisplayingError());
    EXPECT_EQ(err.EStr(), "");
    onShow = nullptr;
    err.AddError(4, "y", true);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(TErrTest, DisabledHandlingKeepsTheCollection) {
    // Disabling is counted: two Disable calls need two Enable calls before HandleError shows
    // again.
    err.DisableHandleClearError();
    err.DisableHandleClearError();
    err.AddError(4, "x", true);
    err.HandleError();
    EXPECT_TRUE(shown.empty());
    err.EnableHandleClearError();
    err.HandleError();
    EXPECT_TRUE(shown.empty());
    err.EnableHandleClearError();
    // Without the floor at zero, this Enable would leave -1, the Disable below would bring it back
    // to 0, and the last add would be shown.
    err.EnableHandleClearError();  // never below zero
    err.HandleError();
    EXPECT_EQ(shown.size(), 1u);
    err.DisableHandleClearError();
    err.AddError(4, "z", true);
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(TErrTest, DoErrAction) {
    err.AddError(4, "x");
    // eaNothing keeps the collection, eaClearError clears it without showing, and eaHandleError
    // shows it.
    err.DoErrAction(TErrAction::eaNothing);
    EXPECT_EQ(err.AddCounter(), 1);
    err.DoErrAction(TErrAction::eaClearError);
    EXPECT_EQ(err.AddCounter(), 0);
    EXPECT_TRUE(shown.empty());
    err.AddError(4, "y");
    err.DoErrAction(TErrAction::eaHandleError);
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(TErrTest, ResultTexts) {
    EXPECT_EQ(err.GetResultPar(), "OK");
    EXPECT_EQ(err.GetResultTextOnlyEx(TErrAction::eaNothing, 0, {}), "");

    // Adds the given error, returns it as "ERR#" plus "[code]:text" without trailing spaces, and
    // with eaClearError leaves the collection empty.
    EXPECT_EQ(err.GetResultParEx(TErrAction::eaClearError, 4, "Nelze zjistit data z certifikátu",
                                 false, true),
              "ERR#[4]:Nelze zjistit data z certifikátu");
    EXPECT_EQ(err.AddCounter(), 0);
    EXPECT_EQ(err.EStr(), "");

    err.AddError(651, "");
    EXPECT_EQ(err.GetResultPar(), "ERR#[651]:Nelze inicializovat XML knihovnu");
    // When an error is already collected, the code and text passed here are ignored.
    EXPECT_EQ(err.GetResultTextOnlyEx(TErrAction::eaClearError, 4, "nepoužije se"),
              "[651]:Nelze inicializovat XML knihovnu");
    EXPECT_EQ(err.AddCounter(), 0);

    err.AddError(4, "cena #1 za $");
    const std::string result = err.GetResultPar();
    // '#' and '$' are escaped as '$' followed by their hex ASCII code (23 and 24); ResultTextBody
    // drops "ERR#" and undoes the escaping.
    EXPECT_EQ(result, "ERR#[4]:cena $231 za $24");
    EXPECT_EQ(ResultTextBody(result), "[4]:cena #1 za $");
    // GetResultPar reads the collection without clearing it.
    EXPECT_EQ(err.AddCounter(), 1);

    err.ClearError();
    err.AddError(10001205, "čtečka");
    EXPECT_EQ(err.GetResultParEx(TErrAction::eaHandleError, 0, {}, true, true),
              "ERR#[E012.05]:čtečka");
    EXPECT_EQ(shown.size(), 1u);
}

// A repeat of the same sender, code and extra text, compared case-insensitively, is counted in
// AddCounter and ErrCounter. It is neither collected nor logged again, while a new extra text or a
// new code is.
TEST_F(TErrTest, AddErrorNewOnlyCountsARepeat) {
    err.AddErrorNew("TX", 105, "Soubor.txt");
    err.AddErrorNew("TX", 105, "SOUBOR.TXT");
    EXPECT_EQ(err.AddCounter(), 2);
    EXPECT_EQ(err.ErrCounter(), 2);
    EXPECT_EQ(err.EStr(), "[105]:Chyba IO u souboru Soubor.txt  ");
    EXPECT_EQ(logged.size(), 1u);
    err.AddErrorNew("TX", 105, "jiný.txt");
    err.AddErrorNew("TX", 114, "jiný.txt");
    EXPECT_EQ(err.AddCounter(), 4);
    EXPECT_EQ(logged.size(), 3u);
}

TEST_F(TErrTest, AddErrorException) {
    err.AddErrorException(std::runtime_error("boom"), "CheckCert");
    // Every exception becomes code 101 with "context:type message" as the extra text; a blank
    // context is left out.
    EXPECT_EQ(err.XLastError(), 101);
    EXPECT_EQ(err.XLastErrorExtraText(), "CheckCert:std::runtime_error boom");
    err.AddErrorException(EOwnTestError("špatné heslo"), "  ");
    // The type name is shown without its namespace.
    EXPECT_EQ(err.XLastErrorExtraText(), "EOwnTestError špatné heslo");
    EXPECT_EQ(err.XLastGeneratedErrorText(), "[101]:Chyba aplikace EOwnTestError špatné heslo ");
}

TEST_F(TErrTest, AddGetLastError) {
    errno = ENOENT;
    EXPECT_TRUE(err.AddGetLastError("TX", 103, "a.txt"));
    // The errno value is turned into its system message, appended to the extra text, and errno is
    // reset to 0.
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(err.XLastErrorExtraText(), "a.txt No such file or directory");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].sender, "TX");

    // With errno already 0 nothing is added and false is returned, unless the fourth argument
    // forces the add with the given fallback text.
    EXPECT_FALSE(err.AddGetLastError("TX", 105, "b.txt"));
    EXPECT_EQ(err.AddCounter(), 1);
    EXPECT_TRUE(err.AddGetLastError("TX", 105, "b.txt", true, "bez chyby systému"));
    EXPECT_EQ(err.XLastErrorExtraText(), "b.txt bez chyby systému");
    EXPECT_TRUE(err.AddGetLastError("TX", 105, "", true, ""));
    EXPECT_EQ(err.XLastErrorExtraText(), "");
    EXPECT_TRUE(shown.empty());
}

// Styles run over the table: 0 collects and logs; 1 shows as error 105 and logs; 2 shows without
// logging; 3 shows as an error with code 1; 4 shows as information; 5 only logs.
TEST_F(TErrTest, SetErrorTypStyles) {
    struct Case {
        int style;
        std::size_t added;
        std::size_t shownCount;
        bool shownAsError;
        std::int32_t shownCode;
        std::size_t loggedCount;
    };
    const Case cases[] = {
        {0, 1, 0, false, 0, 1}, {1, 0, 1, true, 105, 1}, {2, 0, 1, true, 105, 0},
        {3, 0, 1, true, 1, 0},  {4, 0, 1, false, 0, 0},  {5, 0, 0, false, 0, 1},
    };
    for (const auto& c : cases) {
        err.ClearError();
        shown.clear();
        logged.clear();
        err.SetErrorTyp(c.style, "TX", 105, "a.txt");
        EXPECT_EQ(static_cast<std::size_t>(err.AddCounter()), c.added) << c.style;
        ASSERT_EQ(shown.size(), c.shownCount) << c.style;
        if (c.shownCount == 1) {
            EXPECT_EQ(shown[0].isError, c.shownAsError) << c.style;
            EXPECT_EQ(shown[0].code, c.shownCode) << c.style;
        }
        EXPECT_EQ(logged.size(), c.loggedCount) << c.style;
    }
}

TEST_F(TErrTest, ClearingKeepsOrResetsTheGeneralFields) {
    err.AddError(1, "info");
    err.AddError(105, "a");
    err.AddError(114, "b");
    EXPECT_EQ(err.XFirstError(), 1);
    // The general fields follow only real errors: code 1 is information, so the first general
    // error is 105 and ErrCounter is 2 while AddCounter is 3.
    EXPECT_EQ(err.GeneralErrorFirst(), 105);
    EXPECT_EQ(err.GeneralErrorLast(), 114);
    EXPECT_EQ(err.AddCounter(), 3);
    EXPECT_EQ(err.ErrCounter(), 2);

    // ClearError empties the collection but keeps the general fields and counters.
    err.ClearError();
    EXPECT_EQ(err.XFirstError(), 0);
    EXPECT_EQ(err.AddCounter(), 0);
    EXPECT_EQ(err.GeneralErrorFirst(), 105);
    EXPECT_EQ(err.AddCounterGeneral(), 3);

    err.AddError(108, "c");
    EXPECT_EQ(err.GeneralErrorFirst(), 105);
    EXPECT_EQ(err.GeneralErrorLast(), 108);
    // ClearGeneralError resets only first and last: the general counters stay at 3 errors and 4
    // adds.
    err.ClearGeneralError();
    EXPECT_EQ(err.GeneralErrorFirst(), 0);
    EXPECT_EQ(err.GeneralErrorLast(), 0);
    EXPECT_EQ(err.ErrCounterGeneral(), 3);
    EXPECT_EQ(err.AddCounterGeneral(), 4);
}

TEST_F(TErrTest, BackupAndRestore) {
    err.AddError(105, "a");
    err.AddError(114, "b");
    const std::string estr = err.EStr();

    TErrBackupData withoutGeneral;
    // The second flag says whether the general fields are saved and cleared as well; the third
    // clears the collection.
    err.BackupError(withoutGeneral, false, true);
    EXPECT_EQ(err.AddCounter(), 0);
    EXPECT_EQ(err.GeneralErrorLast(), 114);

    err.AddError(108, "c");
    TErrBackupData withGeneral;
    err.BackupError(withGeneral, true, true);
    EXPECT_EQ(err.GeneralErrorLast(), 0);

    err.RestoreError(withoutGeneral, true, true);  // the snapshot holds no general fields
    EXPECT_EQ(err.EStr(), estr);
    EXPECT_EQ(err.XFirstError(), 105);
    EXPECT_EQ(err.XLastError(), 114);
    EXPECT_EQ(err.XLastErrorExtraText(), "b");
    EXPECT_EQ(err.ErrCounter(), 2);
    EXPECT_EQ(err.GeneralErrorLast(), 0);

    // Without the general flag, only the collection comes back.
    err.RestoreError(withGeneral, false, false);
    EXPECT_EQ(err.XLastError(), 108);
    EXPECT_EQ(err.GeneralErrorLast(), 0);
    err.RestoreError(withGeneral, true, false);
    EXPECT_EQ(err.GeneralErrorFirst(), 105);
    EXPECT_EQ(err.GeneralErrorLast(), 108);
    EXPECT_EQ(err.AddCounterGeneral(), 3);
}

TEST_F(TErrTest, LogLineIsOneLineAndNotifiesEveryAdd) {
    std::vector<std::string> added;
    // The callback gets every add, with the raw text and its handle and log flags.
    err.SetOnAddError([&](std::string_view sender, std::int32_t code, const std::string& text,
                          bool handle, bool log) {
        added.push_back(std::string(sender) + "|" + std::to_string(code) + "|" + text +
                        (handle ? "|h" : "|-") + (log ? "l" : "-"));
    });
    err.AddError("TX", 663, "", false, true);
    err.AddError(4, "a<BR>b\r\nc\rd\ne", false, true);
    ASSERT_EQ(logged.size(), 2u);
    // For the log, <BR>, CRLF, CR and LF each become '|', including the line break inside code
    // 663's own template.
    EXPECT_EQ(logged[0].text, "Nepodařilo se inicializovat certifikát|Chybné heslo?");
    EXPECT_EQ(logged[0].sender, "TX");
    EXPECT_EQ(logged[1].text, "a|b|c|d|e  ");
    // The collection keeps the real line breaks.
    EXPECT_EQ(err.EStrMsg(),
              "Nepodařilo se inicializovat certifikát\r\nChybné heslo?\r\na<BR>b\r\nc\rd\ne  ");
    EXPECT_EQ(added, (std::vector<std::string>{"TX|663||-l", "|4|a<BR>b\r\nc\rd\ne|-l"}));
}

TEST_F(TErrTest, SetErrorStartsANewCollection) {
    err.AddError(105, "a");
    // SetError clears what was collected before adding its error.
    err.SetError("TX", 114, "b");
    EXPECT_EQ(err.AddCounter(), 1);
    EXPECT_EQ(err.XFirstError(), 114);
    err.SetError(4, "c", true);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].code, 4);
}

TEST_F(TErrTest, ObjectsReportIntoTheirLink) {
    TErr other;
    // The object reports into whatever TErr it is linked to; SetErrLink points it at another one.
    TObjectErrLinkSet object(err);
    object.ErrLink().AddError(4, "x");
    object.SetErrLink(other);
    object.ErrLink().AddError(4, "y");
    EXPECT_EQ(err.AddCounter(), 1);
    EXPECT_EQ(other.AddCounter(), 1);
    EXPECT_EQ(object.LogSender, "");
}

TEST_F(TErrTest, GlobalErrorObjectTakesTheGlobalHandlers) {
    ReleaseGlobalErr();
    // Resets the global handlers so the fresh instance starts without an error-display handler.
    SetGlobalErrHandlers(nullptr, nullptr, nullptr);
    TErr& first = GlobalErr();
    EXPECT_EQ(&first, &GlobalErr());
    EXPECT_FALSE(first.OnErrMsgError());

    int errors = 0;
    int infos = 0;
    int logs = 0;
    // Handlers set after GlobalErr exists still reach that same instance.
    SetGlobalErrHandlers([&](auto...) { ++errors; }, [&](auto...) { ++infos; },
                         [&](auto...) { ++logs; });
    first.AddError(4, "x", true, true);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(logs, 1);

    ReleaseGlobalErr();
    // A new instance made after the release also takes the global handlers.
    GlobalErr().AddError(1, "y", true, false);
    EXPECT_EQ(infos, 1);

    // Leaves the global state empty for the tests that follow.
    SetGlobalErrHandlers(nullptr, nullptr, nullptr);
    ReleaseGlobalErr();
}

}  // namespace
}  // namespace tarvik::test
