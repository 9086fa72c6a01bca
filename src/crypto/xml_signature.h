#pragma once
// XML signatures with xmlsec: signing a message element with the key of a certificate file,
// verifying a signed message with the certificate it carries, and the RSA-SHA256 signature of
// plain data from which the control codes PKP and BKP are made. Every function reports its
// failures into the TErr it is given and never raises.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/terr.h"
#include "crypto/libxml2dyn.h"
#include "crypto/libxmlsecdyn.h"
#include "crypto/signature_options.h"

namespace tarvik {

// Bits of the xmlsec option byte.
inline constexpr unsigned char xsoBase64NoLineBreaks = 1;

// Sets the option byte that the next successful InitXmlSec applies.
void SetXmlSecOptions(unsigned char options);

// One-time set-up of libxml2's settings, xmlsec and its OpenSSL engine. True once usable;
// errors 651, 653, 654 or an exception entry under "XMLSec". A failure is retried in full on
// the next call; after success nothing is done again.
[[nodiscard]] bool InitXmlSec(TErr& err);

// A signature context with its key; destroying it releases the key too.
struct SignContextDestroy {
    void operator()(xmlSecDSigCtx* ctx) const noexcept;
};
using TSignContext = std::unique_ptr<xmlSecDSigCtx, SignContextDestroy>;

// Releases a context that is not null.
void DestroySignContext(TSignContext& context);

// A context whose signing key is the private key of certFile (PKCS#12 unless the extension says
// PEM or DER certificate). Null on failure; without a key (error 663) the context still comes.
TSignContext InitSign(TErr& err, const std::string& certFile, const std::string& password);

// A context whose key is the certificate that the signed xml carries, optionally checked
// against CA files and a subject pattern first. Null when that check fails or on other errors.
// The context accepts only what an EET answer is signed with: exclusive canonicalisation (and
// the enveloped signature transform), RSA-SHA256 and SHA-256; any other algorithm makes the
// verification fail before anything runs.
TSignContext InitVerify(TErr& err, const std::string& xml, const std::string& password,
                        const std::vector<std::string>& caFiles, const std::string& attrRegex);

// Signs the element elementName (namespace nsHref) of xml, replacing xml by the signed text.
[[nodiscard]] bool SignXML(TErr& err, std::string& xml, const std::string& elementName,
                           const std::string& certBase64, const std::string& nsHref,
                           const TXMLSignatureSet& set, xmlSecDSigCtx* context,
                           const std::string& id);

// True when the first signature of xml is valid for the element elementName. xml is read in the
// encoding it declares; a second reference, or one other than the whole document or a plain
// "#Id", is invalid.
[[nodiscard]] bool VerifyXML(TErr& err, const std::string& xml, const std::string& elementName,
                             const std::string& id, const std::string& nsHref, bool reportInvalid,
                             xmlSecDSigCtx* context);

// InitSign + SignXML, the context released on every path.
[[nodiscard]] bool SignXMLWithCert(TErr& err, std::string& xml, const std::string& elementName,
                                   const std::string& certBase64, const std::string& nsHref,
                                   const TXMLSignatureSet& set, const std::string& password,
                                   const std::string& certFile, const std::string& id);

// InitVerify + VerifyXML, the context released on every path.
[[nodiscard]] bool VerifyXMLWithCA(TErr& err, const std::string& xml,
                                   const std::string& elementName, const std::string& id,
                                   const std::string& nsHref, bool reportInvalid,
                                   const std::vector<std::string>& caFiles,
                                   const std::string& attrRegex);

// Signs bytes with the context's key through one xmlsec transform (e.g. RSA-SHA256).
[[nodiscard]] bool EncryptDataCert(TErr& err, std::string_view data, std::string& signature,
                                   xmlSecDSigCtx* context, xmlSecTransformId transformClass);

// PKP: RSA-SHA256 signature of plainText (Windows-1250 bytes) with the key of certFile, in
// Base64 lines of 76 characters joined by CR LF. BKP: SHA-1 of the signature bytes as 40
// lower-case hexadecimal digits.
bool ComputeSignatureCodes(TErr& err, const std::string& plainText, std::string& pkpBase64,
                           const std::string& password, const std::string& certFile,
                           std::string& bkpHex);

// Forms of the certificate text that GetX509 gives.
enum TX509Form {
    x509AsIs = 0,      // the element's content unchanged
    x509NoBlanks = 1,  // blanks, tabs, CR and LF removed
    x509Pem = 2,       // PEM text
    x509Der = 3,       // the DER bytes
};

// The certificate that a signed message carries (ds:X509Certificate, else
// wsse:BinarySecurityToken), xml read in the encoding it declares. True when it is not empty.
bool GetX509(TErr& err, const std::string& xml, std::string& certText, TX509Form form);

// Appends a signature template for the element with Id "id-" + id to parent; its ds:Signature
// or null.
xmlNode* CreateSignatureTemplate(TErr& err, xmlDoc* doc, xmlNode* parent,
                                 const TXMLSignatureSet& set, const std::string& id);

// The first element name/nsHref of the document; with setId and a non-empty idValue it gets
// Id = idValue unless it has an Id attribute in any namespace.
xmlNode* FindNodeSetId(xmlDoc* doc, const std::string& name, const std::string& idValue, bool setId,
                       const std::string& nsHref);
// The Id attribute (any namespace) of that element; empty when missing.
std::string GetNodeId(xmlDoc* doc, const std::string& name, const std::string& nsHref);
// The first ds:Signature of the document.
xmlNode* FindSignatureNode(xmlDoc* doc);

}  // namespace tarvik
