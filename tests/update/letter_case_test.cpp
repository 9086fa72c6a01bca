// Restores and imports meet the card's files as FAT names them: letter case tells no files apart.
#include <gtest/gtest.h>

#include "update/box_restore.h"
#include "update/update_import.h"
#include "update_fixture.h"

namespace tarvik::test {
namespace {

class LetterCaseTest : public UpdateFixture {};

// A box that wrote its backup with names in capitals restores to a card that loads its values.
TEST_F(LetterCaseTest, RestoredNamesInAnyCaseGiveACardThatLoads) {
    const struct {
        const char* pCust;
        const char* tCust;
        const char* pKey;
    } cases[] = {
        {"p_cust.ini", "t_cust.ini", "p_key.pfx"},
        {"P_CUST.INI", "T_CUST.INI", "P_KEY.PFX"},
        {"P_Cust.Ini", "t_CUST.ini", "p_Key.PFX"},
    };
    for (const auto& c : cases) {
        for (const bool oldCard : {false, true}) {
            SCOPED_TRACE(std::string(c.pCust) +
                         (oldCard ? " over an old card" : " to an empty card"));
            fs::remove_all(Card());
            fs::create_directories(Card());
            if (oldCard) {
                WriteCard("p_cust.ini", PCust("999", "CZ9999999999"));
                WriteCard("t_cust.ini", "003=99\r\n");
                WriteCard("p_key.pfx", "old key");
            }
            MakeBoxData({{c.pCust, PCust("123", "CZ1234567890")},
                         {c.tCust, "003=22\r\n"},
                         {c.pKey, "key"}});
            session.LoadCard(lmFull);

            ASSERT_EQ(restore.btnReadFromDataClick(std::string("123")), TRestoreResult::rrRestored);
            const CardConfig& config = session.Config();
            EXPECT_EQ(config.CashSNR, "123");
            EXPECT_EQ(config.Taxpayers[0].DicPopl, "CZ1234567890");
            EXPECT_EQ(config.Taxpayers[1].PlaceID, "22");
            EXPECT_EQ(config.Taxpayers[0].CertName, "p_key.pfx");
            EXPECT_EQ(ReadBytes(config.Taxpayers[0].CertPath), "key");
            // One file per name, as the card's FAT would hold them.
            EXPECT_EQ(CardFiles().size(), 3u);
        }
    }
}

// A package whose entries differ only in letter case leaves one file, the last entry's; an
// entry in capitals replaces the card's file, and instructions in capitals are followed.
TEST_F(LetterCaseTest, ImportOfNamesDifferingOnlyInCase) {
    WriteCard("p_cust.ini", PCust("999", "CZ9999999999"));
    // The packer lists the folder in name order: "Start" comes before "start".
    const TImportResult r =
        ImportUpdate(session, restore, err,
                     MakePackage({{"P_CUST.INI", PCust("123", "CZ1234567890")},
                                  {"Start", "first"},
                                  {"start", "last"},
                                  {"TARVIKFW.INI", "[Settings]\r\nforbidchanges=c\r\n"}}),
                     root.dir() + "TarvikSet");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(CardFiles(),
              (TFileMap{{"p_cust.ini", PCust("123", "CZ1234567890")}, {"Start", "last"}}));
    EXPECT_EQ(session.Config().CashSNR, "123");
    EXPECT_TRUE(session.ScopeLocked(csCustomer));
}

}  // namespace
}  // namespace tarvik::test
