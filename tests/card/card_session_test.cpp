// Loading, saving and clearing a card through CardSession.
#include "card/card_session.h"

#include "card_session_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/folders.h"
#include "app/log_hooks.h"
#include "app/terr.h"
#include "card/cust_file.h"
#include "card_vectors.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "platform/cp1250.h"
#include "platform/crc32.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

// Starts from an empty card folder. A full load replaces an in-memory edit with the defaults and
// clears the changed flag. Through the OnChange callback it reports a model change and, as its
// last notification, a changed-flag change.
TEST_F(CardSessionTest, EmptyCardLoadsDefaults) {
    CardSession s = NewSession();
    std::vector<TCardChange> changes;
    s.SetOnChange([&](TCardChange c) { changes.push_back(c); });
    // This edit marks the session changed before the load, so the later false from SomeChanged
    // shows that the load resets the flag, not that the flag was never set.
    s.Edit([](CardConfig& c) { c.CashSNR = "x"; });
    EXPECT_TRUE(s.SomeChanged());

    s.LoadCard(lmFull);
    const CardConfig& c = s.Config();
    for (const TaxpayerSettings& t : c.Taxpayers) {
        EXPECT_TRUE(t.DicPopl.empty() && t.PlaceID.empty() && t.DicPover.empty() &&
                    t.CertName.empty() && t.CertPath.empty() && t.CertPassword.empty());
    }
    EXPECT_EQ(c.CashSNR, "");
    EXPECT_EQ(c.ServerAddress, kDefaultServerAddress);
    EXPECT_EQ(c.MDOTimeoutSec, 5);
    EXPECT_EQ(c.Connection, cnDirectUSB);
    EXPECT_EQ(c.TarvikVersionRead, kCardFormatPlain);  // no 010 and no 011
    EXPECT_FALSE(s.SomeChanged());
    // The changed-flag notification is the last one, so it arrives after the model notification of
    // the same load.
    EXPECT_EQ(changes.back(), ccChangedFlag);
    EXPECT_NE(std::find(changes.begin(), changes.end(), ccModel), changes.end());
}

TEST_F(CardSessionTest, SaveWritesTheExactBytesAndLoadsThemBack) {
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) {
        Fill(cfg);
        cfg.MinCashVer = "V9";  // a save always writes V1.10
    });
    ASSERT_TRUE(Save(s));
    // shown collects the messages the session puts before the user; empty means the save reported
    // nothing.
    EXPECT_TRUE(shown.empty());

    EXPECT_EQ(Read("p_cust.ini"), test::kSampleCustFile1);
    const std::string t = Read("t_cust.ini");
    EXPECT_EQ(t.substr(0, 4), "001=");
    // Taxpayer 2's place-id line is followed directly by a 010 line. That line carries the same
    // scrambled text as in p_cust.ini, because both files are scrambled with the key of the one
    // serial.
    EXPECT_NE(t.find("\r\n003=999999\r\n010=5baYQUDD98YARg6x6w==\r\n"), std::string::npos);
    // Taxpayer 2 has no DicPover, so no 018 line is written, and the file still ends with a line
    // break.
    EXPECT_EQ(t.find("018="), std::string::npos);
    EXPECT_EQ(t.back(), '\n');

    CardSession again = NewSession();
    again.LoadCard(lmFull);
    const CardConfig& c = again.Config();
    // A save writes the version keys, so the card reads back in the scrambled format even though
    // it started empty.
    EXPECT_EQ(c.TarvikVersionRead, kCardFormatScrambled);
    EXPECT_EQ(c.CashSNR, "01234567");
    // After a load, cryptpasscrc holds the CRC-32 of the serial read from 016, which is the key
    // the scrambled values were unscrambled with.
    EXPECT_EQ(c.cryptpasscrc, Crc32("01234567"));
    EXPECT_EQ(c.ServerAddress, kPlayground);
    EXPECT_EQ(c.MDOTimeoutSec, 7);
    EXPECT_EQ(c.MinCashVer, "V1.10");
    EXPECT_EQ(c.MaxCashVer, "V1.10");
    EXPECT_EQ(c.Taxpayers[0].CertPassword, "heslo");
    EXPECT_EQ(c.Taxpayers[0].DicPopl, "CZ1234567890");
    EXPECT_EQ(c.Taxpayers[0].PlaceID, "11");
    EXPECT_EQ(c.Taxpayers[0].DicPover, "CZ00000019");
    // Letters outside ASCII pass through the Windows-1250 file encoding and the scrambling without
    // loss.
    EXPECT_EQ(c.Taxpayers[1].CertPassword, "Příliš žluťoučký kůň");
    EXPECT_EQ(c.Taxpayers[1].DicPopl, "CZ12345678");
    EXPECT_EQ(c.Taxpayers[1].PlaceID, "999999");

    // Saving what was loaded writes the same files again.
    const std::string before = Read("t_cust.ini");
    ASSERT_TRUE(Save(again));
    // Identical bytes after loading and saving again show that no value is changed or lost on the
    // way through the config.
    EXPECT_EQ(Read("t_cust.ini"), before);
}

