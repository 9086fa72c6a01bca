// PKP and BKP: the RSA-SHA256 signature of the PKP text and its SHA-1, compared with the openssl
// tool and with the official example of the EET documentation.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/terr.h"
#include "crypto/xml_signature.h"
#include "platform/clock.h"
#include "support/cert_factory.h"
#include "support/test_support.h"
#include "xml_test_env.h"

namespace tarvik {
namespace {

using namespace std::chrono;

// Removes every CR and LF anywhere in the text. This lets the PKP's wrapped Base64 be compared
// with the single-line output of "openssl base64 -A".
std::string WithoutLineBreaks(std::string text) {
    std::erase(text, '\r');
    std::erase(text, '\n');
    return text;
}

// Removes only trailing newlines, carriage returns and spaces, such as the newline a tool may end
// its output file with. Inner characters stay.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

TEST(SignatureCodesTest, EqualTheOpenSslToolForTheSameKeyAndText) {
    test::AppFoldersInTemp folders;
    // The clock is cut to whole seconds before it sets the certificate's validity.
    const TimePoint now = floor<seconds>(system_clock::now());
    const test::TestCert cert =
        test::MakeCert(test::TaxpayerSpec("CZ1212121218", now - days{1}, now + days{100}));
    const std::string p12 = folders.Path("taxpayer.pfx");
    // The RC2-40 container and key.pem hold the same key, so the product and the openssl tool sign
    // with one key.
    cert.WritePkcs12(p12, "tajné heslo", test::P12Kind::Rc2_40);
    cert.WriteKeyPem(folders.Path("key.pem"));
    // These exact bytes are signed by both sides; plain.txt gets them without a trailing newline.
    const std::string plain = "CZ1212121218|1|Test|0-0|2019-03-15T14:30:05+01:00|0.00";
    test::WriteBytes(folders.Path("plain.txt"), plain);

    TErr err;
    std::string pkp;
    std::string bkp;
    // ComputeSignatureCodes reads key and certificate from p12 with the password and fills both
    // codes.
    ASSERT_TRUE(ComputeSignatureCodes(err, plain, pkp, "tajné heslo", p12, bkp)) << err.EStr();
    // Success must also leave nothing recorded in err.
    EXPECT_TRUE(err.NoError()) << err.EStr();

    // Path("") gives the folder itself. It is single-quoted because the shell command is built
    // from it.
    const std::string dir = "'" + folders.Path("") + "'";
    // This builds the reference values from the raw signature. SHA-256 signing writes sig.bin,
    // Base64 of it goes on one line, and SHA-1 of the same raw bytes is taken, so BKP hashes the
    // signature, not the text.
    ASSERT_EQ(test::RunTool("cd " + dir +
                            " && openssl dgst -sha256 -sign key.pem -out sig.bin plain.txt"
                            " && openssl base64 -A -in sig.bin -out sig.b64"
                            " && openssl dgst -sha1 -r -out sig.sha1 sig.bin"),
              0);
    EXPECT_EQ(WithoutLineBreaks(pkp), Trimmed(test::ReadBytes(folders.Path("sig.b64"))));
    // With -r the tool prints the hex digest followed by the file name, so the first 40 characters
    // are the whole SHA-1.
    EXPECT_EQ(bkp, test::ReadBytes(folders.Path("sig.sha1")).substr(0, 40));

    // 256 signature bytes: 344 Base64 characters in lines of 76 joined by CR LF.
    EXPECT_EQ(WithoutLineBreaks(pkp).size(), 344u);
    // The first line holds characters 0 to 75, so CR LF sits at 76 and 77.
    EXPECT_EQ(pkp.substr(76, 2), "\r\n");
    // The second line starts at 78, so the next break begins after another 76 characters, at 154.
    EXPECT_EQ(pkp.find_first_of("\r\n", 78), 78u + 76u);
    // No line break follows the last line.
    EXPECT_NE(pkp.back(), '\n');
    EXPECT_EQ(bkp.size(), 40u);
    // BKP is lowercase hexadecimal only.
    EXPECT_EQ(bkp.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(SignatureCodesTest, OfficialExampleWithThePlaygroundCertificate) {
    test::AppFoldersInTemp folders;
    // The playground certificate was valid from 30.09.2016 to 30.09.2019.
    ScopedClockOverride clock(sys_days{2017y / 6 / 1} + 12h);
    TErr err;
    std::string pkp;
    std::string bkp;
    ASSERT_TRUE(ComputeSignatureCodes(
        err, "CZ00000019|273|/5546/RO24|0/6460/ZQ42|2016-08-05T00:30:12+02:00|34113.00", pkp, "eet",
        test::FixturePath("EET_CA1_Playground-CZ00000019.p12").string(), bkp))
        << err.EStr();
    // The BKP of the official example must match exactly. The PKP is checked only for its length.
    EXPECT_EQ(bkp, "9356d566a3e48838fb403790d201244e95dcbd92");
    EXPECT_EQ(WithoutLineBreaks(pkp).size(), 344u);
}

TEST(SignatureCodesTest, FailuresLeaveBothCodesEmpty) {
    test::AppFoldersInTemp folders;
    const TimePoint now = floor<seconds>(system_clock::now());
    const test::TestCert cert =
        test::MakeCert(test::TaxpayerSpec("CZ1212121218", now - days{1}, now + days{100}));
    const std::string crt = folders.Path("taxpayer.crt");
    cert.WriteCertDer(crt);
    // With the real clock the playground certificate is out of its validity. So the right password
    // ("expired") expects the same code as a wrong one.
    const std::string playground = test::FixturePath("EET_CA1_Playground-CZ00000019.p12").string();
    const struct {
        const char* name;
        std::string file;
        std::string password;
        int code;
    } cases[] = {
        {"no certificate", "", "eet", 651},
        {"missing file", folders.Path("none.pfx"), "eet", 103},
        {"expired", playground, "eet", 101},
        {"wrong password", playground, "spatne", 101},
        {"certificate without key", crt, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TErr err;
        // Both codes start non-empty, which proves a failure clears them rather than leaving
        // earlier values.
        std::string pkp = "old";
        std::string bkp = "old";
        EXPECT_FALSE(ComputeSignatureCodes(err, "A|B", pkp, c.password, c.file, bkp));
        EXPECT_EQ(pkp, "");
        EXPECT_EQ(bkp, "");
        // For the certificate without a key the call fails while XLastError stays 0.
        EXPECT_EQ(err.XLastError(), c.code) << err.EStr();
    }
}

}  // namespace
}  // namespace tarvik
