// Loading certificates through the run-time binding: PKCS#12 of every protection kind, PEM and
// DER, kind detection, expiry and subject checks, and the functions that report into a TErr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "crypto/certificates.h"
#include "platform/base64.h"
#include "support/cert_factory.h"
#include "support/test_support.h"
#include "xml_test_env.h"

namespace tarvik {
namespace {

using namespace std::chrono;
using test::P12Kind;
using test::TestCert;

// Issuer organisation of the test CA, with non-ASCII letters, so subject and issuer texts must go
// through escape decoding to compare equal.
const std::string kOrg = "Česká Republika – Generální finanční ředitelství";
const std::string kPassword = "Heslo-123";

// Certificates are made on first use: key generation is the slow part of these tests.
struct Certs {
    // Holds every file the tests write; Path joins its name onto it.
    test::TempDir dir;
    // Floored to whole seconds because certificate times carry no fractions;
    // GetCertInfoReadsNamesAndDates compares NotBeforeUTC to now minus 400 days exactly.
    TimePoint now = floor<seconds>(system_clock::now());

    // Each accessor builds its certificate once and returns the cached one afterwards; the
    // taxpayer certificates call Ca() first, so the CA exists to sign them.
    const TestCert& Ca() {
        return Make(ca, test::CASpec("Test CA", kOrg, now - days{400}, now + days{4000}), nullptr);
    }
    // Valid from ten days ago for a year: the certificate the load tests expect to succeed.
    const TestCert& Valid() {
        return Make(valid, test::TaxpayerSpec("CZ1212121218", now - days{10}, now + days{365}),
                    &Ca());
    }
    // Ended 35 days before now, so any expiry check must refuse it.
    const TestCert& Expired() {
        return Make(expired, test::TaxpayerSpec("CZ00000019", now - days{400}, now - days{35}),
                    &Ca());
    }
    // Starts two days after now, so it is not yet valid.
    const TestCert& NotYet() {
        return Make(notYet, test::TaxpayerSpec("CZ699001234", now + days{2}, now + days{400}),
                    &Ca());
    }
    std::string Path(const std::string& name) const { return dir.dir() + name; }

  private:
    // The optional slot is filled on the first request and the stored certificate returned by
    // reference; since no slot is ever reset, the references stay valid as long as the Certs
    // object lives.
    static const TestCert& Make(std::optional<TestCert>& slot, const test::CertSpec& spec,
                                const TestCert* issuer) {
        if (!slot) slot = test::MakeCert(spec, issuer);
        return *slot;
    }
    std::optional<TestCert> ca, valid, expired, notYet;
};

class CertificatesTest : public ::testing::Test {
  protected:
    // One Certs object serves the whole suite, so each key is generated at most once; it is
    // destroyed after the last test.
    static void SetUpTestSuite() { certs = std::make_unique<Certs>(); }
    static void TearDownTestSuite() { certs.reset(); }
    // Local times in report and validity texts depend on TZ, so it is fixed to Prague for every
    // test.
    void SetUp() override {
        setenv("TZ", "Europe/Prague", 1);
        tzset();
    }

    // Builds load input naming a file; certdescr is the label load errors start with, as in
    // "Certifikát podpisu nelze načíst: ".
    static TCertData FileData(const std::string& file, const std::string& password = {},
                              TCertDataType type = ctDetect) {
        TCertData d;
        d.filename = file;
        d.password = password;
        d.DataType = type;
        d.certdescr = "Certifikát podpisu";
        return d;
    }
    // The loaded certificate's subject, or "ERR: " + the message.
    static std::string Load(const TCertData& d) {
        try {
            libeay32dyn::X509Ptr x509;
            // A false return without an exception also fails the test; the subject is still
            // returned so the failure shows what loaded.
            EXPECT_TRUE(LoadCertificate(d, x509));
            return x509 ? SubjectOneLine(x509.get()) : "null";
        } catch (const std::exception& e) {
            return std::string("ERR: ") + e.what();
        }
    }
    static bool StartsWith(const std::string& s, const std::string& prefix) {
        return s.compare(0, prefix.size(), prefix) == 0;
    }