// Two rounds of load then save catch a password that survives the first save but changes once it
// has been unscrambled and scrambled again.
TEST_F(CardSessionTest, CzechPasswordSurvivesLoadAndSave) {
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) {
        cfg.CashSNR = "12345678";
        cfg.Taxpayers[0].CertPassword = "čřšž ČŘŠŽ";
    });
    ASSERT_TRUE(Save(s));
    for (int round = 0; round < 2; ++round) {
        CardSession next = NewSession();
        next.LoadCard(lmFull);
        ASSERT_EQ(next.Config().Taxpayers[0].CertPassword, "čřšž ČŘŠŽ");
        ASSERT_TRUE(Save(next));
    }
}

// With CashSNR left empty, 016 is written as eight zeros in both files. The scrambled 001 uses the
// CRC-32 of "00000000", the same key a later load derives from that line.
TEST_F(CardSessionTest, EmptySerialIsWrittenAsZerosAndKeysTheScrambling) {
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) { cfg.Taxpayers[0].CertPassword = "heslo"; });
    ASSERT_TRUE(Save(s));
    for (std::string_view f : {"p_cust.ini", "t_cust.ini"})
        EXPECT_NE(Read(f).find("\r\n016=00000000\r\n"), std::string::npos) << f;
    EXPECT_NE(Read("p_cust.ini").find("001=" + ScrambleValue("heslo", Crc32("00000000"))),
              std::string::npos);
}

// Neither file has a 010 or 011 line, so both are read in the plain format. Taxpayer 2's 001,
// which looks scrambled, is kept exactly as written.
TEST_F(CardSessionTest, PlainFormatCard) {
    Write("p_cust.ini",
          "001=heslo\r\n002=CZ12345678\r\n003=5\r\n015=30\r\n016=123\r\n018=CZ99999999\r\n");
    Write("t_cust.ini", "001=DJaDcjHnMazUx8WoJR==\n002=CZ87654321\n");
    CardSession s = NewSession();
    s.LoadCard(lmFull);
    const CardConfig& c = s.Config();
    EXPECT_EQ(c.TarvikVersionRead, kCardFormatPlain);
    EXPECT_EQ(c.Taxpayers[0].CertPassword, "heslo");
    EXPECT_EQ(c.Taxpayers[0].DicPopl, "CZ12345678");
    EXPECT_EQ(c.Taxpayers[0].DicPover, "CZ99999999");
    EXPECT_EQ(c.Taxpayers[1].CertPassword, "DJaDcjHnMazUx8WoJR==");  // as stored
    EXPECT_EQ(c.MDOTimeoutSec, 30);
    // The plain serial loads unpadded as "123"; after a save it reads back as "00000123", padded
    // with leading zeros to eight digits.
    EXPECT_EQ(c.CashSNR, "123");

    // A save converts the card to the scrambled format.
    ASSERT_TRUE(Save(s));
    CardSession again = NewSession();
    again.LoadCard(lmFull);
    EXPECT_EQ(again.Config().TarvikVersionRead, kCardFormatScrambled);
    EXPECT_EQ(again.Config().Taxpayers[0].CertPassword, "heslo");
    EXPECT_EQ(again.Config().CashSNR, "00000123");
}

