/*
 * Checks an incoming Trzba request in a fixed order and stops at the first failure, recording the
 * EET error code and a reason in RequestFacts. The order is well-formed XML (code 2), a complete
 * Trzba and an optional schema check (3), and the WS-Security body signature by the token
 * certificate (4). After that come the DIČ structure (6), BKP equal to SHA-1 of the PKP (5), and
 * the PKP as an RSA-SHA256 signature over the joined receipt fields (4). The verification flag,
 * uuid and bkp are read before any structural check, so the answer can echo them even when the
 * request is rejected.
 */
#include "sim_request.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <xmlsec/openssl/app.h>
#include <xmlsec/transforms.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "sim_xml.h"

namespace tarvik::sim {

namespace {

// Whitespace is removed first, and the result must be non-empty with a length that is a multiple
// of 4. EVP_DecodeBlock counts the padding as zero bytes, so one byte is dropped for each trailing
// '='. For example, "TWE=" decodes to 3 bytes and is cut to 2.
std::string DecodeBase64(std::string_view text, bool& ok) {
    std::string clean;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
    ok = !clean.empty() && clean.size() % 4 == 0;
    if (!ok) return {};
    std::string out(clean.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()),
                                  static_cast<int>(clean.size()));
    ok = n >= 0;
    if (!ok) return {};
    std::size_t len = static_cast<std::size_t>(n);
    if (clean.back() == '=') --len;
    if (clean[clean.size() - 2] == '=') --len;
    out.resize(len);
    return out;
}

// Quote, ampersand, apostrophe and angle brackets become decimal references such as "&#38;". Each
// UTF-8 sequence becomes the reference of its code point. For example, "é" is C3 A9: the lead byte
// is masked with 0x1F to 3, then (3 << 6) | 0x29 gives 233, written as "&#233;". The number of
// continuation bytes comes only from the lead byte.
std::string EscapeField(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size();) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (c < 0x80) {
            if (c == '"' || c == '&' || c == '\'' || c == '<' || c == '>')
                out += "&#" + std::to_string(c) + ";";
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Characters above 127 become their code point (the text is UTF-8 here).
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        unsigned cp = c & (0x3Fu >> extra);
        for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < v.size(); ++k)
            cp = (cp << 6) |
                 (static_cast<unsigned char>(v[i + static_cast<std::size_t>(k)]) & 0x3Fu);
        out += "&#" + std::to_string(cp) + ";";
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

struct OsslDeleter {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// Parses the token's DER certificate and verifies pkp as an RSA-SHA256 signature over the
// plaintext with its public key. The key is borrowed from the certificate and not freed
// separately. Any parse or setup failure counts as an invalid signature.
bool PkpSignatureValid(const std::string& certDer, const std::string& plaintext,
                       const std::string& pkp) {
    const auto* p = reinterpret_cast<const unsigned char*>(certDer.data());
    std::unique_ptr<X509, OsslDeleter> cert(
        d2i_X509(nullptr, &p, static_cast<long>(certDer.size())));
    EVP_PKEY* key = cert ? X509_get0_pubkey(cert.get()) : nullptr;
    std::unique_ptr<EVP_MD_CTX, OsslDeleter> md(EVP_MD_CTX_new());
    if (!key || !md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key) != 1)
        return false;
    return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(pkp.data()),
                            pkp.size(), reinterpret_cast<const unsigned char*>(plaintext.data()),
                            plaintext.size()) == 1;
}

// SHA-1 of the decoded PKP bytes as 40 lowercase hex digits, with a dash after every 4 bytes. This
// gives the same five groups of 8 that BuildAnswer accepts for bkp.
std::string BkpOf(const std::string& pkp) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(pkp.data()), pkp.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) {
        if (i > 0 && i % 4 == 0) out += '-';
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Hex digits may come in either case, so the BKP comparison ignores case.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The WS-Security signature over the body, by the certificate of the security token.
bool BodySignatureValid(xmlDoc* doc, xmlNode* body, xmlNode* signature, const std::string& certDer,
                        std::string& reason) {
    std::string bodyId;
    if (!RegisterWsuId(doc, body, bodyId)) {
        reason = "tělo zprávy nemá použitelné wsu:Id";
        return false;
    }
    xmlNode* signedInfo = ChildElement(signature, "SignedInfo", kNsDs);
    int references = 0;
    std::string uri;
    for (xmlNode* c = signedInfo ? signedInfo->children : nullptr; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, X("Reference")) == 0) {
            ++references;
            uri = Attr(c, "URI");
        }
    }
    // Exactly one Reference must be present, and it must point at this body. A valid signature
    // over some other element, or over several elements, is refused.
    if (references != 1 || uri != "#" + bodyId) {
        reason = "podpis nepokrývá právě tělo zprávy";
        return false;
    }
    XmlPtr<xmlSecKey> key(
        xmlSecOpenSSLAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(certDer.data()),
                                      static_cast<xmlSecSize>(certDer.size()),
                                      xmlSecKeyDataFormatCertDer, nullptr, nullptr, nullptr));
    XmlPtr<xmlSecDSigCtx> ctx(xmlSecDSigCtxCreate(nullptr));
    if (!key || !ctx) {
        reason = "bezpečnostní token nenese použitelný certifikát";
        return false;
    }
    ctx->signKey = key.release();  // the context frees it
    // Only same-document URIs are allowed, so verification never fetches anything from outside the
    // message.
    ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    // Verification can return success while the signature does not match, so the status is checked
    // as well.
    if (xmlSecDSigCtxVerify(ctx.get(), signature) < 0 || ctx->status != xmlSecDSigStatusSucceeded) {
        reason = "podpis nesouhlasí";
        return false;
    }
    return true;
}

}  // namespace

