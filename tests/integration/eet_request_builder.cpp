/*
 * Builds signed EET Trzba SOAP requests for the tests and checks their signatures with the
 * external xmlsec1 tool. BuildSignedTrzba computes PKP (an RSA-SHA256 signature over a pipe-joined
 * plaintext) and BKP (a grouped SHA-1 hex digest of the PKP) with libcrypto. It then fills a
 * WS-Security envelope template whose DigestValue and SignatureValue are empty and has xmlsec1
 * sign it. Each TrzbaCase flag spoils one part on purpose. WriteTokenCertificate and
 * XmlsecVerifies work on answers or requests already in hand, such as a dumped request file.
 */
#include "eet_request_builder.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <memory>

#include "eet_sim_fixture.h"

namespace tarvik::test {

namespace {

const char* const kXmlsec1 = "/usr/bin/xmlsec1";

// The buffer is sized for EVP_EncodeBlock's output plus its terminating NUL, and then cut to the
// length it returns. For 5 input bytes that is 4*((5+2)/3)+1 = 9 bytes, and n = 8.
std::string Base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Calls EVP_DigestSign twice: first with a null buffer to learn the signature length, then to
// write it. The second call may report a shorter length, so the string is resized afterwards.
// Return codes are not checked.
std::string SignSha256(EVP_PKEY* key, const std::string& text) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::size_t len = 0;
    EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(md.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(text.data()),
                   text.size());
    std::string sig(len, '\0');
    EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(text.data()), text.size());
    sig.resize(len);
    return sig;
}

// Hex-encodes the 20-byte SHA-1 of the raw PKP bytes with a dash before every fourth byte. This
// gives five groups of eight lowercase hex digits, for example
// "xxxxxxxx-xxxxxxxx-xxxxxxxx-xxxxxxxx-xxxxxxxx".
std::string Bkp(const std::string& pkp) {
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(pkp.data()), pkp.size(), d);
    std::string out;
    char hex[3];
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) {
        if (i > 0 && i % 4 == 0) out += '-';
        std::snprintf(hex, sizeof hex, "%02x", d[i]);
        out += hex;
    }
    return out;
}

// Replaces only the first occurrence of from.
void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
}

}  // namespace

