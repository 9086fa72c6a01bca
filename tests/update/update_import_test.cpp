// The firmware update import end to end through CardSession and the scripted dialogs.
#include "update/update_import.h"

#include <gtest/gtest.h>

#include "container/scrambler.h"
#include "platform/clock.h"
#include "platform/cp1250.h"
#include "update_fixture.h"

namespace tarvik::test {
namespace {

class ImportUpdateTest : public UpdateFixture {
  protected:
    // The running program stands in the program folder.
    std::string Program() const { return root.dir() + "TarvikSet"; }

    // Builds a package file from the name-to-bytes map with MakePackage and imports it, passing
    // Program() as the running program, so a delivered "TarvikSet" replaces the copy in the root
    // folder.
    TImportResult Import(const TFileMap& files) {
        return ImportUpdate(session, restore, err, MakePackage(files), Program());
    }
    // The text of the last information box.
    std::string LastInfo() const {
        const auto infos = Infos();
        return infos.empty() ? std::string("<none>") : infos.back().msg;
    }
    // Wraps the settings in a [Settings] section with CRLF endings, e.g. "options=2" becomes
    // "[Settings]\r\noptions=2\r\n". The Czech maker's message therefore reaches the card as
    // single-byte text and must come back as UTF-8 in the information box.
    std::string Instructions(std::string_view settings) const {
        // Written by the maker's tools in Windows-1250.
        return Utf8ToCp1250("[Settings]\r\n" + std::string(settings) + "\r\n");
    }
};

TEST_F(ImportUpdateTest, PackageWithOnlyPCustShowsItsValuesAndKeepsTheOthers) {
    // The second taxpayer is set beforehand to prove that a package holding only p_cust.ini leaves
    // the values of other files as they were.
    session.Adjust([&](CardConfig& cfg) { cfg.Taxpayers[1].DicPopl = "CZ99999999"; });
    const TImportResult r = Import({{"p_cust.ini", PCust("1234567", "CZ1234567890")}});

    EXPECT_FALSE(r.closeAfter);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(ReadBytes(CardPath("p_cust.ini")), PCust("1234567", "CZ1234567890"));
    EXPECT_EQ(session.Config().CashSNR, "1234567");
    EXPECT_EQ(session.Config().Taxpayers[0].DicPopl, "CZ1234567890");
    // t_cust.ini was not delivered: its values stay.
    EXPECT_EQ(session.Config().Taxpayers[1].DicPopl, "CZ99999999");
    // Values taken from the delivered file count as unchanged, so the session holds nothing
    // pending to save.
    EXPECT_FALSE(session.SomeChanged());
    // The list holds the full card path of each delivered file; here only p_cust.ini was
    // delivered.
    EXPECT_EQ(session.UpdateFileList(), std::vector<std::string>{Card() + "p_cust.ini"});
    ASSERT_EQ(Infos().size(), 1u);
    // Nothing follows the line break because no instructions brought a maker's message.
    EXPECT_EQ(LastInfo(), "Aktualizace byla načtena.\r\n");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ImportUpdateTest, NewProgramReplacesTheRunningOneAndEndsTheProgram) {
    WriteBytes(Program(), "old program");
    // Only the exact name "TarvikSet" is installed; the two other program-like names neither
    // replace the program nor stay on the card, leaving only cacert.pem there.
    const TImportResult r = Import({{"TarvikSet", "new program"},
                                    {"EETVPadSet.exe", "former name"},
                                    {"TarvikSet.exe", "windows name"},
                                    {"cacert.pem", "ca"}});

    EXPECT_TRUE(r.closeAfter);
    EXPECT_EQ(ReadBytes(Program()), "new program");
    EXPECT_EQ(ReadBytes(root.dir() + "TarvikSet.old"), "old program");
    // The installed program must be executable by its owner.
    EXPECT_NE(fs::status(Program()).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(CardFiles(), (TFileMap{{"cacert.pem", "ca"}}));
    const auto infos = Infos();
    // Two boxes: the closing notice, then the final confirmation.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].msg, "Aktualizace dokončena, program bude ukončen.\r\n");
    EXPECT_EQ(infos[1].msg, "Dokončeno OK");
}

// Only one previous generation is kept: "first" is lost, "second" moves to the .old name and
// "third" becomes the program.
TEST_F(ImportUpdateTest, AnEarlierOldCopyIsReplaced) {
    WriteBytes(Program(), "second");
    WriteBytes(root.dir() + "TarvikSet.old", "first");
    EXPECT_TRUE(Import({{"TarvikSet", "third"}}).closeAfter);
    EXPECT_EQ(ReadBytes(root.dir() + "TarvikSet.old"), "second");
    EXPECT_EQ(ReadBytes(Program()), "third");
}

// Each case sets the options line of tarvikfw.ini and whether a program is delivered, then checks
// closing and whether option 2 restored p_cust.ini from the box data.
TEST_F(ImportUpdateTest, OptionsDecideClosingAndRestoring) {
    struct Case {
        std::string_view options;
        bool withProgram;
        bool closes;
        bool restores;
    };
    // Traced: "2" with a program keeps the program open but restores (CashSNR "555"); "1, 2"
    // closes but " 2" matches nothing, so no restore; "1,2" does both; an empty list with a
    // program neither closes nor restores.
    const Case cases[] = {
        // A new program alone would close; the instructions without "1" keep it open.
        {"2", true, false, true},
        {"1, 2", false, true, false},  // " 2" is no item
        {"1,2", false, true, true},
        {"", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options));
        // The card, the old copy, the recorded dialogs and the running program are reset so no
        // case sees the results of the one before.
        session.ClearCard(false);
        fs::remove(root.dir() + "TarvikSet.old");
        dialogs.ClearCalls();
        WriteBytes(Program(), "old");
        // Prepares the box data from which option 2 restores p_cust.ini.
        MakeBoxData({{"p_cust.ini", PCust("555", "CZ5555555555")}});
        TFileMap files{{"tarvikfw.ini", Instructions("options=" + std::string(c.options) +
                                                     "\r\nmessage=Zpráva výrobce")}};
        if (c.withProgram) files["TarvikSet"] = "new";

        const TImportResult r = Import(files);

        EXPECT_EQ(r.closeAfter, c.closes);
        EXPECT_EQ(ReadBytes(Program()), c.withProgram ? "new" : "old");
        // The instructions file is removed from the card in every case.
        EXPECT_FALSE(fs::exists(CardPath("tarvikfw.ini")));
        EXPECT_EQ(fs::exists(CardPath("p_cust.ini")), c.restores);
        EXPECT_EQ(session.Config().CashSNR, c.restores ? "555" : "");
        EXPECT_TRUE(Inputs().empty());  // option 2 needs no code
        const auto infos = Infos();
        ASSERT_FALSE(infos.empty());
        // On closing, the maker's message follows the closing notice in the first box and the
        // confirmation comes last; otherwise it follows the loaded notice.
        if (c.closes) {
            EXPECT_EQ(infos.front().msg,
                      "Aktualizace dokončena, program bude ukončen.\r\nZpráva výrobce");
            EXPECT_EQ(infos.back().msg, "Dokončeno OK");
        } else {
            EXPECT_EQ(infos.back().msg, "Aktualizace byla načtena.\r\nZpráva výrobce");
        }
    }
}

TEST_F(ImportUpdateTest, ChangeChangesSetsAndForbidChangesLocksTheScopes) {
    // The assertions below show the letters in use: c for the customer scope, w for WiFi, r for
    // Com.
    Import({{"tarvikfw.ini", Instructions("changechanges=c\r\nforbidchanges=w,r")}});
    EXPECT_TRUE(session.Scope(csCustomer));
    EXPECT_FALSE(session.Scope(csWiFi));
    EXPECT_FALSE(session.Scope(csCom));
    EXPECT_FALSE(session.ScopeLocked(csCustomer));
    EXPECT_TRUE(session.ScopeLocked(csWiFi));
    EXPECT_TRUE(session.ScopeLocked(csCom));
    // A locked scope refuses the user's change.
    EXPECT_FALSE(session.UserSetScope(csWiFi, true));

    // Without instructions nothing is reset; locks last.
    Import({{"p_cust.ini", PCust("1", "CZ1")}});
    EXPECT_FALSE(session.Scope(csWiFi));
    EXPECT_TRUE(session.ScopeLocked(csCom));

    // Without changechanges the scopes keep their state; an empty one clears all three.
    session.SetScope(csWiFi, true);
    // forbidchanges alone locks the customer scope and leaves the WiFi scope set by hand.
    Import({{"tarvikfw.ini", Instructions("forbidchanges=c")}});
    EXPECT_TRUE(session.Scope(csWiFi));
    EXPECT_TRUE(session.ScopeLocked(csCustomer));
    Import({{"tarvikfw.ini", Instructions("changechanges=")}});
    EXPECT_FALSE(session.Scope(csCustomer));
    EXPECT_FALSE(session.Scope(csWiFi));
}

// Option 1 closes the program and option 3 asks for the verification code before a restore; the
// clock is fixed so the queued code is judged against a known time.
TEST_F(ImportUpdateTest, CloseAndVerifiedRestoreStillAsksForTheCodeFirst) {
    ScopedClockOverride clock(std::chrono::system_clock::from_time_t(1797152400));  // 13.12.2026
    MakeBoxData({{"p_cust.ini", PCust("777", "CZ7777777777")}});
    dialogs.QueueInput(std::string("32811371"));
    const TImportResult r =
        Import({{"tarvikfw.ini", Instructions("options=1,3")}, {"start", "from update"}});
    EXPECT_TRUE(r.closeAfter);
    ASSERT_EQ(Inputs().size(), 1u);
    EXPECT_EQ(Inputs()[0].title, "Ověřovací kód");
    EXPECT_EQ(Inputs()[0].msg, "Zadejte ověřovací kód");
    // The verified restore clears everything, also what the update delivered.
    EXPECT_EQ(CardFiles(), (TFileMap{{"p_cust.ini", PCust("777", "CZ7777777777")}}));
    EXPECT_EQ(session.Config().CashSNR, "777");
}

TEST_F(ImportUpdateTest, CancelledCodeLeavesTheUpdatedCardAsItIs) {
    MakeBoxData({{"p_cust.ini", PCust("777", "CZ7777777777")}});
    // An empty answer is the cancelled input dialog: the restore is skipped while closing still
    // holds.
    dialogs.QueueInput(std::nullopt);
    const TImportResult r = Import({{"tarvikfw.ini", Instructions("options=1,3")},
                                    {"p_cust.ini", PCust("1", "CZ1111111111")}});
    EXPECT_TRUE(r.closeAfter);
    EXPECT_EQ(CardFiles(), (TFileMap{{"p_cust.ini", PCust("1", "CZ1111111111")}}));
    EXPECT_EQ(session.Config().CashSNR, "1");
}

// Every faulty package must give exactly one error, no information box and an untouched card.
TEST_F(ImportUpdateTest, FaultyPackagesEndWithAClearError) {
    struct Case {
        std::string_view name;
        std::string bytes;  // the package file; empty: the file is missing
        std::string_view shown;
    };
    const Case cases[] = {
        {"missing", "", "update.uef"},
        {"not XML", ScrambleXorBase64("this is no package at all", ContainerKey()),
         "update.uef (Soubor není balíček aktualizace.)"},
        {"box data file", "", "není balíček aktualizace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        dialogs.ClearCalls();
        const std::string package = root.dir() + "update.uef";
        fs::remove(package);
        if (c.name == "box data file") {
            // A box data file is a scrambled container too, but not an update package.
            fs::rename(MakeBoxData({{"p_cust.ini", "016=1\r\n"}}), package);
        } else if (!c.bytes.empty()) {
            WriteBytes(package, c.bytes);
        }
        const TImportResult r = ImportUpdate(session, restore, err, package, Program());
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.closeAfter);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_NE(Errors()[0].msg.find(c.shown), std::string::npos) << Errors()[0].msg;
        EXPECT_TRUE(Infos().empty());
        EXPECT_TRUE(CardFiles().empty());
    }
}

// The whole import fails, not only this entry, and the error names the entry as the document gives
// it.
TEST_F(ImportUpdateTest, EntryOutsideTheCardFolderIsRefusedAndReported) {
    // Hand-made: the packer never writes such names.
    const std::string text =
        "<ueetupdate><files><file name=\"../evil.sh\">x</file>"
        "<file name=\"p_cust.ini\"></file></files></ueetupdate>";
    const std::string plain = root.dir() + "evil.uef";
    WriteBytes(plain, ScrambleXorBase64(text, ContainerKey()));

    const TImportResult r = ImportUpdate(session, restore, err, plain, Program());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(fs::exists(root.path() / "evil.sh"));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].msg.find("../evil.sh"), std::string::npos) << Errors()[0].msg;
}

