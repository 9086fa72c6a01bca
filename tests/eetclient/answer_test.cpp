/*
 * Exercises EET answer handling against a signed fixture answer and hand-built SOAP texts. It
 * covers whether an answer counts as signed, signature checking, reading status, FIK, warning and
 * error text, the error-code text table, and charset handling. CheckAnswerSignature stores its
 * verdict in XMLDataAnswerSign, and ProcessAnswer then reads the answer under that verdict, so the
 * tests call them in that order. ParseEETAnswer takes the verdict as an argument, which lets the
 * table-driven tests set it without a real signature. Each check gets its own TErr, so error
 * counts and last-error texts belong to that case alone.
 */
#include <gtest/gtest.h>

#include "app/terr.h"
#include "crypto/xml_signature.h"
#include "eet_test_env.h"
#include "eetclient/eet_client.h"
#include "platform/cp1250.h"

namespace tarvik {
namespace {

// FIK carried by the signed fixture and by the answer built in the encoding test; every accepted
// answer must yield exactly this value.
const char* const kFik = "99bffa84-ace3-4964-9508-46bcf8ef2320-fa";

// Reads the fixture again on each call, so each test edits a fresh copy.
std::string Playground() {
    return test::ReadBytes(test::FixturePath("playground-answer-signed.xml"));
}

// Replaces every occurrence of from, resuming the search after the inserted text so that a to
// containing from is not replaced again; e.g. replacing soapenv: by soap: turns <soapenv:Body>
// into <soap:Body>.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t p = text.find(from); p != std::string::npos;
         p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
    return text;
}

// Collects the outputs of one ParseEETAnswer call; the defaults mean any output the parser leaves
// untouched compares as zero or empty.
struct Parsed {
    bool ok = false;
    std::uint8_t status = 0;
    std::string warning, result, fik;
};

// Runs ParseEETAnswer on a fresh client with the given verdict and tolerated codes. The expected
// strings show the parser putting the "EET Odpověď: " prefix in front of its result and error
// texts.
Parsed Parse(TErr& err, const std::string& answer, TEETXMLSignResult sign, bool testAnswer = true,
             const std::string& tolerated = "") {
    TEETCzech client(err);
    // A comma-separated list of error codes, e.g. "3, 4"; in the table below it turns code 4 from
    // status 10 into status 5.
    client.EETCzechAllowedAnswerErrorsEasy = tolerated;
    Parsed p;
    p.ok = ParseEETAnswer(&client, err, "EET Odpověď: ", testAnswer, sign, answer, p.status,
                          p.warning, p.result, p.fik);
    return p;
}

TEST(EETAnswer, PlaygroundAnswerIsSignedValidAndConfirmed) {
    test::AppFoldersInTemp folders;
    TErr err;
    TEETCzech client(err);
    TEETXMLReqRespData data;
    // Names the element the signature must cover; the verdict is computed over Body.
    data.DataNodeNameAnswer = "Body";
    data.XMLDataAnswer = Playground();
    EXPECT_TRUE(client.AnswerIsSigned(data.XMLDataAnswer));
    // Asserted because the rest of this test reads the answer under the exsValid verdict this call
    // sets.
    ASSERT_TRUE(client.CheckAnswerSignature(data)) << err.EStr();
    EXPECT_EQ(data.XMLDataAnswerSign, exsValid);

    std::string fik, warning, errText;
    std::uint8_t status = 0;
    // True here only because the answer is both signed validly and a confirmation.
    EXPECT_TRUE(client.ProcessAnswer(data, fik, status, warning, errText));
    EXPECT_EQ(status, kEETStatusConfirmed);
    EXPECT_EQ(fik, kFik);
    EXPECT_TRUE(err.NoError()) << err.EStr();

    // One byte of the body changed: the signature no longer holds, and says so once.
    data.XMLDataAnswer = Replace(Playground(), "fik=\"99bffa84", "fik=\"99bffa85");
    // Reset to exsNone so the verdict checked next comes from this call and not from the first
    // one.
    data.XMLDataAnswerSign = exsNone;
    EXPECT_FALSE(client.CheckAnswerSignature(data));
    EXPECT_EQ(data.XMLDataAnswerSign, exsInvalid);
    // The same TErr was clean after the first half, so a count of 1 means the failed check added
    // exactly one error.
    EXPECT_EQ(err.ErrCounter(), 1);
    EXPECT_EQ(err.XLastErrorExtraText(), "EET: podpis odpovědi EET serveru je chybný");
}

// AnswerIsSigned is false for a changed envelope prefix, a broken wsu:Id attribute, unparseable
// text, an answer without signature parts, and for the base TEET version even on the signed
// fixture.
TEST(EETAnswer, OnlyTheSoapenvPrefixesCountAsSigned) {
    TErr err;
    TEETCzech client(err);
    const std::string other = Replace(Playground(), "soapenv:", "soap:");
    EXPECT_FALSE(client.AnswerIsSigned(other));
    EXPECT_FALSE(client.AnswerIsSigned(Replace(Playground(), "wsu:Id=\"", "wsu:Id=\"\" x=\"")));
    EXPECT_FALSE(client.AnswerIsSigned("<not xml"));
    EXPECT_FALSE(client.AnswerIsSigned(test::UnsignedAnswer("")));
    EXPECT_FALSE(TEETCzech(err).TEET::AnswerIsSigned(Playground()));

    // Treated as unsigned, it is still read: a confirmation without a signature does not count.
    TEETXMLReqRespData data;
    data.DataNodeNameAnswer = "Body";
    data.XMLDataAnswer = other;
    // An unsigned answer is not a failed check: the call returns true and records exsMissing.
    EXPECT_TRUE(client.CheckAnswerSignature(data));
    EXPECT_EQ(data.XMLDataAnswerSign, exsMissing);
    std::string fik, warning, errText;
    std::uint8_t status = 0;
    // The unsigned confirmation is refused and the status drops to not registered.
    EXPECT_FALSE(client.ProcessAnswer(data, fik, status, warning, errText));
    EXPECT_EQ(status, kEETStatusNotRegistered);
    EXPECT_EQ(err.XLastErrorExtraText(), "EET Odpověď: XML - chybí podpis");
}

// Only the envelope's Body is signed: an Odpoved anywhere else is somebody else's.
TEST(EETAnswer, OnlyTheOdpovedInTheEnvelopeBodyIsRead) {
    // This confirmation carries a FIK of its own; if it were read, the FIK below would differ from
    // kFik.
    const std::string injected =
        "<eet:Odpoved><eet:Hlavicka/><eet:Potvrzeni fik=\"ATTACKER-FIK\"/></eet:Odpoved>";
    {
        // A confirmation slipped into the unsigned header of a validly signed answer.
        test::AppFoldersInTemp folders;
        TErr err;
        TEETCzech client(err);
        TEETXMLReqRespData data;
        data.DataNodeNameAnswer = "Body";
        data.XMLDataAnswer =
            Replace(Playground(), "<soapenv:Header>", "<soapenv:Header>" + injected);
        // Adding to the Header leaves the signature valid, because only the Body is covered.
        ASSERT_TRUE(client.CheckAnswerSignature(data)) << err.EStr();
        EXPECT_EQ(data.XMLDataAnswerSign, exsValid);
        std::string fik, warning, errText;
        std::uint8_t status = 0;
        EXPECT_TRUE(client.ProcessAnswer(data, fik, status, warning, errText));
        EXPECT_EQ(fik, kFik);
        EXPECT_EQ(status, kEETStatusConfirmed);
    }
    // Envelope opening with the SOAP and EET namespaces; each case below puts a code-0 Odpoved
    // where the parser must not read it.
    const std::string envelope =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:eet=\"http://fs.mfcr.cz/eet/schema/v3\">";
    // Code 0 reads as a successful verification, so any of these cases wrongly accepted would show
    // up as ok.
    const std::string code0 = "<eet:Odpoved><eet:Hlavicka/><eet:Chyba kod=\"0\"/></eet:Odpoved>";
    const struct {
        const char* name;
        std::string answer;
    } outside[] = {
        {"in the header, the body holds a fault",
         envelope + "<soapenv:Header>" + code0 +
             "</soapenv:Header><soapenv:Body><soapenv:Fault/></soapenv:Body></soapenv:Envelope>"},
        {"after the body", envelope + "<soapenv:Body/>" + code0 + "</soapenv:Envelope>"},
        {"in a second body inside the header, before the real one",
         envelope + "<soapenv:Header><soapenv:Body>" + code0 +
             "</soapenv:Body></soapenv:Header><soapenv:Body/></soapenv:Envelope>"},
        {"no envelope", "<e xmlns:eet=\"http://fs.mfcr.cz/eet/schema/v3\">" + code0 + "</e>"},
        {"an envelope of another namespace",
         "<soapenv:Envelope xmlns:soapenv=\"urn:other\" xmlns:eet=\"http://fs.mfcr.cz/eet/"
         "schema/v3\"><soapenv:Body>" +
             code0 + "</soapenv:Body></soapenv:Envelope>"},
    };
    for (const auto& c : outside) {
        SCOPED_TRACE(c.name);
        // Each placement is tried under a valid and a missing verdict, and both must give the same
        // missing-node error.
        for (const TEETXMLSignResult sign : {exsValid, exsMissing}) {
            TErr err;
            const Parsed p = Parse(err, c.answer, sign);
            EXPECT_FALSE(p.ok);
            EXPECT_EQ(p.status, kEETStatusNotRegistered);
            EXPECT_EQ(p.result, "Chybná odpověď EET serveru");
            EXPECT_EQ(err.XLastErrorExtraText(), "EET Odpověď: XML chybí node Odpoved");
        }
    }
}

TEST(EETAnswer, ErrorCodesStatusesAndTexts) {
    // hlav is a plain header; hlavTest marks the answer as a test, which turns the code-0 status
    // from 6 into 7 in the first two cases.
    const std::string hlav = "<eet:Hlavicka dat_odmit=\"2021-01-01T10:00:00+01:00\"/>";
    const std::string hlavTest = "<eet:Hlavicka test=\"TRUE\"/>";
    // Statuses in the table: code 0 gives 6 or 7; a non-number code, code 4 or code 6 gives 10. A
    // temporary code, a tolerated code or a malformed answer gives 5, and a signed confirmation
    // gives 1 with the trimmed FIK and a warning in the form text [code].
    const struct {
        const char* name;
        std::string answer;
        TEETXMLSignResult sign;
        std::string tolerated;
        bool ok;
        int status;
        std::string result;
        std::string error;  // the one error added; empty: none
        // Defaulted so the cases that end in an error can leave out warning and FIK.
        std::string warning = "";
        std::string fik = "";
    } cases[] = {
        {"verification with the server's text",
         test::UnsignedAnswer(hlav + "<eet:Chyba kod=\"0\">Ověřeno</eet:Chyba>"), exsMissing, "",
         true, 6, "EET Odpověď: [0] Ověřeno", ""},
        {"verification marked as test, empty text",
         test::UnsignedAnswer(hlavTest + "<eet:Chyba kod=\"0\"/>"), exsMissing, "", true, 7,
         "EET Odpověď: [0] Datovou zprávu evidované tržby v ověřovacím módu se podařilo zpracovat",
         ""},
        {"code that is no number", test::UnsignedAnswer(hlav + "<eet:Chyba kod=\"abc\"/>"),
         exsValid, "", false, 10, "EET Odpověď: [abc] Neznámá chyba",
         "EET Odpověď: [abc] Neznámá chyba"},
        {"temporary error", test::UnsignedAnswer(hlav + "<eet:Chyba kod=\"-1\"/>"), exsValid, "",
         false, 5,
         "EET Odpověď: [-1] Dočasná technická chyba zpracování, odešlete prosím datovou zprávu "
         "později",
         "EET Odpověď: [-1] Dočasná technická chyba zpracování, odešlete prosím datovou zprávu "
         "později"},
        {"signature error, nothing tolerated",
         test::UnsignedAnswer(hlav + "<eet:Chyba kod=\"4\"></eet:Chyba>"), exsValid, "", false, 10,
         "EET Odpověď: [4] Neplatný podpis SOAP zprávy",
         "EET Odpověď: [4] Neplatný podpis SOAP zprávy"},
        {"signature error tolerated", test::UnsignedAnswer(hlav + "<eet:Chyba kod=\"4\"/>"),
         exsValid, "3, 4", false, 5, "EET Odpověď: [4] Neplatný podpis SOAP zprávy",
         "EET Odpověď: [4] Neplatný podpis SOAP zprávy"},
        {"a warning beside an error is not read",
         test::UnsignedAnswer(
             hlav + "<eet:Chyba kod=\"6\"/><eet:Varovani kod_varov=\"1\">W</eet:Varovani>"),
         exsValid, "", false, 10, "EET Odpověď: [6] DIČ poplatníka má chybnou strukturu",
         "EET Odpověď: [6] DIČ poplatníka má chybnou strukturu"},
        {"confirmation with a warning",
         test::UnsignedAnswer(
             hlav + "<eet:Potvrzeni fik=\" F-1 \"/><eet:Varovani kod_varov=\" 5 \"> Pozor "
                    "</eet:Varovani>"),
         exsValid, "", true, 1, "", "", "Pozor [5]", "F-1"},
        {"confirmation with an empty FIK", test::UnsignedAnswer(hlav + "<eet:Potvrzeni fik=\"\"/>"),
         exsValid, "", false, 5, "Chybná odpověď EET serveru", "EET Odpověď: XML prázdný FIK"},
        {"confirmation of an unsigned answer",
         test::UnsignedAnswer(hlav + "<eet:Potvrzeni fik=\"F\"/>"), exsMissing, "", false, 5,
         "Chybná odpověď EET serveru", "EET Odpověď: XML - chybí podpis"},
        {"neither error nor confirmation", test::UnsignedAnswer(hlav), exsValid, "", false, 5,
         "Chybná odpověď EET serveru", "EET Odpověď: XML chybí Potvrzeni"},
        {"no header", test::UnsignedAnswer("<eet:Chyba kod=\"0\"/>"), exsValid, "", false, 5,
         "Chybná odpověď EET serveru", "EET Odpověď: XML chybí node Hlavicka"},
        {"a SOAP fault",
         "<soapenv:Envelope "
         "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
         "<soapenv:Fault><faultstring>x</faultstring></soapenv:Fault></soapenv:Body></"
         "soapenv:Envelope>",
         exsMissing, "", false, 5, "Chybná odpověď EET serveru",
         "EET Odpověď: XML chybí node Odpoved"},
        {"Odpoved in another namespace", "<Odpoved><Hlavicka/><Chyba kod=\"0\"/></Odpoved>",
         exsMissing, "", false, 5, "Chybná odpověď EET serveru",
         "EET Odpověď: XML chybí node Odpoved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TErr err;
        const Parsed p = Parse(err, c.answer, c.sign, true, c.tolerated);
        EXPECT_EQ(p.ok, c.ok);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.warning, c.warning);
        EXPECT_EQ(p.fik, c.fik);
        // A case expecting an error checks that exactly one error was added, with number 4 and the
        // given text.
        if (c.error.empty()) {
            EXPECT_TRUE(err.NoError()) << err.EStr();
        } else {
            EXPECT_EQ(err.ErrCounter(), 1);
            EXPECT_EQ(err.XLastError(), 4);
            EXPECT_EQ(err.XLastErrorExtraText(), c.error);
        }
    }
}

TEST(EETAnswer, EmptyBrokenAndHostileAnswers) {
    {
        TErr err;
        // Empty input fails before any result is set, so result stays empty.
        const Parsed p = Parse(err, "", exsNone);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.result, "");
        EXPECT_EQ(err.XLastErrorExtraText(), "EET Odpověď: Prázdné XML");
    }
    {
        TErr err;
        // Truncated XML gives a parser error message and the generic bad-answer result.
        const Parsed p = Parse(err, "<soapenv:Envelope", exsNone);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.result, "Chybná odpověď EET serveru");
        EXPECT_TRUE(err.XLastErrorExtraText().starts_with("EET Odpověď: EXmlParseError "))
            << err.XLastErrorExtraText();
    }
    {
        // An external entity is never read, whatever the answer asks for.
        test::TempDir dir;
        // The file lives in a temporary directory; the answer declares an external entity pointing
        // at it and uses that entity inside Chyba.
        const std::string secret = dir.dir() + "secret.txt";
        test::WriteBytes(secret, "TAJNE-HESLO");
        const std::string answer =
            "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file://" + secret +
            "\">]><e xmlns:eet=\"http://fs.mfcr.cz/eet/schema/v3\"><eet:Odpoved><eet:Hlavicka/>"
            "<eet:Chyba kod=\"3\">&x;</eet:Chyba></eet:Odpoved></e>";
        TErr err;
        const Parsed p = Parse(err, answer, exsNone);
        EXPECT_FALSE(p.ok);
        // Neither the result nor any error text may contain the file's content.
        EXPECT_EQ(p.result.find("TAJNE"), std::string::npos);
        EXPECT_EQ(err.EStr().find("TAJNE"), std::string::npos);
    }
}