// Only t_cust.ini exists and it has no version key, so its 001 is taken literally, as in the plain
// format.
TEST_F(CardSessionTest, TaxpayerFileWithoutPCustCountsAsPlain) {
    Write("t_cust.ini", "001=DJaDcjHnMazUx8WoJR==\r\n");
    CardSession s = NewSession();
    s.LoadCard(lmFull);
    EXPECT_EQ(s.Config().Taxpayers[1].CertPassword, "DJaDcjHnMazUx8WoJR==");
}

// Each case writes the same scrambled 001 line plus a 010 line that marks the scrambled format,
// and changes only the 016 line that supplies the key.
TEST_F(CardSessionTest, WrongKeyGivesWrongOrEmptyValues) {
    // Written for serial 12345678, but key 016 is missing or names another serial.
    const std::uint32_t key = Crc32("12345678");
    const std::string lines =
        "001=" + ScrambleValue("heslo", key) + "\r\n010=" + ScrambleValue("V1.10", key) + "\r\n";
    struct Case {
        std::string_view serialLine, password;
    };
    const Case cases[] = {
        {"", ""},                       // key 0: the value fails the character test
        {"016=00000000\r\n", "Äž`%&"},  // passes the test, but is wrong
        {"016=12345678\r\n", "heslo"},
    };
    for (const Case& c : cases) {
        Write("p_cust.ini", lines + std::string(c.serialLine));
        CardSession s = NewSession();
        s.LoadCard(lmFull);
        EXPECT_EQ(s.Config().Taxpayers[0].CertPassword, c.password) << c.serialLine;
    }
}

// MDOTimeoutSec is first set to 60, so every case shows that the load overwrote it. 0 and -1 rise
// to 1, 500 drops to 120 and 120 is kept. Unreadable or missing 015 gives 5, not the earlier 60.
TEST_F(CardSessionTest, TimeLimitIsClamped) {
    struct Case {
        std::string_view line;
        int seconds;
    };
    const Case cases[] = {{"015=0\r\n", 1}, {"015=500\r\n", 120}, {"015=abc\r\n", 5},
                          {"", 5},          {"015=120\r\n", 120}, {"015=-1\r\n", 1}};
    for (const Case& c : cases) {
        Write("p_cust.ini", "010=x\r\n" + std::string(c.line));
        CardSession s = NewSession();
        s.Adjust([&](CardConfig& cfg) { cfg.MDOTimeoutSec = 60; });
        s.LoadCard(lmFull);
        EXPECT_EQ(s.Config().MDOTimeoutSec, c.seconds) << c.line;
    }
}

// A p_key.pfx found on the card becomes taxpayer 1's certificate, with its path in the card
// folder. Taxpayer 2 loses its earlier local choice because the full load finds no t_key.pfx.
TEST_F(CardSessionTest, CertificatesOnTheCard) {
    Write("p_key.pfx", "cert");
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) {
        cfg.Taxpayers[1].CertName = "old.pfx";
        cfg.Taxpayers[1].CertPath = "/old.pfx";
    });
    s.LoadCard(lmFull);
    EXPECT_EQ(s.Config().Taxpayers[0].CertName, "p_key.pfx");
    EXPECT_EQ(s.Config().Taxpayers[0].CertPath, Card() + "p_key.pfx");
    EXPECT_EQ(s.Config().Taxpayers[1].CertName, "");
    EXPECT_EQ(s.Config().Taxpayers[1].CertPath, "");
}

