#pragma once
// What the signing and verification files share: the WS-Security names and small helpers.
#include <exception>
#include <string>

#include "crypto/libxml2dyn.h"
#include "crypto/libxmlsecdyn.h"
#include "crypto/signature_options.h"

namespace tarvik::xmlsig {

inline constexpr const char* kWsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* kWsuNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr const char* kX509V3 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";

// Exception class name and message, as the error entries of this module show them.
std::string ExceptionDetail(const std::exception& e);

// References and key retrieval may only point into the same document: nothing is fetched.
void RestrictToSameDocument(xmlSecDSigCtx* ctx);

// The xmlsec transform classes of the signature and digest methods.
xmlSecTransformId SignatureKlass(TXMLSignatureMethod method);
xmlSecTransformId DigestKlass(TXMLSignatureDigestMethod method);

// The Id of the signed element for the message id.
std::string SignedElementId(const TXMLSignatureSet& set, const std::string& id);

// xmlSecFindNode below the root; an empty namespace means none.
xmlNode* FindInDoc(xmlDoc* doc, const char* name, const xmlChar* nsHref);

}  // namespace tarvik::xmlsig