// A name FAT cannot hold would fail late on a real card: the whole package is refused on any
// file system, as a device name is.
TEST_F(ImportUpdateTest, NamesFatCannotHoldRefuseThePackage) {
    // xmlName is the escaped attribute text and shown is what the error must contain, e.g.
    // "c:d|e&quot;.txt" shows as c:d|e".txt; for the tab only the part after it is looked for.
    const struct {
        const char* xmlName;  // as the document holds it
        const char* shown;
    } cases[] = {
        {"a*b?.txt", "a*b?.txt"},       {"c:d|e&quot;.txt", "c:d|e\".txt"},
        {"x&lt;y&gt;.txt", "x<y>.txt"}, {"tab&#9;in.txt", "in.txt"},
        {"CON.txt", "CON.txt"},         {"ends with a dot.", "ends with a dot."},
    };
    // The card already holds p_cust.ini with "111"; it must still hold it after each refused
    // package, so not even the valid first entry was written.
    fs::create_directories(root.path() / "czech");
    WriteBytes(root.path() / "czech" / "p_cust.ini", PCust("111", "CZ1111111111"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xmlName);
        dialogs.ClearCalls();
        const std::string package = root.dir() + "names.uef";
        WriteBytes(package,
                   ScrambleXorBase64("<ueetupdate><files><file name=\"p_cust.ini\">" +
                                         PCust("222", "CZ2222222222") + "</file><file name=\"" +
                                         c.xmlName + "\">x</file></files></ueetupdate>",
                                     ContainerKey()));
        const TImportResult r = ImportUpdate(session, restore, err, package, Program());
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_NE(Errors()[0].msg.find(c.shown), std::string::npos) << Errors()[0].msg;
        EXPECT_EQ(CardFiles(), (TFileMap{{"p_cust.ini", PCust("111", "CZ1111111111")}}));
    }
}