// Present-only load. p_cust.ini is missing, so taxpayer 1's values, the serial, the server and the
// timeout stay as already loaded, together with the local certificate, WiFi and connection edits.
// Taxpayer 2 is taken wholly from the new t_cust.ini.
TEST_F(CardSessionTest, PresentOnlyKeepsWhatIsMissing) {
    CardSession s = NewSession();
    s.Adjust(Fill);
    ASSERT_TRUE(Save(s));
    s.LoadCard(lmFull);
    s.Adjust([&](CardConfig& cfg) {
        cfg.Taxpayers[0].CertName = "mine.pfx";
        cfg.Taxpayers[0].CertPath = "/mine.pfx";
        cfg.WiFiSSID = "net";
        cfg.Connection = cnUSBRS232Converter;
    });

    // An update delivered only a new t_cust.ini, scrambled with the kept serial's key.
    fs::remove(CardPath("p_cust.ini"));
    // The new file has neither 010 nor 016, yet its 002 is unscrambled below, so the format and
    // key come from what was already loaded.
    Write("t_cust.ini", "003=42\r\n002=" + ScrambleValue("CZ11111111", Crc32("01234567")) + "\r\n");
    s.LoadCard(lmPresentOnly);
    const CardConfig& c = s.Config();
    EXPECT_EQ(c.Taxpayers[0].CertPassword, "heslo");
    EXPECT_EQ(c.Taxpayers[0].CertName, "mine.pfx");
    EXPECT_EQ(c.CashSNR, "01234567");
    EXPECT_EQ(c.ServerAddress, kPlayground);
    EXPECT_EQ(c.MDOTimeoutSec, 7);
    EXPECT_EQ(c.WiFiSSID, "net");
    EXPECT_EQ(c.Connection, cnUSBRS232Converter);
    EXPECT_EQ(c.Taxpayers[1].PlaceID, "42");
    EXPECT_EQ(c.Taxpayers[1].DicPopl, "CZ11111111");
    EXPECT_EQ(c.Taxpayers[1].CertPassword, "");  // the new file has no 001
    // Taking over values from a present-only load does not count as a user edit.
    EXPECT_FALSE(s.SomeChanged());
}

TEST_F(CardSessionTest, PresentOnlyNotesMissingFilesInTheLogOnly) {
    std::vector<std::string> logged;
    // The hook records each log entry as its code and text, to compare against the list below.
    SetFrameLogHooks(
        [&](std::string_view, std::int32_t code, std::string_view text, bool) {
            logged.push_back(std::to_string(code) + " " + std::string(text));
        },
        nullptr);
    Write("t_cust.ini", "003=1\r\n");
    CardSession s = NewSession();
    s.LoadCard(lmPresentOnly);
    s.LoadCard(lmFull);  // a full load notes nothing
    SetFrameLogHooks(nullptr, nullptr);
    // One 103 entry for each missing file, in the order the present-only load checks them.
    // t_cust.ini is absent from the list because it exists, and the following full load adds
    // nothing.
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "103 czech/p_cust.ini", "103 czech/p_key.pfx", "103 czech/t_key.pfx",
                          "103 czech/wpa_supplicant-wlan0.conf", "103 czech/start2"}));
    // Missing files during a present-only load go only to the log; no message is shown to the
    // user.
    EXPECT_TRUE(shown.empty());
}

// In both load modes the two network files are deleted. Their contents never reach the config:
// WiFiSSID stays empty and Connection stays direct USB.
TEST_F(CardSessionTest, EveryLoadRemovesTheNetworkFiles) {
    for (TLoadMode mode : {lmFull, lmPresentOnly}) {
        Write("wpa_supplicant-wlan0.conf", "ssid=\"net\"\npsk=\"pass\"\n");
        Write("start2", "/dev/ttyUSB0");
        CardSession s = NewSession();
        s.LoadCard(mode);
        EXPECT_FALSE(fs::exists(CardPath("wpa_supplicant-wlan0.conf")));
        EXPECT_FALSE(fs::exists(CardPath("start2")));
        EXPECT_EQ(s.Config().WiFiSSID, "");
        EXPECT_EQ(s.Config().Connection, cnDirectUSB);
    }
}

// WiFi and connection values set in the config still produce no network file on the card.
TEST_F(CardSessionTest, SaveNeverWritesNetworkFiles) {
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) {
        cfg.WiFiSSID = "net";
        cfg.WiFiPass = "pass";
        cfg.Connection = cnUSBRS232Converter;
    });
    ASSERT_TRUE(Save(s));
    EXPECT_FALSE(fs::exists(CardPath("wpa_supplicant-wlan0.conf")));
    EXPECT_FALSE(fs::exists(CardPath("start2")));
}

