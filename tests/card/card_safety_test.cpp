// What a save, a load and clearing do with a card that is full, shared or has planted links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "app/dialogs.h"
#include "app/dialogs_scripted.h"
#include "app/error_texts.h"
#include "card/card_check.h"
#include "card/card_session.h"
#include "card_session_fixture.h"
#include "platform/crc32.h"
#include "platform/folder_lock.h"
#include "platform/rename_record.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using TFileMap = std::map<std::string, std::string>;

// Adds helpers for the safety cases: a snapshot of card and backup to compare before and after,
// certificates written outside the card folder, and choosing one for a taxpayer.
class CardSafetyTest : public CardSessionTest {
  protected:
    // Every file of the card folder and the box data file, links shown as "-> target".
    TFileMap State() const {
        // Keys are the card's file names, plus "../eetdata.raw" for the box data file in the root,
        // so one comparison covers both the card and the backup.
        TFileMap files;
        for (const auto& e : fs::directory_iterator(Card())) {
            const std::string name = e.path().filename().string();
            // A link is recorded by its target instead of being read, so the snapshot never
            // follows one, and a link replaced by a file shows as a change.
            files[name] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
                                         : test::ReadBytes(e.path());
        }
        if (fs::exists(root.path() / "eetdata.raw"))
            files["../eetdata.raw"] = test::ReadBytes(root.path() / "eetdata.raw");
        return files;
    }
    // Writes the bytes under root/ext, outside the card folder, and returns the full path for
    // ChooseCert.
    std::string External(std::string_view name, std::string_view bytes) const {
        const fs::path path = root.path() / "ext" / name;
        test::WriteBytes(path, bytes);
        return path.string();
    }
    // Sets both the path the save copies from and the certificate's name; index 0 is taxpayer 1,
    // index 1 taxpayer 2.
    static void ChooseCert(CardConfig& c, int index, const std::string& path) {
        c.Taxpayers[static_cast<std::size_t>(index)].CertPath = path;
        c.Taxpayers[static_cast<std::size_t>(index)].CertName = fs::path(path).filename();
    }
};

TEST_F(CardSafetyTest, FullCardKeepsEveryOldFileWholeAndReportsTheFailure) {
    struct Case {
        std::string_view name;
        std::function<void(CardConfig&)> grow;
        std::int32_t code;
    };
    // Each grow makes one file larger than the 16384-byte cap below: an address of over 20000
    // characters in the taxpayer files, or a 40000-byte certificate. The expected code is that of
    // the first message shown.
    const Case cases[] = {
        {"larger taxpayer files",
         [](CardConfig& c) { c.ServerAddress = "https://" + std::string(20000, 'x') + "/"; }, 114},
        {"larger certificate of taxpayer 1",
         [this](CardConfig& c) { ChooseCert(c, 0, External("big1.pfx", std::string(40000, '1'))); },
         105},
        {"larger certificate of taxpayer 2",
         [this](CardConfig& c) { ChooseCert(c, 1, External("big2.pfx", std::string(40000, '2'))); },
         105},
        // The taxpayer file would fit, its certificate does not: a new serial and password
        // beside the old certificate would be a card the box cannot open its key with.
        {"new serial beside a larger certificate",
         [this](CardConfig& c) {
             c.CashSNR = "22222222";
             c.Taxpayers[0].CertPassword = "nove";
             ChooseCert(c, 0, External("big1.pfx", std::string(40000, '1')));
         },
         105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // Each case starts from an empty card folder and no backup, so the snapshot holds only
        // this case's first save.
        fs::remove_all(Card());
        fs::remove(root.path() / "eetdata.raw");
        shown.clear();
        CardSession s = NewSession();
        s.Adjust([&](CardConfig& cfg) {
            Fill(cfg);
            ChooseCert(cfg, 0, External("small1.pfx", "cert one"));
            ChooseCert(cfg, 1, External("small2.pfx", "cert two"));
        });
        ASSERT_TRUE(Save(s));
        const TFileMap before = State();
        // Five entries: p_cust.ini, t_cust.ini, p_key.pfx, t_key.pfx and ../eetdata.raw.
        ASSERT_EQ(before.size(), 5u);

        s.Adjust(c.grow);
        {
            // The cap is scoped to the failing save only, so the snapshot taken next reads files
            // freely.
            const test::ScopedFileSizeLimit full(16384);
            EXPECT_FALSE(Save(s));
        }
        // Equal snapshots mean no card file was half written or replaced and the backup is
        // unchanged, even where the taxpayer file alone would have fit.
        EXPECT_EQ(State(), before);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0].code, c.code) << shown[0].text;
    }
}

