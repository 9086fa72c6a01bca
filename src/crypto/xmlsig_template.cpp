/*
 * Builds the ds:Signature template that SignXML signs when the document has none, and finds
 * elements by name and namespace. CreateSignatureTemplate either assembles every element by hand
 * with no whitespace, or uses xmlsec's template functions, which put line breaks between elements.
 * Both give exclusive canonicalisation, one Reference with one transform, empty DigestValue and
 * SignatureValue, and a KeyInfo with an empty X509Data. A wsse:SecurityTokenReference is added for
 * the token location. An empty id leaves out the Id, URI and token-reference URI attributes.
 */
#include <exception>
#include <string>

#include "crypto/xml_signature.h"
#include "crypto/xmlsig_internal.h"

namespace tarvik {
namespace {

namespace x2 = libxml2dyn;
namespace xs = libxmlsecdyn;
using x2::Xc;

void AddInclusiveNamespaces(xmlNode* parent, const char* prefixList) {
    // Carries its own ec namespace declaration; callers pass PrefixList "soap" for the
    // canonicalisation method and an empty list for the reference transform.
    xmlNode* el = x2::xmlNewChild(parent, nullptr, Xc("InclusiveNamespaces"), nullptr);
    el->ns = x2::xmlNewNs(el, xs::xmlSecHrefExcC14N(), Xc("ec"));
    x2::xmlSetProp(el, Xc("PrefixList"), Xc(prefixList));
}

void AddTokenReference(xmlNode* keyInfo, const std::string& id) {
    xmlNode* str = x2::xmlNewChild(keyInfo, nullptr, Xc("SecurityTokenReference"), nullptr);
    xmlNs* wsse = x2::xmlNewNs(str, Xc(xmlsig::kWsseNs), Xc("wsse"));
    x2::xmlNewNs(str, Xc(xmlsig::kWsuNs), Xc("wsu"));
    str->ns = wsse;
    xmlNode* ref = x2::xmlNewChild(str, wsse, Xc("Reference"), nullptr);
    // With id "42" the URI is "#X509-42"; an empty id writes no URI but still writes ValueType.
    if (!id.empty()) x2::xmlSetProp(ref, Xc("URI"), Xc("#X509-" + id));
    x2::xmlSetProp(ref, Xc("ValueType"), Xc(xmlsig::kX509V3));
}

// Element by element, without line breaks.
xmlNode* AssembleTemplate(xmlNode* parent, const TXMLSignatureSet& set, const std::string& id) {
    const xmlChar* exc = xs::xmlSecHrefExcC14N();
    xmlNode* sig = x2::xmlNewChild(parent, nullptr, Xc("Signature"), nullptr);
    const std::string& prefix = set.XMLSignNamePrefix;
    // An empty prefix makes the xmldsig namespace the default namespace of Signature.
    xmlNs* ds = x2::xmlNewNs(sig, xs::xmlSecDSigNs(), prefix.empty() ? nullptr : Xc(prefix));
    sig->ns = ds;
    if (!id.empty()) x2::xmlSetProp(sig, Xc("Id"), Xc("SIG-" + id));

    xmlNode* signedInfo = x2::xmlNewChild(sig, ds, Xc("SignedInfo"), nullptr);
    xmlNode* c14n = x2::xmlNewChild(signedInfo, ds, Xc("CanonicalizationMethod"), nullptr);
    x2::xmlSetProp(c14n, Xc("Algorithm"), exc);
    if (set.XMLNoPreparedSgnAddECIncNameSpaces) AddInclusiveNamespaces(c14n, "soap");
    xmlNode* method = x2::xmlNewChild(signedInfo, ds, Xc("SignatureMethod"), nullptr);
    // The Algorithm URIs come from the transform classes' hrefs, the same classes xmlsec uses when
    // it signs.
    x2::xmlSetProp(method, Xc("Algorithm"), xmlsig::SignatureKlass(set.XMLSignatureMethod)->href);
    xmlNode* ref = x2::xmlNewChild(signedInfo, ds, Xc("Reference"), nullptr);
    // With id "42" and the prefix, the URI is "#id-42", the same value FindNodeSetId gives the
    // element.
    if (!id.empty()) x2::xmlSetProp(ref, Xc("URI"), Xc("#" + xmlsig::SignedElementId(set, id)));
    xmlNode* transforms = x2::xmlNewChild(ref, ds, Xc("Transforms"), nullptr);
    xmlNode* transform = x2::xmlNewChild(transforms, ds, Xc("Transform"), nullptr);
    x2::xmlSetProp(transform, Xc("Algorithm"), exc);
    if (set.XMLNoPreparedSgnAddECIncNameSpaces) AddInclusiveNamespaces(transform, "");
    xmlNode* digest = x2::xmlNewChild(ref, ds, Xc("DigestMethod"), nullptr);
    x2::xmlSetProp(digest, Xc("Algorithm"), xmlsig::DigestKlass(set.XMLDigestMethod)->href);
    x2::xmlNewChild(ref, ds, Xc("DigestValue"), nullptr);

    x2::xmlNewChild(sig, ds, Xc("SignatureValue"), nullptr);
    xmlNode* keyInfo = x2::xmlNewChild(sig, ds, Xc("KeyInfo"), nullptr);
    if (!id.empty()) x2::xmlSetProp(keyInfo, Xc("Id"), Xc("KI-" + id));
    // The token reference is placed before X509Data within KeyInfo.
    if (set.XMLSignatureLocation == xslBinarySecurityContext) AddTokenReference(keyInfo, id);
    xmlNode* x509Data = x2::xmlNewChild(keyInfo, ds, Xc("X509Data"), nullptr);
    x2::xmlNewChild(x509Data, ds, Xc("X509Certificate"), nullptr);
    return sig;
}

// With xmlsec's template functions (line breaks between the elements).
xmlNode* XmlSecTemplate(xmlDoc* doc, xmlNode* parent, const TXMLSignatureSet& set,
                        const std::string& id) {
    const xmlSecTransformId exc = xs::xmlSecTransformExclC14NGetKlass();
    const std::string& prefix = set.XMLSignNamePrefix;
    xmlNode* sig = xs::xmlSecTmplSignatureCreateNsPref(
        doc, exc, xmlsig::SignatureKlass(set.XMLSignatureMethod), nullptr,
        prefix.empty() ? nullptr : Xc(prefix));
    if (sig == nullptr) return nullptr;
    // When it cannot be attached, the detached node is freed directly.
    if (x2::xmlAddChild(parent, sig) == nullptr) {
        x2::xmlFreeNode(sig);
        return nullptr;
    }
    if (!id.empty()) x2::xmlSetProp(sig, Xc("Id"), Xc("SIG-" + id));
    const std::string uri = id.empty() ? std::string() : "#" + xmlsig::SignedElementId(set, id);
    xmlNode* ref =
        xs::xmlSecTmplSignatureAddReference(sig, xmlsig::DigestKlass(set.XMLDigestMethod), nullptr,
                                            id.empty() ? nullptr : Xc(uri), nullptr);
    xmlNode* transform = ref == nullptr ? nullptr : xs::xmlSecTmplReferenceAddTransform(ref, exc);
    // Built even for an empty id, but then only null is passed.
    const std::string keyInfoId = "KI-" + id;
    xmlNode* keyInfo =
        xs::xmlSecTmplSignatureEnsureKeyInfo(sig, id.empty() ? nullptr : Xc(keyInfoId));
    // A failed step unlinks and frees the whole partly built signature, so parent is left as it
    // was.
    if (transform == nullptr || keyInfo == nullptr) {
        x2::xmlUnlinkNode(sig);
        x2::xmlFreeNode(sig);
        return nullptr;
    }
    if (set.XMLSignatureLocation == xslBinarySecurityContext) AddTokenReference(keyInfo, id);
    xs::xmlSecTmplKeyInfoAddX509Data(keyInfo);
    if (set.XMLNoPreparedSgnAddECIncNameSpaces) {
        // Found by searching the document, since the template call gives no handle to
        // CanonicalizationMethod.
        xmlNode* c14n = xmlsig::FindInDoc(doc, "CanonicalizationMethod", xs::xmlSecDSigNs());
        if (c14n != nullptr) AddInclusiveNamespaces(c14n, "soap");
        AddInclusiveNamespaces(transform, "");
    }
    return sig;
}

}  // namespace

xmlNode* CreateSignatureTemplate(TErr& err, xmlDoc* doc, xmlNode* parent,
                                 const TXMLSignatureSet& set, const std::string& id) {
    // A null doc or parent gives null with no error entry; SignXML then reports the missing
    // signature node.
    if (doc == nullptr || parent == nullptr) return nullptr;
    try {
        return set.XMLNoPreparedSgnAddNoLBR ? AssembleTemplate(parent, set, id)
                                            : XmlSecTemplate(doc, parent, set, id);
    } catch (const std::exception& e) {
        err.AddErrorException(e, "CreateSignatureTemplate");
        return nullptr;
    }
}

xmlNode* FindNodeSetId(xmlDoc* doc, const std::string& name, const std::string& idValue, bool setId,
                       const std::string& nsHref) {
    xmlNode* node = xmlsig::FindInDoc(doc, name.c_str(), Xc(nsHref));
    // An empty idValue or setId false sets nothing.
    if (node != nullptr && setId && !idValue.empty() && x2::xmlHasProp(node, Xc("Id")) == nullptr) {
        x2::xmlSetProp(node, Xc("Id"), Xc(idValue));
    }
    return node;
}

std::string GetNodeId(xmlDoc* doc, const std::string& name, const std::string& nsHref) {
    xmlNode* node = xmlsig::FindInDoc(doc, name.c_str(), Xc(nsHref));
    // xmlHasProp matches Id by name in any namespace; an element that is missing, or has no Id,
    // gives empty.
    if (node == nullptr || x2::xmlHasProp(node, Xc("Id")) == nullptr) return {};
    return x2::XmlGetAttr(node, "Id");
}

xmlNode* FindSignatureNode(xmlDoc* doc) {
    // Gives the first ds:Signature in document order, the root included.
    return xmlsig::FindInDoc(doc, "Signature", xs::xmlSecDSigNs());
}

}  // namespace tarvik
