// The card check, the restore from the button and the restore with the verification code.
#include "update/box_restore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "container/scrambler.h"
#include "platform/clock.h"
#include "support/file_size_limit.h"
#include "update/update_import.h"
#include "update_fixture.h"

namespace tarvik::test {
namespace {

// 13.12.2026 10:00 in Prague: the code of the day with the built-in digits is 32811371.
constexpr std::time_t kDay = 1797152400;
constexpr std::string_view kCodeOfTheDay = "32811371";

// CardAndBackup leaves serial 999 on the card and serial 123 in eetdata.raw, so CashSNR alone
// tells a restored card from an untouched one.
class BoxRestoreTest : public UpdateFixture {
  protected:
    // A card as a box leaves it, and a different backup in eetdata.raw.
    void CardAndBackup() {
        WriteCard("p_cust.ini", PCust("999", "CZ9999999999"));
        // A restore is expected to remove start and keep notes.txt, so these two show which card
        // files a restore clears.
        WriteCard("start", "card's own");
        WriteCard("notes.txt", "not a card file");
        MakeBoxData({{"p_cust.ini", PCust("123", "CZ1234567890")}, {"t_cust.ini", "003=22\r\n"}});
        // Loading makes Config report serial 999 before any restore; the failure cases compare
        // against it.
        session.LoadCard(lmFull);
    }
    void ExpectRestored() {
        EXPECT_EQ(ReadBytes(CardPath("p_cust.ini")), PCust("123", "CZ1234567890"));
        EXPECT_EQ(ReadBytes(CardPath("t_cust.ini")), "003=22\r\n");
        EXPECT_EQ(session.Config().CashSNR, "123");
        // Taxpayers[1].PlaceID comes from the 003 entry of t_cust.ini, so this checks that
        // t_cust.ini came back as well as p_cust.ini.
        EXPECT_EQ(session.Config().Taxpayers[1].PlaceID, "22");
    }
};

TEST_F(BoxRestoreTest, CardCheckReadsTheStoredSerialAndDecidesTheButton) {
    struct Case {
        std::string_view name;
        TFileMap backup;  // empty: no eetdata.raw
        bool serviceMode;
        std::string_view storedSnr;
        bool visible;
    };
    // The serial is read from the 016 entry of p_cust.ini whatever its letter case. The button
    // shows when a serial is found, or in service mode when the data file opens without a
    // p_cust.ini. With no data file it stays hidden even in service mode.
    const Case cases[] = {
        {"no data file", {}, false, "", false},
        {"no data file, service", {}, true, "", false},
        {"serial stored", {{"P_CUST.INI", "016=00000123\r\n"}}, false, "00000123", true},
        {"no p_cust.ini", {{"start", "x"}}, false, "", false},
        {"no p_cust.ini, service", {{"start", "x"}}, true, "", true},
        {"empty serial", {{"p_cust.ini", "002=CZ1\r\n"}}, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // The session and card are shared by all cases, so each case starts without a data file
        // and makes one only when its table says so.
        fs::remove(session.BoxDataFilePath());
        if (!c.backup.empty()) MakeBoxData(c.backup);
        bool shown = false;
        TBoxRestore r(session, err, {c.serviceMode, {}, [&](bool v) { shown = v; }});
        // A stale value set beforehand proves the check overwrites the stored serial and clears it
        // to empty when none is found.
        session.SetEETdataRawStoredCashSnr("stale");
        r.CheckBoxDataFile();
        EXPECT_EQ(session.EETdataRawStoredCashSnr(), c.storedSnr);
        EXPECT_EQ(r.ReadFromDataVisible(), c.visible);
        EXPECT_EQ(shown, c.visible);
        EXPECT_TRUE(CardFiles().empty());  // the check writes nothing
        // A missing or odd data file must not surface with the next action.
        EXPECT_FALSE(err.IsError());
    }
}

// A data file that is not a container hides the button like a missing one and leaves no error for
// the next action.
TEST_F(BoxRestoreTest, DamagedDataFileHidesTheButtonWithoutAnError) {
    WriteBytes(session.BoxDataFilePath(), "garbage that is no container");
    restore.CheckBoxDataFile();
    EXPECT_FALSE(restore.ReadFromDataVisible());
    EXPECT_FALSE(err.IsError());
}

TEST_F(BoxRestoreTest, RestoreCodeIsTheStoredSerialPaddedOrNot) {
    struct Case {
        std::optional<std::string> entry;  // nullopt: the prompt is cancelled
        TRestoreResult result;
    };
    // The stored serial is 123: entered as 123 or zero-padded to eight digits as 00000123 it
    // restores. Trailing text, another number or an empty entry is wrong, and a cancelled prompt
    // cancels.
    const Case cases[] = {
        {"123", TRestoreResult::rrRestored},    {"00000123", TRestoreResult::rrRestored},
        {"0123x", TRestoreResult::rrWrongCode}, {"1234", TRestoreResult::rrWrongCode},
        {"", TRestoreResult::rrWrongCode},      {std::nullopt, TRestoreResult::rrCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.value_or("<cancel>"));
        // Clearing the card before CardAndBackup puts every case on the same card, even after an
        // earlier case restored.
        for (const auto& [name, bytes] : CardFiles()) fs::remove(CardPath(name));
        CardAndBackup();
        const TFileMap before = CardFiles();
        // Clearing the recorded calls makes Inputs hold only this case's prompt; QueueInput
        // scripts the answer to it.
        dialogs.ClearCalls();
        dialogs.QueueInput(c.entry);

        EXPECT_EQ(restore.btnReadFromDataClick(), c.result);

        const auto inputs = Inputs();
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].title, "Zadejte kód pro obnovu nastavení");
        EXPECT_EQ(inputs[0].msg, "Kód");
        EXPECT_EQ(inputs[0].options, "1");
        if (c.result == TRestoreResult::rrRestored) {
            ExpectRestored();
            // The card's own files went; other files stay.
            EXPECT_FALSE(fs::exists(CardPath("start")));
            EXPECT_TRUE(fs::exists(CardPath("notes.txt")));
        } else {
            EXPECT_EQ(CardFiles(), before);
            EXPECT_EQ(session.Config().CashSNR, "999");
        }
        // No message either way.
        EXPECT_TRUE(Errors().empty());
        EXPECT_TRUE(Infos().empty());
    }
}

TEST_F(BoxRestoreTest, CodeGivenBeforehandSkipsThePrompt) {
    CardAndBackup();
    EXPECT_EQ(restore.btnReadFromDataClick(std::string("00000123")), TRestoreResult::rrRestored);
    EXPECT_TRUE(Inputs().empty());
    ExpectRestored();
}

// ImportUpdate records which files it delivered. The button restore keeps them unless the backup
// has a file of the same name. Here the backup has no t_key.pfx, so the delivered one stays and
// becomes the second taxpayer's certificate.
TEST_F(BoxRestoreTest, FilesOfTheLastImportSurviveTheRestoreFromTheButton) {
    CardAndBackup();
    ImportUpdate(session, restore, err,
                 MakePackage({{"t_key.pfx", "delivered key"}, {"start", "delivered start"}}),
                 root.dir() + "TarvikSet");
    dialogs.QueueInput(std::string("123"));
    ASSERT_EQ(restore.btnReadFromDataClick(), TRestoreResult::rrRestored);
    EXPECT_EQ(ReadBytes(CardPath("t_key.pfx")), "delivered key");
    EXPECT_EQ(ReadBytes(CardPath("start")), "delivered start");
    ExpectRestored();
    EXPECT_EQ(session.Config().Taxpayers[1].CertName, "t_key.pfx");

    // A file of the same name in the backup overwrites the delivered one.
    MakeBoxData({{"p_cust.ini", PCust("123", "CZ1")}, {"start", "backup start"}});
    dialogs.QueueInput(std::string("123"));
    ASSERT_EQ(restore.btnReadFromDataClick(), TRestoreResult::rrRestored);
    EXPECT_EQ(ReadBytes(CardPath("start")), "backup start");
}

TEST_F(BoxRestoreTest, DamagedOrEmptyDataFileLeavesTheCardUntouched) {
    CardAndBackup();
    const TFileMap before = CardFiles();
    struct Case {
        std::string_view name;
        std::string bytes;
    };
    const Case cases[] = {
        {"not scrambled", "<ueet><data><file name=\"p_cust.ini\">016=123</file></data></ueet>"},
        {"no entries", ScrambleXorBase64("<ueet><data></data></ueet>", ContainerKey())},
        {"not XML", ScrambleXorBase64("garbage", ContainerKey())},
        {"update package", ScrambleXorBase64("<ueetupdate><files><file name=\"x\">"
                                             "</file></files></ueetupdate>",
                                             ContainerKey())},
    };
    // Service mode with left Shift: the chosen file is read before anything is cleared.
    TBoxRestore service(session, err, {true, [] { return true; }, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const std::string damaged = root.dir() + "damaged.raw";
        WriteBytes(damaged, c.bytes);
        dialogs.QueueFile(damaged);
        // The file choice path and RestoreFrom both report rrNoData, and neither touches the card.
        // That holds for plain XML, an empty data section, text that is no XML, and a package with
        // the update root tag.
        EXPECT_EQ(service.btnReadFromDataClick(), TRestoreResult::rrNoData);
        EXPECT_EQ(restore.RestoreFrom(damaged), TRestoreResult::rrNoData);
        EXPECT_EQ(CardFiles(), before);
        EXPECT_EQ(session.Config().CashSNR, "999");
    }
}

TEST_F(BoxRestoreTest, ServiceModeSkipsTheCodeAndLeftShiftOffersAnyFile) {
    CardAndBackup();
    bool leftShift = false;
    TBoxRestore service(session, err, {true, [&] { return leftShift; }, {}});

    // Service mode restores eetdata.raw without asking for the code.
    EXPECT_EQ(service.btnReadFromDataClick(), TRestoreResult::rrRestored);
    EXPECT_TRUE(Inputs().empty());
    ExpectRestored();

    // Left Shift: the file choice; cancelling it leaves the card alone.
    leftShift = true;
    const TFileMap before = CardFiles();
    dialogs.QueueFile("");
    EXPECT_EQ(service.btnReadFromDataClick(), TRestoreResult::rrCancelled);
    EXPECT_EQ(CardFiles(), before);

    const std::string other =
        MakeContainer("other.raw", {{"p_cust.ini", PCust("42", "CZ42")}}, false);
    // The second queued file answers the second file choice.
    dialogs.QueueFile(other);
    EXPECT_EQ(service.btnReadFromDataClick(), TRestoreResult::rrRestored);
    const auto files = dialogs.CallsOf(TDialogCallKind::SelectFile);
    // Two file choices were made: the cancelled one and this one, filtered on raw.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].msg, "raw");
    EXPECT_EQ(files[1].title, "Vyberte aktualizaci");
    EXPECT_EQ(session.Config().CashSNR, "42");
    // other.raw holds no t_cust.ini, so the restore removed the card's t_cust.ini instead of
    // keeping it.
    EXPECT_FALSE(fs::exists(CardPath("t_cust.ini")));

    // Outside service mode left Shift changes nothing: the prompt asks.
    TBoxRestore normal(session, err, {false, [] { return true; }, {}});
    dialogs.QueueInput(std::nullopt);
    EXPECT_EQ(normal.btnReadFromDataClick(), TRestoreResult::rrCancelled);
    // Inputs was empty after the service restores, so this single prompt is the one the normal
    // restore asked.
    EXPECT_EQ(Inputs().size(), 1u);
}

// Today's code is found through ServiceVerificationCode. The clock override fixes the day at kDay,
// so kCodeOfTheDay is right and one changed digit, 32811372, is wrong.
TEST_F(BoxRestoreTest, VerificationCodeOfTheDayRestoresTheWholeCard) {
    ScopedClockOverride clock(std::chrono::system_clock::from_time_t(kDay));
    struct Case {
        std::optional<std::string> entry;
        TRestoreResult result;
    };
    const Case cases[] = {
        {std::string(kCodeOfTheDay), TRestoreResult::rrRestored},
        {"32811372", TRestoreResult::rrWrongCode},
        {"", TRestoreResult::rrWrongCode},
        {std::nullopt, TRestoreResult::rrCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.value_or("<cancel>"));
        for (const auto& [name, bytes] : CardFiles()) fs::remove(CardPath(name));
        CardAndBackup();
        // A file that an update has just delivered goes too.
        session.SetUpdateFileList({Card() + "start"});
        const TFileMap before = CardFiles();
        dialogs.ClearCalls();
        dialogs.QueueInput(c.entry);

        // The sender given here reaches the input dialog as its sender.
        EXPECT_EQ(restore.RestoreWithVerificationCode("grpPoplatnik"), c.result);

        ASSERT_EQ(Inputs().size(), 1u);
        EXPECT_EQ(Inputs()[0].sender, "grpPoplatnik");
        EXPECT_EQ(Inputs()[0].title, "Ověřovací kód");
        if (c.result == TRestoreResult::rrRestored) {
            ExpectRestored();
            EXPECT_FALSE(fs::exists(CardPath("start")));
            EXPECT_TRUE(Errors().empty());
        } else {
            EXPECT_EQ(CardFiles(), before);
            EXPECT_EQ(session.Config().CashSNR, "999");
        }
        // Only a wrong code is reported: one error with code 4; a right code shows none.
        if (c.result == TRestoreResult::rrWrongCode) {
            ASSERT_EQ(Errors().size(), 1u);
            EXPECT_EQ(Errors()[0].errCode, 4);
            EXPECT_EQ(Errors()[0].msg, "Chybný kód");
        }
    }
}

TEST_F(BoxRestoreTest, RightCodeWithoutUsableDataFileLeavesTheCardUntouched) {
    ScopedClockOverride clock(std::chrono::system_clock::from_time_t(kDay));
    CardAndBackup();
    const TFileMap before = CardFiles();
    // The empty entry stands for a removed data file and "damaged" for bytes that are no
    // container. Even with the right code both give rrNoData and leave the card as it was.
    for (std::string_view bytes : {"", "damaged"}) {
        fs::remove(session.BoxDataFilePath());
        if (!bytes.empty()) WriteBytes(session.BoxDataFilePath(), bytes);
        dialogs.QueueInput(std::string(kCodeOfTheDay));
        EXPECT_EQ(restore.RestoreWithVerificationCode("pnl1"), TRestoreResult::rrNoData);
        EXPECT_EQ(CardFiles(), before);
        EXPECT_EQ(session.Config().CashSNR, "999");
    }
}

TEST_F(BoxRestoreTest, UnwritableFileIsReportedAndTheCardStaysAsItWas) {
    CardAndBackup();
    // A folder in the place of t_cust.ini: writing it fails.
    fs::create_directory(CardPath("t_cust.ini"));
    const TFileMap before = CardFiles();
    dialogs.QueueInput(std::string("123"));
    EXPECT_EQ(restore.btnReadFromDataClick(), TRestoreResult::rrFailed);
    EXPECT_EQ(err.XLastError(), 114);
    EXPECT_EQ(CardFiles(), before);
    // start, which a successful restore removes, still holds its bytes, so the failed write left
    // no partial clearing behind.
    EXPECT_EQ(ReadBytes(CardPath("start")), "card's own");
    EXPECT_EQ(session.Config().CashSNR, "999");
}

TEST_F(BoxRestoreTest, ARestoreOnAFullCardLeavesTheCardAsItWas) {
    // The backup's t_cust.ini does not fit on the card any more.
    WriteCard("p_cust.ini", PCust("999", "CZ9999999999"));
    WriteCard("t_cust.ini", "003=old\r\n");
    WriteCard("start", "card's own");
    MakeBoxData({{"p_cust.ini", PCust("123", "CZ1234567890")},
                 {"t_cust.ini", "003=" + std::string(40000, '1') + "\r\n"}});
    session.LoadCard(lmFull);
    const TFileMap before = CardFiles();
    dialogs.QueueInput(std::string("123"));
    {
        // The limit holds only inside the block, so the checks after it read the card without it.
        // The 40000-digit t_cust.ini is well over 16384 bytes.
        const ScopedFileSizeLimit full(16384);
        EXPECT_EQ(restore.btnReadFromDataClick(), TRestoreResult::rrFailed);
    }
    // A write that runs into the size limit gives the same error 114 as the unwritable file above.
    EXPECT_EQ(err.XLastError(), 114);
    EXPECT_EQ(CardFiles(), before);
}

// A data file whose end is damaged: what came before the damage counts for nothing, neither
// for the card check nor for the restore.
TEST_F(BoxRestoreTest, DataFileDamagedAfterItsFirstEntriesChangesNothing) {
    CardAndBackup();
    const TFileMap before = CardFiles();
    const std::string document =
        UnscrambleXorBase64(ReadBytes(session.BoxDataFilePath()), ContainerKey());
    ASSERT_NE(document.find("</data>"), std::string::npos);
    // Everything up to the close of the data section stays intact, so p_cust.ini with serial 123
    // would still parse. Only the unclosed last entry is broken, yet the check clears the serial
    // and the restore gives rrNoData.
    WriteBytes(session.BoxDataFilePath(),
               ScrambleXorBase64(
                   document.substr(0, document.find("</data>")) + "<file name=\"x\">unclosed",
                   ContainerKey()));
    bool shown = false;
    TBoxRestore r(session, err, {false, {}, [&](bool v) { shown = v; }});
    r.CheckBoxDataFile();
    EXPECT_EQ(session.EETdataRawStoredCashSnr(), "");
    EXPECT_FALSE(shown);
    EXPECT_EQ(restore.RestoreFrom(session.BoxDataFilePath()), TRestoreResult::rrNoData);
    EXPECT_EQ(CardFiles(), before);
    EXPECT_EQ(session.Config().CashSNR, "999");
}

TEST_F(BoxRestoreTest, RestoredFilesReplaceLinksInsteadOfWritingThroughThem) {
    const fs::path outside = root.path() / "outside" / "p_cust.ini";
    WriteBytes(outside, "outside");
    // p_cust.ini on the card is a link to a file outside the card. t_cust.ini is a link to a file
    // that does not exist yet.
    fs::create_symlink(outside, CardPath("p_cust.ini"));
    fs::create_symlink(root.path() / "outside" / "new", CardPath("t_cust.ini"));
    MakeBoxData({{"p_cust.ini", PCust("123", "CZ1234567890")}, {"t_cust.ini", "003=22\r\n"}});
    EXPECT_EQ(restore.RestoreLastSettings(), TRestoreResult::rrRestored);
    // The outside file keeps its bytes and the dangling link's target is never made: the restore
    // put plain files where the links were.
    EXPECT_EQ(ReadBytes(outside), "outside");
    EXPECT_FALSE(fs::exists(root.path() / "outside" / "new"));
    ExpectRestored();
}

// A damaged box data file, or one that is no regular file, is named as such: the code is not
// asked for, nothing is read through a link or blocks on a FIFO, and the card stays.
TEST_F(BoxRestoreTest, DamagedOrSpecialDataFileIsNamedAndTheCardStays) {
    struct Case {
        std::string_view name;
        std::function<void(const std::string& path)> make;
        std::string inMessage;
    };
    const auto document = [&] {
        MakeBoxData({{"p_cust.ini", PCust("123", "CZ1234567890")}, {"t_cust.ini", "003=22\r\n"}});
        return ReadBytes(session.BoxDataFilePath());
    };
    // The good bytes are taken once. The cut-short case and the copy elsewhere both use them, so
    // only the damage or the link makes a case fail.
    const std::string good = document();
    const std::string elsewhere = root.dir() + "elsewhere.raw";
    WriteBytes(elsewhere, good);
    const Case cases[] = {
        {"cut short", [&](const std::string& p) { WriteBytes(p, good.substr(0, good.size() / 2)); },
         "je poškozená, nastavení z ní obnovit nelze: Chyba IO u souboru eetdata.raw (Soubor je "
         "zkrácený nebo poškozený"},
        {"entry leaving the folder",
         [&](const std::string& p) {
             // The first entry's content is scrambled with the same key, so p_cust.ini reads fine.
             // Only the second entry, named .., is rejected, and the message names it as item 2.
             WriteBytes(p, ScrambleXorBase64("<ueet><data><file name=\"p_cust.ini\">" +
                                                 ScrambleXorBase64("016=123", ContainerKey()) +
                                                 "</file><file name=\"..\">x</file></data></ueet>",
                                             ContainerKey()));
         },
         "Chyba přístupu k souboru .. (položka č. 2 kontejneru"},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "není obyčejný soubor, ale odkaz nebo zvláštní soubor"},
        {"link to a good file elsewhere",
         [&](const std::string& p) { fs::create_symlink(elsewhere, p); },
         "není obyčejný soubor, ale odkaz nebo zvláštní soubor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        for (const auto& [name, bytes] : CardFiles()) fs::remove(CardPath(name));
        CardAndBackup();
        // mkfifo and create_symlink both fail on an existing path, so the data file CardAndBackup
        // just wrote is removed first.
        fs::remove(session.BoxDataFilePath());
        c.make(session.BoxDataFilePath());
        const TFileMap before = CardFiles();
        dialogs.ClearCalls();
        // The error is cleared so that EStrMsg holds only this case's message.
        err.ClearError();

        // rrDamaged comes before the prompt: a bad data file is named and no code is asked for.
        EXPECT_EQ(restore.btnReadFromDataClick(), TRestoreResult::rrDamaged);
        EXPECT_TRUE(Inputs().empty());
        EXPECT_THAT(err.EStrMsg(), ::testing::HasSubstr(c.inMessage));
        EXPECT_THAT(err.EStrMsg(), ::testing::HasSubstr("Karta zůstala beze změny."));
        EXPECT_EQ(CardFiles(), before);
        EXPECT_EQ(session.Config().CashSNR, "999");
        // The restores without a code read no link or FIFO either.
        EXPECT_NE(restore.RestoreLastSettings(), TRestoreResult::rrRestored);
        EXPECT_EQ(CardFiles(), before);
        // Removing the link or FIFO lets the next case's MakeBoxData make a fresh regular file
        // instead of meeting it.
        fs::remove(session.BoxDataFilePath());
    }
}

}  // namespace
}  // namespace tarvik::test