// A tarvikfw.ini left on the card is neither followed (no code asked, no close, no message) nor
// kept.
TEST_F(ImportUpdateTest, InstructionsComeOnlyFromThePackageBeingImported) {
    MakeBoxData({{"p_cust.ini", PCust("555", "CZ5555555555")}});
    // Left by an earlier import that was cut short.
    WriteCard("tarvikfw.ini", Instructions("options=1,3\r\nmessage=Stará zpráva"));
    TImportResult r = Import({{"p_cust.ini", PCust("1", "CZ1")}});
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.closeAfter);
    EXPECT_TRUE(Inputs().empty());
    EXPECT_EQ(LastInfo(), "Aktualizace byla načtena.\r\n");
    EXPECT_FALSE(fs::exists(CardPath("tarvikfw.ini")));

    // An import that fails removes the instructions it delivered, and the next one does not
    // follow them.
    dialogs.ClearCalls();
    // A folder in place of p_key.pfx makes writing that file fail.
    fs::create_directories(CardPath("p_key.pfx") / "keep");  // cannot be written
    r = Import(
        {{"tarvikfw.ini", Instructions("options=1,3\r\nmessage=Zpráva")}, {"p_key.pfx", "cert"}});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(fs::exists(CardPath("tarvikfw.ini")));
    fs::remove_all(CardPath("p_key.pfx"));
    dialogs.ClearCalls();
    // This import has no instructions; the plain loaded notice and no code prompt show the failed
    // import's instructions were not followed.
    r = Import({{"cacert.pem", "ca"}});
    EXPECT_FALSE(r.closeAfter);
    EXPECT_TRUE(Inputs().empty());
    EXPECT_EQ(LastInfo(), "Aktualizace byla načtena.\r\n");
    EXPECT_TRUE(fs::exists(CardPath("p_cust.ini")));
}

