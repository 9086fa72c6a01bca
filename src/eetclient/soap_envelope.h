#pragma once
// The SOAP 1.1 envelope of an EET request with its WS-Security header and, when asked for, the
// signature template that the signer fills.
#include <string>

#include "crypto/libxml2dyn.h"

namespace tarvik {

inline constexpr const char* kSoapEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kWsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* kWsuNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr const char* kB64EncodingType =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-soap-message-security-1.0#Base64Binary";
inline constexpr const char* kX509V3ValueType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
inline constexpr const char* kEETNs = "http://fs.mfcr.cz/eet/schema/v3";

// Builds the envelope into doc (replacing what it held) with the message Id id (may be empty)
// and, with withSignTemplate, the signature template. body receives soap:Body; true when it
// exists. Raises std::runtime_error only when the XML library cannot be used.
bool CreateSOAPEnvelope(libxml2dyn::XmlDocPtr& doc, const std::string& id, bool withSignTemplate,
                        xmlNode*& body);

}  // namespace tarvik