    // Shared across the suite; null before SetUpTestSuite and after TearDownTestSuite.
    static std::unique_ptr<Certs> certs;
};
std::unique_ptr<Certs> CertificatesTest::certs;

// The escaped one-line subject Valid() is expected to load as; it is all ASCII, so escaped and
// decoded forms agree.
const std::string kValidSubject = "/C=CZ/CN=CZ1212121218/description=pravnicka osoba";

// Each of the three encryption schemes is written with the CA chain and must open with kPassword,
// while a password differing only in the case of its first letter must fail with the library's MAC
// error behind the description.
TEST_F(CertificatesTest, Pkcs12OfEveryProtectionOpensWithTheRightPasswordOnly) {
    for (P12Kind kind : {P12Kind::Rc2_40, P12Kind::TripleDes, P12Kind::Aes256}) {
        const std::string file = certs->Path("kind" + std::to_string(int(kind)) + ".pfx");
        certs->Valid().WritePkcs12(file, kPassword, kind, {certs->Ca()});
        EXPECT_EQ(Load(FileData(file, kPassword)), kValidSubject) << int(kind);

        const std::string wrong = Load(FileData(file, "heslo-123"));
        EXPECT_TRUE(StartsWith(wrong, "ERR: Certifikát podpisu nelze načíst: error:")) << wrong;
        EXPECT_NE(wrong.find("mac verify failure"), std::string::npos) << wrong;
    }
}

TEST_F(CertificatesTest, Pkcs12PasswordWithDiacriticsCrossesAsWindows1250) {
    // The box's tools hand the password over in Windows-1250: "ř" is byte 0xF8.
    const std::string file = certs->Path("diacritics.p12");
    certs->Valid().WritePkcs12(file, "\xC3\xB8", P12Kind::TripleDes);  // U+00F8 matches byte 0xF8
    EXPECT_EQ(Load(FileData(file, "ř")), kValidSubject);
}

// A .txt name or no extension lets detection try every kind, so DER, PEM and PKCS#12 bytes all
// load; a known extension restricts loading to that one kind, so mismatched bytes fail.
TEST_F(CertificatesTest, KindFollowsExtensionOrTriesEveryKind) {
    const std::string der = certs->Valid().CertDer();
    const std::string pem = certs->Valid().CertPem();
    const std::string p12 = certs->Valid().Pkcs12(kPassword, P12Kind::Rc2_40);
    struct Case {
        const char* name;
        const std::string* bytes;
        bool loads;
    } cases[] = {
        {"a.txt", &der, true},  {"b.txt", &pem, true},  {"c.txt", &p12, true},
        {"d", &p12, true},      {"e.cer", &der, true},  {"f.pem", &pem, true},
        {"g.p12", &p12, true},  {"h.pfx", &der, false},  // a pfx is only tried as PKCS#12
        {"i.crt", &pem, false},                          // a crt only as DER
        {"j.pem", &der, false}, {"k.der", &p12, false},
    };
    for (const auto& c : cases) {
        const std::string file = certs->Path(c.name);
        test::WriteBytes(file, *c.bytes);
        const std::string result = Load(FileData(file, kPassword));
        if (c.loads)
            EXPECT_EQ(result, kValidSubject) << c.name;
        else
            EXPECT_TRUE(StartsWith(result, "ERR: Certifikát podpisu nelze načíst: ")) << result;

        // The same bytes from memory, the name deciding the kind.
        TCertData mem = FileData(c.name, kPassword);
        mem.certdata = *c.bytes;
        // Loading from memory must succeed or fail exactly as the file did.
        EXPECT_EQ(Load(mem) == kValidSubject, c.loads) << c.name << " in memory";
    }
}

// The DataType set in TCertData takes precedence: ctDER reads DER bytes under a .pfx name, while
// ctDetect on the same file tries only PKCS#12 and fails.
TEST_F(CertificatesTest, ExplicitKindOverridesTheExtension) {
    const std::string file = certs->Path("der-named.pfx");
    test::WriteBytes(file, certs->Valid().CertDer());
    EXPECT_EQ(Load(FileData(file, "", ctDER)), kValidSubject);
    EXPECT_EQ(Load(FileData(file, "", ctDetect)).substr(0, 5), "ERR: ");
}

// An empty file name with no certdata fails with "Prázdná data", a missing path is named in full
// in the message, and bytes that parse as no kind get the generic load-failure prefix.
TEST_F(CertificatesTest, MissingOrEmptyInput) {
    EXPECT_EQ(Load(FileData("")), "ERR: Certifikát podpisu: Prázdná data");
    const std::string missing = certs->Path("missing.p12");
    EXPECT_EQ(Load(FileData(missing)), "ERR: Certifikát podpisu: nelze otevřít " + missing);
    const std::string garbage = certs->Path("garbage.bin");
    test::WriteBytes(garbage, "not a certificate at all");
    EXPECT_TRUE(StartsWith(Load(FileData(garbage)), "ERR: Certifikát podpisu nelze načíst: "));
}

// With FailIfExpired, both an expired and a not-yet-valid certificate are refused with "certifikát
// není platný." and, after a CRLF, the same text CertValidityProblem builds; the comparison sign
// in it tells which end failed. Turning the flag off loads the same file.
TEST_F(CertificatesTest, ExpiryCheckRefusesExpiredAndNotYetValid) {
    struct Case {
        const TestCert* cert;
        const char* problem;  // nullptr: valid
    } cases[] = {
        {&certs->Valid(), nullptr},
        {&certs->Expired(), " > CERT NOT AFTER UTC: "},
        {&certs->NotYet(), " < CERT NOT BEFORE UTC: "},
    };
    for (const auto& c : cases) {
        // The same path is overwritten each round, so each load reads the certificate just
        // written.
        const std::string file = certs->Path("expiry.p12");
        c.cert->WritePkcs12(file, kPassword, P12Kind::Aes256);
        TCertData d = FileData(file, kPassword);
        d.FailIfExpired = true;
        const std::string result = Load(d);
        if (!c.problem) {
            EXPECT_EQ(result.substr(0, 5), "/C=CZ");
            continue;
        }
        EXPECT_TRUE(StartsWith(
            result, "ERR: Certifikát podpisu: certifikát není platný.\r\nTHIS SYSTEM UTC: "))
            << result;
        EXPECT_NE(result.find(c.problem), std::string::npos) << result;
        d.FailIfExpired = false;
        EXPECT_EQ(Load(d).substr(0, 5), "/C=CZ");
    }
}

// The pattern must match the decoded subject as a whole: a leading part or a bare "CN=Test CA"
// fails, and a pattern that does not compile gives the same refusal instead of an exception. The
// refusal quotes the decoded subject.
TEST_F(CertificatesTest, SubjectPatternMustMatchTheWholeDecodedSubject) {
    const std::string file = certs->Path("ca.pem");
    certs->Ca().WriteCertPem(file);
    const std::string subject = "/C=CZ/O=" + kOrg + "/CN=Test CA";
    struct Case {
        const char* pattern;
        bool passes;
    } cases[] = {
        {"/C=CZ/O=Česká Republika.*/CN=Test CA", true},
        {".*ředitelství.*", true},
        {"/C=CZ/O=Česká", false},  // a match of a part is not enough
        {"CN=Test CA", false},
        {".*CN=Other.*", false},
        {"(", false},  // a pattern that does not compile matches nothing
    };
    for (const auto& c : cases) {
        TCertData d = FileData(file);
        d.attrcheckregex = c.pattern;
        const std::string result = Load(d);
        // On success Load returns the escaped subject, so it is decoded before the comparison.
        if (c.passes)
            EXPECT_EQ(DecodeNameEscapes(result), subject) << c.pattern;
        else
            EXPECT_EQ(result, "ERR: Certifikát má neočekávané atributy \"" + subject + "\"")
                << c.pattern;
    }
}

// GetSubjectField returns a decoded or escaped value as the last argument says, the whole subject
// for an empty key, and throws for a field it cannot find.
TEST_F(CertificatesTest, SubjectFields) {
    const std::string file = certs->Path("ca.crt");
    certs->Ca().WriteCertDer(file);
    TCertData d = FileData(file);
    std::string value;
    ASSERT_TRUE(GetSubjectField(d, value, "O", true));
    EXPECT_EQ(value, kOrg);
    ASSERT_TRUE(GetSubjectField(d, value, "O", false));
    EXPECT_EQ(value.substr(0, 11), "\\xC4\\x8Cesk");
    ASSERT_TRUE(GetSubjectField(d, value, "", true));
    EXPECT_EQ(value, "/C=CZ/O=" + kOrg + "/CN=Test CA");
    try {
        // Unlike GetNamePart, which upper-cases its field name, this lookup fails on lower-case
        // "cn".
        GetSubjectField(d, value, "cn", true);  // the key is case-sensitive here
        ADD_FAILURE();
    } catch (const EOpenSSLError& e) {
        EXPECT_STREQ(e.what(), "Certifikát neobsahuje data cn");
    }
}

// GetCertSubject turns failures into TErr entries instead of exceptions: code 101, extra text
// tagged "CrtGS:", the file shown without its directory, and the password kept out of every
// message. A field the subject lacks (Valid has no O) fails the same way.
TEST_F(CertificatesTest, GetCertSubjectReportsIntoTErr) {
    const std::string file = certs->Path("subject.pfx");
    certs->Valid().WritePkcs12(file, kPassword, P12Kind::TripleDes);
    TErr err;
    std::string cn;
    ASSERT_TRUE(GetCertSubject(err, file, kPassword, "CN", cn, ctDetect));
    EXPECT_EQ(cn, "CZ1212121218");
    EXPECT_EQ(err.ErrCounter(), 0);

    EXPECT_FALSE(GetCertSubject(err, file, "wrong", "CN", cn, ctDetect));
    EXPECT_EQ(err.XLastError(), 101);
    EXPECT_NE(err.XLastErrorExtraText().find("CrtGS:"), std::string::npos);
    EXPECT_NE(err.XLastErrorExtraText().find("Certifikát subject.pfx nelze načíst: "),
              std::string::npos)
        << err.XLastErrorExtraText();
    EXPECT_EQ(err.EStr().find("wrong"), std::string::npos);  // never the password

    err.ClearError();
    EXPECT_FALSE(GetCertSubject(err, file, kPassword, "O", cn, ctDetect));
    EXPECT_NE(err.XLastErrorExtraText().find("Certifikát neobsahuje data O"), std::string::npos);
}

// CheckCertificate loads with the expiry check on and an optional subject pattern; CZ1212121218
// has ten digits after CZ, inside \d{8,10}. Failures carry the tag "CheckCert:", and an empty file
// name reports that no certificate data was found.
TEST_F(CertificatesTest, CheckCertificateAppliesTheExpiryCheck) {
    const std::string good = certs->Path("check-good.p12");
    const std::string old = certs->Path("check-old.p12");
    certs->Valid().WritePkcs12(good, kPassword, P12Kind::Rc2_40);
    certs->Expired().WritePkcs12(old, kPassword, P12Kind::Rc2_40);
    TErr err;
    EXPECT_TRUE(CheckCertificate(err, good, kPassword, "", ctDetect));
    EXPECT_TRUE(CheckCertificate(err, good, kPassword, "/C=CZ/CN=CZ\\d{8,10}/.*", ctP12));
    EXPECT_EQ(err.ErrCounter(), 0);

    EXPECT_FALSE(CheckCertificate(err, old, kPassword, "", ctDetect));
    EXPECT_NE(err.XLastErrorExtraText().find("CheckCert:"), std::string::npos);
    EXPECT_NE(err.XLastErrorExtraText().find("Certifikát podpisu: certifikát není platný."),
              std::string::npos);

    err.ClearError();
    EXPECT_FALSE(CheckCertificate(err, "", kPassword, "", ctDetect));
    EXPECT_NE(err.XLastErrorExtraText().find("Nenalezena data certifikátu"), std::string::npos);
}

// GetCertInfo leaves the input field in_partsubjectdatatype untouched and overwrites stale output
// values. Issuer holds the issuer's O, and with an all-ASCII subject subjectfullue equals
// subjectfull. The dates match exactly because Certs::now is whole seconds.
TEST_F(CertificatesTest, GetCertInfoReadsNamesAndDates) {
    const std::string file = certs->Path("info.p12");
    certs->Expired().WritePkcs12(file, kPassword, P12Kind::Aes256, {certs->Ca()});
    TErr err;
    TCertInfo info;
    info.in_partsubjectdatatype = "kept";
    info.SubjectCN = "stale";
    ASSERT_TRUE(GetCertInfo(err, file, kPassword, "", ctDetect, info)) << err.EStr();
    EXPECT_EQ(info.in_partsubjectdatatype, "kept");
    EXPECT_EQ(info.info_FileName, file);
    EXPECT_EQ(info.SubjectCN, "CZ00000019");
    EXPECT_EQ(info.Issuer, kOrg);
    EXPECT_EQ(info.subjectfull, "/C=CZ/CN=CZ00000019/description=pravnicka osoba");
    EXPECT_EQ(info.subjectfullue, info.subjectfull);
    EXPECT_EQ(info.NotBeforeUTC, certs->now - days{400});
    EXPECT_EQ(info.NotAfterUTC, certs->now - days{35});
    EXPECT_EQ(info.NotAfterLoc, ToLocalDateTime(info.NotAfterUTC));
    EXPECT_EQ(info.NotBeforeLoc, ToLocalDateTime(info.NotBeforeUTC));

    // A failed call clears SubjectCN rather than leaving the previous certificate's value.
    EXPECT_FALSE(GetCertInfo(err, "", kPassword, "", ctDetect, info));
    EXPECT_NE(err.XLastErrorExtraText().find("Nenalezena data certifikátu"), std::string::npos);
    EXPECT_TRUE(info.SubjectCN.empty());
}

// What keeps EET from taking a certificate is found when it is loaded and said in Czech; a file
// that is empty, damaged or without its key puts no blame on the right password.
TEST_F(CertificatesTest, CertificatesEETCannotTakeAreNamedWhenLoaded) {
    using test::CertCase;
    // Each row writes one kind of file and checks whether it opens, how CertFileFault classifies
    // it, and which Czech text appears, either in the load error or in EETCertProblems.
    const struct {
        CertCase kind;
        bool opens;
        TCertFault fault;
        std::string inText;  // in the problem lines, or in the error when it does not open
    } rows[] = {
        {CertCase::Rsa2048, true, TCertFault::cfNone, ""},
        {CertCase::Rsa4096, true, TCertFault::cfNone,
         "Klíč certifikátu je RSA 4096 bitů, EET přijímá jen klíč RSA 2048 bitů"},
        {CertCase::EcP256, true, TCertFault::cfNone,
         "Klíč certifikátu je EC 256 bitů, EET přijímá jen klíč RSA 2048 bitů"},
        {CertCase::WithoutKey, false, TCertFault::cfNoKey,
         "Certifikát podpisu nelze načíst: soubor neobsahuje soukromý klíč, jen certifikát"},
        {CertCase::EmptyFile, false, TCertFault::cfEmpty,
         "Certifikát podpisu nelze načíst: soubor je prázdný"},
        {CertCase::DamagedFile, false, TCertFault::cfDamaged,
         "Certifikát podpisu nelze načíst: soubor je poškozený nebo to není certifikát PKCS#12"},
        {CertCase::NotYetValid, true, TCertFault::cfNone,
         "Certifikát ještě není platný, platí až od "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(test::CertCaseName(r.kind));
        const std::string file = certs->Path("case.p12");
        test::WriteCertCase(r.kind, file, kPassword);
        TErr err;
        TCertInfo info;
        ASSERT_EQ(GetCertInfo(err, file, kPassword, "", ctDetect, info), r.opens) << err.EStr();
        // Files that open are classed cfNone even with a wrong key size or dates, since those are
        // judged by EETCertProblems instead.
        EXPECT_EQ(CertFileFault(file, kPassword), r.fault);
        if (!r.opens) {
            EXPECT_NE(err.EStr().find(r.inText), std::string::npos) << err.EStr();
            // No empty library error code may leak into the message for these faults.
            EXPECT_EQ(err.EStr().find("error:00000000"), std::string::npos) << err.EStr();
            // Empty, damaged and keyless files are faults of the file, so the text must not
            // suggest the password is wrong.
            EXPECT_TRUE(PasswordNotToBlame(r.fault));
            continue;
        }
        // A wrong password stays the library's word, with the password to blame.
        EXPECT_EQ(CertFileFault(file, "jine"), TCertFault::cfOther);
        std::string problems;
        // Problem lines are joined with newlines so each row's text can be searched as one string;
        // a clean RSA 2048 file yields no line at all.
        for (const std::string& line : EETCertProblems(info)) problems += line + "\n";
        if (r.inText.empty()) {
            EXPECT_EQ(problems, "");
            EXPECT_EQ(info.KeyType, "RSA");
            EXPECT_EQ(info.KeyBits, 2048);
        } else {
            EXPECT_NE(problems.find(r.inText), std::string::npos) << problems;
        }
    }
    // The date the certificate starts from is named.
    test::WriteCertCase(CertCase::NotYetValid, certs->Path("later.p12"), kPassword);
    // The not-yet-valid text names the start as FormatCertDateTime prints the local NotBefore
    // time.
    TErr err;
    TCertInfo info;
    ASSERT_TRUE(GetCertInfo(err, certs->Path("later.p12"), kPassword, "", ctDetect, info));
    EXPECT_NE(ValidityProblem(info).find("platí až od " + FormatCertDateTime(info.NotBeforeLoc)),
              std::string::npos);
}

// The key rule is for signing certificates, which come with their key: a CA certificate in a
// PEM file may have any key.
TEST_F(CertificatesTest, KeyOfACertificateWithoutItsKeyFileIsNotJudged) {
    // A CA with an EC key, written as PEM without its private key: GetCertInfo records ReadAs as
    // PEM and the key as EC 256, yet EETCertProblems reports nothing.
    const auto now = system_clock::now();
    test::CertSpec spec = test::CASpec("CA EC", kOrg, now - days{1}, now + days{900});
    spec.key = test::KeyKind::EcP256;
    const std::string pem = certs->Path("ca-ec.pem");
    test::MakeCert(spec).WriteCertPem(pem);
    TErr err;
    TCertInfo info;
    ASSERT_TRUE(GetCertInfo(err, pem, "", "", ctDetect, info)) << err.EStr();
    EXPECT_EQ(info.ReadAs, ctPEM);
    EXPECT_EQ(info.KeyType, "EC");
    EXPECT_EQ(info.KeyBits, 256);
    EXPECT_TRUE(EETCertProblems(info).empty());
}

// Values with "/", "\", escape look-alikes, diacritics and names longer than the one-line
// buffer show exactly as they are stored, and no field is taken for another.
TEST_F(CertificatesTest, NamesShowAsTheyAreWhateverTheyHold) {
    // Sixty two-byte "ř" letters per OU; in escaped \xNN form each OU value grows to 480
    // characters, 1440 across the three.
    std::string longOu;
    for (int i = 0; i < 60; ++i) longOu += "ř";
    const std::vector<std::pair<std::string, std::string>> longSubject = {
        {"C", "CZ"}, {"OU", longOu}, {"OU", longOu}, {"OU", longOu}, {"CN", "CZ00000019"}};
    std::string longText = "/C=CZ";
    for (int i = 0; i < 3; ++i) longText += "/OU=" + longOu;
    longText += "/CN=CZ00000019";
    // Each case sets the subject and the issuer's O and expects the decoded subject, CN and O
    // back; issuer names carry slashes, backslashes and escape look-alikes too and must come back
    // unchanged.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> subject;
        std::string issuerOrg;
        std::string text;  // the decoded subject
        std::string cn;
        std::string o;  // empty: no O field
    } cases[] = {
        {"a slash and a field name in a value",
         {{"C", "CZ"}, {"O", "Firma/CN=CZ11111111"}, {"CN", "CZ00000019"}},
         "Autorita/O=Jiná",
         "/C=CZ/O=Firma/CN=CZ11111111/CN=CZ00000019",
         "CZ00000019",
         "Firma/CN=CZ11111111"},
        {"a backslash",
         {{"C", "CZ"}, {"O", "A\\B"}, {"CN", "CZ00000019"}},
         "Autorita \\ 1",
         "/C=CZ/O=A\\B/CN=CZ00000019",
         "CZ00000019",
         "A\\B"},
        {"what looks like escapes",
         {{"C", "CZ"}, {"O", "A\\x41B\\\\+"}, {"CN", "CZ\\/1"}},
         "\\xC5\\x99",
         "/C=CZ/O=A\\x41B\\\\+/CN=CZ\\/1",
         "CZ\\/1",
         "A\\x41B\\\\+"},
        {"diacritics",
         {{"C", "CZ"}, {"O", "Žluťoučký kůň, s.r.o."}, {"CN", "CZ00000019"}},
         "Česká autorita – ředitelství",
         "/C=CZ/O=Žluťoučký kůň, s.r.o./CN=CZ00000019",
         "CZ00000019",
         "Žluťoučký kůň, s.r.o."},
        {"longer than the one-line buffer", longSubject, "Autorita", longText, "CZ00000019", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestCert ca = test::MakeCert(
            test::CASpec("CA", c.issuerOrg, certs->now - days{1}, certs->now + days{30}));
        // Subject fields go in as given and in order, so a value may hold "/CN=" or "\x41"
        // literally.
        const TestCert cert = test::MakeCert(
            {c.subject, certs->now - days{1}, certs->now + days{30}, false, {}}, &ca);
        const std::string file = certs->Path("names.p12");
        cert.WritePkcs12(file, kPassword, P12Kind::Aes256);

        TErr err;
        TCertInfo info;
        ASSERT_TRUE(GetCertInfo(err, file, kPassword, "", ctDetect, info)) << err.EStr();
        // subjectfullue is the decoded form; values that already contain backslashes are not
        // decoded a second time, so "A\x41B" stays as written.
        EXPECT_EQ(info.subjectfullue, c.text);
        EXPECT_EQ(info.SubjectCN, c.cn);
        EXPECT_EQ(info.Issuer, c.issuerOrg);

        std::string value;
        ASSERT_TRUE(GetCertSubject(err, file, kPassword, "", value, ctDetect)) << err.EStr();
        EXPECT_EQ(value, c.text);
        ASSERT_TRUE(GetCertSubject(err, file, kPassword, "CN", value, ctDetect)) << err.EStr();
        EXPECT_EQ(value, c.cn);
        // GetCertSubject succeeds for O only when the subject has one; the long-name case has none
        // and fails.
        EXPECT_EQ(GetCertSubject(err, file, kPassword, "O", value, ctDetect), !c.o.empty());
        if (!c.o.empty()) {
            EXPECT_EQ(value, c.o);
        }
        // Clears that expected failure before CheckCertificate, whose pattern must match the same
        // decoded text in every case.
        err.ClearError();

        // The subject pattern sees the same text.
        EXPECT_TRUE(CheckCertificate(err, file, kPassword, "/C=CZ/.*", ctDetect)) << err.EStr();
    }
}

// The base64 text equals the plain base64 of the certificate's DER bytes, and an empty file name
// throws EOpenSSLError instead of returning an empty string.
TEST_F(CertificatesTest, Base64OfTheDerEncoding) {
    const std::string file = certs->Path("b64.pfx");
    certs->Valid().WritePkcs12(file, kPassword, P12Kind::Aes256);
    EXPECT_EQ(GetCertX509Base64(file, kPassword), Base64Encode(certs->Valid().CertDer()));
    EXPECT_THROW(GetCertX509Base64("", kPassword), EOpenSSLError);
}

// Runs in a separate process with the crypto library setting pointed at a path that does not
// exist; each of the three calls must fail, together they add three error entries, and the text
// names the library path. The lambda returns collected failure text instead of using gtest
// assertions.
TEST(CertificatesWithoutLibraryTest, MissingLibraryBecomesAnErrorEntry) {
    test::InFreshProcess([] {
        test::AppFoldersInTemp folders;
        const std::string missing = folders.Path("none/libcrypto.so.3");
        folders.SetLibrary("Crypto", missing);
        const std::string file = test::FixturePath("EET_CA1_Playground-CZ00000019.p12").string();
        const std::string expected = "Cannot init dynamic library " + missing;
        std::string failures;
        TErr err;
        TCertInfo info;
        std::string value;
        failures += test::Expect(!GetCertInfo(err, file, "eet", "", ctDetect, info), "info");
        failures += test::Expect(!GetCertSubject(err, file, "eet", "CN", value, ctDetect), "cn");
        failures += test::Expect(!CheckCertificate(err, file, "eet", "", ctDetect), "check");
        failures += test::Expect(err.AddCounter() == 3, err.EStr());
        failures += test::Expect(err.XLastErrorExtraText().find(expected) != std::string::npos,
                                 err.XLastErrorExtraText());
        return failures;
    });
}

// The published playground certificate: issued by the EET authority, expired in 2019.
class PlaygroundCertificateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "Europe/Prague", 1);
        tzset();
    }
    // The fixture file and its password "eet" are shared by the playground tests; its validity
    // times are fixed in the file.
    const std::string file = test::FixturePath("EET_CA1_Playground-CZ00000019.p12").string();
};

