// Reuse of opened PKCS#12 files: within a scope a file is decrypted once per password, the
// results equal those of fresh openings, and nothing is served outside the scope's thread or
// after it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/terr.h"
#include "crypto/cert_reuse.h"
#include "crypto/certificates.h"
#include "crypto/xml_signature.h"
#include "support/cert_factory.h"
#include "support/test_support.h"
#include "xml_test_env.h"

namespace tarvik {
namespace {

using namespace std::chrono;

// The outcome of ComputeSignatureCodes. Comparing all four fields shows whether an opening matches
// a fresh one.
struct Codes {
    bool ok = false;
    int error = 0;
    std::string pkp;
    std::string bkp;
};

// Each call uses a fresh TErr, so error holds only this call's last error code.
Codes CodesOf(const std::string& file, const std::string& password) {
    TErr err;
    Codes c;
    c.ok = ComputeSignatureCodes(err, "CZ1212121218|1|Test|0-0|2019-03-15T14:30:05+01:00|0.00",
                                 c.pkp, password, file, c.bkp);
    c.error = err.XLastError();
    return c;
}

bool SubjectOf(const std::string& file, const std::string& password, std::string& subject) {
    TErr err;
    return GetCertSubject(err, file, password, "", subject, ctDetect);
}

class CertReuseTest : public ::testing::Test {
  protected:
    // Two files share the same password but use different encryption kinds. The fresh results are
    // computed before any TCertReuse scope exists, so they come from plain openings.
    void SetUp() override {
        const TimePoint now = floor<seconds>(system_clock::now());
        const test::TestCert cert =
            test::MakeCert(test::TaxpayerSpec("CZ1212121218", now - days{1}, now + days{100}));
        const test::TestCert other =
            test::MakeCert(test::TaxpayerSpec("CZ00000019", now - days{1}, now + days{100}));
        p12 = folders.Path("taxpayer.pfx");
        otherP12 = folders.Path("other.pfx");
        cert.WritePkcs12(p12, "tajne heslo", test::P12Kind::Aes256);
        other.WritePkcs12(otherP12, "tajne heslo", test::P12Kind::TripleDes);
        fresh = CodesOf(p12, "tajne heslo");
        ASSERT_TRUE(fresh.ok);
        freshOther = CodesOf(otherP12, "tajne heslo");
        ASSERT_TRUE(freshOther.ok);
        ASSERT_TRUE(SubjectOf(p12, "tajne heslo", freshSubject));
    }