TEST_F(CardSafetyTest, CertificatesMoveBetweenTheTaxpayers) {
    struct Case {
        std::string_view name;
        std::string source1, source2;  // card copy names or "new"
        std::string pKey, tKey;        // afterwards
    };
    const Case cases[] = {
        // The technician moves taxpayer 1's certificate to taxpayer 2 and picks a new one.
        {"move", "new", "p_key.pfx", "new certificate", "certificate one"},
        {"swap", "t_key.pfx", "p_key.pfx", "certificate two", "certificate one"},
        {"both from one copy", "p_key.pfx", "p_key.pfx", "certificate one", "certificate one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // Both card copies are written fresh each case, since the previous case's save changed
        // them.
        Write("p_key.pfx", "certificate one");
        Write("t_key.pfx", "certificate two");
        CardSession s = NewSession();
        s.LoadCard(lmFull);
        // Taxpayer 1 is set before taxpayer 2, each from a card copy by path or from the new file
        // outside.
        for (const auto& [index, source] : {std::pair{0, c.source1}, std::pair{1, c.source2}}) {
            s.Adjust([&](CardConfig& cfg) {
                ChooseCert(
                    cfg, index,
                    source == "new" ? External("new.pfx", "new certificate") : Card() + source);
            });
        }
        // In the swap, p_key.pfx ends with certificate two and t_key.pfx with certificate one, so
        // the save must read both sources before overwriting either; copying one after the other
        // would leave one certificate twice.
        EXPECT_TRUE(Save(s));
        EXPECT_EQ(Read("p_key.pfx"), c.pKey);
        EXPECT_EQ(Read("t_key.pfx"), c.tKey);
    }
}

TEST_F(CardSafetyTest, LinksInTheCardFolderAreNeverFollowed) {
    // Bytes in the taxpayer file's line form, so a load that followed the link would come back
    // with values.
    const std::string outsideCust = "002=CZ99999999\r\n016=99\r\n";
    struct Case {
        std::string_view name;
        std::string_view link;  // the planted link in the card folder
        bool dangling;          // it points to a file that does not exist
        std::function<void(CardSession&)> action;
    };
    const Case cases[] = {
        {"save over a taxpayer file", "p_cust.ini", false,
         [this](CardSession& s) { EXPECT_TRUE(Save(s)); }},
        {"save over taxpayer 2's file", "t_cust.ini", false,
         [this](CardSession& s) { EXPECT_TRUE(Save(s)); }},
        {"save to a dangling link", "p_cust.ini", true,
         [this](CardSession& s) { EXPECT_TRUE(Save(s)); }},
        {"certificate copy over a link", "p_key.pfx", false,
         [this](CardSession& s) {
             s.Adjust([&](CardConfig& cfg) { ChooseCert(cfg, 0, External("cert.pfx", "chosen")); });
             EXPECT_TRUE(Save(s));
             EXPECT_EQ(Read("p_key.pfx"), "chosen");
         }},
        {"removal with the customer scope off", "t_cust.ini", false,
         [this](CardSession& s) {
             // With the customer scope off the save removes the taxpayer files, and it must drop
             // the link itself rather than its target.
             s.SetScope(csCustomer, false);
             EXPECT_TRUE(Save(s));
         }},
        {"clearing", "p_cust.ini", false, [](CardSession& s) { s.ClearCard(false); }},
        {"a linked card copy chosen as the certificate", "t_key.pfx", false,
         [this](CardSession& s) {
             s.Adjust([&](CardConfig& cfg) { ChooseCert(cfg, 0, Card() + "t_key.pfx"); });
             EXPECT_TRUE(Save(s));
             // The linked copy is refused as a source: no p_key.pfx is made, yet the save succeeds
             // and reports code 103.
             EXPECT_FALSE(fs::exists(CardPath("p_key.pfx")));
             ASSERT_FALSE(shown.empty());
             EXPECT_EQ(shown[0].code, 103);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // Card, outside files and the target folder are rebuilt each case, and shown is cleared so
        // the code checked belongs to this case.
        fs::remove_all(Card());
        fs::remove_all(root.path() / "ext");
        shown.clear();
        const fs::path outside = root.path() / "outside" / "target";
        fs::remove_all(outside.parent_path());
        fs::create_directories(outside.parent_path());
        // In the dangling case the target is never written, so any file there afterwards was
        // created through the link.
        if (!c.dangling) test::WriteBytes(outside, outsideCust);
        fs::create_directories(Card());
        // The link takes the card file's name and points outside the card folder.
        fs::create_symlink(outside, CardPath(c.link));

        // A load reads nothing through the link.
        CardSession s = NewSession();
        s.LoadCard(lmFull);
        // Empty serial, DIC and certificate paths show that neither a taxpayer file nor a
        // certificate copy was read through the link.
        EXPECT_EQ(s.Config().CashSNR, "");
        EXPECT_EQ(s.Config().Taxpayers[1].DicPopl, "");
        EXPECT_EQ(s.Config().Taxpayers[0].CertPath, "");
        EXPECT_EQ(s.Config().Taxpayers[1].CertPath, "");

        c.action(s);
        // A write through the link would create or change the outside file.
        if (c.dangling) {
            EXPECT_FALSE(fs::exists(outside));
        } else {
            EXPECT_EQ(test::ReadBytes(outside), outsideCust);
        }
        // Each action leaves a plain file or nothing under the planted name; only the case
        // choosing t_key.pfx as a source may leave its link in place.
        EXPECT_TRUE(!fs::is_symlink(CardPath(c.link)) || c.link == "t_key.pfx");
    }
}

TEST_F(CardSafetyTest, APlantedPipeIsReadAsNoFile) {
    fs::create_directories(Card());
    // A named pipe under a taxpayer file's name; opening it for reading would block until a writer
    // came.
    ASSERT_EQ(mkfifo(CardPath("p_cust.ini").c_str(), 0600), 0);
    CardSession s = NewSession();
    s.LoadCard(lmFull);  // would wait for a writer forever
    EXPECT_EQ(s.Config().CashSNR, "");
    s.Adjust(Fill);
    EXPECT_TRUE(Save(s));
    // The save puts a regular file where the pipe stood.
    EXPECT_TRUE(fs::is_regular_file(CardPath("p_cust.ini")));
}

TEST_F(CardSafetyTest, ACardHeldByAnotherProgramIsNotWritten) {
    Write("p_cust.ini", "003=1\r\n");
    CardSession s = NewSession();
    s.LoadCard(lmFull);
    s.Adjust(Fill);
    {
        // Another lock on the same root, held until the end of this block, plays the other
        // program.
        TFolderLock other;
        bool busy = false;
        ASSERT_TRUE(other.Acquire(root.dir(), {}, busy));
        // The save gives up before writing anything: p_cust.ini keeps its bytes, t_cust.ini is not
        // created, and the one message, code 4, names the root.
        EXPECT_FALSE(Save(s));
        EXPECT_EQ(Read("p_cust.ini"), "003=1\r\n");
        EXPECT_FALSE(fs::exists(CardPath("t_cust.ini")));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].code, 4);
        EXPECT_EQ(shown[0].text, "Karta je právě zapisována jiným programem (" +
                                     root.path().string() + "). Zkuste to znovu za chvíli.  ");
        // Nor is the other program's lock taken from it.
        TFolderLock third;
        // A third lock also fails with busy set, so the failed save left the other lock in place.
        EXPECT_FALSE(third.Acquire(root.dir(), {}, busy));
        EXPECT_TRUE(busy);
    }
    // Once free, a hold across load and save does not lock the session out of its own card.
    const CardSession::TCardHold hold = s.HoldCard();
    ASSERT_TRUE(hold);
    s.LoadCard(lmFull);
    s.Adjust(Fill);
    EXPECT_TRUE(Save(s));
    EXPECT_TRUE(fs::exists(CardPath("t_cust.ini")));
    TFolderLock other;
    bool busy = false;
    EXPECT_FALSE(other.Acquire(root.dir(), {}, busy));
    EXPECT_TRUE(busy);
}

// A save or an import killed among its renames: the card folder with old files and the
// temporaries of the new ones that were not renamed yet, the record in the card root.
class InterruptedChangeTest : public CardSafetyTest {
  protected:
    // scripted is declared before dialogs_, so it exists when dialogs_ is built from it; dialog
    // calls in these tests are recorded in scripted.
    InterruptedChangeTest() : dialogs_(scripted) {}
    // name, old bytes, new bytes, temporary left (else the file is new already or, lost, old).
    struct TFile {
        std::string name, oldBytes, newBytes;
        bool tempLeft;
        bool renamed;
    };
    // For file i it writes a temporary ".tv7-i.tmp" with the new bytes if tempLeft, and the card
    // file with new bytes if renamed, else old. It plans one rename from temp to name, checked by
    // the new bytes' size and CRC-32, and writes the plan to the record in the root.
    void Killed(const std::vector<TFile>& files) {
        std::vector<TPlannedRename> plan;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const TFile& f = files[i];
            const std::string temp = ".tv7-" + std::to_string(i) + ".tmp";
            if (f.tempLeft) Write(temp, f.newBytes);
            Write(f.name, f.renamed ? f.newBytes : f.oldBytes);
            plan.push_back({temp, f.name, f.newBytes.size(), Crc32(f.newBytes), std::nullopt});
        }
        std::string error;
        ASSERT_TRUE(WriteRenameRecord(root.dir() + std::string(kRenameRecordName), ".tv7.tmp", plan,
                                      &error))
            << error;
    }
    std::vector<std::string> Said(std::int32_t code) const {
        std::vector<std::string> texts;
        for (const TDialogCall& c : scripted.CallsOf(TDialogCallKind::Error))
            if (c.errCode == code) texts.push_back(c.msg);
        return texts;
    }
    // p_cust.ini is already renamed, so finishing has two files to rename: p_key.pfx and
    // cacert.pem, whose temporaries are left.
    const std::vector<TFile> kPair{{"p_cust.ini", "003=old\r\n", "003=new\r\n", false, true},
                                   {"p_key.pfx", "old key", "new key", true, false},
                                   {"cacert.pem", "old ca", "new ca", true, false}};

    TScriptedDialogs scripted;
    TScopedDialogService dialogs_;
};

