#pragma once
// How an XML signature is built: algorithms, where the signer's certificate goes, the shape of
// a template built on the spot and the prefix of the signature elements.
#include <string>

namespace tarvik {

enum TXMLSignatureMethod {
    xsaRSASHA1,
    xsaRSASHA224,
    xsaRSASHA256,
    xsaRSASHA384,
    xsaRSASHA512,
    xsaRSARipemd160,
};

enum TXMLSignatureDigestMethod {
    xsdmSHA1,
    xsdmSHA256,
    xsdmSHA512,
    xsdmRipemd160,
};

enum TXMLSignatureLocation {
    xslX509Certificate,        // the certificate stays in ds:X509Data/ds:X509Certificate
    xslBinarySecurityContext,  // it goes into wsse:BinarySecurityToken; key info refers to it
};

struct TXMLSignatureSet {
    TXMLSignatureMethod XMLSignatureMethod = xsaRSASHA1;
    TXMLSignatureLocation XMLSignatureLocation = xslX509Certificate;
    TXMLSignatureDigestMethod XMLDigestMethod = xsdmSHA1;
    bool XMLNoPreparedSgnAddECIncNameSpaces = false;  // built template gets ec:InclusiveNamespaces
    bool XMLNoPreparedSgnAddNoLBR = false;  // built element by element, without line breaks
    bool XMLDontAddDataIDPrefix = false;    // signed element's Id is the id itself, not "id-" + id
    std::string XMLSignNamePrefix;          // prefix of the signature elements ("ds")

    void Clear() { *this = TXMLSignatureSet{}; }
};

}  // namespace tarvik
