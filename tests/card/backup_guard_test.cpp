// A damaged taxpayer file loads as damaged, and a save that would replace a backup holding
// other settings is flagged before it is made.
#include "card/backup_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "card_session_fixture.h"

namespace tarvik {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kRandom =
    "\x8f\x03\xd1\x7a\x00\x9c\x41\xee\x12\x5b\xc4\x27\x90\x0d\xf3\x66\xa8\x1e\x73\xb5\x02\x4c"
    "\xd9\x38\x81\xfe\x16\x6d\xc0\x29\x97\x54\x0b\xe2\x3f\xaa\x70\x19\xcd\x86\x31\xf8\x5e\x07"
    "\xbb\x44\x92\x6a\xdf\x23";

class BackupGuardTest : public CardSessionTest {
  protected:
    // A saved card, so that eetdata.raw holds its settings.
    void SavedCard() {
        CardSession s = NewSession();
        s.Adjust(Fill);
        ASSERT_TRUE(Save(s));
    }
    void DamageTaxpayerFile() { Write("p_cust.ini", std::string(kRandom.data(), 50)); }
};

TEST_F(BackupGuardTest, DamagedTaxpayerFileLoadsEmptyAndIsNamed) {
    SavedCard();
    DamageTaxpayerFile();
    CardSession s = NewSession();
    s.LoadCard(lmFull);
    EXPECT_EQ(s.DamagedFiles(), std::vector<std::string>{"p_cust.ini"});
    EXPECT_EQ(s.Config().CashSNR, "");
    EXPECT_EQ(s.Config().Taxpayers[0].DicPopl, "");
    EXPECT_THAT(DamagedFilesText(s), HasSubstr("Soubor p_cust.ini je poškozený"));
    EXPECT_THAT(DamagedFilesText(s), HasSubstr("tarvikset-cli restore"));

    // Without a backup to restore from, the way back is to fill the card in again.
    fs::remove(root.path() / "eetdata.raw");
    EXPECT_THAT(DamagedFilesText(s), HasSubstr("vyplňte údaje poplatníků znovu"));

    // A good load clears the mark.
    CardSession good = NewSession();
    good.Adjust(Fill);
    ASSERT_TRUE(Save(good));
    good.LoadCard(lmFull);
    EXPECT_TRUE(good.DamagedFiles().empty());
}

TEST_F(BackupGuardTest, ASaveThatWouldReplaceOtherSettingsIsFlagged) {
    struct Case {
        std::string_view name;
        std::function<void(CardSession&)> prepare;  // after the load
        std::string concern;                        // empty: none
    };
    const Case cases[] = {
        {"same serial", [](CardSession&) {}, ""},
        {"same serial, not padded",
         [](CardSession& s) { s.Adjust([](CardConfig& cfg) { cfg.CashSNR = "01234567"; }); }, ""},
        {"another serial",
         [](CardSession& s) { s.Adjust([](CardConfig& cfg) { cfg.CashSNR = "7654321"; }); },
         "patří pokladně s jiným sériovým číslem"},
        {"loaded damaged",
         [this](CardSession& s) {
             DamageTaxpayerFile();
             s.LoadCard(lmFull);
         },
         "načtena s poškozeným souborem p_cust.ini"},
        {"damaged, the serial typed in again",
         [this](CardSession& s) {
             DamageTaxpayerFile();
             s.LoadCard(lmFull);
             s.Adjust([&](CardConfig& cfg) { cfg.CashSNR = "1234567"; });
         },
         "načtena s poškozeným souborem p_cust.ini"},
        {"another serial, no backup",
         [this](CardSession& s) {
             fs::remove(root.path() / "eetdata.raw");
             s.Adjust([&](CardConfig& cfg) { cfg.CashSNR = "7654321"; });
         },
         ""},
        {"another serial, a backup that does not read",
         [this](CardSession& s) {
             test::WriteBytes(root.path() / "eetdata.raw", "<ueet");
             s.Adjust([&](CardConfig& cfg) { cfg.CashSNR = "7654321"; });
         },
         ""},
        // Such a save leaves the backup alone.
        {"another serial, WiFi not changed",
         [](CardSession& s) {
             s.Adjust([&](CardConfig& cfg) {
                 cfg.CashSNR = "7654321";
                 cfg.SetWiFi = false;
             });
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        fs::remove_all(root.path());
        SavedCard();
        CardSession s = NewSession();
        s.LoadCard(lmFull);
        c.prepare(s);
        const std::optional<std::string> concern = BackupReplaceConcern(s);
        if (c.concern.empty()) {
            EXPECT_EQ(concern, std::nullopt);
        } else {
            ASSERT_TRUE(concern.has_value());
            EXPECT_THAT(*concern, HasSubstr(c.concern));
            // The restore code is the stored serial: never shown.
            EXPECT_THAT(*concern, ::testing::Not(HasSubstr("01234567")));
        }
    }
}

}  // namespace
}  // namespace tarvik