// The certificate chosen for taxpayer 2 is copied to t_key.pfx, and nothing is written to taxpayer
// 1's p_key.pfx.
TEST_F(CardSessionTest, CertificateIsCopiedOnce) {
    test::WriteBytes(root.path() / "ext" / "cert.pfx", "pkcs12 bytes");
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) {
        cfg.Taxpayers[1].CertName = "cert.pfx";
        cfg.Taxpayers[1].CertPath = root.dir() + "ext/cert.pfx";
    });
    ASSERT_TRUE(Save(s));
    EXPECT_EQ(Read("t_key.pfx"), "pkcs12 bytes");
    EXPECT_FALSE(fs::exists(CardPath("p_key.pfx")));

    // Without a new choice the card copy is the certificate: nothing to copy.
    fs::remove(root.path() / "ext" / "cert.pfx");
    // After the source is deleted, the load points CertPath at the card copy. The second save
    // therefore has the same file as source and target and reports nothing.
    s.LoadCard(lmFull);
    EXPECT_EQ(s.Config().Taxpayers[1].CertPath, Card() + "t_key.pfx");
    ASSERT_TRUE(Save(s));
    EXPECT_EQ(Read("t_key.pfx"), "pkcs12 bytes");
    EXPECT_TRUE(shown.empty());
}

// The certificate source does not exist. The save still returns true, writes p_cust.ini and clears
// the changed flag, but shows one code-103 message naming the path relative to the root folder.
TEST_F(CardSessionTest, MissingCertificateIsReportedButTheSaveSucceeds) {
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) {
        cfg.Taxpayers[0].CertName = "cert.pfx";
        cfg.Taxpayers[0].CertPath = root.dir() + "ext/cert.pfx";
    });
    s.SetChanged(true);
    EXPECT_TRUE(Save(s));
    EXPECT_FALSE(s.SomeChanged());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].code, 103);
    EXPECT_EQ(shown[0].text, "[103]:Soubor ext/cert.pfx nebyl nalezen  ");
    EXPECT_TRUE(fs::exists(CardPath("p_cust.ini")));
}

// The second line of a save that failed before it replaced anything.
const std::string kUnchanged = "Karta zůstala beze změny. Odstraňte příčinu a uložte znovu.  ";

// A folder in place of p_cust.ini makes the write fail with EISDIR. The save returns false and
// keeps the changed flag. It shows code 114 with the system text followed by kUnchanged, and
// creates neither t_cust.ini nor the backup.
TEST_F(CardSessionTest, UnwritableTaxpayerFile) {
    Write("p_cust.ini/keep", "x");  // a folder in the file's place cannot be written
    CardSession s = NewSession();
    s.Adjust(Fill);
    s.SetChanged(true);
    EXPECT_FALSE(Save(s));
    EXPECT_TRUE(s.SomeChanged());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].code, 114);
    EXPECT_EQ(shown[0].text, "[114]:Chyba přístupu k souboru czech/p_cust.ini: " +
                                 std::string(std::strerror(EISDIR)) + "  \r\n" + kUnchanged);
    EXPECT_FALSE(fs::exists(CardPath("t_cust.ini")));  // no file of the pair is written
    EXPECT_FALSE(fs::exists(root.path() / "eetdata.raw"));
}

// The copy target p_key.pfx is a folder, so the copy fails with code 105 and the kUnchanged line.
// The failed copy also keeps p_cust.ini from being written.
TEST_F(CardSessionTest, FailedCertificateCopy) {
    test::WriteBytes(root.path() / "ext" / "cert.pfx", "pkcs12 bytes");
    Write("p_key.pfx/keep", "x");
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) {
        cfg.Taxpayers[0].CertName = "cert.pfx";
        cfg.Taxpayers[0].CertPath = root.dir() + "ext/cert.pfx";
    });
    EXPECT_FALSE(Save(s));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].code, 105);
    EXPECT_EQ(shown[0].text, "[105]:Chyba IO u souboru Chyba při kopírování ext/cert.pfx: " +
                                 std::string(std::strerror(EISDIR)) + "  \r\n" + kUnchanged);
    EXPECT_FALSE(fs::exists(CardPath("p_cust.ini")));
}