// A program left on the card by an earlier import is removed and not installed.
TEST_F(ImportUpdateTest, OnlyAProgramOfThisImportIsInstalled) {
    WriteBytes(Program(), "old");
    WriteCard("TarvikSet", "left by an earlier import");
    const TImportResult r = Import({{"p_cust.ini", PCust("1", "CZ1")}});
    EXPECT_FALSE(r.closeAfter);
    EXPECT_EQ(ReadBytes(Program()), "old");
    EXPECT_FALSE(fs::exists(root.path() / "TarvikSet.old"));
    EXPECT_FALSE(fs::exists(CardPath("TarvikSet")));
}

// The program goes to Program(), the card's program folder, even though another path is passed as
// the running program; an .old copy is made only when a program was there.
TEST_F(ImportUpdateTest, TheProgramGoesIntoTheCardsProgramFolderOnly) {
    // The running program lives elsewhere (the card given with -appdir): it is never touched.
    const std::string running = root.dir() + "bin/TarvikSet";
    WriteBytes(running, "running");
    struct Case {
        std::string_view name;
        std::optional<std::string> onCard;  // the program in the card's program folder
    };
    const Case cases[] = {{"card with a program", "card's program"},
                          {"card without a program", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        fs::remove(Program());
        fs::remove(root.path() / "TarvikSet.old");
        if (c.onCard) WriteBytes(Program(), *c.onCard);
        const TImportResult r =
            ImportUpdate(session, restore, err, MakePackage({{"TarvikSet", "new"}}), running);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(ReadBytes(Program()), "new");
        EXPECT_EQ(fs::exists(root.path() / "TarvikSet.old"), c.onCard.has_value());
        if (c.onCard) {
            EXPECT_EQ(ReadBytes(root.path() / "TarvikSet.old"), *c.onCard);
        }
        EXPECT_EQ(ReadBytes(running), "running");
        EXPECT_FALSE(fs::exists(root.path() / "bin" / "TarvikSet.old"));
    }
}

// The folder blocks keeping the previous program, so the import fails and the program stays; the
// other delivered file still reaches the card.
TEST_F(ImportUpdateTest, AProgramThatCannotBeReplacedIsReportedAsAFailure) {
    WriteBytes(Program(), "old");
    // The previous program cannot be kept: a folder is in the way of its ".old" name.
    WriteBytes(root.path() / "TarvikSet.old" / "keep", "x");
    const TImportResult r = Import({{"TarvikSet", "new"}, {"cacert.pem", "ca"}});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.closeAfter);
    EXPECT_EQ(ReadBytes(Program()), "old");
    EXPECT_EQ(CardFiles(), (TFileMap{{"cacert.pem", "ca"}}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].msg.find("nelze uchovat jako TarvikSet.old"), std::string::npos)
        << Errors()[0].msg;
    EXPECT_TRUE(Infos().empty());
}

