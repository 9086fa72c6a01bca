// The EET request of the taxpayer test without the network: control codes (PKP, BKP), the
// Trzba message in its SOAP envelope and the WS-Security signature, with a certificate made
// for the run; and the check of signed answers of 1 KB to 1 MB as the client does it (signed
// body, signature, reading), also of one whose signature names a deeply recursive XSLT.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/terr.h"
#include "crypto/xml_signature.h"
#include "eetclient/eet_client.h"
#include "support/app_folders_in_temp.h"
#include "support/cert_factory.h"

namespace {

using namespace tarvik;

// A temporary folder holding a taxpayer certificate made for the run. The certificate is signed by
// a fresh CA and stored as a triple-DES PKCS#12 with the password.
struct Taxpayer {
    test::AppFoldersInTemp folders;
    // Relies on folders being declared first: members initialise in declaration order, so folders
    // exists before Path is called.
    std::string p12 = folders.Path("taxpayer.p12");
    const std::string password = "Heslo-77";

    Taxpayer() {
        // Both certificates start a day back, so they are already valid now.
        const auto now = std::chrono::system_clock::now();
        const test::TestCert ca = test::MakeCert(test::CASpec("Bench CA", "Zkušební autorita",
                                                              now - std::chrono::hours(24),
                                                              now + std::chrono::hours(24 * 900)));
        test::MakeCert(test::TaxpayerSpec("CZ00000019", now - std::chrono::hours(24),
                                          now + std::chrono::hours(24 * 300)),
                       &ca)
            .WritePkcs12(p12, password, test::P12Kind::TripleDes);
    }
};

void BM_EetRequestBuildAndSign(benchmark::State& state) {
    Taxpayer taxpayer;
    TErr err;
    // The client is set up once, outside the loop. Each iteration only builds the test request and
    // signs it, without contacting the server.
    TEETCzech client(err);
    client.InitEETServer(std::string(kEETPlaygroundAddress), taxpayer.p12, taxpayer.password, "",
                         "", 5000);
    client.InitCompany("CZ00000019", "", "1", false, false);
    for (auto _ : state) {
        TEETXMLReqRespData data;
        if (!client.PrepareTestRequest(data) || !client.SignRequest(data)) {
            // err holds the client's message for the failing step.
            state.SkipWithError(("the request failed: " + err.EStr()).c_str());
            return;
        }
        benchmark::DoNotOptimize(data.XMLDataRequest.data());
    }
}
BENCHMARK(BM_EetRequestBuildAndSign)->Unit(benchmark::kMillisecond);

// Namespace of the envelope, also handed to the signer as the namespace of the signed Body.
const std::string kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
// The exact transform text that WithRecursiveXslt looks for in a signed answer.
const std::string kExcTransform =
    "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>";

// A confirmation of about size bytes (warnings make up the size), signed like the service's.
std::string SignedAnswer(const Taxpayer& taxpayer, std::size_t size) {
    const std::string warning =
        "<eet:Varovani kod_varov=\"1\">Příliš žluťoučký kůň úpěl ďábelské ódy</eet:Varovani>";
    std::string warnings;
    while (warnings.size() + 3000 < size) warnings += warning;
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope xmlns:soapenv=\"" + kSoapNs +
        "\" xmlns:eet=\"http://fs.mfcr.cz/eet/schema/v3\" xmlns:wsu=\"http://docs.oasis-open.org/"
        "wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\"><soapenv:Header><wsse:Security "
        "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><wsse:BinarySecurityToken/></"
        "wsse:Security></soapenv:Header><soapenv:Body wsu:Id=\"id-B1\"><eet:Odpoved>"
        "<eet:Hlavicka/><eet:Potvrzeni fik=\"99bffa84-ace3-4964-9508-46bcf8ef2320-fa\"/>" +
        warnings + "</eet:Odpoved></soapenv:Body></soapenv:Envelope>";
    const TXMLSignatureSet set = EETSignatureSet();
    TErr err;
    // Signs the Body, identified as B1. On failure it returns an empty string, which CheckAnswers
    // reports as a skip.
    if (!SignXMLWithCert(err, xml, "Body", "", kSoapNs, set, taxpayer.password, taxpayer.p12,
                         "B1")) {
        return {};
    }
    return xml;
}

// The answer's signature names a stylesheet that calls itself twice per level, 30 levels deep.
std::string WithRecursiveXslt(std::string answer) {
    const std::string xslt =
        "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xslt-19991116\"><xsl:stylesheet "
        "version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:template "
        "match=\"/\"><xsl:call-template name=\"r\"><xsl:with-param name=\"d\" select=\"30\"/>"
        "</xsl:call-template></xsl:template><xsl:template name=\"r\"><xsl:param name=\"d\"/>"
        "<xsl:if test=\"$d &gt; 0\"><xsl:call-template name=\"r\"><xsl:with-param name=\"d\" "
        "select=\"$d - 1\"/></xsl:call-template><xsl:call-template name=\"r\"><xsl:with-param "
        "name=\"d\" select=\"$d - 1\"/></xsl:call-template></xsl:if></xsl:template>"
        "</xsl:stylesheet></ds:Transform>";
    const std::size_t at = answer.find(kExcTransform);
    // Only the first such transform is replaced. If none is found, the answer stays unchanged,
    // passes the check and is reported as an unexpected result.
    if (at != std::string::npos) answer.replace(at, kExcTransform.size(), xslt);
    return answer;
}

// The client's whole check of one answer; expected: whether it must pass.
void CheckAnswers(benchmark::State& state, const std::string& answer, bool expected) {
    if (answer.empty()) {
        state.SkipWithError("the answer could not be signed");
        return;
    }
    for (auto _ : state) {
        TErr err;
        // A fresh client per iteration, so no state carries from one check to the next.
        TEETCzech client(err);
        TEETXMLReqRespData data;
        data.DataNodeNameAnswer = "Body";
        data.XMLDataAnswer = answer;
        std::string fik, warning, errText;
        std::uint8_t status = 0;
        // ProcessAnswer runs only after the signature passes, so a rejected answer's time is the
        // check alone.
        const bool ok = client.CheckAnswerSignature(data) &&
                        client.ProcessAnswer(data, fik, status, warning, errText);
        if (ok != expected) {
            state.SkipWithError(("unexpected result: " + err.EStr()).c_str());
            return;
        }
    }
    // Reports the actual answer size, which can differ from the requested one.
    state.counters["answer_KB"] = static_cast<double>(answer.size()) / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(answer.size()));
}

void BM_EetAnswerCheck(benchmark::State& state) {
    Taxpayer taxpayer;
    CheckAnswers(state, SignedAnswer(taxpayer, static_cast<std::size_t>(state.range(0))), true);
}
BENCHMARK(BM_EetAnswerCheck)
    ->Arg(1 << 10)
    ->Arg(16 << 10)
    ->Arg(128 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_EetAnswerCheckRecursiveXslt(benchmark::State& state) {
    Taxpayer taxpayer;
    // Expected to fail: the timing shows how long the client takes to reject the recursive
    // stylesheet.
    CheckAnswers(
        state, WithRecursiveXslt(SignedAnswer(taxpayer, static_cast<std::size_t>(state.range(0)))),
        false);
}
BENCHMARK(BM_EetAnswerCheckRecursiveXslt)
    ->Arg(1 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