// Loading works after expiry; only the explicit checks flag it. NotAfter 09:03:59 UTC shows as
// 11:03 local in summer time: the report gives local times, while CheckCertificate's message gives
// UTC ones.
TEST_F(PlaygroundCertificateTest, LoadsWithItsPasswordAndShowsExpired) {
    TErr err;
    std::string cn;
    ASSERT_TRUE(GetCertSubject(err, file, "eet", "CN", cn, ctDetect)) << err.EStr();
    EXPECT_EQ(cn, "CZ00000019");

    TCertInfo info;
    ASSERT_TRUE(GetCertInfo(err, file, "eet", "", ctDetect, info)) << err.EStr();
    EXPECT_EQ(info.SubjectCN, "CZ00000019");
    EXPECT_EQ(info.Issuer, "Česká Republika – Generální finanční ředitelství");
    EXPECT_EQ(info.NotAfterUTC, sys_days{2019y / 9 / 30} + 9h + 3min + 59s);
    EXPECT_EQ(FormatCertDateTime(info.NotBeforeLoc), "30.09.2016 11:03");  // summer time
    EXPECT_EQ(info.KeyType, "RSA");
    EXPECT_EQ(info.KeyBits, 2048);
    EXPECT_EQ(EETKeyProblem(info), "");

    const std::string report = CertReportText(info, crfFrameWarning, " ", 30);
    EXPECT_NE(report.find(" CERTIFIKÁT NENÍ PLATNÝ!!!\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find(" Platnost : 30.09.2016 11:03 - 30.09.2019 11:03\r\n"), std::string::npos)
        << report;

    EXPECT_FALSE(CheckCertificate(err, file, "eet", "", ctDetect));
    EXPECT_NE(err.XLastErrorExtraText().find("CERT NOT AFTER UTC: 30.09.2019 09:03"),
              std::string::npos);
}

TEST_F(PlaygroundCertificateTest, ValidAtADateInsideItsValidity) {
    // With the clock inside validity, CheckCertificate passes and the report counts the remaining
    // days: from midnight UTC to 09:03:59 UTC 29 days later, about 29 days and 9 hours remain,
    // shown as 29, so the partial day is not counted.
    ScopedClockOverride clock(sys_days{2019y / 9 / 1});
    TErr err;
    EXPECT_TRUE(CheckCertificate(err, file, "eet", "", ctP12)) << err.EStr();
    TCertInfo info;
    ASSERT_TRUE(GetCertInfo(err, file, "eet", "", ctDetect, info));
    const std::string report = CertReportText(info, crfFrameWarning, "", 30);
    EXPECT_NE(report.find("DO KONCE ZBÝVÁ 29 DNŮ."), std::string::npos) << report;
}

// A wrong password fails with the file's base name and the library's error text after "error:".
TEST_F(PlaygroundCertificateTest, WrongPasswordIsReported) {
    TErr err;
    std::string subject;
    EXPECT_FALSE(GetCertSubject(err, file, "vxk", "", subject, ctDetect));
    EXPECT_NE(err.XLastErrorExtraText().find(
                  "Certifikát EET_CA1_Playground-CZ00000019.p12 nelze načíst: error:"),
              std::string::npos)
        << err.XLastErrorExtraText();
}

}  // namespace
}  // namespace tarvik