TEST_F(ImportUpdateTest, AReadOnlyProgramIsStillReplaced) {
    WriteBytes(Program(), "old");
    // Only the owner may read; replacing must still work and the old copy keeps its content.
    fs::permissions(Program(), fs::perms::owner_read);
    const TImportResult r = Import({{"TarvikSet", "new"}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(ReadBytes(Program()), "new");
    EXPECT_EQ(ReadBytes(root.path() / "TarvikSet.old"), "old");
}

TEST_F(ImportUpdateTest, EntriesWithoutANameAreSkipped) {
    struct Case {
        std::string_view name;
        std::string files;  // the files element's content
        bool ok;
    };
    // In these hand-made documents an entry's content is scrambled with the container key; the
    // card receives it plain.
    const std::string pCust = ScrambleXorBase64(PCust("8", "CZ8"), ContainerKey());
    const Case cases[] = {
        {"empty name", "<file name=\"\">x</file><file name=\"p_cust.ini\">" + pCust + "</file>",
         true},
        {"no name", "<file>x</file><file name=\"p_cust.ini\">" + pCust + "</file>", true},
        // Nothing left: the same error as for no package at all.
        {"only nameless entries", "<file>x</file><file name=\"\">y</file>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // The card folder is removed so each case starts empty.
        fs::remove_all(Card());
        dialogs.ClearCalls();
        const std::string package = root.dir() + "hand.uef";
        WriteBytes(package,
                   ScrambleXorBase64("<ueetupdate><files>" + c.files + "</files></ueetupdate>",
                                     ContainerKey()));
        const TImportResult r = ImportUpdate(session, restore, err, package, Program());
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(CardFiles(), (TFileMap{{"p_cust.ini", PCust("8", "CZ8")}}));
            EXPECT_EQ(session.UpdateFileList(), std::vector<std::string>{Card() + "p_cust.ini"});
            EXPECT_EQ(LastInfo(), "Aktualizace byla načtena.\r\n");
        } else {
            ASSERT_EQ(Errors().size(), 1u);
            EXPECT_NE(Errors()[0].msg.find("neobsahuje žádné soubory"), std::string::npos)
                << Errors()[0].msg;
        }
    }
}

// One link points at a file outside the card and one at a target that does not exist; the import
// must write regular files into the card folder instead of through the links.
TEST_F(ImportUpdateTest, LinksInTheCardFolderCarryNoWriteOutside) {
    const fs::path outside = root.path() / "outside";
    WriteBytes(outside / "p_cust.ini", "outside");
    fs::create_symlink(outside / "p_cust.ini", CardPath("p_cust.ini"));
    fs::create_symlink(outside / "newfile", CardPath("newfile"));  // dangling
    const TImportResult r = Import({{"p_cust.ini", PCust("1", "CZ1")}, {"newfile", "delivered"}});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(ReadBytes(outside / "p_cust.ini"), "outside");
    EXPECT_FALSE(fs::exists(outside / "newfile"));
    EXPECT_EQ(CardFiles(), (TFileMap{{"p_cust.ini", PCust("1", "CZ1")}, {"newfile", "delivered"}}));
}

}  // namespace
}  // namespace tarvik::test
