// Trust checks: CA files (PEM bundles block by block, DER), subject patterns, expiry.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "crypto/cert_checker.h"
#include "support/cert_factory.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using namespace std::chrono;
using test::TestCert;

// Certificates are made on first use: key generation is the slow part of these tests.
struct Pki {
    // This temp directory holds every CA and PKCS#12 file the tests write. Tests reuse file names,
    // so each test writes the files it needs before using them.
    test::TempDir dir;
    // The time is truncated to whole seconds, the precision of certificate validity times. Every
    // validity below is an offset from it.
    TimePoint now = floor<seconds>(system_clock::now());

    // No issuer is passed, so the CA is self-signed. It is valid from 100 days ago to 900 days
    // ahead.
    const TestCert& Ca() {
        return Make(ca, test::CASpec("Tarvik Test CA", "Zkušební autorita s.r.o.", now - days{100},
                                     now + days{900}));
    }
    const TestCert& OtherCa() {
        return Make(otherCa,
                    test::CASpec("Jiná CA", "Cizí vydavatel", now - days{100}, now + days{900}));
    }
    const TestCert& ThirdCa() {
        return Make(thirdCa,
                    test::CASpec("Třetí CA", "Třetí vydavatel", now - days{100}, now + days{900}));
    }
    // This CA ended 5 days ago, so at now minus 10 days it was still valid.
    // ExpiredCaFileFailsTheCheck relies on that.
    const TestCert& ExpiredCa() {
        return Make(expiredCa,
                    test::CASpec("Stará CA", "Stará autorita", now - days{900}, now - days{5}));
    }
    // The issuer argument calls Ca() first, so the issuing CA always exists before the leaf is
    // signed.
    const TestCert& Leaf() {
        return Make(leaf, test::TaxpayerSpec("CZ1212121218", now - days{10}, now + days{300}),
                    &Ca());
    }
    // The leaf itself is valid and only its issuer has expired, so a failure here comes from the
    // CA.
    const TestCert& LeafOfExpired() {
        return Make(leafOfExpired,
                    test::TaxpayerSpec("CZ1212121218", now - days{100}, now + days{300}),
                    &ExpiredCa());
    }
    // This leaf ended yesterday, under a CA that is still valid.
    const TestCert& ExpiredLeaf() {
        return Make(expiredLeaf, test::TaxpayerSpec("CZ1212121218", now - days{100}, now - days{1}),
                    &Ca());
    }
    // This CA is signed by Ca. It links LeafOfIntermediate to Ca only when it is carried along
    // with the leaf.
    const TestCert& Intermediate() {
        auto spec = test::CASpec("Vydávající CA", "Zkušební autorita s.r.o.", now - days{50},
                                 now + days{800});
        return Make(intermediate, spec, &Ca());
    }
    const TestCert& LeafOfIntermediate() {
        return Make(leafOfIntermediate,
                    test::TaxpayerSpec("CZ00000019", now - days{10}, now + days{300}),
                    &Intermediate());
    }
    // dir() is joined to the name directly, so it must already end with a path separator.
    std::string Path(const std::string& name) const { return dir.dir() + name; }

  private:
    // Each certificate is generated once per slot, and later calls return the same object. A
    // reference stays valid as long as the Pki does.
    static const TestCert& Make(std::optional<TestCert>& slot, const test::CertSpec& spec,
                                const TestCert* issuer = nullptr) {
        if (!slot) slot = test::MakeCert(spec, issuer);
        return *slot;
    }
    std::optional<TestCert> ca, otherCa, thirdCa, expiredCa, leaf, leafOfExpired, expiredLeaf,
        intermediate, leafOfIntermediate;
};

// The Pki is shared by the whole suite, so keys are generated at most once per run. err and
// chainProblem are fresh for each test.
class CertCheckerTest : public ::testing::Test {
  protected:
    // Only the directory and the time are set up here; the certificates are made lazily on first
    // use.
    static void SetUpTestSuite() { pki = std::make_unique<Pki>(); }
    static void TearDownTestSuite() { pki.reset(); }

