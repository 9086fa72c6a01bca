/*
 * Tests how TEETCzech builds and signs EET requests. It covers the exact SOAP envelope template,
 * the PKP plaintext, the Data and Hlavicka attributes, and the identifiers derived from the
 * message GUID. Signed output is checked with xmllint against the schema and with xmlsec1.
 * RequestTest makes a temporary program folder and certificates once per suite, and reinitialises
 * the client before each test, so a test may change company or server settings without affecting
 * the others. Time-dependent output is fixed with ScopedClockOverride.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/terr.h"
#include "crypto/libxml2dyn.h"
#include "eet_test_env.h"
#include "eetclient/eet_client.h"
#include "eetclient/soap_envelope.h"
#include "platform/czech_format.h"
#include "support/czech_locale.h"

namespace tarvik {
namespace {

namespace x2 = libxml2dyn;

// The result is dereferenced without a check, so only valid dates may be passed.
TimePoint Local(int y, int mo, int d, int h, int mi, int s) {
    return *EncodeLocalDateTime(y, mo, d, h, mi, s);
}

// Any failure is recorded through EXPECT rather than stopping the test. The function still returns
// whatever text was produced, possibly empty.
std::string EnvelopeText(const std::string& id, bool withTemplate) {
    x2::XmlDocPtr doc;
    xmlNode* body = nullptr;
    EXPECT_TRUE(CreateSOAPEnvelope(doc, id, withTemplate, body));
    EXPECT_EQ(x2::XmlNodeName(body), "Body");
    std::string text;
    EXPECT_TRUE(x2::XmlDocToString(doc.get(), text));
    return text;
}

// The namespace and type URIs are spelled out in full, so the expected envelopes below are
// compared character for character.
const std::string kS = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string kWsse =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const std::string kWsu =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const std::string kB64 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#"
    "Base64Binary";
const std::string kX509 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
const std::string kExc = "http://www.w3.org/2001/10/xml-exc-c14n#";

TEST(SoapEnvelope, ExactLayoutWithAndWithoutId) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope xmlns:soap=\"" + kS +
        "\"><SOAP-ENV:Header xmlns:SOAP-ENV=\"" + kS + "\"><wsse:Security xmlns:wsse=\"" + kWsse +
        "\" xmlns:wsu=\"" + kWsu +
        "\" soap:mustUnderstand=\"1\"><wsse:BinarySecurityToken EncodingType=\"" + kB64 +
        "\" ValueType=\"" + kX509 + "\"";
    // With id ABC, every identifier derives from it: X509-ABC on the token, SIG-ABC on the
    // signature, KI-ABC on KeyInfo and id-ABC on Body. The references point at #id-ABC and
    // #X509-ABC, and DigestValue, SignatureValue and X509Certificate are empty.
    EXPECT_EQ(EnvelopeText("ABC", true),
              head + " wsu:Id=\"X509-ABC\"/>" +
                  "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"SIG-ABC\">"
                  "<ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"" +
                  kExc + "\"><ec:InclusiveNamespaces xmlns:ec=\"" + kExc +
                  "\" PrefixList=\"soap\"/></ds:CanonicalizationMethod>"
                  "<ds:SignatureMethod "
                  "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
                  "<ds:Reference URI=\"#id-ABC\"><ds:Transforms><ds:Transform Algorithm=\"" +
                  kExc + "\"><ec:InclusiveNamespaces xmlns:ec=\"" + kExc +
                  "\" PrefixList=\"\"/></ds:Transform></ds:Transforms>"
                  "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
                  "<ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/>"
                  "<ds:KeyInfo Id=\"KI-ABC\"><wsse:SecurityTokenReference xmlns:wsse=\"" +
                  kWsse + "\" xmlns:wsu=\"" + kWsu +
                  "\"><wsse:Reference URI=\"#X509-ABC\" ValueType=\"" + kX509 +
                  "\"/></wsse:SecurityTokenReference><ds:X509Data><ds:X509Certificate/>"
                  "</ds:X509Data></ds:KeyInfo></ds:Signature></wsse:Security></SOAP-ENV:Header>"
                  "<soap:Body xmlns:wsu=\"" +
                  kWsu + "\" wsu:Id=\"id-ABC\"/></soap:Envelope>\n");
    // Without an id and without a template, the header holds only the token, and Body gets the wsu
    // namespace but no Id.
    EXPECT_EQ(EnvelopeText("", false),
              head + "/></wsse:Security></SOAP-ENV:Header><soap:Body xmlns:wsu=\"" + kWsu +
                  "\"/></soap:Envelope>\n");
    // Without an Id the template keeps its algorithm attributes but nothing that names one.
    const std::string noId = EnvelopeText("", true);
    EXPECT_EQ(noId.find("Id="), std::string::npos);
    EXPECT_EQ(noId.find("URI="), std::string::npos);
    EXPECT_NE(noId.find("ValueType="), std::string::npos);
    EXPECT_NE(noId.find("<ds:SignatureMethod Algorithm="), std::string::npos);
}

// A client with a certificate made for the test.
class RequestTest : public ::testing::Test {
  protected:
    // Created once for the whole suite, so certificate generation runs only once.
    // TearDownTestSuite deletes the objects in reverse order of creation.
    static void SetUpTestSuite() {
        folders_ = new test::AppFoldersInTemp;
        certs_ = new test::EetCerts(folders_->Dir());
    }
    static void TearDownTestSuite() {
        delete certs_;
        delete folders_;
    }
    void SetUp() override {
        // Each test starts from the same server settings and the suite's PKCS#12 file and
        // password.
        client_.InitEETServer(std::string(kEETPlaygroundAddress), certs_->p12, certs_->password, "",
                              "", 5000);
        // Not a VAT payer and not in easy mode. DataAttributesInOrderOnlyWhenNotZero changes these
        // two flags per case.
        client_.InitCompany("CZ00000019", "", "1", false, false);
    }

    // Cuts from the first <Trzba up to and including </Trzba>, which is 8 characters long. Returns
    // an empty string when either tag is missing.
    static std::string Trzba(const std::string& request) {
        const std::size_t from = request.find("<Trzba");
        const std::size_t to = request.find("</Trzba>");
        if (from == std::string::npos || to == std::string::npos) return {};
        return request.substr(from, to + 8 - from);
    }
    // "name=value" of every attribute of the first element name, in document order.
    static std::string Attributes(const std::string& xml, const std::string& name) {
        // Depth-first search in document order, and the result is empty if the element is absent.
        // Values come from xmlNodeGetContent, so entity references are resolved; for example,
        // 1&amp;2 in the XML is reported as 1&2.
        x2::XmlDocPtr doc = x2::XmlParseText(xml);
        std::string out;
        std::function<const xmlNode*(const xmlNode*)> find =
            [&](const xmlNode* n) -> const xmlNode* {
            for (; n != nullptr; n = n->next) {
                if (n->type == XML_ELEMENT_NODE && x2::XmlNodeName(n) == name) return n;
                if (const xmlNode* f = find(n->children)) return f;
            }
            return nullptr;
        };
        const xmlNode* node = find(x2::xmlDocGetRootElement(doc.get()));
        for (const xmlAttr* a = node ? node->properties : nullptr; a != nullptr; a = a->next) {
            x2::XmlCharPtr v(x2::xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a)));
            out += (out.empty() ? "" : " ") + std::string(x2::Sv(a->name)) + "=" +
                   std::string(x2::Sv(v.get()));
        }
        return out;
    }

    static test::AppFoldersInTemp* folders_;
    static test::EetCerts* certs_;
    TErr err_;
    TEETCzech client_{err_};
};

test::AppFoldersInTemp* RequestTest::folders_ = nullptr;
test::EetCerts* RequestTest::certs_ = nullptr;

TEST_F(RequestTest, PkpPlaintextEscapesTheFreeFieldsOnly) {
    ScopedClockOverride clock(Local(2019, 3, 15, 14, 30, 5));
    TEETBonData bon;
    bon.SetTestBonData();
    bon.BonDICPopl = "CZ00000019";
    // The test receipt has no payments, so the amount is 0.00. The date carries the winter offset
    // of the fixed clock.
    EXPECT_EQ(GetPKPText(bon), "CZ00000019|1|Test|0-0|2019-03-15T14:30:05+01:00|0.00");

    // The free-text fields are escaped as numeric references, while the DIČ, date and amount are
    // not. 10.005 rounds to 10.01 under both locales.
    bon.BonPlaceID = "1&2";
    bon.POSID = "K<1>";
    bon.BonNumber = "Č\"1'";
    bon.PayInfo.data[eptStandard] = 10.005;
    test::InCAndCzechLocale([&] {
        EXPECT_EQ(
            GetPKPText(bon),
            "CZ00000019|1&#38;2|K&#60;1&#62;|&#268;&#34;1&#39;|2019-03-15T14:30:05+01:00|10.01");
    });
    TEETXMLReqRespData data;
    ASSERT_TRUE(client_.BuildRequest(bon, "b", false, data, "p"));
    // In the XML, the raw value is escaped by the serialiser as &amp; rather than the numeric form
    // used in the PKP text. Parsing gives back 1&2.
    EXPECT_NE(data.XMLDataRequest.find("id_provoz=\"1&amp;2\""), std::string::npos);
    EXPECT_NE(Attributes(data.XMLDataRequest, "Data").find("id_provoz=1&2 "), std::string::npos);
}

// The whole attribute list of Data is compared, so both order and omissions matter. A zero amount
// is left out, except celk_trzba.
TEST_F(RequestTest, DataAttributesInOrderOnlyWhenNotZero) {
    ScopedClockOverride clock(Local(2020, 2, 3, 10, 0, 0));
    const std::string times = "dat_trzby=2020-02-03T10:00:00+01:00 ";
    const struct {
        const char* name;
        bool taxPayer, easy;
        void (*change)(TEETBonData&);
        std::string expected;
    } cases[] = {
        {"test receipt", false, false, [](TEETBonData&) {},
         "dic_popl=CZ00000019 id_provoz=1 id_pokl=Test porad_cis=0-0 " + times +
             "celk_trzba=0.00 rezim=0"},
        {"VAT payer with row 0", true, false,
         [](TEETBonData& b) {
             // With these numbers, a payer gets zakl_dan1=100.00 and dan1=21.00. The next case
             // shows that a non-payer gets neither.
             b.TAXdata.data[0] = {121, 21, 21};
             b.PayInfo.data[eptStandard] = 121;
         },
         "dic_popl=CZ00000019 id_provoz=1 id_pokl=Test porad_cis=0-0 " + times +
             "celk_trzba=121.00 zakl_dan1=100.00 dan1=21.00 rezim=0"},
        {"non-payer with the same rows", false, false,
         [](TEETBonData& b) {
             b.TAXdata.data[0] = {121, 21, 21};
             b.PayInfo.data[eptStandard] = 121;
         },
         "dic_popl=CZ00000019 id_provoz=1 id_pokl=Test porad_cis=0-0 " + times +
             "celk_trzba=121.00 rezim=0"},
        {"every row of a payer, drawing amounts, appointing DIČ, easy mode", true, true,
         [](TEETBonData& b) {
             // dic_poverujiciho follows dic_popl. Row 0 has zero tax, so only zakl_dan1 appears
             // for it. celk_trzba=7.50 matches 10 plus -2.5 from the two PayInfo entries, and easy
             // mode gives rezim=1.
             b.BonDICPover = "CZ1234567890";
             for (std::size_t i = 0; i < 10; ++i)
                 b.TAXdata.data[i] = {10.0 * static_cast<double>(i + 1), static_cast<double>(i), 0};
             b.PayInfo.data[eptUrcProNaslCerp] = 10;
             b.DataOther.data[eotNC] = 5;
             b.DataOther.data[eotER] = 7;
             b.PayInfo.data[eptNaslCerp] = -2.5;
         },
         "dic_popl=CZ00000019 dic_poverujiciho=CZ1234567890 id_provoz=1 id_pokl=Test "
         "porad_cis=0-0 " +
             times +
             "celk_trzba=7.50 zakl_dan1=10.00 zakl_dan2=19.00 dan2=1.00 zakl_dan3=28.00 "
             "dan3=2.00 zakl_nepodl_dph=50.00 pouzit_zboz1=60.00 pouzit_zboz2=70.00 "
             "pouzit_zboz3=80.00 cest_sluz=100.00 urceno_cerp_zuct=15.00 cerp_zuct=-2.50 "
             "rezim=1"},
    };
    // The amounts keep their decimal point on a Czech desktop too.
    test::InCAndCzechLocale([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Called for every case, so the payer and easy-mode flags of one case do not carry
            // over into the next.
            client_.InitCompany("CZ00000019", "", "1", c.taxPayer, c.easy);
            TEETBonData bon;
            bon.SetTestBonData();
            bon.BonDICPopl = "CZ00000019";
            c.change(bon);
            TEETXMLReqRespData data;
            ASSERT_TRUE(client_.BuildRequest(bon, "b", false, data, "p"));
            EXPECT_EQ(Attributes(data.XMLDataRequest, "Data"), c.expected);
        }
    });
}

TEST_F(RequestTest, HeaderModesUuidAndRecord) {
    ScopedClockOverride clock(Local(2020, 2, 3, 10, 0, 0));
    TEETGuid fixed;
    ASSERT_TRUE(ParseGuidText("1a2b3c4d-0000-4abc-8def-00aa11bb22cc", fixed));
    TEETBonData bon;
    bon.SetTestBonData();
    bon.SendDateTime = Local(2020, 2, 3, 10, 0, 1);
    // A fixed GUID makes uuid_zpravy and RequestIDMainPart predictable.
    bon.pOverrideGuid = &fixed;
    TEETXMLReqRespData data;
    // BuildRequest must clear a stale answer.
    data.XMLDataAnswer = "old";
    // Whitespace in the bkp and pkp arguments is dropped, so "a b\tc" is written as abc and
    // "p\r\nq " as pq. The true argument gives prvni_zaslani=false.
    ASSERT_TRUE(client_.BuildRequest(bon, "a b\tc", true, data, "p\r\nq "));
    EXPECT_EQ(Attributes(data.XMLDataRequest, "Hlavicka"),
              "overeni=true dat_odesl=2020-02-03T10:00:01+01:00 prvni_zaslani=false "
              "uuid_zpravy=1a2b3c4d-0000-4abc-8def-00aa11bb22cc");
    EXPECT_EQ(data.RequestIDMainPart, "1A2B3C4D00004ABC8DEF00AA11BB22CC");
    EXPECT_NE(data.XMLDataRequest.find(
                  "<pkp cipher=\"RSA2048\" digest=\"SHA256\" encoding=\"base64\">pq</pkp>"
                  "<bkp digest=\"SHA1\" encoding=\"base16\">abc</bkp>"),
              std::string::npos);
    EXPECT_EQ(data.XMLDataAnswer, "");
    EXPECT_EQ(data.DataNodeNameRequest, "Body");
    EXPECT_EQ(data.DataNodeNameAnswer, "Body");
    EXPECT_EQ(data.SoapAction, "OdeslaniTrzby");
    EXPECT_EQ(data.XMLSignDataNameSpace, kS);
    EXPECT_EQ(data.XMLSignatureSet.XMLSignatureMethod, xsaRSASHA256);
    EXPECT_EQ(data.XMLSignatureSet.XMLDigestMethod, xsdmSHA256);
    EXPECT_EQ(data.XMLSignatureSet.XMLSignatureLocation, xslBinarySecurityContext);
    EXPECT_EQ(data.XMLSignatureSet.XMLSignNamePrefix, "ds");
    EXPECT_FALSE(data.XMLSignatureSet.XMLDontAddDataIDPrefix);

    // Standard mode gives overeni=false, unless the client's EET_ModOvereni flag is set.
    bon.EETBonMode = ebmStandard;
    ASSERT_TRUE(client_.BuildRequest(bon, "b", false, data, "p"));
    EXPECT_NE(Attributes(data.XMLDataRequest, "Hlavicka").find("overeni=false"), std::string::npos);
    client_.EET_ModOvereni = true;
    ASSERT_TRUE(client_.BuildRequest(bon, "b", false, data, "p"));
    EXPECT_NE(Attributes(data.XMLDataRequest, "Hlavicka").find("overeni=true"), std::string::npos);

    // Fresh UUIDs: every identifier differs between two requests.
    bon.pOverrideGuid = nullptr;
    TEETXMLReqRespData other;
    ASSERT_TRUE(client_.BuildRequest(bon, "b", false, data, "p"));
    ASSERT_TRUE(client_.BuildRequest(bon, "b", false, other, "p"));
    EXPECT_NE(data.RequestIDMainPart, other.RequestIDMainPart);
    // None of the four prefixed identifiers of the first request may appear in the second one.
    for (const std::string prefix : {"X509-", "SIG-", "#id-", "KI-"})
        EXPECT_EQ(other.XMLDataRequest.find(prefix + data.RequestIDMainPart), std::string::npos);
}

TEST_F(RequestTest, SignedTestRequestMatchesTheSchemaAndVerifies) {
    TEETXMLReqRespData data;
    ASSERT_TRUE(client_.PrepareTestRequest(data)) << err_.EStr();
    ASSERT_TRUE(client_.SignRequest(data)) << err_.EStr();
    const std::string& signed_ = data.XMLDataRequest;
    ASSERT_TRUE(signed_.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    const std::regex pkp("<pkp [^>]*>([A-Za-z0-9+/=]+)</pkp>");
    const std::regex bkp("<bkp [^>]*>([0-9a-f]{8}(-[0-9a-f]{8}){4})</bkp>");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(signed_, m, pkp));
    // 344 base64 characters encode 256 bytes, the size of a 2048-bit RSA signature. bkp must be
    // five groups of eight lowercase hex digits.
    EXPECT_EQ(m[1].length(), 344);
    EXPECT_TRUE(std::regex_search(signed_, bkp));
    // The token carries a base64 DER certificate, which begins with MII.
    EXPECT_TRUE(std::regex_search(
        signed_,
        std::regex(
            "<wsse:BinarySecurityToken [^>]*>MII[A-Za-z0-9+/=]+</wsse:BinarySecurityToken>")));
    // KeyInfo must refer to the token rather than embed the certificate, so no X509Data element
    // may be present.
    EXPECT_TRUE(
        std::regex_search(signed_, std::regex("<ds:KeyInfo Id=\"KI-[0-9A-F]{32}\">"
                                              "<wsse:SecurityTokenReference [^>]*>"
                                              "<wsse:Reference [^>]*/>"
                                              "</wsse:SecurityTokenReference></ds:KeyInfo>")));
    EXPECT_EQ(signed_.find("X509Data"), std::string::npos);

    const std::string trzba = folders_->Path("trzba.xml");
    const std::string envelope = folders_->Path("signed.xml");
    const std::string log = folders_->Path("tool.log");
    test::WriteBytes(trzba, Trzba(signed_));
    test::WriteBytes(envelope, signed_);
    // xmllint validates only the Trzba element against the schema. xmlsec1 verifies the whole
    // envelope with the taxpayer certificate, and --id-attr declares Id on the SOAP Body as an ID
    // so that the #id- reference resolves.
    EXPECT_EQ(test::RunTool("xmllint --noout --schema '" +
                            test::FixturePath("EETXMLSchema.xsd").string() + "' '" + trzba +
                            "' > '" + log + "' 2>&1"),
              0)
        << test::ReadBytes(log) << Trzba(signed_);
    EXPECT_EQ(test::RunTool("xmlsec1 --verify --pubkey-cert-pem '" + certs_->certPem +
                            "' --enabled-key-data rsa,key-name --id-attr:Id '" + kS + ":Body' '" +
                            envelope + "' > '" + log + "' 2>&1"),
              0)
        << test::ReadBytes(log);
}

