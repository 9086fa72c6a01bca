// Signing and verifying SOAP messages: templates of both kinds, the certificate's place, the
// signed answer of the public playground, tampering, the stand-alone xmlsec1 tool as an
// independent verifier, and hostile documents (external entities, uncovered elements).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/terr.h"
#include "crypto/cert_reuse.h"
#include "crypto/libxml2dyn.h"
#include "crypto/xml_signature.h"
#include "eetclient/req_resp_data.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "support/cert_factory.h"
#include "support/test_support.h"
#include "xml_test_env.h"

namespace tarvik {
namespace {

using namespace std::chrono;
namespace x2 = libxml2dyn;

// This is the SOAP 1.1 envelope namespace, used in the built envelopes and as the namespace of the
// Body that is signed and verified.
const std::string kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string kWsse =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const std::string kWsu =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
// The signer builds its ids from kId, as the expectations show: SIG-, KI-, id- and X509- followed
// by this text.
const std::string kId = "1A2B3C4D00004ABC8DEF00AA11BB22CC";
// This password protects the suite's signer.p12.
const std::string kPassword = "Heslo-123";
// The non-ASCII text in every Body lets the tests check that signing keeps it unchanged.
const std::string kCzechText = "Příliš žluťoučký kůň úpěl ďábelské ódy";

// A request envelope with a security header but no signature; bodyId "" leaves the Id out.
std::string Envelope(const std::string& bodyId, bool withSecurity = true) {
    std::string header;
    // Without the Security header the envelope has only a Body, and SigningFailuresGiveTheirCodes
    // expects signing to refuse it.
    if (withSecurity) {
        // The token is empty but already carries wsu:Id X509-kId, which the SecurityTokenReference
        // of the signature points to.
        header = "<SOAP-ENV:Header xmlns:SOAP-ENV=\"" + kSoapNs +
                 "\"><wsse:Security xmlns:wsse=\"" + kWsse + "\" xmlns:wsu=\"" + kWsu +
                 "\" soap:mustUnderstand=\"1\"><wsse:BinarySecurityToken "
                 "wsu:Id=\"X509-" +
                 kId + "\"/></wsse:Security></SOAP-ENV:Header>";
    }
    // An empty bodyId omits the attribute, so the signer must add the Id itself.
    const std::string idAttr = bodyId.empty() ? "" : " wsu:Id=\"" + bodyId + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope xmlns:soap=\"" + kSoapNs +
           "\">" + header + "<soap:Body xmlns:wsu=\"" + kWsu + "\"" + idAttr +
           "><Trzba xmlns=\"http://fs.mfcr.cz/eet/schema/v3\"><Poznamka>" + kCzechText +
           "</Poznamka></Trzba></soap:Body></soap:Envelope>";
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search restarts one character after each match, so overlapping matches count:
    // Count("aaa", "aa") is 2.
    for (std::size_t pos = text.find(part); pos != std::string::npos;
         pos = text.find(part, pos + 1)) {
        ++n;
    }
    return n;
}

// The text between the first <tag ...> and </tag>.
std::string ElementText(const std::string& xml, const std::string& tag) {
    // This matches the first element whose name starts with tag, not only an exact name.
    const std::size_t open = xml.find("<" + tag);
    if (open == std::string::npos) return {};
    // The text starts after the first '>' that follows the opening, and ends at the first matching
    // closing tag.
    const std::size_t start = xml.find('>', open) + 1;
    return xml.substr(start, xml.find("</" + tag + ">", start) - start);
}

// The suite's fixture holds a CA and a taxpayer certificate issued by it, written as PKCS#12, PEM,
// DER and the CA's PEM into a temporary program folder.
struct Material {
    test::AppFoldersInTemp folders;
    // The clock is cut to whole seconds before it sets the validity of every certificate made
    // here.
    TimePoint now = floor<seconds>(system_clock::now());
    test::TestCert ca = test::MakeCert(
        test::CASpec("Test CA", "Testovací autorita", now - days{400}, now + days{4000}));
    test::TestCert signer =
        test::MakeCert(test::TaxpayerSpec("CZ00000019", now - days{10}, now + days{365}), &ca);
    std::string p12 = folders.Path("signer.p12");
    std::string certPem = folders.Path("signer.pem");
    std::string caPem = folders.Path("ca.pem");
    std::string certCrt = folders.Path("signer.crt");

    Material() {
        // The triple-DES PKCS#12 is what Sign and the other suite tests open with kPassword.
        signer.WritePkcs12(p12, kPassword, test::P12Kind::TripleDes);
        signer.WriteCertPem(certPem);
        signer.WriteCertDer(certCrt);
        ca.WriteCertPem(caPem);
    }
};

class XmlSigTest : public ::testing::Test {
  protected:
    // Material is built once for the suite and shared through the static m, so the tests read its
    // files but do not change them.
    static void SetUpTestSuite() { m = std::make_unique<Material>(); }
    static void TearDownTestSuite() { m.reset(); }