TEST(EETAnswer, TestAnswerNeedsVerificationModeAndCarriesTheWarning) {
    const std::string hlav = "<eet:Hlavicka/>";
    TErr err;
    TEETCzech client(err);
    TEETXMLReqRespData data;
    // The verdict is set by hand; no signature check runs in this test.
    data.XMLDataAnswerSign = exsValid;
    data.XMLDataAnswer = test::UnsignedAnswer(hlav + "<eet:Chyba kod=\"0\">OK</eet:Chyba>");
    std::string report;
    // A code-0 answer passes, and the report is the prefixed code with the server's text.
    EXPECT_TRUE(client.CheckTestAnswer(data, report));
    EXPECT_EQ(report, "EET Odpověď: [0] OK");
    EXPECT_TRUE(err.NoError());

    // Counted as unsigned (other prefixes, no Id), the verification answer still passes: only a
    // confirmation needs the signature.
    data.XMLDataAnswerSign = exsMissing;
    // Cleared so the report holds only this call's output.
    report = "";
    EXPECT_TRUE(client.CheckTestAnswer(data, report));
    EXPECT_EQ(report, "EET Odpověď: [0] OK");
    EXPECT_TRUE(err.NoError()) << err.EStr();

    // A confirmation is no answer to a test, even when it is signed and has a warning.
    data.XMLDataAnswerSign = exsValid;
    data.XMLDataAnswer = test::UnsignedAnswer(
        hlav + "<eet:Potvrzeni fik=\"F\"/><eet:Varovani kod_varov=\"2\">Pozor</eet:Varovani>");
    report = "";
    EXPECT_FALSE(client.CheckTestAnswer(data, report));
    // For a confirmation the report is only the warning line, which starts with CRLF and has the
    // form text [code].
    EXPECT_EQ(report, "\r\nEET varování: Pozor [2]");
}