std::string BuildSignedTrzba(const TestCert& signer, const TestCert& other, const TrzbaCase& c,
                             const TempDir& dir, std::string& err) {
    // A fixed sale time is used in both the PKP plaintext and the Hlavicka and Data attributes, so
    // the three always agree.
    const std::string dateTime = "2026-03-15T14:30:05+01:00";
    // With pkpOfOtherText the plaintext carries "1.00" instead of c.amount, so PKP and BKP are
    // valid but belong to other data. This only differs from the request when the amount is not
    // itself "1.00".
    const std::string plaintext = c.dic + "|" + c.place + "|Test|0-0|" + dateTime + "|" +
                                  (c.pkpOfOtherText ? "1.00" : c.amount);
    const std::string pkp = SignSha256(signer.key(), plaintext);
    std::string bkp = Bkp(pkp);
    // Flips the first hex digit between '0' and '1', so the BKP keeps its shape but no longer
    // matches the PKP.
    if (c.wrongBkp) bkp[0] = bkp[0] == '0' ? '1' : '0';
    // The same id links the token (X509-), the signature (SIG-), the key info (KI-) and the signed
    // Body (id-), so each reference in the template resolves.
    const std::string id = "1A2B3C4D00004ABC8DEF00AA11BB22CC";
    const std::string s = "http://schemas.xmlsoap.org/soap/envelope/";
    const std::string wsse =
        "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
    const std::string wsu =
        "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
    const std::string x509 =
        "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
    const std::string exc = "http://www.w3.org/2001/10/xml-exc-c14n#";
    // The Reference points at the Body's wsu:Id. The empty DigestValue and SignatureValue are the
    // slots xmlsec1 fills. With tokenOfAnotherCert the token holds the other certificate while the
    // signer's key still signs.
    const std::string tmpl =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope xmlns:soap=\"" + s +
        "\"><SOAP-ENV:Header xmlns:SOAP-ENV=\"" + s + "\"><wsse:Security xmlns:wsse=\"" + wsse +
        "\" xmlns:wsu=\"" + wsu +
        "\" soap:mustUnderstand=\"1\"><wsse:BinarySecurityToken "
        "EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-soap-message-security-1.0#Base64Binary\" ValueType=\"" +
        x509 + "\" wsu:Id=\"X509-" + id + "\">" +
        Base64((c.tokenOfAnotherCert ? other : signer).CertDer()) +
        "</wsse:BinarySecurityToken><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
        "Id=\"SIG-" +
        id + "\"><ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"" + exc +
        "\"><ec:InclusiveNamespaces xmlns:ec=\"" + exc +
        "\" PrefixList=\"soap\"/></ds:CanonicalizationMethod><ds:SignatureMethod "
        "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/><ds:Reference "
        "URI=\"#id-" +
        id + "\"><ds:Transforms><ds:Transform Algorithm=\"" + exc +
        "\"><ec:InclusiveNamespaces xmlns:ec=\"" + exc +
        "\" PrefixList=\"\"/></ds:Transform></ds:Transforms><ds:DigestMethod "
        "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue></ds:DigestValue>"
        "</ds:Reference></ds:SignedInfo><ds:SignatureValue></ds:SignatureValue><ds:KeyInfo "
        "Id=\"KI-" +
        id + "\"><wsse:SecurityTokenReference xmlns:wsse=\"" + wsse + "\" xmlns:wsu=\"" + wsu +
        "\"><wsse:Reference URI=\"#X509-" + id + "\" ValueType=\"" + x509 +
        "\"/></wsse:SecurityTokenReference></ds:KeyInfo></ds:Signature></wsse:Security>"
        "</SOAP-ENV:Header><soap:Body xmlns:wsu=\"" +
        wsu + "\" wsu:Id=\"id-" + id +
        "\"><Trzba xmlns=\"http://fs.mfcr.cz/eet/schema/v3\"><Hlavicka overeni=\"" +
        (c.verification ? "true" : "false") + "\" dat_odesl=\"" + dateTime +
        "\" prvni_zaslani=\"true\" uuid_zpravy=\"1a2b3c4d-0000-4abc-8def-00aa11bb22cc\"/>"
        "<Data dic_popl=\"" +
        c.dic + "\" id_provoz=\"" + c.place + "\" id_pokl=\"Test\" porad_cis=\"0-0\" dat_trzby=\"" +
        dateTime + "\" celk_trzba=\"" + c.amount +
        "\" rezim=\"0\"/><KontrolniKody><pkp cipher=\"RSA2048\" digest=\"SHA256\" "
        "encoding=\"base64\">" +
        Base64(pkp) + "</pkp><bkp digest=\"SHA1\" encoding=\"base16\">" + bkp +
        "</bkp></KontrolniKody></Trzba></soap:Body></soap:Envelope>\n";

    const auto tmplFile = dir.path() / "request-template.xml";
    const auto keyFile = dir.path() / "request-key.pem";
    const auto signedFile = dir.path() / "request-signed.xml";
    WriteBytes(tmplFile, tmpl);
    // The private key exists on disk only for the xmlsec1 run and is removed right after, whether
    // or not signing succeeded.
    signer.WriteKeyPem(keyFile);
    // "--id-attr:Id Body" makes xmlsec1 treat the Body's Id attribute as an XML ID, without which
    // "#id-..." would not resolve.
    const ProcessResult run =
        RunProcess({kXmlsec1, "--sign", "--privkey-pem", keyFile.string(), "--id-attr:Id", "Body",
                    "--output", signedFile.string(), tmplFile.string()});
    std::filesystem::remove(keyFile);
    // On failure err takes xmlsec1's stderr and the result is empty, as the header promises.
    if (run.exitCode != 0) {
        err = run.err;
        return {};
    }
    std::string text = ReadBytes(signedFile);
    // Changing the Body after signing leaves a well-formed request whose digest no longer matches.
    if (c.bodyChangedAfterSigning)
        ReplaceOnce(text, "prvni_zaslani=\"true\"", "prvni_zaslani=\"false\"");
    return text;
}

// Takes the text between the first "BinarySecurityToken" and the next tag and folds it into
// 64-character PEM lines. A search that finds nothing propagates npos into the later finds, so any
// miss ends in false.
bool WriteTokenCertificate(const std::string& answer, const std::filesystem::path& file) {
    const std::size_t tag = answer.find("BinarySecurityToken");
    const std::size_t start = answer.find('>', tag);
    const std::size_t end = answer.find('<', start);
    if (tag == std::string::npos || start == std::string::npos || end == std::string::npos)
        return false;
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    const std::string b64 = answer.substr(start + 1, end - start - 1);
    for (std::size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\n";
    WriteBytes(file, pem + "-----END CERTIFICATE-----\n");
    return true;
}

// The message goes through a fixed file in dir, so a later call overwrites the previous one. Only
// xmlsec1's exit code counts.
bool XmlsecVerifies(const std::string& message, const std::filesystem::path& certPem,
                    const TempDir& dir) {
    const auto file = dir.path() / "to-verify.xml";
    WriteBytes(file, message);
    return RunProcess({kXmlsec1, "--verify", "--pubkey-cert-pem", certPem.string(), "--id-attr:Id",
                       "Body", file.string()})
               .exitCode == 0;
}

}  // namespace tarvik::test