TEST_F(InterruptedChangeTest, TheCheckNamesItAndTheNextLoadFinishesIt) {
    Killed(kPair);
    CardSession s = NewSession();
    {
        // Held while the check loads and runs; the hold ends with this block, before the full load
        // below.
        const CardSession::TCardHold hold = s.HoldCard();
        s.LoadCard(lmCheck);
        const std::vector<TCheckItem> items = CheckCard(s);
        const auto it = std::find_if(items.begin(), items.end(),
                                     [](const TCheckItem& i) { return i.key == "unfinished"; });
        ASSERT_NE(it, items.end());
        EXPECT_EQ(it->state, TCheckState::ckError);
        EXPECT_NE(it->text.find("tarvikset-cli card show"), std::string::npos) << it->text;
    }
    EXPECT_EQ(Read("p_key.pfx"), "old key");  // the check changes nothing

    // A full load runs the recorded renames: every file gets its new bytes, the config is read
    // from the finished p_cust.ini, and one info message counts two files.
    s.LoadCard(lmFull);
    for (const TFile& f : kPair) EXPECT_EQ(Read(f.name), f.newBytes) << f.name;
    EXPECT_EQ(s.Config().Taxpayers[0].PlaceID, "new");
    EXPECT_EQ(Said(kErrInfo),
              std::vector<std::string>{"Dokončena přerušená změna karty: 2 soubory"});
    EXPECT_TRUE(Said(kErrUniversal).empty());
    EXPECT_FALSE(fs::exists(root.path() / kRenameRecordName));
    // Only the three files of kPair remain in the card folder.
    EXPECT_EQ(State().size(), 3u);  // no temporary left

    // Said once: the next load finds nothing to finish.
    scripted.ClearCalls();
    s.LoadCard(lmFull);
    EXPECT_TRUE(scripted.Calls().empty());
}

