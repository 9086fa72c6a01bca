// Validity ends past 2262, where the clock's nanoseconds end; above all RFC 5280's "no expiry"
// value 99991231235959Z, which must read as valid until the last day of year 9999.
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "crypto/certificates.h"
#include "support/cert_factory.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using namespace std::chrono;

class CertFarDates : public ::testing::Test {
  protected:
    // One certificate serves the whole suite. P12Until changes and re-signs it in place, so each
    // call starts from the previous call's notAfter.
    static void SetUpTestSuite() {
        const TimePoint now = floor<seconds>(system_clock::now());
        cert = test::MakeCert(test::TaxpayerSpec("CZ00000019", now - days{1}, now + days{1}));
    }
    static void TearDownTestSuite() { cert.reset(); }
    // TZ is fixed so that local times are Prague's: UTC+1 in winter and UTC+2 in summer.
    void SetUp() override {
        setenv("TZ", "Europe/Prague", 1);
        tzset();
    }

    // The certificate, valid from yesterday until notAfter (an ASN.1 time text), as PKCS#12.
    std::string P12Until(const char* notAfter) const {
        // Setting notAfter invalidates the signature. The certificate was made without an issuer,
        // so it is re-signed with its own key.
        if (!ASN1_TIME_set_string(X509_getm_notAfter(cert->x509()), notAfter) ||
            !X509_sign(cert->x509(), cert->key(), EVP_sha256()))
            ADD_FAILURE() << "cannot set notAfter " << notAfter;
        // Each call overwrites the same file.
        const std::string path = tmp.dir() + "until.p12";
        cert->WritePkcs12(path, "eet", test::P12Kind::Aes256);
        return path;
    }

    static inline std::optional<test::TestCert> cert;
    test::TempDir tmp;
};

TEST_F(CertFarDates, NoExpiryIsValidUntilTheLastDayOf9999) {
    const std::string p12 = P12Until("99991231235959Z");
    TErr err;
    TCertInfo info;
    ASSERT_TRUE(GetCertInfo(err, p12, "eet", "", ctP12, info)) << err.EStr();
    EXPECT_EQ(info.NotAfterUTC, sys_days{9999y / 12 / 31} + 23h + 59min + 59s);
    // An hour later in Prague would be year 10000: the calendar ends with 9999.
    EXPECT_EQ(FormatCertDateTime(info.NotAfterLoc), "31.12.9999 23:59");

    // With the frame and a 30-day warning limit, the report shows neither "not valid" nor "end
    // approaching", and it gives the end as 31.12.9999 23:59.
    const std::string report = CertReportText(info, crfFrameWarning, "", 30);
    EXPECT_EQ(report.find("NENÍ PLATNÝ"), std::string::npos) << report;
    EXPECT_EQ(report.find("BLÍŽÍ SE"), std::string::npos) << report;
    EXPECT_NE(report.find(" - 31.12.9999 23:59\r\n"), std::string::npos) << report;
    // CheckCertificate accepts the no-expiry certificate as well.
    EXPECT_TRUE(CheckCertificate(err, p12, "eet", "", ctP12)) << err.EStr();
}

// The first case lies just past the end of nanosecond system_clock (2262-04-11 23:47:16Z): 00:00Z
// is 02:00 local in summer. The third shows the seconds dropped (10:30:59Z is 12:30). The last, at
// 22:59:59Z, is 23:59 local, with no clamping needed.
TEST_F(CertFarDates, EndsOfEveryYearReadExactly) {
    struct Case {
        const char* asn1;
        sys_seconds utc;
        const char* local;
    } cases[] = {
        {"22620412000000Z", sys_days{2262y / 4 / 12}, "12.04.2262 02:00"},
        {"30000101000000Z", sys_days{3000y / 1 / 1}, "01.01.3000 01:00"},
        {"40460715103059Z", sys_days{4046y / 7 / 15} + 10h + 30min + 59s, "15.07.4046 12:30"},
        {"99991231225959Z", sys_days{9999y / 12 / 31} + 22h + 59min + 59s, "31.12.9999 23:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asn1);
        const std::string p12 = P12Until(c.asn1);
        TErr err;
        TCertInfo info;
        ASSERT_TRUE(GetCertInfo(err, p12, "eet", "", ctP12, info)) << err.EStr();
        EXPECT_EQ(info.NotAfterUTC, c.utc);
        EXPECT_EQ(FormatCertDateTime(info.NotAfterLoc), c.local);
        // No end falls within 30 days, so crfEmptyIfValid gives an empty report for every case.
        EXPECT_EQ(CertReportText(info, crfEmptyIfValid, "", 30), "");
    }
}

}  // namespace
}  // namespace tarvik
