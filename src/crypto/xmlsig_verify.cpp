#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "app/error_texts.h"
#include "app/folders.h"
#include "app/log.h"
#include "crypto/cert_checker.h"
#include "crypto/certificates.h"
#include "crypto/xml_signature.h"
#include "crypto/xmlsig_internal.h"
#include "platform/base64.h"
#include "platform/cp1250.h"
#include "platform/files.h"

namespace tarvik {
namespace {

namespace x2 = libxml2dyn;
namespace xs = libxmlsecdyn;
using x2::Xc;

std::string WithoutBlanks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    }
    return out;
}

// A valid signature counts only when it covers the checked element: one of its references
// points at the element's Id, which resolves to that element, or at the whole document.
bool SignatureCoversElement(xmlDoc* doc, xmlNode* signature, xmlNode* element,
                            const std::string& id) {
    if (!id.empty()) {
        xmlAttr* registered = x2::xmlGetID(doc, Xc(id));
        if (registered == nullptr || registered->parent != element) return false;
    }
    xmlNode* signedInfo = xs::xmlSecFindNode(signature, Xc("SignedInfo"), xs::xmlSecDSigNs());
    if (signedInfo == nullptr) return false;
    for (xmlNode* ref = x2::xmlFirstElementChild(signedInfo); ref != nullptr;
         ref = x2::xmlNextElementSibling(ref)) {
        if (x2::XmlNodeName(ref) != "Reference" ||
            x2::XmlNodeNsHref(ref) != x2::Sv(xs::xmlSecDSigNs())) {
            continue;
        }
        if (x2::xmlHasProp(ref, Xc("URI")) == nullptr) continue;
        const std::string uri = x2::XmlGetAttr(ref, "URI");
        if (uri.empty() || (!id.empty() && uri == "#" + id)) return true;
    }
    return false;
}

// An EET answer is signed with exclusive canonicalisation, RSA-SHA256 and SHA-256 (an enveloped
// signature transform would be harmless too): the algorithms each element of its signature may
// name, with where it stands in Czech.
struct TAnswerAlgorithms {
    const char* element;
    const char* where;
    bool ofReference;  // a transform of a reference, not of the signature itself
    std::vector<xmlSecTransformId> allowed;
};
std::vector<TAnswerAlgorithms> AnswerAlgorithms() {
    return {
        {"CanonicalizationMethod",
         "kanonizace SignedInfo",
         false,
         {xs::xmlSecTransformExclC14NGetKlass()}},
        {"SignatureMethod", "metoda podpisu", false, {xs::xmlSecTransformRsaSha256GetKlass()}},
        {"Transform",
         "transformace odkazu",
         true,
         {xs::xmlSecTransformExclC14NGetKlass(), xs::xmlSecTransformEnvelopedGetKlass()}},
        {"DigestMethod", "metoda otisku", true, {xs::xmlSecTransformSha256GetKlass()}},
    };
}

// xmlsec refuses any other algorithm as soon as it reads it, so nothing an answer names (XSLT,
// XPath ...) ever runs.
bool AllowOnlyAnswerAlgorithms(xmlSecDSigCtx* ctx) {
    for (const TAnswerAlgorithms& place : AnswerAlgorithms()) {
        for (xmlSecTransformId id : place.allowed) {
            const int enabled = place.ofReference
                                    ? xs::xmlSecDSigCtxEnableReferenceTransform(ctx, id)
                                    : xs::xmlSecDSigCtxEnableSignatureTransform(ctx, id);
            if (enabled != 0) return false;
        }
    }
    return true;
}

// The algorithm that keeps xmlsec from checking the signature: the first one outside those of
// an EET answer, with where it stands, in Czech; empty when all are of an EET answer.
std::string RefusedAlgorithm(xmlNode* signature) {
    const std::vector<TAnswerAlgorithms> places = AnswerAlgorithms();
    std::string refused;
    const auto visit = [&](auto&& self, xmlNode* node) -> void {
        for (xmlNode* n = x2::xmlFirstElementChild(node); n != nullptr && refused.empty();
             n = x2::xmlNextElementSibling(n)) {
            if (x2::XmlNodeNsHref(n) == x2::Sv(xs::xmlSecDSigNs())) {
                for (const auto& place : places) {
                    if (x2::XmlNodeName(n) != place.element) continue;
                    const std::string href = x2::XmlGetAttr(n, "Algorithm");
                    const bool ok =
                        std::any_of(place.allowed.begin(), place.allowed.end(),
                                    [&](xmlSecTransformId id) { return x2::Sv(id->href) == href; });
                    if (!ok) refused = std::string(place.where) + " " + href;
                }
            }
            if (refused.empty()) self(self, n);
        }
    };
    visit(visit, signature);
    return refused.empty()
               ? refused
               : "– podpis používá algoritmus, který odpověď EET nemá (" + refused + ")";
}