    // Checks cert's DER as the signature verification does: no password, ctDER.
    bool CheckDer(const TestCert& cert, const std::vector<std::string>& caFiles,
                  const std::string& pattern = {}, bool failIfExpired = true) {
        // The checker writes into the fixture's err, so counters add up across CheckDer calls
        // within one test until ClearError is called.
        TCertChecker checker(err);
        checker.FailIfExpired = failIfExpired;
        // An empty list leaves only loading, expiry and the pattern to check (see
        // PatternWithoutCaFilesChecksOnlyLoadingExpiryAndPattern).
        checker.SetCertificates(caFiles);
        const bool ok = checker.openssl_verify_certdata(cert.CertDer(), "", pattern, ctDER);
        // ChainProblem is kept apart from err: a chain verdict shows up here without adding an
        // error entry.
        chainProblem = checker.ChainProblem();
        return ok;
    }

    static std::unique_ptr<Pki> pki;
    TErr err;
    std::string chainProblem;  // of the last CheckDer
};
std::unique_ptr<Pki> CertCheckerTest::pki;

TEST_F(CertCheckerTest, PemFileWithThreeCertificatesPutsAllIntoTheStore) {
    // The issuing CA is the last block, so every block must be read; a bundle named otherwise
    // (.crt is common) is PEM text all the same.
    for (const char* name : {"bundle.PEM", "bundle.pem", "bundle.crt", "bundle"}) {
        const std::string bundle = pki->Path(name);
        // The bundle has text before and after the blocks. The issuing Ca comes last, after two
        // unrelated CAs.
        test::WriteBytes(bundle, "Bag Attributes: none\n" +
                                     test::PemBundle({pki->OtherCa(), pki->ThirdCa(), pki->Ca()}) +
                                     "trailing text\n");
        EXPECT_TRUE(CheckDer(pki->Leaf(), {bundle})) << name << err.EStr();
    }
    // No error was recorded over all four file names.
    EXPECT_EQ(err.ErrCounter(), 0);
}

// A DER file, PEM text under an unusual name, and a pair of files where only the second holds the
// issuer are all accepted. The format is taken from the content, and every listed file is read.
TEST_F(CertCheckerTest, CaFilesOfEveryKindAndSeveralFiles) {
    pki->Ca().WriteCertDer(pki->Path("ca.der"));
    pki->Ca().WriteCertPem(pki->Path("ca.crt.txt"));
    pki->OtherCa().WriteCertPem(pki->Path("other.pem"));
    EXPECT_TRUE(CheckDer(pki->Leaf(), {pki->Path("ca.der")}));
    EXPECT_TRUE(CheckDer(pki->Leaf(), {pki->Path("ca.crt.txt")}));
    EXPECT_TRUE(CheckDer(pki->Leaf(), {pki->Path("other.pem"), pki->Path("ca.der")}));
    EXPECT_EQ(err.ErrCounter(), 0) << err.EStr();
}

TEST_F(CertCheckerTest, UnrelatedCaFailsWithoutErrorEntry) {
    pki->OtherCa().WriteCertPem(pki->Path("other.pem"));
    // An issuer missing from the trusted set is a verdict, not an error. AddCounter stays 0, and
    // the reason ("its issuer is not among the trusted certificates") is left in chainProblem.
    EXPECT_FALSE(CheckDer(pki->Leaf(), {pki->Path("other.pem")}));
    EXPECT_EQ(err.AddCounter(), 0) << err.EStr();
    EXPECT_EQ(chainProblem, "jeho vydavatel mezi důvěryhodnými certifikáty není");
    pki->Ca().WriteCertPem(pki->Path("ca.pem"));
    // chainProblem is rewritten on each check, so it is empty again after a success.
    EXPECT_TRUE(CheckDer(pki->Leaf(), {pki->Path("ca.pem")}));
    EXPECT_EQ(chainProblem, "");
}