TEST_F(InterruptedChangeTest, AFileThatCannotBeFinishedIsNamed) {
    // p_cust.ini still has its temporary and is finished. p_key.pfx has neither its temporary nor
    // its new bytes, so it keeps the old key and is the one file named as unfinishable.
    Killed({{"p_cust.ini", "003=old\r\n", "003=new\r\n", true, false},
            {"p_key.pfx", "old key", "new key", false, false}});
    CardSession s = NewSession();
    s.LoadCard(lmFull);
    EXPECT_EQ(Read("p_cust.ini"), "003=new\r\n");
    EXPECT_EQ(Read("p_key.pfx"), "old key");
    EXPECT_EQ(Said(kErrInfo),
              std::vector<std::string>{"Dokončena přerušená změna karty: 1 soubor"});
    const std::vector<std::string> errors = Said(kErrUniversal);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("nelze dokončit u souborů: p_key.pfx. Zopakujte"), std::string::npos)
        << errors[0];
}

// A save finishes the change a killed run left before it writes, so its own record does not
// take the old one's place.
TEST_F(InterruptedChangeTest, ASaveFinishesItFirst) {
    // The save starts with the killed run's record present; afterwards that run's new bytes are in
    // place and no record is left.
    Killed(kPair);
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) {
        Fill(cfg);
        cfg.SetWiFi = false;
    });
    EXPECT_TRUE(Save(s));
    EXPECT_EQ(Read("p_key.pfx"), "new key");
    EXPECT_EQ(Read("cacert.pem"), "new ca");
    EXPECT_FALSE(fs::exists(root.path() / kRenameRecordName));
}