bool IsIdChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || (static_cast<unsigned char>(c) & 0x80) != 0;
}

// An EET answer's signature has one reference, its Body: each further one would digest the
// whole body again. xmlsec turns a reference URI "#name" into an XPointer expression and runs
// "#xpointer(...)" as given, whatever the enabled transforms; only the whole document ("" or
// none) and plain names may pass. What is refused, in Czech; empty when nothing is.
std::string RefusedReference(xmlNode* signature) {
    xmlNode* signedInfo = xs::xmlSecFindNode(signature, Xc("SignedInfo"), xs::xmlSecDSigNs());
    if (signedInfo == nullptr) return {};
    int references = 0;
    for (xmlNode* ref = x2::xmlFirstElementChild(signedInfo); ref != nullptr;
         ref = x2::xmlNextElementSibling(ref)) {
        if (x2::XmlNodeName(ref) == "Reference" && ++references > 1)
            return "– podpis má víc než jeden odkaz (Reference), odpověď EET jen jeden";
        if (x2::xmlHasProp(ref, Xc("URI")) == nullptr) continue;
        const std::string uri = x2::XmlGetAttr(ref, "URI");
        if (uri.empty()) continue;
        if (uri.size() < 2 || uri[0] != '#' || !std::all_of(uri.begin() + 1, uri.end(), IsIdChar)) {
            return "– odkaz podpisu URI=\"" + uri +
                   "\" není celý dokument ani prosté Id, jak je má odpověď EET";
        }
    }
    return {};
}

// The answer's document: the one given, else xml parsed into owned.
xmlDoc* AnswerDoc(xmlDoc* parsed, const std::string& xml, x2::XmlDocPtr& owned) {
    if (parsed != nullptr) return parsed;
    owned = x2::XmlParseText(xml, x2::xpfDeclaredEncoding);
    return owned.get();
}

// GetX509, InitVerify and VerifyXML on xml, or on its document when it was parsed already.
bool ReadX509(TErr& err, xmlDoc* parsed, const std::string& xml, std::string& certText,
              TX509Form form) {
    try {
        x2::XmlDocPtr owned;
        xmlDoc* doc = AnswerDoc(parsed, xml, owned);
        std::string text =
            x2::XmlNodeText(xmlsig::FindInDoc(doc, "X509Certificate", xs::xmlSecDSigNs()));
        if (text.empty()) {
            text =
                x2::XmlNodeText(xmlsig::FindInDoc(doc, "BinarySecurityToken", Xc(xmlsig::kWsseNs)));
        }
        if (form != x509AsIs) text = WithoutBlanks(text);
        if (form == x509Pem && !text.empty()) text = PemWrap(text);
        if (form == x509Der) text = Base64Decode(text);
        certText = text;
        return !certText.empty();
    } catch (const std::exception& e) {
        LogException("GetX509", e, 101, "");
        err.AddError(kErrSign, "GetX509:" + xmlsig::ExceptionDetail(e));
        return false;
    }
}