TEST_F(RequestTest, PublishedControlCodeExample) {
    // Signed while the playground certificate was valid, in summer time like the example.
    ScopedClockOverride clock(Local(2017, 6, 1, 12, 0, 0));
    client_.InitEETServer(std::string(kEETPlaygroundAddress),
                          test::FixturePath("EET_CA1_Playground-CZ00000019.p12").string(), "eet",
                          "", "", 5000);
    TEETBonData bon;
    bon.BonDICPopl = "CZ00000019";
    bon.BonPlaceID = "273";
    bon.POSID = "/5546/RO24";
    bon.BonNumber = "0/6460/ZQ42";
    bon.BonDateTime = Local(2016, 8, 5, 0, 30, 12);
    bon.PayInfo.data[eptStandard] = 34113;
    // 34113 is written as 34113.00. With the clock in June, the August receipt date gets +02:00.
    EXPECT_EQ(GetPKPText(bon),
              "CZ00000019|273|/5546/RO24|0/6460/ZQ42|2016-08-05T00:30:12+02:00|34113.00");
    std::string bkpText;
    std::string pkpText;
    ASSERT_TRUE(client_.GetControlCodes(bon, bkpText, pkpText)) << err_.EStr();
    // bkp is fixed by this key and text. pkp is 344 base64 characters with no line breaks or
    // spaces.
    EXPECT_EQ(bkpText, "9356d566-a3e48838-fb403790-d201244e-95dcbd92");
    EXPECT_EQ(pkpText.size(), 344u);
    EXPECT_EQ(pkpText.find_first_of("\r\n "), std::string::npos);

    client_.InitEETServer(std::string(kEETPlaygroundAddress),
                          test::FixturePath("EET_CA1_Playground-CZ00000019.p12").string(), "wrong",
                          "", "", 5000);
    // The outputs are preset to x to show that a failed key load clears both of them and sets
    // err_.
    bkpText = pkpText = "x";
    EXPECT_FALSE(client_.GetControlCodes(bon, bkpText, pkpText));
    EXPECT_EQ(bkpText, "");
    EXPECT_EQ(pkpText, "");
    EXPECT_TRUE(err_.IsError());
}

}  // namespace
}  // namespace tarvik