// With the customer scope off, the save deletes both taxpayer files and the certificate that
// CertPath points to on the card. It leaves cacert.pem alone and writes no backup, since not every
// scope is set.
TEST_F(CardSessionTest, CustomerScopeOffRemovesTheTaxpayerFiles) {
    for (std::string_view f : {"p_cust.ini", "t_cust.ini", "p_key.pfx", "t_key.pfx"}) Write(f, "x");
    Write("cacert.pem", "box");
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) {
        cfg.Taxpayers[0].CertPath = Card() + "p_key.pfx";
    });  // t_key.pfx: no path, stays
    s.SetScope(csCustomer, false);
    EXPECT_TRUE(Save(s));
    EXPECT_TRUE(shown.empty());
    for (std::string_view f : {"p_cust.ini", "t_cust.ini", "p_key.pfx"})
        EXPECT_FALSE(fs::exists(CardPath(f))) << f;
    EXPECT_TRUE(fs::exists(CardPath("t_key.pfx")));
    EXPECT_TRUE(fs::exists(CardPath("cacert.pem")));
    EXPECT_FALSE(fs::exists(root.path() / "eetdata.raw"));
}

// A folder in place of t_cust.ini cannot be deleted, so the save returns false and shows code 108
// naming that file.
TEST_F(CardSessionTest, UndeletableTaxpayerFile) {
    Write("t_cust.ini/keep", "x");
    CardSession s = NewSession();
    s.SetScope(csCustomer, false);
    EXPECT_FALSE(Save(s));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].code, 108);
    EXPECT_EQ(shown[0].text, "[108]:Soubor czech/t_cust.ini nelze vymazat  ");
}

// A 50-character password and a 50-character DicPover (49 b plus č) both exceed the 49 limit. The
// whole save is refused before anything is touched: p_cust.ini keeps its old line, and no taxpayer
// file, certificate copy or backup appears. One code-4 message lists both values.
TEST_F(CardSessionTest, TooLongScrambledValueRefusesTheWholeSave) {
    Write("p_cust.ini", "003=1\r\n");
    test::WriteBytes(root.path() / "ext" / "cert.pfx", "pkcs12 bytes");
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) {
        Fill(cfg);
        cfg.Taxpayers[0].CertPath = root.dir() + "ext/cert.pfx";
        cfg.Taxpayers[0].CertPassword = std::string(50, 'a');
        cfg.Taxpayers[1].DicPover = std::string(49, 'b') + "č";
    });
    s.SetChanged(true);

    EXPECT_FALSE(Save(s));
    EXPECT_TRUE(s.SomeChanged());
    EXPECT_EQ(Read("p_cust.ini"), "003=1\r\n");
    EXPECT_FALSE(fs::exists(CardPath("t_cust.ini")));
    EXPECT_FALSE(fs::exists(CardPath("p_key.pfx")));
    EXPECT_FALSE(fs::exists(root.path() / "eetdata.raw"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].code, 4);
    EXPECT_EQ(shown[0].text,
              "Heslo k certifikátu poplatníka 1 je příliš dlouhé (nejvýše 49 znaků)  \r\n"
              "DIČ pověřujícího poplatníka 2 je příliš dlouhé (nejvýše 49 znaků)  ");

    // 49 bytes still fit and read back whole.
    s.Adjust([&](CardConfig& cfg) {
        // At exactly 49 characters the same password is accepted, matching the 49-byte case of the
        // line-break rule in the scrambling.
        cfg.Taxpayers[0].CertPassword = std::string(49, 'a');
        cfg.Taxpayers[1].DicPover.clear();
    });
    ASSERT_TRUE(Save(s));
    CardSession again = NewSession();
    again.LoadCard(lmFull);
    EXPECT_EQ(again.Config().Taxpayers[0].CertPassword, std::string(49, 'a'));
}

// With every scope set, a full save writes eetdata.raw and leaves no .tmp file behind. Unpacking
// it with the container key gives three files, among them p_cust.ini as on the card and the box's
// cacert.pem.
TEST_F(CardSessionTest, FullSaveStoresTheCardFolderInTheBoxDataFile) {
    Write("cacert.pem", "box file");
    CardSession s = NewSession();
    s.Adjust(Fill);
    ASSERT_TRUE(Save(s));
    ASSERT_TRUE(fs::exists(root.path() / "eetdata.raw"));
    EXPECT_FALSE(fs::exists(root.path() / "eetdata.raw.tmp"));

    test::TempDir out;
    std::vector<std::string> files;
    ASSERT_TRUE(FilesFromXMLFile(err, root.dir() + "eetdata.raw", out.dir(), &files, ContainerKey(),
                                 ContainerKey(), "data", "ueet"));
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(test::ReadBytes(out.path() / "p_cust.ini"), Read("p_cust.ini"));
    EXPECT_EQ(test::ReadBytes(out.path() / "cacert.pem"), "box file");

    // Without every scope set the backup is left alone.
    fs::remove(root.path() / "eetdata.raw");
    // Turning off just the WiFi scope is enough for the save to skip the backup.
    s.SetScope(csWiFi, false);
    ASSERT_TRUE(Save(s));
    EXPECT_FALSE(fs::exists(root.path() / "eetdata.raw"));
}