TEST_F(CardSafetyTest, AWindowSeesACardChangedByAnotherProgramAndPutsItsCertificateBack) {
    CardSession window = NewSession();
    window.Adjust([&](CardConfig& cfg) {
        Fill(cfg);
        ChooseCert(cfg, 0, External("window.pfx", "window certificate"));
    });
    ASSERT_TRUE(Save(window));
    window.LoadCard(lmFull);
    EXPECT_FALSE(window.CardChangedSinceLoad());

    // The command line sets another serial, password and certificate meanwhile.
    CardSession cli = NewSession();
    cli.LoadCard(lmFull);
    cli.Adjust([&](CardConfig& cfg) {
        cfg.CashSNR = "22222222";
        cfg.Taxpayers[0].CertPassword = "cli";
        ChooseCert(cfg, 0, External("cli.pfx", "cli certificate"));
    });
    ASSERT_TRUE(Save(cli));
    EXPECT_TRUE(window.CardChangedSinceLoad());

    // Saved over (the user chose to): the window's password goes with the window's certificate.
    window.Adjust([&](CardConfig& cfg) { cfg.Taxpayers[0].PlaceID = "77"; });
    // The window's save writes its own certificate back over the command line's. p_cust.ini gets
    // the window's password "heslo" from Fill and PlaceID 77, so key and password match again.
    ASSERT_TRUE(Save(window));
    EXPECT_EQ(Read("p_key.pfx"), "window certificate");
    EXPECT_FALSE(window.CardChangedSinceLoad());
    cli.LoadCard(lmFull);
    EXPECT_EQ(cli.Config().Taxpayers[0].CertPassword, "heslo");
    EXPECT_EQ(cli.Config().Taxpayers[0].PlaceID, "77");
}

TEST_F(CardSafetyTest, ASaveLeavesEverySecretFileOwnerOnly) {
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) {
        Fill(cfg);
        ChooseCert(cfg, 0, External("one.pfx", "one"));
        ChooseCert(cfg, 1, External("two.pfx", "two"));
    });
    ASSERT_TRUE(Save(s));
    // cacert.pem is planted by the test, not written by a save.
    Write("cacert.pem", "box");
    // Every file is opened to 0644 first, so any owner-only mode afterwards must come from the
    // second save.
    for (const char* name : {"p_cust.ini", "t_cust.ini", "p_key.pfx", "t_key.pfx", "cacert.pem"})
        fs::permissions(CardPath(name), fs::perms(0644));
    s.LoadCard(lmFull);
    s.Adjust([&](CardConfig& cfg) {
        cfg.Taxpayers[0].PlaceID = "12";
    });  // the certificates are not rewritten
    // The second save changes only a place number, yet all four secret files end 0600 while
    // cacert.pem keeps 0644.
    ASSERT_TRUE(Save(s));
    for (const char* name : {"p_cust.ini", "t_cust.ini", "p_key.pfx", "t_key.pfx"})
        EXPECT_EQ(fs::status(CardPath(name)).permissions(), fs::perms(0600)) << name;
    EXPECT_EQ(fs::status(CardPath("cacert.pem")).permissions(), fs::perms(0644));
}

}  // namespace
}  // namespace tarvik