TEST(EETAnswer, ErrorCodeTexts) {
    const std::pair<int, const char*> cases[] = {
        {-1, "Dočasná technická chyba zpracování, odešlete prosím datovou zprávu později"},
        {0, "Datovou zprávu evidované tržby v ověřovacím módu se podařilo zpracovat"},
        {1, ""},
        {2, "Kódování XML není platné"},
        {3, "XML zpráva nevyhověla XML schématu"},
        {4, "Neplatný podpis SOAP zprávy"},
        {5, "Neplatný bezpečnostní kód poplatníka (BKP)"},
        {6, "DIČ poplatníka má chybnou strukturu"},
        {7, "Datová zpráva je příliš velká"},
        {8, "Datová zpráva nebyla zpracována kvůli technické chybě nebo chybě dat"},
        {9, "Neznámá chyba"},
        {-2, "Neznámá chyba"},
    };
    // Codes without a known text, such as 9 and -2, give Neznámá chyba, while code 1 gives an
    // empty text.
    for (const auto& [code, text] : cases) EXPECT_EQ(EETErrorCodeText(code), text) << code;
}

// A server may write its answer in any encoding it declares; the signature covers the
// canonical text, so it holds in each, and the Czech texts come out the same.
TEST(EETAnswer, AnswerIsReadInTheEncodingItDeclares) {
    test::AppFoldersInTemp folders;
    // Certificates created in the temporary folders sign the answer below.
    const test::EetCerts certs(folders.Path(""));
    // Full of Czech accented letters, so a misread charset would change the text and break the
    // comparison.
    const std::string warning = "Příliš žluťoučký kůň – úpěl ďábelské ódy";
    const std::string soap = "http://schemas.xmlsoap.org/soap/envelope/";
    std::string utf8 =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope xmlns:soapenv=\"" + soap +
        "\" xmlns:eet=\"http://fs.mfcr.cz/eet/schema/v3\" xmlns:wsu=\"http://docs.oasis-open.org/"
        "wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\"><soapenv:Header><wsse:Security "
        "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><wsse:BinarySecurityToken/></"
        "wsse:Security></soapenv:Header><soapenv:Body wsu:Id=\"id-B1\"><eet:Odpoved>"
        "<eet:Hlavicka/><eet:Potvrzeni fik=\"" +
        std::string(kFik) + "\"/><eet:Varovani kod_varov=\"1\">" + warning +
        "</eet:Varovani></eet:Odpoved></soapenv:Body></soapenv:Envelope>";
    const TXMLSignatureSet set = EETSignatureSet();
    TErr signErr;
    // Signs the Body under Id B1; from here on utf8 is used as the signed answer, including its
    // declaration.
    ASSERT_TRUE(
        SignXMLWithCert(signErr, utf8, "Body", "", soap, set, certs.password, certs.p12, "B1"))
        << signErr.EStr();
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    ASSERT_TRUE(utf8.starts_with(decl)) << utf8.substr(0, 60);
    // body is the signed answer without its declaration; cp1250 is the same text recoded, and it
    // must differ because the warning holds non-ASCII letters.
    const std::string body = utf8.substr(decl.size());
    const std::string cp1250 = Utf8ToCp1250(body);
    ASSERT_NE(cp1250, body);

    const struct {
        const char* name;
        std::string answer;
        bool accepted;
    } cases[] = {
        {"UTF-8", utf8, true},
        {"no declaration", body, true},
        {"windows-1250", "<?xml version=\"1.0\" encoding=\"windows-1250\"?>" + cp1250, true},
        {"WINDOWS-1250, single quotes", "<?xml version='1.0' encoding='WINDOWS-1250'?>" + cp1250,
         true},
        {"windows-1250 declared as UTF-8", decl + cp1250, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TErr err;
        TEETCzech client(err);
        TEETXMLReqRespData data;
        data.DataNodeNameAnswer = "Body";
        data.XMLDataAnswer = c.answer;
        std::string fik, warntext, errText;
        std::uint8_t status = 0;
        // Both calls run on every case; an answer counts as accepted only when both succeed.
        const bool signatureOk = client.CheckAnswerSignature(data);
        const bool confirmed = client.ProcessAnswer(data, fik, status, warntext, errText);
        EXPECT_EQ(signatureOk && confirmed, c.accepted) << err.EStr();
        // Only accepted cases go on to check the content; the warning must come back identical to
        // the UTF-8 original, followed by its code.
        if (!c.accepted) continue;
        EXPECT_EQ(data.XMLDataAnswerSign, exsValid);
        EXPECT_EQ(status, kEETStatusConfirmed);
        EXPECT_EQ(fik, kFik);
        EXPECT_EQ(warntext, warning + " [1]");
        EXPECT_TRUE(err.NoError()) << err.EStr();
    }
}

}  // namespace
}  // namespace tarvik
