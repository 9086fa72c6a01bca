/*
 * Builds signing contexts and signs one message element. InitSign checks the certificate file and
 * creates a context limited to same-document URIs. It attaches a key reused from an earlier load,
 * or else reads one from the file and keeps it. SignXML parses the text, gives the target element
 * its Id and signs either an existing ds:Signature or a template built under wsse:Security.
 * PlaceCertificate then trims the certificates xmlsec wrote down to the signer's and puts it where
 * the options say. On destruction, a key that TakeBackSignKey accepts is detached before the
 * context goes.
 */
#include <exception>
#include <string>
#include <vector>

#include "app/error_texts.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/text_util.h"
#include "crypto/cert_reuse.h"
#include "crypto/certificates.h"
#include "crypto/xml_signature.h"
#include "crypto/xmlsig_internal.h"
#include "platform/base64.h"
#include "platform/cp1250.h"
#include "platform/files.h"

namespace tarvik {
namespace {

namespace lib = libeay32dyn;
namespace x2 = libxml2dyn;
namespace xs = libxmlsecdyn;
using x2::Xc;

// The extension counts only when the last dot comes after the last slash: "dir.d/cert" has none
// and is read as PKCS#12, while "x.PEM" lowercases to pem.
xmlSecKeyDataFormat KeyFormatFor(const std::string& certFile) {
    const std::size_t dot = certFile.find_last_of("./");
    const std::string ext = (dot == std::string::npos || certFile[dot] != '.')
                                ? std::string()
                                : LowerCaseUtf8(certFile.substr(dot + 1));
    if (ext == "pem") return xmlSecKeyDataFormatCertPem;
    if (ext == "cer" || ext == "der" || ext == "crt") return xmlSecKeyDataFormatCertDer;
    return xmlSecKeyDataFormatPkcs12;
}

// Unlinked before it is freed, so the parent's child list never holds a freed node.
void RemoveNode(xmlNode* node) {
    x2::xmlUnlinkNode(node);
    x2::xmlFreeNode(node);
}

// Whether the certificate in the Base64 text is the one of the private key.
bool CertificateOfKey(const std::string& base64, const EVP_PKEY* key) {
    const std::string der = Base64Decode(base64);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    lib::X509Ptr x509(lib::d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!x509) return false;
    // A mismatch queues an error that is no error here.
    lib::ERR_set_mark();
    // The result is 1 only when the certificate's public key pairs with key; an undecodable Base64
    // text has already returned false.
    const bool match = lib::X509_check_private_key(x509.get(), key) == 1;
    lib::ERR_pop_to_mark();
    return match;
}

// The signer's certificate among those xmlsec wrote: the one whose public key belongs to the
// private key, whatever the number and order of the file's certificates. The others go: the
// key info and the token carry the signer's certificate only.
xmlNode* KeepSignersCertificate(xmlNode* x509Data, xmlSecKeyPtr signKey) {
    if (x509Data == nullptr) return nullptr;
    // With no key or key value, key stays null, and only the single-certificate rule below can
    // pick the signer.
    xmlSecKeyDataPtr value = signKey == nullptr ? nullptr : xs::xmlSecKeyGetValue(signKey);
    const EVP_PKEY* key = value == nullptr ? nullptr : xs::xmlSecCryptoKeyDataGetEvp(value);
    std::vector<xmlNode*> certs;
    xmlNode* signer = nullptr;
    for (xmlNode* n = xs::xmlSecGetNextElementNode(x509Data->children); n != nullptr;
         n = xs::xmlSecGetNextElementNode(n->next)) {
        // Only X509Certificate children are counted and may be removed; other X509Data children
        // stay.
        if (x2::XmlNodeName(n) != "X509Certificate") continue;
        certs.push_back(n);
        if (signer == nullptr && key != nullptr && CertificateOfKey(x2::XmlNodeText(n), key))
            signer = n;
    }
    // Without a key to match (a template filled before), the only certificate is the signer's.
    if (signer == nullptr && certs.size() == 1) signer = certs.front();
    // When several certificates exist and none matches, every one is removed and null is returned.
    for (xmlNode* n : certs)
        if (n != signer) RemoveNode(n);
    return signer;
}

// After signing: the certificate goes where the set says.
void PlaceCertificate(xmlDoc* doc, const std::string& certBase64, const TXMLSignatureSet& set,
                      xmlSecKeyPtr signKey) {
    // When certBase64 is given, it replaces the kept certificate's text (X509Certificate location
    // only) and becomes the token text; otherwise the kept certificate's trimmed text is used.
    xmlNode* x509Data = xmlsig::FindInDoc(doc, "X509Data", xs::xmlSecDSigNs());
    xmlNode* x509Cert = KeepSignersCertificate(x509Data, signKey);
    std::string certText;
    if (!certBase64.empty()) {
        if (set.XMLSignatureLocation == xslX509Certificate && x509Cert != nullptr)
            x2::XmlSetText(x509Cert, certBase64);
        certText = certBase64;
    } else if (x509Cert != nullptr) {
        certText = Trim(x2::XmlNodeText(x509Cert));
    }
    // For the token location the text goes into wsse:BinarySecurityToken and the whole X509Data is
    // dropped, but only when both the token and some text exist.
    if (set.XMLSignatureLocation != xslBinarySecurityContext) return;
    try {
        xmlNode* token = xmlsig::FindInDoc(doc, "BinarySecurityToken", Xc(xmlsig::kWsseNs));
        if (token != nullptr && !certText.empty()) {
            x2::XmlSetText(token, certText);
            if (x509Data != nullptr) RemoveNode(x509Data);
        }
    } catch (const std::exception&) {
        // The signature stands; the token is only a courtesy copy of the certificate.
    }
}

}  // namespace

void SignContextDestroy::operator()(xmlSecDSigCtx* ctx) const noexcept {
    if (ctx == nullptr) return;
    // When TakeBackSignKey accepts the key, the pointer is cleared so xmlSecDSigCtxDestroy does
    // not destroy a key that is kept for reuse.
    if (TakeBackSignKey(ctx->signKey)) ctx->signKey = nullptr;
    xs::xmlSecDSigCtxDestroy(ctx);
}

void DestroySignContext(TSignContext& context) {
    context.reset();
}

TSignContext InitSign(TErr& err, const std::string& certFile, const std::string& password) {
    // These checks come before any xmlsec set-up, so a missing file costs no initialisation.
    if (certFile.empty()) {
        err.AddError(kErrXmlInit, "Nedefinovaný certifikát");
        return {};
    }
    if (!FileExists(certFile)) {
        err.AddError(kErrFileNotFound, ShortFileName(certFile));
        return {};
    }
    try {
        // The certificate check and the key share one opening of the file.
        const TCertReuse reuse;
        if (!InitXmlSec(err)) return {};
        if (!CheckCertificate(err, certFile, password, "", ctDetect)) return {};
        TSignContext ctx(xs::xmlSecDSigCtxCreate(nullptr));
        if (!ctx) {
            err.AddError(kErrSignInit, "");
            return {};
        }
        xmlsig::RestrictToSameDocument(ctx.get());
        // A key already kept for this file and password is used as it is, without reading the file
        // again.
        ctx->signKey = ReusedSignKey(certFile, password);
        if (ctx->signKey != nullptr) return ctx;
        const xmlSecKeyDataFormat format = KeyFormatFor(certFile);
        // Only PKCS#12 files try SignKeyFromReadFile first. PEM or DER files, or a failed read,
        // fall back to xmlsec's loader. That loader gets the password in Windows-1250, with an
        // empty password passed as null.
        xmlSecKeyPtr key =
            format == xmlSecKeyDataFormatPkcs12 ? SignKeyFromReadFile(certFile, password) : nullptr;
        if (key == nullptr) {
            const std::string pass8 = Utf8ToCp1250(password);
            key = xs::xmlSecCryptoAppKeyLoad(certFile.c_str(), format,
                                             pass8.empty() ? nullptr : pass8.c_str(), nullptr,
                                             nullptr);
        }
        // The context still comes back without a key, so the caller sees the certificate error;
        // EncryptDataCert then refuses it for the null signKey.
        if (key == nullptr) {
            err.AddError(kErrCertInit, "");
            return ctx;
        }
        ctx->signKey = key;
        // Named after the file and kept under file and password, so a later InitSign with the same
        // pair can reuse it.
        xs::xmlSecKeySetName(key, Xc(certFile));
        KeepSignKey(certFile, password, key);
        return ctx;
    } catch (const std::exception& e) {
        LogException("InitSign", e, 101, "");
        err.AddError(kErrSignInit, "DLL");
        return {};
    }
}

// Works on a parsed copy; xml is written only at the end, after signing succeeded.
bool SignXML(TErr& err, std::string& xml, const std::string& elementName,
             const std::string& certBase64, const std::string& nsHref, const TXMLSignatureSet& set,
             xmlSecDSigCtx* context, const std::string& id) {
    try {
        x2::XmlDocPtr doc = x2::XmlParseText(xml);
        const std::string idValue = xmlsig::SignedElementId(set, id);
        // The Id is added only when the element has none, so an existing Id is never overwritten.
        xmlNode* node = FindNodeSetId(doc.get(), elementName, idValue, true, nsHref);
        if (node == nullptr) {
            err.AddError(kErrSignTagNotFound, elementName);
            return false;
        }
        // An existing signature is signed as the template. Otherwise a new one goes under
        // wsse:Security, and when Security is missing CreateSignatureTemplate returns null.
        xmlNode* sig = FindSignatureNode(doc.get());
        if (sig == nullptr) {
            xmlNode* security = xmlsig::FindInDoc(doc.get(), "Security", Xc(xmlsig::kWsseNs));
            sig = CreateSignatureTemplate(err, doc.get(), security, set, id);
        }
        if (sig == nullptr) {
            err.AddError(kErrSignNodeNotFound, "");
            return false;
        }
        // Registering the attribute as an ID lets xmlsec resolve the "#..." reference to this
        // element; without a DTD, parsing alone does not mark Id as an ID.
        if (xmlAttr* attr = x2::xmlHasProp(node, Xc("Id")); attr != nullptr) {
            x2::xmlAddID(nullptr, doc.get(), Xc(idValue), attr);
        }
        // A null context is reported like a failed sign, with code -1.
        const int rc = context == nullptr ? -1 : xs::xmlSecDSigCtxSign(context, sig);
        if (rc != 0) {
            err.AddError(kErrSign, "SignErr " + std::to_string(rc));
            return false;
        }
        // Runs after signing because xmlsec writes the key's certificates into X509Data while it
        // signs.
        PlaceCertificate(doc.get(), certBase64, set, context->signKey);
        return x2::XmlDocToString(doc.get(), xml);
    } catch (const std::exception& e) {
        LogException("DSXDS", e, 101, "");
        err.AddError(kErrSign, "DSXDS:" + xmlsig::ExceptionDetail(e));
        return false;
    }
}

bool SignXMLWithCert(TErr& err, std::string& xml, const std::string& elementName,
                     const std::string& certBase64, const std::string& nsHref,
                     const TXMLSignatureSet& set, const std::string& password,
                     const std::string& certFile, const std::string& id) {
    TSignContext ctx = InitSign(err, certFile, password);
    if (!ctx) return false;
    // ctx goes out of scope on return, so the context is released whatever SignXML returns.
    return SignXML(err, xml, elementName, certBase64, nsHref, set, ctx.get(), id);
}

}  // namespace tarvik