// Requires "CZ" followed by 8 to 10 digits. With 8 digits, the first seven are weighted 8 down to
// 2 and check = (11 - sum % 11) % 10. For example, CZ1234567x gives a sum of 112, 112 % 11 is 2,
// and the check digit is 9. Nine digits are accepted without any further check.
bool DicHasValidStructure(std::string_view dic) {
    if (dic.size() < 10 || dic.size() > 12 || dic.substr(0, 2) != "CZ") return false;
    const std::string_view digits = dic.substr(2);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    if (digits.size() == 8) {
        int sum = 0;
        for (int i = 0; i < 7; ++i) sum += (digits[static_cast<std::size_t>(i)] - '0') * (8 - i);
        const int check = (11 - sum % 11) % 10;
        return digits[7] - '0' == check;
    }
    if (digits.size() == 10) {
        const long long n = std::stoll(std::string(digits));
        // Older birth numbers: remainder 10 of the first nine digits gives check digit 0.
        return n % 11 == 0 || (n / 10 % 11 == 10 && n % 10 == 0);
    }
    return true;
}

std::string PkpPlaintext(std::string_view dic, std::string_view place, std::string_view till,
                         std::string_view number, std::string_view dateTime,
                         std::string_view amount) {
    // The DIČ, date and amount are joined as they are, while the place, till and receipt number go
    // through EscapeField before the fields are joined with '|'.
    return std::string(dic) + "|" + EscapeField(place) + "|" + EscapeField(till) + "|" +
           EscapeField(number) + "|" + std::string(dateTime) + "|" + std::string(amount);
}

RequestFacts CheckRequest(std::string_view text, xmlSchema* schema) {
    RequestFacts f;
    XmlPtr<xmlDoc> doc = ParseXml(text);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) {
        f.code = 2;
        f.reason = "požadavek není správně utvořené XML";
        return f;
    }
    xmlNode* body = xmlStrcmp(root->name, X("Envelope")) == 0 && root->ns &&
                            xmlStrcmp(root->ns->href, X(kNsSoap)) == 0
                        ? ChildElement(root, "Body", kNsSoap)
                        : nullptr;
    xmlNode* trzba = ChildElement(body, "Trzba", kNsEet);
    xmlNode* head = ChildElement(trzba, "Hlavicka", kNsEet);
    xmlNode* data = ChildElement(trzba, "Data", kNsEet);
    xmlNode* codes = ChildElement(trzba, "KontrolniKody", kNsEet);
    xmlNode* pkpNode = ChildElement(codes, "pkp", kNsEet);
    xmlNode* bkpNode = ChildElement(codes, "bkp", kNsEet);
    // Both "true" and "1" turn on verification mode.
    f.verification = head && (Attr(head, "overeni") == "true" || Attr(head, "overeni") == "1");
    f.uuid = Attr(head, "uuid_zpravy");
    f.bkp = Text(bkpNode);

    if (!head || !data || !pkpNode || !bkpNode) {
        f.code = 3;
        f.reason = "v těle SOAP není úplná Trzba";
        return f;
    }
    // Only the Trzba element is validated against the schema, not the whole envelope.
    if (schema) {
        XmlPtr<xmlSchemaValidCtxt> v(xmlSchemaNewValidCtxt(schema));
        if (!v || xmlSchemaValidateOneElement(v.get(), trzba) != 0) {
            f.code = 3;
            f.reason = "Trzba neodpovídá schématu";
            return f;
        }
    }

    xmlNode* security = ChildElement(ChildElement(root, "Header", kNsSoap), "Security", kNsWsse);
    xmlNode* token = ChildElement(security, "BinarySecurityToken", kNsWsse);
    xmlNode* signature = ChildElement(security, "Signature", kNsDs);
    bool ok = false;
    // The decoded token is both the key for the body signature and, further on, the certificate
    // whose key must have made the PKP.
    const std::string certDer = DecodeBase64(Text(token), ok);
    if (!signature || !ok) {
        f.code = 4;
        f.reason = "v bezpečnostní hlavičce chybí podpis nebo certifikát";
        return f;
    }
    if (!BodySignatureValid(doc.get(), body, signature, certDer, f.reason)) {
        f.code = 4;
        return f;
    }

    const std::string dic = Attr(data, "dic_popl");
    // The delegating DIČ is checked only when its attribute is present.
    if (!DicHasValidStructure(dic) || (HasAttr(data, "dic_poverujiciho") &&
                                       !DicHasValidStructure(Attr(data, "dic_poverujiciho")))) {
        f.code = 6;
        f.reason = "DIČ má chybnou strukturu";
        return f;
    }

    const std::string pkp = DecodeBase64(Text(pkpNode), ok);
    // A PKP that is not valid Base64 fails here with code 5, before its signature is looked at.
    if (!ok || !SameIgnoringCase(BkpOf(pkp), f.bkp)) {
        f.code = 5;
        f.reason = "BKP není SHA-1 z PKP";
        return f;
    }
    const std::string plaintext =
        PkpPlaintext(dic, Attr(data, "id_provoz"), Attr(data, "id_pokl"), Attr(data, "porad_cis"),
                     Attr(data, "dat_trzby"), Attr(data, "celk_trzba"));
    if (!PkpSignatureValid(certDer, plaintext, pkp)) {
        f.code = 4;
        f.reason = "PKP není podpis odesílatele nad " + plaintext;
        return f;
    }
    return f;
}

}  // namespace tarvik::sim
