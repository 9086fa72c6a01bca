// The card's files as its FAT file system names them, and the texts and names a card can hold.
#include <gtest/gtest.h>

#include <map>

#include "card/card_session.h"
#include "card_session_fixture.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using TFileMap = std::map<std::string, std::string>;

class CardNamesTest : public CardSessionTest {
  protected:
    TFileMap CardFiles() const {
        TFileMap files;
        for (const auto& e : fs::directory_iterator(Card()))
            files[e.path().filename().string()] = test::ReadBytes(e.path());
        return files;
    }
    // A saved card with both taxpayers and a certificate copy, its files then renamed.
    void SavedCardNamed(const std::map<std::string, std::string>& renames) {
        test::WriteBytes(root.path() / "ext" / "cert.pfx", "pkcs12 bytes");
        CardSession s = NewSession();
        s.Adjust([&](CardConfig& cfg) {
            Fill(cfg);
            cfg.Taxpayers[0].CertPath = root.dir() + "ext/cert.pfx";
        });
        ASSERT_TRUE(Save(s));
        for (const auto& [from, to] : renames) fs::rename(CardPath(from), CardPath(to));
    }
};

TEST_F(CardNamesTest, LoadFindsTheFilesInAnyLetterCase) {
    const std::map<std::string, std::string> cases[] = {
        {},
        {{"p_cust.ini", "P_CUST.INI"}, {"t_cust.ini", "T_CUST.INI"}, {"p_key.pfx", "P_KEY.PFX"}},
        {{"p_cust.ini", "P_Cust.ini"}, {"t_cust.ini", "t_CUST.ini"}, {"p_key.pfx", "p_Key.PFX"}},
    };
    for (const auto& renames : cases) {
        SCOPED_TRACE(renames.empty() ? "p_cust.ini" : renames.begin()->second);
        fs::remove_all(Card());
        SavedCardNamed(renames);
        Write("WPA_SUPPLICANT-WLAN0.CONF", "ssid=\"net\"\n");
        Write("Start2", "/dev/ttyUSB0");
        CardSession s = NewSession();
        s.LoadCard(lmFull);
        const CardConfig& c = s.Config();
        EXPECT_EQ(c.CashSNR, "01234567");
        EXPECT_EQ(c.Taxpayers[0].CertPassword, "heslo");
        EXPECT_EQ(c.Taxpayers[1].CertPassword, "Příliš žluťoučký kůň");
        EXPECT_EQ(c.Taxpayers[0].CertName, "p_key.pfx");
        EXPECT_EQ(test::ReadBytes(c.Taxpayers[0].CertPath), "pkcs12 bytes");
        // The network files went in whatever case they had.
        EXPECT_EQ(CardFiles().size(), 3u);
        EXPECT_EQ(c.Connection, cnDirectUSB);
    }
}

// A save replaces the card's file of the name in another case instead of adding a second one;
// saving again copies the certificate no more.
TEST_F(CardNamesTest, SaveReplacesTheFileInAnotherCase) {
    SavedCardNamed(
        {{"p_cust.ini", "P_CUST.INI"}, {"t_cust.ini", "T_Cust.Ini"}, {"p_key.pfx", "P_KEY.PFX"}});
    const TFileMap before = CardFiles();
    CardSession s = NewSession();
    s.LoadCard(lmFull);
    s.Adjust([&](CardConfig& cfg) { cfg.Taxpayers[0].PlaceID = "22"; });
    ASSERT_TRUE(Save(s));
    TFileMap after = CardFiles();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after["P_CUST.INI"], before.at("P_CUST.INI"));
    EXPECT_EQ(after["T_Cust.Ini"], before.at("T_Cust.Ini"));
    EXPECT_EQ(after["P_KEY.PFX"], "pkcs12 bytes");

    // A newly chosen certificate goes over the copy in capitals.
    test::WriteBytes(root.path() / "ext" / "new.pfx", "new pkcs12");
    s.Adjust([&](CardConfig& cfg) { cfg.Taxpayers[0].CertPath = root.dir() + "ext/new.pfx"; });
    ASSERT_TRUE(Save(s));
    after = CardFiles();
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(after["P_KEY.PFX"], "new pkcs12");
}

TEST_F(CardNamesTest, ClearingComparesNamesWithoutCase) {
    for (std::string_view name : {"P_CUST.INI", "T_Cust.ini", "CZECH.XML", "Start", "notes.txt"})
        Write(name, "x");
    std::vector<std::string> keep = {Card() + "t_cust.ini"};
    ClearCardFiles(Card(), {Card() + "czech.XML"}, true, keep);
    EXPECT_EQ(CardFiles(), (TFileMap{{"CZECH.XML", "x"}, {"T_Cust.ini", "x"}, {"notes.txt", "x"}}));
    ClearCardFiles(Card(), {Card() + "czech.XML"}, false);
    EXPECT_EQ(CardFiles(), (TFileMap{{"notes.txt", "x"}}));
}

// The taxpayer files hold Windows-1250 text: a value with other characters is refused by name
// and nothing is written, instead of reaching the box as question marks.
TEST_F(CardNamesTest, ValuesWithoutAWindows1250FormRefuseTheSave) {
    const struct {
        std::function<void(CardConfig&)> set;
        const char* named;
    } cases[] = {
        {[](CardConfig& c) { c.Taxpayers[0].CertPassword = "pw✓日"; },
         "Heslo k certifikátu poplatníka 1"},
        {[](CardConfig& c) { c.Taxpayers[1].CertPassword = "ø"; },
         "Heslo k certifikátu poplatníka 2"},
        {[](CardConfig& c) { c.ServerAddress = "https://日本.cz/eet"; }, "Adresa serveru"},
        {[](CardConfig& c) { c.Taxpayers[1].PlaceID = "1✓"; }, "Číslo provozovny poplatníka 2"},
        {[](CardConfig& c) { c.CashSNR = "1234567\xFF"; }, "Sériové číslo pokladny"},
    };
    Write("p_cust.ini", "003=1\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        shown.clear();
        CardSession s = NewSession();
        s.Adjust(Fill);
        s.Adjust(c.set);
        EXPECT_FALSE(Save(s));
        EXPECT_EQ(CardFiles(), (TFileMap{{"p_cust.ini", "003=1\r\n"}}));
        EXPECT_FALSE(fs::exists(root.path() / "eetdata.raw"));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, std::string(c.named) +
                                     " obsahuje znaky, které karta neumí uložit (jen znaky "
                                     "kódování Windows-1250). Opravte hodnotu a uložte znovu.  ");
    }
}

// A file the card folder can hold on Linux but FAT cannot, and the box data file cannot name,
// is left out of the backup with a warning; the save still succeeds and the backup reads back.
TEST_F(CardNamesTest, BackupLeavesOutNamesItCannotCarry) {
    Write("ctl\x01name", "x");
    Write("bad\xFFname", "x");
    Write("cacert.pem", "box file");
    CardSession s = NewSession();
    s.Adjust(Fill);
    ASSERT_TRUE(Save(s));  // reads the backup back
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("ctl\\x01name"), std::string::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find("bad\\xFFname"), std::string::npos) << shown[0].text;

    test::TempDir out;
    std::vector<std::string> files;
    ASSERT_TRUE(FilesFromXMLFile(err, root.dir() + "eetdata.raw", out.dir(), &files, ContainerKey(),
                                 ContainerKey(), "data", "ueet"));
    EXPECT_EQ(files.size(), 3u);  // p_cust.ini, t_cust.ini, cacert.pem
}

}  // namespace
}  // namespace tarvik