TEST_F(CertCheckerTest, ExpiredCaFileFailsTheCheck) {
    pki->ExpiredCa().WriteCertPem(pki->Path("old.pem"));
    // CheckDer defaults to failIfExpired true, so an expired CA file adds one error entry.
    EXPECT_FALSE(CheckDer(pki->LeafOfExpired(), {pki->Path("old.pem")}));
    EXPECT_EQ(err.AddCounter(), 1);
    EXPECT_NE(err.XLastErrorExtraText().find("Ověřovací certifikát: certifikát není platný."),
              std::string::npos)
        << err.XLastErrorExtraText();

    // Without the expiry check the chain check still judges the CA's dates at the clock.
    err.ClearError();
    // With failIfExpired false no entry is added, but the chain check still refuses the CA.
    EXPECT_FALSE(CheckDer(pki->LeafOfExpired(), {pki->Path("old.pem")}, "", false));
    EXPECT_EQ(err.AddCounter(), 0);
    EXPECT_EQ(chainProblem, "platnost certifikátu v řetězu skončila");
    // The clock is moved 10 days back, when ExpiredCa (which ended 5 days ago) was still valid.
    // The chain check then passes, so it reads the overridable clock.
    ScopedClockOverride clock(pki->now - days{10});
    EXPECT_TRUE(CheckDer(pki->LeafOfExpired(), {pki->Path("old.pem")}, "", false));
}

TEST_F(CertCheckerTest, CheckedCertificateExpiredOrUnreadable) {
    pki->Ca().WriteCertPem(pki->Path("ca.pem"));
    // An expired certificate under a valid CA produces the "signature certificate: not valid"
    // entry.
    EXPECT_FALSE(CheckDer(pki->ExpiredLeaf(), {pki->Path("ca.pem")}));
    EXPECT_NE(err.XLastErrorExtraText().find("Certifikát podpisu: certifikát není platný."),
              std::string::npos);

    err.ClearError();
    TCertChecker checker(err);
    checker.SetCertificates({pki->Path("ca.pem")});
    // "garbage" is not valid DER, so the failure is a load error. The entry starts with the prefix
    // matched below, followed by more text.
    EXPECT_FALSE(checker.openssl_verify_certdata("garbage", "", "", ctDER));
    EXPECT_NE(err.XLastErrorExtraText().find("Certifikát podpisu nelze načíst: "),
              std::string::npos);
}