    test::AppFoldersInTemp folders;
    std::string p12;
    std::string otherP12;
    Codes fresh;
    Codes freshOther;
    std::string freshSubject;
};

TEST_F(CertReuseTest, InAScopeEachFileAndPasswordGivesWhatAFreshOpeningGives) {
    // The scope lasts for the whole test body.
    const TCertReuse reuse;
    // A wrong password first: failures are not kept, and a kept file never opens for another
    // password.
    const struct {
        const char* name;
        const std::string& file;
        std::string password;
        const Codes& expected;
    } cases[] = {
        {"wrong password before any success", p12, "spatne", Codes{false, 101, "", ""}},
        {"right password", p12, "tajne heslo", fresh},
        {"right password again", p12, "tajne heslo", fresh},
        {"wrong password after a success", p12, "spatne", Codes{false, 101, "", ""}},
        {"no password after a success", p12, "", Codes{false, 101, "", ""}},
        {"another file, same password", otherP12, "tajne heslo", freshOther},
        {"the first file once more", p12, "tajne heslo", fresh},
    };
    // All cases run in order inside the one scope, so each case sees whatever the earlier cases
    // left kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Codes got = CodesOf(c.file, c.password);
        EXPECT_EQ(got.ok, c.expected.ok);
        EXPECT_EQ(got.error, c.expected.error);
        EXPECT_EQ(got.pkp, c.expected.pkp);
        EXPECT_EQ(got.bkp, c.expected.bkp);
    }
    std::string subject;
    EXPECT_TRUE(SubjectOf(p12, "tajne heslo", subject));
    EXPECT_EQ(subject, freshSubject);
    // While the file is kept for the right password, a wrong one still fails for the subject too.
    EXPECT_FALSE(SubjectOf(p12, "spatne", subject));
}

TEST_F(CertReuseTest, TwoSignatureContextsAtOnceEachHaveTheirOwnKey) {
    const TCertReuse reuse;
    // This makes the file kept in the scope before either context is created.
    ASSERT_TRUE(CodesOf(p12, "tajne heslo").ok);
    TErr err;
    TSignContext first = InitSign(err, p12, "tajne heslo");
    TSignContext second = InitSign(err, p12, "tajne heslo");
    ASSERT_TRUE(first && second) << err.EStr();
    ASSERT_NE(first->signKey, nullptr);
    ASSERT_NE(second->signKey, nullptr);
    // The keys are distinct objects. The first context is destroyed before the second one signs,
    // which shows the second key does not depend on the first.
    EXPECT_NE(first->signKey, second->signKey);
    std::string a;
    std::string b;
    EXPECT_TRUE(EncryptDataCert(err, "A|B", a, first.get(),
                                libxmlsecdyn::xmlSecTransformRsaSha256GetKlass()));
    first.reset();
    EXPECT_TRUE(EncryptDataCert(err, "A|B", b, second.get(),
                                libxmlsecdyn::xmlSecTransformRsaSha256GetKlass()));
    second.reset();
    // RSA-SHA256 signing here is PKCS#1 v1.5 and deterministic, so the same key and data give the
    // same output.
    EXPECT_EQ(a, b);
    // After both contexts are gone, the kept file still gives the fresh pkp.
    EXPECT_EQ(CodesOf(p12, "tajne heslo").pkp, fresh.pkp);
}

// The key made from the file as LoadCertificate read it signs exactly as the key of xmlsec's
// own PKCS#12 loader: the same signature, the same certificates in the same order.
TEST_F(CertReuseTest, TheKeyFromTheReadFileSignsAsXmlsecsOwnLoader) {
    const TimePoint now = floor<seconds>(system_clock::now());
    const test::TestCert root =
        test::MakeCert(test::CASpec("Root", "Kořen", now - days{400}, now + days{4000}));
    const test::TestCert sub =
        test::MakeCert(test::CASpec("Sub", "Mezičlánek", now - days{300}, now + days{3000}), &root);
    const test::TestCert signer =
        test::MakeCert(test::TaxpayerSpec("CZ00000019", now - days{10}, now + days{365}), &sub);
    const std::string soap = "http://schemas.xmlsoap.org/soap/envelope/";
    // A fixed id lets both signings produce the same reference ids.
    const std::string id = "1A2B3C4D00004ABC8DEF00AA11BB22CC";
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope xmlns:soap=\"" + soap +
        "\"><SOAP-ENV:Header xmlns:SOAP-ENV=\"" + soap +
        "\"><wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><wsse:BinarySecurityToken/></wsse:Security>"
        "</SOAP-ENV:Header><soap:Body><Trzba xmlns=\"http://fs.mfcr.cz/eet/schema/v3\"/>"
        "</soap:Body></soap:Envelope>";
    // The cases vary where the chain goes (token or X509Data) and its order, including a chain
    // that lists the signer itself in the middle.
    const struct {
        const char* name;
        std::vector<test::TestCert> chain;
        TXMLSignatureLocation location;
    } cases[] = {
        {"no chain, token", {}, xslBinarySecurityContext},
        {"chain, token", {sub, root}, xslBinarySecurityContext},
        {"chain, X509Data", {sub, root}, xslX509Certificate},
        {"chain listing the signer, X509Data", {root, signer, sub}, xslX509Certificate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file; no TCertReuse scope is open in this test.
        const std::string file = folders.Path("chain.p12");
        signer.WritePkcs12(file, "tajne heslo", test::P12Kind::TripleDes, c.chain);
        TXMLSignatureSet set;
        set.XMLSignatureMethod = xsaRSASHA256;
        set.XMLDigestMethod = xsdmSHA256;
        set.XMLSignatureLocation = c.location;
        set.XMLSignNamePrefix = "ds";
        TErr err;
        std::string ours = envelope;
        TSignContext ctx = InitSign(err, file, "tajne heslo");
        ASSERT_TRUE(ctx && ctx->signKey != nullptr) << err.EStr();
        ASSERT_TRUE(SignXML(err, ours, "Body", "", soap, set, ctx.get(), id)) << err.EStr();

        std::string theirs = envelope;
        // The reference context gets its key from xmlsec's own PKCS#12 loader rather than from
        // InitSign.
        TSignContext ref(libxmlsecdyn::xmlSecDSigCtxCreate(nullptr));
        ref->signKey = libxmlsecdyn::xmlSecCryptoAppKeyLoad(file.c_str(), xmlSecKeyDataFormatPkcs12,
                                                            "tajne heslo", nullptr, nullptr);
        ASSERT_NE(ref->signKey, nullptr);
        ASSERT_TRUE(SignXML(err, theirs, "Body", "", soap, set, ref.get(), id)) << err.EStr();
        // Equal text means an equal signature value and the same certificates in the same order.
        EXPECT_EQ(ours, theirs);
    }
}

TEST_F(CertReuseTest, NothingIsServedOutsideTheScopeOrItsThread) {
    // The file is replaced by damaged bytes while the scope holds what it read: only the scope
    // (also a nested one) may still serve it; another thread and the code after it read the file.
    const std::string original = test::ReadBytes(p12);
    std::string subject;
    {
        const TCertReuse outer;
        // Both the subject and the codes are read while the file is intact, so the outer scope
        // holds what it read.
        ASSERT_TRUE(SubjectOf(p12, "tajne heslo", subject));
        ASSERT_TRUE(CodesOf(p12, "tajne heslo").ok);
        // The file now holds only its first half, so any fresh read of it fails.
        test::WriteBytes(p12, original.substr(0, original.size() / 2));
        {
            const TCertReuse inner;
            // The nested scope still serves what the outer scope read.
            EXPECT_EQ(CodesOf(p12, "tajne heslo").pkp, fresh.pkp);
        }
        EXPECT_EQ(CodesOf(p12, "tajne heslo").pkp, fresh.pkp);
        EXPECT_TRUE(SubjectOf(p12, "tajne heslo", subject));
        // The flag starts true, so false can only come from the thread's own failed reading of the
        // damaged file.
        bool otherThreadOpened = true;
        std::thread([&] {
            std::string s;
            otherThreadOpened = SubjectOf(p12, "tajne heslo", s);
        }).join();
        EXPECT_FALSE(otherThreadOpened);
    }
    // Once the scope has ended, reads go to the damaged file and fail.
    EXPECT_FALSE(SubjectOf(p12, "tajne heslo", subject));
    EXPECT_FALSE(CodesOf(p12, "tajne heslo").ok);
}

}  // namespace
}  // namespace tarvik