    // Signs an envelope with the set; the signed text, or empty with the errors in err.
    static std::string Sign(TErr& err, const TXMLSignatureSet& set, std::string xml) {
        // SignXMLWithCert rewrites xml in place and signs the Body in the SOAP namespace, using
        // kId for the ids. On failure this returns an empty string, which tests check before use.
        if (!SignXMLWithCert(err, xml, "Body", "", kSoapNs, set, kPassword, m->p12, kId)) {
            return {};
        }
        return xml;
    }
    static bool Verify(TErr& err, const std::string& xml, bool reportInvalid = true) {
        // No CA files are given. reportInvalid decides whether an invalid signature is recorded in
        // err: the tests expect a quiet false, or code 662 when it is reported.
        return VerifyXMLWithCA(err, xml, "Body", "", kSoapNs, reportInvalid, {}, "");
    }

    static std::unique_ptr<Material> m;
};
// This is the static member's definition; it is empty between suites.
std::unique_ptr<Material> XmlSigTest::m;

TEST_F(XmlSigTest, EveryTemplateKindSignsAndVerifies) {
    struct Case {
        const char* name;
        bool noLbr;
        bool ecInc;
        TXMLSignatureLocation location;
    };
    // Five combinations of wrapped or assembled template, InclusiveNamespaces, and the place the
    // certificate goes.
    for (const Case& c : {Case{"xmlsec template", false, false, xslBinarySecurityContext},
                          Case{"assembled", true, false, xslBinarySecurityContext},
                          Case{"assembled, ec", true, true, xslBinarySecurityContext},
                          Case{"xmlsec template, ec", false, true, xslX509Certificate},
                          Case{"assembled, X509Data", true, false, xslX509Certificate}}) {
        SCOPED_TRACE(c.name);
        TXMLSignatureSet set = EETSignatureSet();
        set.XMLNoPreparedSgnAddNoLBR = c.noLbr;
        set.XMLNoPreparedSgnAddECIncNameSpaces = c.ecInc;
        set.XMLSignatureLocation = c.location;
        TErr err;
        const std::string signed_ = Sign(err, set, Envelope(""));
        ASSERT_FALSE(signed_.empty()) << err.EStr();
        // The Signature carries Id SIG- followed by kId, with the ds prefix bound on the element
        // itself.
        EXPECT_NE(signed_.find("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
                               "Id=\"SIG-" +
                               kId + "\""),
                  std::string::npos);
        EXPECT_NE(signed_.find("<ds:Reference URI=\"#id-" + kId + "\""), std::string::npos);
        EXPECT_NE(signed_.find("<ds:KeyInfo Id=\"KI-" + kId + "\""), std::string::npos);
        // With ec set, InclusiveNamespaces appears exactly twice; without it, not at all.
        EXPECT_EQ(Count(signed_, "InclusiveNamespaces"), c.ecInc ? 2u : 0u);
        EXPECT_NE(signed_.find(kCzechText), std::string::npos);
        // In the security token, the certificate is over 500 Base64 characters with no line break
        // or space. This follows from xsoBase64NoLineBreaks, which the test environment sets
        // before xmlsec starts.
        if (c.location == xslBinarySecurityContext) {
            EXPECT_EQ(signed_.find("X509Data"), std::string::npos);
            EXPECT_NE(signed_.find("<wsse:Reference URI=\"#X509-" + kId + "\""), std::string::npos);
            const std::string token = ElementText(signed_, "wsse:BinarySecurityToken");
            EXPECT_GT(token.size(), 500u);
            EXPECT_EQ(token.find_first_of("\r\n "), std::string::npos);
        } else {
            // In X509Data mode no SecurityTokenReference is written, and the certificate sits in
            // ds:X509Certificate instead.
            EXPECT_EQ(signed_.find("SecurityTokenReference"), std::string::npos);
            EXPECT_GT(ElementText(signed_, "ds:X509Certificate").size(), 500u);
        }
        // The product's own verifier must accept every variant and leave err clean.
        EXPECT_TRUE(Verify(err, signed_)) << err.EStr();
        EXPECT_TRUE(err.NoError()) << err.EStr();
    }
}

// A file with the signer's chain, in any order: the token and the key info carry the signer's
// certificate, with xmlsec's own loader and with the key read once for the whole test alike.
TEST_F(XmlSigTest, ChainFilesCarryTheSignersCertificate) {
    const TimePoint now = m->now;
    const test::TestCert root =
        test::MakeCert(test::CASpec("Root CA", "Kořen", now - days{400}, now + days{4000}));
    const test::TestCert inter = test::MakeCert(
        test::CASpec("Intermediate CA", "Mezilehlá", now - days{400}, now + days{3000}), &root);
    // The signer is issued by the intermediate, which is issued by root. other belongs to no chain
    // and only adds an unrelated certificate.
    const test::TestCert signer =
        test::MakeCert(test::TaxpayerSpec("CZ00000019", now - days{10}, now + days{365}), &inter);
    const test::TestCert other =
        test::MakeCert(test::CASpec("Other CA", "Jiná", now - days{400}, now + days{4000}));
    using Certs = std::vector<test::TestCert>;
    const struct {
        const char* name;
        Certs certs;
    } cases[] = {
        {"signer alone", {signer}},
        {"signer, intermediate", {signer, inter}},
        {"intermediate, signer", {inter, signer}},
        {"signer, intermediate, root", {signer, inter, root}},
        {"root, intermediate, signer", {root, inter, signer}},
        {"intermediate, signer, root", {inter, signer, root}},
        {"signer, intermediate, root, other", {signer, inter, root, other}},
        {"other, root, intermediate, signer", {other, root, inter, signer}},
    };
    const std::string file = m->folders.Path("chain.p12");
    for (const auto& c : cases) {
        // Pkcs12InOrder stores the listed certificates in that order with the signer's key, so the
        // signer moves from first to last place.
        test::WriteBytes(file, signer.Pkcs12InOrder(kPassword, c.certs));
        for (const bool reused : {false, true}) {
            for (const TXMLSignatureLocation location :
                 {xslBinarySecurityContext, xslX509Certificate}) {
                SCOPED_TRACE(std::string(c.name) + (reused ? ", key read once" : "") +
                             (location == xslX509Certificate ? ", in X509Data" : ""));
                // With the TCertReuse scope alive the key is read once for the whole test; without
                // it each signing loads the file itself.
                std::optional<TCertReuse> scope;
                if (reused) scope.emplace();
                TXMLSignatureSet set = EETSignatureSet();
                set.XMLSignatureLocation = location;
                std::string xml = Envelope("");
                TErr err;
                // Signing must succeed whatever the order of the chain in the file.
                ASSERT_TRUE(
                    SignXMLWithCert(err, xml, "Body", "", kSoapNs, set, kPassword, file, kId))
                    << err.EStr();
                const std::string carried = location == xslBinarySecurityContext
                                                ? ElementText(xml, "wsse:BinarySecurityToken")
                                                : ElementText(xml, "ds:X509Certificate");
                // The carried certificate must decode to exactly the signer's DER, never to
                // another member of the chain.
                EXPECT_EQ(Base64Decode(carried), signer.CertDer());
                // Each element has an opening and a closing tag, so two hits mean exactly one
                // ds:X509Certificate in X509Data mode.
                EXPECT_EQ(Count(xml, "X509Certificate>"),
                          location == xslBinarySecurityContext ? 0u : 2u);
                EXPECT_TRUE(Verify(err, xml)) << err.EStr();
            }
        }
    }
}

TEST_F(XmlSigTest, ExistingBodyIdIsKeptAndReferenced) {
    TErr err;
    const std::string signed_ = Sign(err, EETSignatureSet(), Envelope("id-" + kId));
    ASSERT_FALSE(signed_.empty()) << err.EStr();
    // The existing Id is counted once, so signing neither renames it nor adds a second one.
    EXPECT_EQ(Count(signed_, "Id=\"id-" + kId + "\""), 1u);
    EXPECT_NE(signed_.find("URI=\"#id-" + kId + "\""), std::string::npos);

    TXMLSignatureSet bare = EETSignatureSet();
    // XMLDontAddDataIDPrefix drops the id- prefix, and the added attribute is a plain Id with no
    // wsu prefix, as the next check shows.
    bare.XMLDontAddDataIDPrefix = true;
    const std::string signedBare = Sign(err, bare, Envelope(""));
    EXPECT_NE(signedBare.find("<soap:Body xmlns:wsu=\"" + kWsu + "\" Id=\"" + kId + "\""),
              std::string::npos);
    EXPECT_NE(signedBare.find("URI=\"#" + kId + "\""), std::string::npos);
    // The bare Id must still resolve when verifying.
    EXPECT_TRUE(Verify(err, signedBare)) << err.EStr();
}

TEST_F(XmlSigTest, SigningFailuresGiveTheirCodes) {
    const struct {
        const char* name;
        std::string xml;
        std::string element;
        int code;
        std::string detail;
    } cases[] = {
        {"no signature, no Security", Envelope("", false), "Body", 656, ""},
        {"element missing", Envelope(""), "Hlava", 661, "Hlava"},
        {"not XML", "<soap:Envelope", "Body", 657, "DSXDS:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TErr err;
        std::string xml = c.xml;
        EXPECT_FALSE(SignXMLWithCert(err, xml, c.element, "", kSoapNs, EETSignatureSet(), kPassword,
                                     m->p12, kId));
        // Each case pairs its input with the code it expects and the start of the extra text.
        EXPECT_EQ(err.XLastError(), c.code);
        EXPECT_TRUE(err.XLastErrorExtraText().starts_with(c.detail)) << err.XLastErrorExtraText();
        // A failed signing leaves the caller's text unchanged.
        EXPECT_EQ(xml, c.xml);
    }
}

TEST_F(XmlSigTest, InitSignChecksTheCertificateFile) {
    const struct {
        const char* name;
        std::string file;
        std::string password;
        int code;
        std::string detail;
    } cases[] = {
        {"no file", "", kPassword, 651, "Nedefinovaný certifikát"},
        {"missing file", m->folders.Path("missing.p12"), kPassword, 103, "missing.p12"},
        {"wrong password", m->p12, "spatne", 101, "CheckCert:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TErr err;
        // InitSign returns a null context on failure, with the code and a text that contains the
        // detail.
        EXPECT_EQ(InitSign(err, c.file, c.password), nullptr);
        EXPECT_EQ(err.XLastError(), c.code);
        EXPECT_NE(err.XLastErrorExtraText().find(c.detail), std::string::npos)
            << err.XLastErrorExtraText();
    }
}

TEST_F(XmlSigTest, CertificateWithoutKeyLoadsButCannotSign) {
    TErr err;
    // A DER certificate without a key still gives a context and a signKey.
    TSignContext ctx = InitSign(err, m->certCrt, "");
    ASSERT_NE(ctx, nullptr) << err.EStr();
    EXPECT_NE(ctx->signKey, nullptr);
    std::string xml = Envelope("");
    // Signing with that context then fails with 657 and extra text that starts with "SignErr ".
    EXPECT_FALSE(SignXML(err, xml, "Body", "", kSoapNs, EETSignatureSet(), ctx.get(), kId));
    EXPECT_EQ(err.XLastError(), 657);
    EXPECT_TRUE(err.XLastErrorExtraText().starts_with("SignErr ")) << err.XLastErrorExtraText();
}

TEST_F(XmlSigTest, PlaygroundAnswerVerifiesAndATamperedCopyDoesNot) {
    const std::string answer = test::ReadBytes(test::FixturePath("playground-answer-signed.xml"));
    TErr err;
    // reportInvalid is false, so the valid answer must pass and record nothing.
    EXPECT_TRUE(Verify(err, answer, false)) << err.EStr();
    EXPECT_TRUE(err.NoError()) << err.EStr();

    std::string tampered = answer;
    const std::size_t fik = tampered.find("fik=\"99bffa84");
    ASSERT_NE(fik, std::string::npos);
    // fik=" is 5 characters, so fik + 5 is the value's first character; its 9 becomes 8 and the
    // signed body no longer matches.
    tampered[fik + 5] = '8';
    TErr quiet;
    EXPECT_FALSE(Verify(quiet, tampered, false));
    // Quietly the tampered answer is only false; reported, it gives 662.
    EXPECT_TRUE(quiet.NoError()) << quiet.EStr();
    TErr loud;
    EXPECT_FALSE(Verify(loud, tampered, true));
    EXPECT_EQ(loud.XLastError(), 662);
}

TEST_F(XmlSigTest, CarriedCertificateInEveryForm) {
    const std::string answer = test::ReadBytes(test::FixturePath("playground-answer-signed.xml"));
    const std::string base64 = ElementText(answer, "wsse:BinarySecurityToken");
    std::string spaced = answer;
    // Inserting newline, tab and space 64 characters into the token adds 3 characters, which is
    // why asIs is 3 longer.
    spaced.insert(spaced.find(base64) + 64, "\n\t ");
    TErr err;
    std::string asIs;
    std::string noBlanks;
    std::string pem;
    std::string der;
    EXPECT_TRUE(GetX509(err, spaced, asIs, x509AsIs));
    EXPECT_TRUE(GetX509(err, spaced, noBlanks, x509NoBlanks));
    EXPECT_TRUE(GetX509(err, spaced, pem, x509Pem));
    EXPECT_TRUE(GetX509(err, spaced, der, x509Der));
    EXPECT_EQ(asIs.size(), base64.size() + 3);
    // x509NoBlanks strips exactly those blanks and gives back the original token.
    EXPECT_EQ(noBlanks, base64);
    // The PEM form starts with a newline before its header line.
    EXPECT_TRUE(pem.starts_with("\n-----BEGIN CERTIFICATE-----\nMIIIEzCC")) << pem;
    EXPECT_TRUE(pem.ends_with("\n-----END CERTIFICATE-----\n")) << pem;
    // DER: a SEQUENCE with a two-byte length that spans the whole text.
    ASSERT_GT(der.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(der[0]), 0x30);
    EXPECT_EQ(static_cast<unsigned char>(der[1]), 0x82);
    // The two bytes after 0x82 give the content length, and the header adds 4. For example, 0x05
    // and 0x10 give 4 + 1280 + 16 = 1300 bytes.
    EXPECT_EQ(der.size(),
              4u + static_cast<unsigned char>(der[2]) * 256u + static_cast<unsigned char>(der[3]));
    EXPECT_TRUE(err.NoError()) << err.EStr();

    std::string none = "kept";
    // Without a token GetX509 returns false and clears the output, and it records no error.
    EXPECT_FALSE(GetX509(err, Envelope(""), none, x509Der));
    EXPECT_EQ(none, "");
    EXPECT_TRUE(err.NoError()) << err.EStr();

    // An answer that carries no certificate cannot be verified.
    TErr unsigned_;
    EXPECT_FALSE(Verify(unsigned_, Envelope(""), false));
    // A document with no signature is reported as the first error, 655, with its Czech text.
    EXPECT_EQ(unsigned_.XFirstError(), 655);
    EXPECT_EQ(unsigned_.XFirstErrorExtraText(), "V XML chybí podpis");
}

TEST_F(XmlSigTest, AlteredSignatureValueIsInvalid) {
    TErr err;
    std::string signed_ = Sign(err, EETSignatureSet(), Envelope(""));
    // "<ds:SignatureValue>" is 19 characters long, so value indexes the first Base64 character.
    // Swapping A and B always changes it.
    const std::size_t value = signed_.find("<ds:SignatureValue>") + 19;
    signed_[value] = signed_[value] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(Verify(err, signed_, false));
    // With reportInvalid false the bad value is only a false result.
    EXPECT_TRUE(err.NoError()) << err.EStr();
}

TEST_F(XmlSigTest, VerificationAgainstCAFiles) {
    TErr err;
    const std::string signed_ = Sign(err, EETSignatureSet(), Envelope(""));
    // When the issuing CA's PEM is given, the chain check must pass.
    EXPECT_TRUE(VerifyXMLWithCA(err, signed_, "Body", "", kSoapNs, true, {m->caPem}, ""))
        << err.EStr();

    const TimePoint now = m->now;
    const test::TestCert other =
        test::MakeCert(test::CASpec("Cizí CA", "Jiná", now - days{10}, now + days{100}));
    const std::string otherPem = m->folders.Path("other.pem");
    other.WriteCertPem(otherPem);
    TErr untrusted;
    // An unrelated CA makes verification fail with 662 and the text for an invalid signing
    // certificate.
    EXPECT_FALSE(VerifyXMLWithCA(untrusted, signed_, "Body", "", kSoapNs, true, {otherPem}, ""));
    EXPECT_EQ(untrusted.XLastError(), 662);
    EXPECT_EQ(untrusted.XLastErrorExtraText(), "Neplatný certifikát podpisu XML");

    TErr missing;
    // A CA file that does not exist gives 655 as the first error, with the file's base name in the
    // text.
    EXPECT_FALSE(VerifyXMLWithCA(missing, signed_, "Body", "", kSoapNs, true,
                                 {m->folders.Path("none.pem")}, ""));
    EXPECT_EQ(missing.XFirstError(), 655);
    EXPECT_EQ(missing.XFirstErrorExtraText(), "Ověřovací certifikát nebyl nalezen none.pem");
}

TEST_F(XmlSigTest, StandAloneXmlsecToolAcceptsOurSignature) {
    for (TXMLSignatureLocation location : {xslX509Certificate, xslBinarySecurityContext}) {
        SCOPED_TRACE(location);
        TXMLSignatureSet set = EETSignatureSet();
        set.XMLSignatureLocation = location;
        TErr err;
        const std::string signed_ = Sign(err, set, Envelope(""));
        ASSERT_FALSE(signed_.empty()) << err.EStr();
        const std::string file = m->folders.Path("signed.xml");
        test::WriteBytes(file, signed_);
        const std::string log = m->folders.Path("xmlsec1.log");
        // --pubkey-cert-pem gives xmlsec1 the signer's certificate, and --id-attr:Id marks the
        // Body's Id attribute as an ID so that URI #id-... resolves. All output goes to the log
        // shown on failure.
        const std::string cmd = "xmlsec1 --verify --pubkey-cert-pem '" + m->certPem +
                                "' --enabled-key-data rsa,key-name --id-attr:Id '" + kSoapNs +
                                ":Body' '" + file + "' > '" + log + "' 2>&1";
        EXPECT_EQ(test::RunTool(cmd), 0) << test::ReadBytes(log);
    }
}

TEST_F(XmlSigTest, SignatureMustCoverTheCheckedElement) {
    // A valid signature over another element says nothing about the Body, also when the
    // document's own DTD makes the other element's Id resolvable.
    std::string xml =
        "<?xml version=\"1.0\"?><!DOCTYPE soap:Envelope [<!ATTLIST Decoy Id ID #IMPLIED>]>"
        "<soap:Envelope xmlns:soap=\"" +
        kSoapNs + "\"><soap:Header><wsse:Security xmlns:wsse=\"" + kWsse +
        "\"><wsse:BinarySecurityToken/></wsse:Security><Decoy Id=\"id-" + kId +
        "\">podepsáno</Decoy></soap:Header><soap:Body Id=\"body\">nepodepsáno</soap:Body>"
        "</soap:Envelope>";
    TErr err;
    // The signature covers Decoy, whose Id the internal DTD declares as an ID.
    ASSERT_TRUE(
        SignXMLWithCert(err, xml, "Decoy", "", "", EETSignatureSet(), kPassword, m->p12, kId))
        << err.EStr();
    // Verified as a signature over Decoy, it passes.
    EXPECT_TRUE(VerifyXMLWithCA(err, xml, "Decoy", "", "", true, {}, "")) << err.EStr();
    // Checked as a signature over Body, the same document must fail with 662.
    EXPECT_FALSE(VerifyXMLWithCA(err, xml, "Body", "", kSoapNs, true, {}, ""));
    EXPECT_EQ(err.XLastError(), 662);
}

TEST_F(XmlSigTest, ExternalEntitiesAndDtdsAreNeverRead) {
    const std::string secretFile = m->folders.Path("secret.txt");
    test::WriteBytes(secretFile, "TAJNE-HESLO");
    const std::string dtdFile = m->folders.Path("evil.dtd");
    test::WriteBytes(dtdFile, "<!ATTLIST soap:Body leak CDATA \"TAJNE-DTD\">");
    const std::string answer = test::ReadBytes(test::FixturePath("playground-answer-signed.xml"));
    // The playground answer is kept from its root element, which drops its prolog so a new DOCTYPE
    // can go in front.
    const std::size_t rootStart = answer.find("<soapenv:Envelope");
    const std::string hostile =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE soapenv:Envelope SYSTEM \"file://" +
        dtdFile + "\" [<!ENTITY ext SYSTEM \"file://" + secretFile +
        "\"><!ENTITY int \"vnitřní\">]>\n" + answer.substr(rootStart);
    // The entity sits in the unsigned header, so a parser that read it would still verify.
    std::string withRefs = hostile;
    // The references go just before the Body, outside what the answer's signature covers.
    withRefs.insert(withRefs.find("<soapenv:Body"), "<x>&ext;|&int;</x>");

    // doc stays null when parsing refuses the document.
    x2::XmlDocPtr doc;
    try {
        doc = x2::XmlParseText(withRefs);
    } catch (const x2::EXmlParseError&) {
        // Refusing the document is fine as well.
    }
    if (doc) {
        std::string dumped;
        ASSERT_TRUE(x2::XmlDocToString(doc.get(), dumped));
        // A kept document must not contain the secret, and the internal entity must still expand.
        EXPECT_EQ(dumped.find("TAJNE"), std::string::npos);
        EXPECT_NE(dumped.find("vnitřní"), std::string::npos);
    }
    TErr err;
    std::string certText;
    // The certificate must still be readable from the document, with no secret text in it.
    EXPECT_TRUE(GetX509(err, withRefs, certText, x509AsIs)) << err.EStr();
    EXPECT_EQ(certText.find("TAJNE"), std::string::npos);
    // Without the outside DTD's attribute the signed body is unchanged and verifies.
    const bool valid = VerifyXMLWithCA(err, withRefs, "Body", "", kSoapNs, false, {}, "");
    // A document that parsing accepts must verify, and one it refuses must not.
    EXPECT_EQ(valid, doc != nullptr) << err.EStr();
    // The error text must not carry the secret either.
    EXPECT_EQ(err.EStr().find("TAJNE"), std::string::npos);
}

const std::string kExc = "http://www.w3.org/2001/10/xml-exc-c14n#";
// This is the one transform element the signed answers use by default; tests search for it and
// replace it.
const std::string kExcTransform = "<ds:Transform Algorithm=\"" + kExc + "\"/>";

// An answer of the EET service signed with the key of p12: its reference to the Body (uri) runs
// the transforms given (the content of ds:Transforms). Empty when signing failed.
// transforms: the content of the reference's Transforms element; none: no such element.
std::string SignedAnswer(TErr& err, const std::string& p12,
                         const std::optional<std::string>& transforms) {
    // The template leaves DigestValue, SignatureValue and X509Certificate empty for the signer to
    // fill. The optional Transforms element goes inside the one Reference to the Body.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope xmlns:soapenv=\"" + kSoapNs +
        "\" xmlns:wsse=\"" + kWsse + "\" xmlns:wsu=\"" + kWsu +
        "\"><soapenv:Header><wsse:Security soapenv:mustUnderstand=\"1\">"
        "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
        "<ds:CanonicalizationMethod Algorithm=\"" +
        kExc +
        "\"/><ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
        "<ds:Reference URI=\"#id-" +
        kId + "\">" + (transforms ? "<ds:Transforms>" + *transforms + "</ds:Transforms>" : "") +
        "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
        "<ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo>"
        "<ds:X509Data><ds:X509Certificate/></ds:X509Data></ds:KeyInfo></ds:Signature>"
        "</wsse:Security></soapenv:Header><soapenv:Body wsu:Id=\"id-" +
        kId +
        "\"><eet:Odpoved xmlns:eet=\"http://fs.mfcr.cz/eet/schema/v3\"><eet:Hlavicka/>"
        "<eet:Potvrzeni fik=\"F\"/><eet:Varovani kod_varov=\"1\">" +
        kCzechText + "</eet:Varovani></eet:Odpoved></soapenv:Body></soapenv:Envelope>";
    TXMLSignatureSet set = EETSignatureSet();
    // The X509Data location matches the template's KeyInfo.
    set.XMLSignatureLocation = xslX509Certificate;
    if (!SignXMLWithCert(err, xml, "Body", "", kSoapNs, set, kPassword, p12, kId)) return {};
    return xml;
}

// With no content the transform element is self-closing.
std::string Transform(const std::string& algorithm, const std::string& content = "") {
    return "<ds:Transform Algorithm=\"" + algorithm + "\"" +
           (content.empty() ? "/>" : ">" + content + "</ds:Transform>");
}

const std::string kXslt = "http://www.w3.org/TR/1999/REC-xslt-19991116";

// A stylesheet whose template calls itself twice per level: 2^depth calls.
std::string RecursiveXslt(int depth) {
    // depth goes in as a number literal, and each level calls r twice with $d - 1 until $d reaches
    // 0. Depth 2 gives 4 leaf calls; depth 30 gives about 1.07 × 10^9.
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:template match=\"/\"><xsl:call-template name=\"r\"><xsl:with-param name=\"d\" "
           "select=\"" +
           std::to_string(depth) +
           "\"/></xsl:call-template></xsl:template><xsl:template name=\"r\"><xsl:param "
           "name=\"d\"/><xsl:if test=\"$d &gt; 0\"><xsl:call-template name=\"r\"><xsl:with-param "
           "name=\"d\" select=\"$d - 1\"/></xsl:call-template><xsl:call-template "
           "name=\"r\"><xsl:with-param name=\"d\" select=\"$d - 1\"/></xsl:call-template>"
           "</xsl:if><xsl:value-of select=\"$d\"/></xsl:template></xsl:stylesheet>";
}

// An answer names what its signature runs; only what the EET service signs with may run.
TEST_F(XmlSigTest, OnlyTheAlgorithmsOfAnEetAnswerAreAccepted) {
    const std::string ptr = "http://www.w3.org/2001/04/xmldsig-more/xptr";
    const std::string f2 = "http://www.w3.org/2002/06/xmldsig-filter2";
    // signs: xmlsec can sign through the transforms (Base64 of the Body's markup it cannot; that
    // answer gets them in place of the exclusive c14n of a signed one).
    const struct {
        const char* name;
        std::string transforms;
        bool valid;
        bool signs = true;
    } cases[] = {
        {"exclusive c14n", kExcTransform, true},
        {"enveloped signature, exclusive c14n",
         Transform("http://www.w3.org/2000/09/xmldsig#enveloped-signature") + kExcTransform, true},
        {"inclusive c14n", Transform("http://www.w3.org/TR/2001/REC-xml-c14n-20010315"), false},
        {"exclusive c14n with comments", Transform(kExc + "WithComments"), false},
        {"XSLT", Transform(kXslt, RecursiveXslt(2)), false},
        {"XPath",
         Transform("http://www.w3.org/TR/1999/REC-xpath-19991116", "<ds:XPath>true()</ds:XPath>"),
         false},
        {"XPath2",
         Transform(f2, "<f:XPath xmlns:f=\"" + f2 + "\" Filter=\"intersect\">/</f:XPath>"), false},
        {"XPointer",
         Transform(ptr, "<p:XPointer xmlns:p=\"" + ptr + "\">xpointer(id('id-" + kId +
                            "'))</p:XPointer>"),
         false},
        {"Base64", Transform("http://www.w3.org/2000/09/xmldsig#base64"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TErr signErr;
        // A case that cannot be signed through its transforms is signed with exclusive c14n first.
        std::string answer = SignedAnswer(signErr, m->p12, c.signs ? c.transforms : kExcTransform);
        ASSERT_FALSE(answer.empty()) << signErr.EStr();
        if (!c.signs)
            answer.replace(answer.find(kExcTransform), kExcTransform.size(), c.transforms);
        TErr err;
        // Only the two cases an EET answer uses may verify; verification is quiet here.
        EXPECT_EQ(Verify(err, answer, false), c.valid) << err.EStr();
    }
}

// A refused signature says what was refused after the code's own text; a reference without
// transforms is checked as xmlsec checks it.
TEST_F(XmlSigTest, RefusedSignaturesSayWhatWasRefused) {
    TErr signErr;
    const std::string plain = SignedAnswer(signErr, m->p12, kExcTransform);
    ASSERT_FALSE(plain.empty()) << signErr.EStr();
    const std::string uri = "URI=\"#id-" + kId + "\"";
    std::string xpointer = plain;
    // The reference's URI becomes an XPointer to the whole document.
    xpointer.replace(xpointer.find(uri), uri.size(), "URI=\"#xpointer(/)\"");
    const std::size_t refStart = plain.find("<ds:Reference ");
    // "</ds:Reference>" is 15 characters long, so refEnd lies just past it. twice gets a full copy
    // of the Reference straight after the original.
    const std::size_t refEnd = plain.find("</ds:Reference>") + 15;
    std::string twice = plain;
    twice.insert(refEnd, plain.substr(refStart, refEnd - refStart));
    const std::string inclusive = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
    const struct {
        const char* name;
        std::string answer;
        bool valid;
        std::string said;
    } cases[] = {
        {"XSLT", SignedAnswer(signErr, m->p12, Transform(kXslt, RecursiveXslt(2))), false,
         "Nepodařilo se digitálně ověřit data – podpis používá algoritmus, který odpověď EET nemá "
         "(transformace odkazu " +
             kXslt + ")"},
        {"inclusive c14n", SignedAnswer(signErr, m->p12, Transform(inclusive)), false,
         "(transformace odkazu " + inclusive + ")"},
        {"XPointer", xpointer, false,
         "odkaz podpisu URI=\"#xpointer(/)\" není celý dokument ani prosté Id"},
        {"two references", twice, false, "podpis má víc než jeden odkaz (Reference)"},
        {"no transforms", SignedAnswer(signErr, m->p12, std::nullopt), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.answer.empty()) << signErr.EStr();
        TErr err;
        // Verify reports here, so each refusal is recorded with its reason.
        EXPECT_EQ(Verify(err, c.answer), c.valid) << err.EStr();
        // Each message must contain its reason. For the valid case said is empty, which find
        // matches at position 0.
        EXPECT_NE(err.EStr().find(c.said), std::string::npos) << err.EStr();
        // The raw xmlsec text "VerifyErr" must never reach the message.
        EXPECT_EQ(err.EStr().find("VerifyErr"), std::string::npos) << err.EStr();
    }
}

// References name what they point at with XPointer too: only the whole document and a plain Id,
// and only one reference, as each digests the whole body again.
TEST_F(XmlSigTest, OnlyOnePlainReferenceIsAccepted) {
    TErr signErr;
    const std::string answer = SignedAnswer(signErr, m->p12, kExcTransform);
    ASSERT_FALSE(answer.empty()) << signErr.EStr();
    const auto withUri = [&](const std::string& other) {
        const std::string uri = "URI=\"#id-" + kId + "\"";
        std::string changed = answer;
        // The one URI is replaced in a copy of the signed answer; the original stays unchanged for
        // the other cases.
        return changed.replace(changed.find(uri), uri.size(), other);
    };
    // The same valid reference twice.
    const std::size_t refEnd = answer.find("</ds:Reference>") + 15;
    const std::size_t refStart = answer.find("<ds:Reference ");
    std::string twice = answer;
    twice.insert(refEnd, answer.substr(refStart, refEnd - refStart));
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {
        {"XPointer", withUri("URI=\"#xpointer(id('id-" + kId + "'))\"")},
        {"a name that leaves the XPointer", withUri("URI=\"#id-" + kId + "') or id('x\"")},
        {"an empty name", withUri("URI=\"#\"")},
        {"two references", twice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TErr quiet;
        // Every such reference is only a false result quietly, and 662 when reported.
        EXPECT_FALSE(Verify(quiet, c.answer, false));
        EXPECT_TRUE(quiet.NoError()) << quiet.EStr();
        TErr loud;
        EXPECT_FALSE(Verify(loud, c.answer, true));
        EXPECT_EQ(loud.XLastError(), 662);
    }
}

// Without the limits each of these runs for half an hour or more before the signature is even
// looked at; the child process that checks them is ended after a minute.
TEST_F(XmlSigTest, HostileAnswersFailAtOnce) {
    TErr signErr;
    const std::string answer = SignedAnswer(signErr, m->p12, kExcTransform);
    ASSERT_FALSE(answer.empty()) << signErr.EStr();
    std::string deepXslt = answer;
    // This replaces exclusive c14n with the depth-30 stylesheet, about a billion template calls.
    deepXslt.replace(deepXslt.find(kExcTransform), kExcTransform.size(),
                     Transform(kXslt, RecursiveXslt(30)));
    // Every element counts all elements for each element: cubic in a body of 3,000 elements.
    std::string slowXPointer = answer;
    const std::string uri = "URI=\"#id-" + kId + "\"";
    // The XPointer's count predicates are nested three deep over every element in the document.
    slowXPointer.replace(slowXPointer.find(uri), uri.size(),
                         "URI=\"#xpointer(//*[count(//*[count(//*) &gt; 0]) &gt; 0])\"");
    std::string filler;
    // 3000 empty elements go into the header to give the XPointer that many elements to count.
    for (int i = 0; i < 3000; ++i) filler += "<x/>";
    slowXPointer.insert(slowXPointer.find("</soapenv:Header>"), filler);
    // Death tests run in the threadsafe style, so each child re-executes the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const std::string* hostile : {&deepXslt, &slowXPointer}) {
        // In the child, alarm(60) ends the process by signal if verification runs on. The exit
        // code is then not 0 and the expectation fails. A refused answer ends with 0 through
        // _exit.
        EXPECT_EXIT(
            {
                alarm(60);
                TErr err;
                const bool valid = Verify(err, *hostile, false);
                // No exit handlers: the suite's certificates outlive libcrypto's own clean-up.
                _exit(valid ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace tarvik
