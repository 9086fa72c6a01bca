/*
 * Shared helpers for signing and verification. They format an exception for error text and limit a
 * signature context to same-document URIs. They also map the option enums to xmlsec transform
 * classes, form the signed element's Id and find an element below the document root. They keep no
 * state: each call only reads its arguments or writes the context it is given.
 */
#include "crypto/xmlsig_internal.h"

#include "app/terr.h"

namespace tarvik::xmlsig {

std::string ExceptionDetail(const std::exception& e) {
    return ExceptionClassName(e) + " " + e.what();
}

// Only an empty URI and same-document fragments are allowed, and the same limit goes on the
// references, the transforms and both key-info retrieval contexts.
void RestrictToSameDocument(xmlSecDSigCtx* ctx) {
    const auto sameDoc = static_cast<xmlSecTransformUriType>(xmlSecTransformUriTypeEmpty |
                                                             xmlSecTransformUriTypeSameDocument);
    ctx->enabledReferenceUris = sameDoc;
    ctx->transformCtx.enabledUris = sameDoc;
    ctx->keyInfoReadCtx.retrievalMethodCtx.enabledUris = sameDoc;
    ctx->keyInfoWriteCtx.retrievalMethodCtx.enabledUris = sameDoc;
}

// Gives null only for a value outside the enum.
xmlSecTransformId SignatureKlass(TXMLSignatureMethod method) {
    namespace xs = libxmlsecdyn;
    switch (method) {
        case xsaRSASHA1:
            return xs::xmlSecTransformRsaSha1GetKlass();
        case xsaRSASHA224:
            return xs::xmlSecTransformRsaSha224GetKlass();
        case xsaRSASHA256:
            return xs::xmlSecTransformRsaSha256GetKlass();
        case xsaRSASHA384:
            return xs::xmlSecTransformRsaSha384GetKlass();
        case xsaRSASHA512:
            return xs::xmlSecTransformRsaSha512GetKlass();
        case xsaRSARipemd160:
            return xs::xmlSecTransformRsaRipemd160GetKlass();
    }
    return nullptr;
}

xmlSecTransformId DigestKlass(TXMLSignatureDigestMethod method) {
    namespace xs = libxmlsecdyn;
    switch (method) {
        case xsdmSHA1:
            return xs::xmlSecTransformSha1GetKlass();
        case xsdmSHA256:
            return xs::xmlSecTransformSha256GetKlass();
        case xsdmSHA512:
            return xs::xmlSecTransformSha512GetKlass();
        case xsdmRipemd160:
            return xs::xmlSecTransformRipemd160GetKlass();
    }
    return nullptr;
}

// With id "42", the result is "id-42"; when XMLDontAddDataIDPrefix is set, it stays "42".
std::string SignedElementId(const TXMLSignatureSet& set, const std::string& id) {
    return set.XMLDontAddDataIDPrefix ? id : "id-" + id;
}

xmlNode* FindInDoc(xmlDoc* doc, const char* name, const xmlChar* nsHref) {
    xmlNode* root = libxml2dyn::xmlDocGetRootElement(doc);
    if (root == nullptr) return nullptr;
    // An empty nsHref is turned into null, which the search takes as an element without a
    // namespace; the root itself can also be the match.
    if (nsHref != nullptr && *nsHref == 0) nsHref = nullptr;
    return libxmlsecdyn::xmlSecFindNode(root, libxml2dyn::Xc(name), nsHref);
}

}  // namespace tarvik::xmlsig
