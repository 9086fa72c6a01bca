// A taxpayer's certificate: which file it is and the test's input.
#include "card/taxpayer_cert.h"

#include <gtest/gtest.h>

#include "app/terr.h"

namespace tarvik {
namespace {

// The values the taxpayer test takes, under the names of its input.
struct TTestInput {
    // TaxpayerTestInput fills the members of the type given to it by these names. MDOTimeoutSec
    // starts at 0, so a later 7 proves that it was filled.
    std::string ServerAddress;
    int MDOTimeoutSec = 0;
    std::string CertFile;
    std::string Password;
    std::string DicPopl;
    std::string DicPover;
    std::string PlaceID;
};

// The save and the test use the file; the field (and card show) shows none once the name is
// cleared.
TEST(TaxpayerCertTest, FileIsThePathElseTheCardCopy) {
    struct Case {
        const char* name;
        std::string certName;
        std::string certPath;
        std::string file;
        std::string shown;
    };
    // A set CertPath wins. With only a name, the file is the card folder plus that name. A cleared
    // name still leaves the path as the file, but the field then shows nothing.
    const Case cases[] = {
        {"chosen path", "a.p12", "/home/u/a.p12", "/home/u/a.p12", "/home/u/a.p12"},
        {"card copy by name", "p_cert.p12", "", "/card/czech/p_cert.p12", "/card/czech/p_cert.p12"},
        {"path kept after the name was cleared", "", "/home/u/a.p12", "/home/u/a.p12", ""},
        {"none", "", "", "", ""},
    };
    TErr err;
    // Only path strings are built here, so neither folder has to exist.
    CardSession session(err, "/prog/", "/card/czech/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row sets both fields, so nothing carries over from the row before.
        session.Adjust([&](CardConfig& cfg) {
            cfg.Taxpayers[1].CertName = c.certName;
            cfg.Taxpayers[1].CertPath = c.certPath;
        });
        EXPECT_EQ(TaxpayerCertFile(session, 1), c.file);
        EXPECT_EQ(TaxpayerTestInput<TTestInput>(session, 1).CertFile, c.file);
        EXPECT_EQ(TaxpayerCertShown(session, 1), c.shown);
    }
}

TEST(TaxpayerCertTest, TestInputIsThatTaxpayersValues) {
    TErr err;
    CardSession session(err, "/prog/", "/card/czech/");
    session.Adjust([](CardConfig& cfg) {
        cfg.ServerAddress = "https://eet.example/";
        cfg.MDOTimeoutSec = 7;
        cfg.Taxpayers[0] = {"CZ11111111", "1", "CZ22222222", "p.p12", "/a/p.p12", "heslo1"};
        cfg.Taxpayers[1] = {"CZ33333333", "2", "", "t.p12", "/a/t.p12", "heslo2"};
    });
    const CardConfig& c = session.Config();
    // Both taxpayers share the server address and the timeout. Every other value comes from the
    // taxpayer's own settings.
    for (std::size_t n : {0U, 1U}) {
        const TaxpayerSettings& t = c.Taxpayers[n];
        const TTestInput in = TaxpayerTestInput<TTestInput>(session, n);
        EXPECT_EQ(in.ServerAddress, c.ServerAddress);
        EXPECT_EQ(in.MDOTimeoutSec, 7);
        EXPECT_EQ(in.CertFile, t.CertPath);
        EXPECT_EQ(in.Password, t.CertPassword);
        EXPECT_EQ(in.DicPopl, t.DicPopl);
        EXPECT_EQ(in.DicPover, t.DicPover);
        EXPECT_EQ(in.PlaceID, t.PlaceID);
    }
}

}  // namespace
}  // namespace tarvik
