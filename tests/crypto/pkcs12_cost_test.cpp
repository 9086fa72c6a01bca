// PKCS#12 files whose password protection asks for more iterations than any real file are
// refused before anything is derived from the password, with the reason in Czech, wherever a
// certificate is opened; real counts still open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "app/terr.h"
#include "crypto/cert_checker.h"
#include "crypto/certificates.h"
#include "crypto/xml_signature.h"
#include "eetclient/req_resp_data.h"
#include "support/cert_factory.h"
#include "support/test_support.h"
#include "xml_test_env.h"

namespace tarvik {
namespace {

using namespace std::chrono;

// Both the writing and the opening of every file use this one password, so no case can be refused
// for a wrong password.
const std::string kPassword = "Heslo-123";

// Each case writes its PKCS#12 bytes to the same path and checks CertFileFault's verdict. Count
// refusals are then checked at every other place that opens a certificate: GetCertInfo,
// GetCertSubject, SignXMLWithCert and TCertChecker.
TEST(Pkcs12Cost, CountsBeyondTheBoundAreRefusedEverywhereACertificateOpens) {
    const auto now = system_clock::now();
    // The validity runs from a day before now to 300 days after, so expiry decides none of the
    // cases.
    const test::TestCert cert =
        test::MakeCert(test::TaxpayerSpec("CZ00000019", now - days{1}, now + days{300}));
    const struct {
        const char* name;
        std::string bytes;
        TCertFault fault;
        std::string inMessage;  // of a file refused for its count
    } cases[] = {
        {"600000, as the newest tools write", cert.Pkcs12WithIterations(kPassword, 600'000),
         TCertFault::cfNone, ""},
        // Passes the count and fails at the MAC it only claims to have.
        {"key at the bound", cert.Pkcs12ClaimingIterations(kPassword, 2'000'000, 2048),
         TCertFault::cfOther, ""},
        {"key one above the bound", cert.Pkcs12ClaimingIterations(kPassword, 2'000'001, 2048),
         TCertFault::cfTooCostly,
         "soubor žádá při každém otevření 2000001 opakování výpočtu klíče z hesla (povoleno "
         "nejvýše 2000000"},
        {"key 5 million", cert.Pkcs12ClaimingIterations(kPassword, 5'000'000, 2048),
         TCertFault::cfTooCostly, " 5000000 opakování"},
        {"AES with PBKDF2, key 5 million",
         cert.Pkcs12ClaimingIterations(kPassword, 5'000'000, 2048, true), TCertFault::cfTooCostly,
         " 5000000 opakování"},
        {"MAC 2^31-1", cert.Pkcs12ClaimingIterations(kPassword, 50000, 2'147'483'647),
         TCertFault::cfTooCostly, " 2147483647 opakování"},
        {"MAC at the largest count there is",
         cert.Pkcs12ClaimingIterations(kPassword, 50000, INT64_MAX), TCertFault::cfTooCostly,
         " nesmírně mnoho opakování"},
    };
    test::TempDir dir;
    // dir.dir() is joined straight to the name, so it must already end in a separator. The base
    // name costly.p12 reappears in the expected message.
    const std::string file = dir.dir() + "costly.p12";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the file left by the case before.
        test::WriteBytes(file, c.bytes);
        std::string why;
        const TCertFault fault = CertFileFault(file, kPassword, &why);
        EXPECT_EQ(fault, c.fault) << why;
        // Cases with cfNone or cfOther stop at the verdict. Only count refusals go on to the other
        // entry points.
        if (c.fault != TCertFault::cfTooCostly) continue;
        // A count refusal must also be classed as not caused by the password.
        EXPECT_TRUE(PasswordNotToBlame(fault));
        // The message names the file by its base name only, not by the temporary folder.
        EXPECT_NE(why.find("Certifikát costly.p12 nelze načíst: "), std::string::npos) << why;
        // The shorter expectations begin with a space, which anchors the number at its first
        // digit. For INT64_MAX the expected text contains no digits at all.
        EXPECT_NE(why.find(c.inMessage), std::string::npos) << why;
        EXPECT_NE(why.find("exportujte certifikát znovu"), std::string::npos) << why;

        TErr infoErr;
        TCertInfo info;
        // ctDetect leaves GetCertInfo to find the container type; the call must still fail with
        // the same count in its text.
        EXPECT_FALSE(GetCertInfo(infoErr, file, kPassword, "", ctDetect, info));
        EXPECT_NE(infoErr.EStr().find(c.inMessage), std::string::npos) << infoErr.EStr();
        TErr subjectErr;
        std::string subject;
        // Here the PKCS#12 type is named explicitly rather than detected.
        EXPECT_FALSE(GetCertSubject(subjectErr, file, kPassword, "", subject, ctP12));
        EXPECT_NE(subjectErr.EStr().find(c.inMessage), std::string::npos) << subjectErr.EStr();
        TErr signErr;
        std::string xml = "<a><b>x</b></a>";
        // Signing element b of a minimal document must fail before any signature is made.
        EXPECT_FALSE(
            SignXMLWithCert(signErr, xml, "b", "", "", EETSignatureSet(), kPassword, file, "1"));
        EXPECT_NE(signErr.EStr().find(c.inMessage), std::string::npos) << signErr.EStr();
        TErr checkErr;
        TCertChecker checker(checkErr);
        // Only the boolean result of the checker is tested; its checkErr text is not inspected.
        EXPECT_FALSE(checker.openssl_verify_certfn(file, kPassword, "", ctP12));
    }
}

}  // namespace
}  // namespace tarvik