// A read-only eetdata.raw makes the backup fail with code 114. The save still returns true, and
// the old backup bytes stay in place.
TEST_F(CardSessionTest, FailedBoxDataFileKeepsThePreviousBackup) {
    test::WriteBytes(root.path() / "eetdata.raw", "previous backup");
    fs::permissions(root.path() / "eetdata.raw", fs::perms::owner_read);  // cannot be written
    CardSession s = NewSession();
    s.Adjust(Fill);
    EXPECT_TRUE(Save(s));  // the backup does not count for the result
    EXPECT_EQ(test::ReadBytes(root.path() / "eetdata.raw"), "previous backup");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].code, 114);
}

// All three scopes start on. UserSetScope returns whether the change was taken and mirrors it into
// Config().SetCom. After LockScope the user's change is refused, but SetScope still applies. The
// whole sequence gives three ccScopes notifications and no edit.
TEST_F(CardSessionTest, ScopesAndLocks) {
    CardSession s = NewSession();
    std::vector<TCardChange> changes;
    s.SetOnChange([&](TCardChange c) { changes.push_back(c); });
    EXPECT_TRUE(s.Scope(csCustomer) && s.Scope(csWiFi) && s.Scope(csCom));

    EXPECT_TRUE(s.UserSetScope(csCom, false));
    EXPECT_FALSE(s.Config().SetCom);
    s.LockScope(csCom);
    EXPECT_TRUE(s.ScopeLocked(csCom));
    EXPECT_FALSE(s.UserSetScope(csCom, true));
    EXPECT_FALSE(s.Scope(csCom));
    s.SetScope(csCom, true);  // cancelling changes still sets it
    EXPECT_TRUE(s.Scope(csCom));
    EXPECT_FALSE(s.ScopeLocked(csCustomer));
    EXPECT_FALSE(s.SomeChanged());  // scopes are not edits
    EXPECT_EQ(changes, (std::vector<TCardChange>{ccScopes, ccScopes, ccScopes}));

    // A scope turned off stays off through a full load.
    s.SetScope(csWiFi, false);
    s.LoadCard(lmFull);
    EXPECT_FALSE(s.Scope(csWiFi));
}

// ClearCard(true) deletes the card files except those on the update list. That list names
// T_CUST.INI in upper case and the file is still kept, so letter case is ignored in the match. The
// serial and taxpayer 1's password are cleared, both DicPover values stay, and the changed flag is
// reset.
TEST_F(CardSessionTest, ClearCard) {
    for (std::string_view f : kCardFileSet) Write(f, "x");
    CardSession s = NewSession();
    s.Adjust([&](CardConfig& cfg) {
        Fill(cfg);
        cfg.Taxpayers[1].DicPover = "CZ22222222";
    });
    s.SetUpdateFileList({Card() + "T_CUST.INI"});
    s.SetChanged(true);

    s.ClearCard(true);
    EXPECT_TRUE(fs::exists(CardPath("t_cust.ini")));
    EXPECT_FALSE(fs::exists(CardPath("p_cust.ini")));
    EXPECT_FALSE(fs::exists(CardPath("czech.xml")));
    EXPECT_EQ(s.Config().CashSNR, "");
    EXPECT_EQ(s.Config().Taxpayers[0].CertPassword, "");
    EXPECT_EQ(s.Config().Taxpayers[0].DicPover, "CZ00000019");
    EXPECT_EQ(s.Config().Taxpayers[1].DicPover, "CZ22222222");
    EXPECT_FALSE(s.SomeChanged());

    // With false, the update list no longer protects t_cust.ini, so it is deleted too.
    s.ClearCard(false);
    EXPECT_FALSE(fs::exists(CardPath("t_cust.ini")));
}

}  // namespace
}  // namespace tarvik