TSignContext InitVerifyOn(TErr& err, xmlDoc* parsed, const std::string& xml,
                          const std::string& password, const std::vector<std::string>& caFiles,
                          const std::string& attrRegex) {
    if (!InitXmlSec(err)) return {};
    try {
        TSignContext ctx(xs::xmlSecDSigCtxCreate(nullptr));
        if (!ctx) {
            err.AddError(kErrSignInit, "");
            return {};
        }
        xmlsig::RestrictToSameDocument(ctx.get());
        if (!AllowOnlyAnswerAlgorithms(ctx.get())) {
            err.AddError(kErrSignInit, "");
            return {};
        }
        std::string der;
        if (!ReadX509(err, parsed, xml, der, x509Der)) {
            err.AddError(kErrSignInit, "V XML chybí podpis");
            return ctx;
        }
        for (const std::string& file : caFiles) {
            if (!FileExists(file)) {
                err.AddError(kErrSignInit,
                             "Ověřovací certifikát nebyl nalezen " + ShortFileName(file));
                return ctx;
            }
        }
        if (!caFiles.empty() || !attrRegex.empty()) {
            TCertChecker checker(err);
            checker.FailIfExpired = true;
            checker.SetCertificates(caFiles);
            if (!checker.openssl_verify_certdata(der, "", attrRegex, ctDER)) {
                ctx.reset();
                err.AddError(kErrBadXmlSignature, "Neplatný certifikát podpisu XML");
                return {};
            }
        }
        const std::string pass8 = Utf8ToCp1250(password);
        xmlSecKeyPtr key = xs::xmlSecCryptoAppKeyLoadMemory(
            reinterpret_cast<const xmlSecByte*>(der.data()), static_cast<xmlSecSize>(der.size()),
            xmlSecKeyDataFormatCertDer, pass8.empty() ? nullptr : pass8.c_str(), nullptr, nullptr);
        if (key == nullptr) {
            err.AddError(kErrSignInit, "signKey");
        } else {
            ctx->signKey = key;
        }
        return ctx;
    } catch (const std::exception& e) {
        LogException("InitSign", e, 101, "");
        err.AddError(kErrSignInit, "DLL");
        return {};
    }
}

bool VerifyOn(TErr& err, xmlDoc* parsed, const std::string& xml, const std::string& elementName,
              const std::string& id, const std::string& nsHref, bool reportInvalid,
              xmlSecDSigCtx* context) {
    try {
        x2::XmlDocPtr owned;
        xmlDoc* doc = AnswerDoc(parsed, xml, owned);
        xmlNode* sig = FindSignatureNode(doc);
        if (sig == nullptr) return false;
        const std::string nodeId = id.empty() ? GetNodeId(doc, elementName, nsHref) : id;
        xmlNode* node = FindNodeSetId(doc, elementName, "", false, nsHref);
        if (node == nullptr) return false;
        if (!nodeId.empty()) {
            if (xmlAttr* attr = x2::xmlHasProp(node, Xc("Id")); attr != nullptr) {
                x2::xmlAddID(nullptr, doc, Xc(nodeId), attr);
            }
        }
        if (const std::string refused = RefusedReference(sig); !refused.empty()) {
            if (reportInvalid) err.AddError(kErrBadXmlSignature, refused);
            return false;
        }
        const int rc = context == nullptr ? -1 : xs::xmlSecDSigCtxVerify(context, sig);
        if (rc != 0) {
            const std::string refused = RefusedAlgorithm(sig);
            err.AddError(kErrVerify, refused.empty() ? "VerifyErr " + std::to_string(rc) : refused);
            return false;
        }
        const bool valid = context->status == xmlSecDSigStatusSucceeded &&
                           SignatureCoversElement(doc, sig, node, nodeId);
        if (!valid && reportInvalid) err.AddError(kErrBadXmlSignature, "");
        return valid;
    } catch (const std::exception& e) {
        LogException("DSXVS", e, 101, "");
        err.AddError(kErrVerify, "");
        return false;
    }
}

}  // namespace

bool GetX509(TErr& err, const std::string& xml, std::string& certText, TX509Form form) {
    return ReadX509(err, nullptr, xml, certText, form);
}

TSignContext InitVerify(TErr& err, const std::string& xml, const std::string& password,
                        const std::vector<std::string>& caFiles, const std::string& attrRegex) {
    return InitVerifyOn(err, nullptr, xml, password, caFiles, attrRegex);
}

bool VerifyXML(TErr& err, const std::string& xml, const std::string& elementName,
               const std::string& id, const std::string& nsHref, bool reportInvalid,
               xmlSecDSigCtx* context) {
    return VerifyOn(err, nullptr, xml, elementName, id, nsHref, reportInvalid, context);
}

bool VerifyXMLWithCA(TErr& err, const std::string& xml, const std::string& elementName,
                     const std::string& id, const std::string& nsHref, bool reportInvalid,
                     const std::vector<std::string>& caFiles, const std::string& attrRegex) {
    // One parse for both steps; a text that does not parse takes the steps' own way, which
    // reports it as each of them does.
    x2::XmlDocPtr doc;
    try {
        doc = x2::XmlParseText(xml, x2::xpfDeclaredEncoding);
    } catch (const std::exception&) {
    }
    TSignContext ctx = InitVerifyOn(err, doc.get(), xml, "", caFiles, attrRegex);
    if (!ctx) return false;
    return VerifyOn(err, doc.get(), xml, elementName, id, nsHref, reportInvalid, ctx.get());
}

}  // namespace tarvik