TEST_F(CertCheckerTest, MissingOrUnreadableCaFile) {
    // The PEM and DER names give the same "cannot open" message with the path, because opening
    // fails before the format matters.
    for (const char* name : {"missing.pem", "missing.der"}) {
        err.ClearError();
        EXPECT_FALSE(CheckDer(pki->Leaf(), {pki->Path(name)}));
        EXPECT_NE(err.XLastErrorExtraText().find("Ověřovací certifikát: nelze otevřít " +
                                                 pki->Path(name)),
                  std::string::npos)
            << err.XLastErrorExtraText();
    }
    err.ClearError();
    // This is valid PEM armour around a body too short to be a certificate. It gives a load error,
    // not an open error.
    test::WriteBytes(pki->Path("broken.pem"),
                     "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    EXPECT_FALSE(CheckDer(pki->Leaf(), {pki->Path("broken.pem")}));
    EXPECT_NE(err.XLastErrorExtraText().find("Ověřovací certifikát nelze načíst: "),
              std::string::npos);

    // No certificate at all is the file's fault, not the chain's.
    err.ClearError();
    test::WriteBytes(pki->Path("empty.pem"), "no certificate here\n");
    EXPECT_FALSE(CheckDer(pki->Leaf(), {pki->Path("empty.pem")}));
    EXPECT_NE(err.XLastErrorExtraText().find("Ověřovací certifikát: v souboru " +
                                             pki->Path("empty.pem") + " není certifikát"),
              std::string::npos)
        << err.XLastErrorExtraText();
}

// The pattern is a regular expression over the subject in "/C=CZ/CN=..." form. CZ1212121218 has 10
// digits, so {8,10} matches, while {2} needs a slash after exactly two digits and fails.
TEST_F(CertCheckerTest, PatternWithoutCaFilesChecksOnlyLoadingExpiryAndPattern) {
    EXPECT_TRUE(CheckDer(pki->Leaf(), {}, "/C=CZ/CN=CZ[0-9]{8,10}/.*"));
    EXPECT_EQ(err.AddCounter(), 0);
    EXPECT_FALSE(CheckDer(pki->Leaf(), {}, "/C=CZ/CN=CZ[0-9]{2}/.*"));
    EXPECT_NE(err.XLastErrorExtraText().find("Certifikát má neočekávané atributy \"/C=CZ/"),
              std::string::npos);
    err.ClearError();
    // Expiry is still checked when there are no CA files, so the expired leaf adds one entry.
    EXPECT_FALSE(CheckDer(pki->ExpiredLeaf(), {}, ".*"));
    EXPECT_EQ(err.AddCounter(), 1);
}

TEST_F(CertCheckerTest, NothingToCheck) {
    // With no CA files and an empty pattern there is nothing to check, and the call fails with
    // "nothing to verify".
    EXPECT_FALSE(CheckDer(pki->Leaf(), {}));
    EXPECT_NE(err.XLastErrorExtraText().find("Není co ověřovat"), std::string::npos);

    err.ClearError();
    TCertChecker checker(err);
    checker.SetCertificates({pki->Path("ca.pem")});
    // Empty certificate data fails with its own message, even with a pattern and a CA list given.
    EXPECT_FALSE(checker.openssl_verify_certdata("", "", ".*", ctDER));
    EXPECT_NE(err.XLastErrorExtraText().find("Nenalezena data certifikátu"), std::string::npos);
}

TEST_F(CertCheckerTest, CertificateFromAPasswordProtectedFile) {
    pki->Ca().WriteCertPem(pki->Path("ca.pem"));
    const std::string p12 = pki->Path("leaf.p12");
    // The file is protected with RC2 40-bit PBE.
    pki->Leaf().WritePkcs12(p12, "tajne", test::P12Kind::Rc2_40);
    TCertChecker checker(err);
    checker.FailIfExpired = true;
    checker.SetCertificates({pki->Path("ca.pem")});
    // openssl_verify_certfn reads the certificate from a file with a password. ctDetect leaves it
    // to work out the file type.
    EXPECT_TRUE(checker.openssl_verify_certfn(p12, "tajne", "", ctDetect)) << err.EStr();
    // A wrong password adds exactly one entry.
    EXPECT_FALSE(checker.openssl_verify_certfn(p12, "jine", "", ctDetect));
    EXPECT_EQ(err.AddCounter(), 1);
}

// The CAs a PKCS#12 file carries link its certificate to a trusted CA, without being trusted
// themselves.
TEST_F(CertCheckerTest, CasCarriedByAPasswordProtectedFileLinkTheChain) {
    pki->Ca().WriteCertPem(pki->Path("ca.pem"));
    pki->OtherCa().WriteCertPem(pki->Path("other.pem"));
    const std::string carrying = pki->Path("carrying.p12");
    const std::string bare = pki->Path("bare.p12");
    // carrying holds Intermediate next to the leaf; bare holds the leaf alone.
    pki->LeafOfIntermediate().WritePkcs12(carrying, "tajne", test::P12Kind::TripleDes,
                                          {pki->Intermediate()});
    pki->LeafOfIntermediate().WritePkcs12(bare, "tajne", test::P12Kind::TripleDes);
    const struct {
        std::string file;
        std::string ca;
        bool verifies;
    } cases[] = {
        {carrying, "ca.pem", true},
        {bare, "ca.pem", false},
        {carrying, "other.pem", false},  // carried, but not trusted
    };
    // The same err serves all cases, and AddCounter stays 0 throughout: a chain refusal never adds
    // an entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.ca);
        TCertChecker checker(err);
        checker.SetCertificates({pki->Path(c.ca)});
        // Here the file type is given explicitly as ctP12.
        EXPECT_EQ(checker.openssl_verify_certfn(c.file, "tajne", "", ctP12), c.verifies);
        EXPECT_EQ(checker.ChainProblem().empty(), c.verifies) << checker.ChainProblem();
        EXPECT_EQ(err.AddCounter(), 0) << err.EStr();
    }
}

}  // namespace
}  // namespace tarvik
