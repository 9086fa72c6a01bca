/*
 * Builds the SOAP envelope of an EET request as a libxml2 tree. The root is parsed from a fixed
 * text, then come the WS-Security header with the binary token, the signature template when asked
 * for, and last the Body, which the caller fills. One message Id links the parts: token wsu:Id
 * "X509-id", signature Ids "SIG-id" and "KI-id", Reference URI "#id-id" pointing at the Body's
 * wsu:Id "id-id", and key reference "#X509-id". With an empty Id, none of these Ids or URIs are
 * set.
 */
#include "eetclient/soap_envelope.h"

#include "crypto/libxmlsecdyn.h"

namespace tarvik {

namespace {

namespace x2 = libxml2dyn;
using x2::Xc;

std::string Str(const xmlChar* s) {
    return std::string(x2::Sv(s));
}

xmlNode* AddChild(xmlNode* parent, xmlNs* ns, const char* name) {
    return x2::xmlNewChild(parent, ns, Xc(name), nullptr);
}

void SetAttr(xmlNode* node, const char* name, const std::string& value) {
    x2::xmlSetProp(node, Xc(name), Xc(value));
}

// ec:InclusiveNamespaces with its own namespace declaration.
void AddInclusiveNamespaces(xmlNode* parent, const std::string& exc, const char* prefixList) {
    // The element is created without a namespace and then given one declared on itself, so the ec
    // prefix is in scope only there. An empty prefixList still writes PrefixList="".
    xmlNode* inc = AddChild(parent, nullptr, "InclusiveNamespaces");
    inc->ns = x2::xmlNewNs(inc, Xc(exc), Xc("ec"));
    SetAttr(inc, "PrefixList", prefixList);
}

}  // namespace

bool CreateSOAPEnvelope(x2::XmlDocPtr& doc, const std::string& id, bool withSignTemplate,
                        xmlNode*& body) {
    body = nullptr;
    // Parsing the root from text declares the soap prefix on the envelope. root->ns is then the
    // SOAP namespace used for mustUnderstand and for Body.
    doc = x2::XmlParseText(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                       "<soap:Envelope xmlns:soap=\"") +
                           kSoapEnvNs + "\"/>");
    xmlNode* root = x2::xmlDocGetRootElement(doc.get());
    xmlNs* soapNs = root->ns;

    xmlNode* header = AddChild(root, nullptr, "Header");
    // Header declares the same SOAP namespace again, under the prefix SOAP-ENV. Body instead uses
    // the root's soap prefix.
    header->ns = x2::xmlNewNs(header, Xc(kSoapEnvNs), Xc("SOAP-ENV"));

    xmlNode* security = AddChild(header, nullptr, "Security");
    xmlNs* wsse = x2::xmlNewNs(security, Xc(kWsseNs), Xc("wsse"));
    xmlNs* wsu = x2::xmlNewNs(security, Xc(kWsuNs), Xc("wsu"));
    security->ns = wsse;
    x2::xmlSetNsProp(security, soapNs, Xc("mustUnderstand"), Xc("1"));

    xmlNode* token = AddChild(security, wsse, "BinarySecurityToken");
    SetAttr(token, "EncodingType", kB64EncodingType);
    SetAttr(token, "ValueType", kX509V3ValueType);
    if (!id.empty()) x2::xmlSetNsProp(token, wsu, Xc("Id"), Xc("X509-" + id));

    if (withSignTemplate) {
        namespace xs = libxmlsecdyn;
        const std::string exc = Str(xs::xmlSecHrefExcC14N());
        xmlNode* sig = AddChild(security, nullptr, "Signature");
        xmlNs* ds = x2::xmlNewNs(sig, xs::xmlSecDSigNs(), Xc("ds"));
        sig->ns = ds;
        if (!id.empty()) SetAttr(sig, "Id", "SIG-" + id);

        xmlNode* signedInfo = AddChild(sig, ds, "SignedInfo");
        xmlNode* c14n = AddChild(signedInfo, ds, "CanonicalizationMethod");
        SetAttr(c14n, "Algorithm", exc);
        // The canonicalization lists the soap prefix as inclusive; the reference transform lists
        // no prefix.
        AddInclusiveNamespaces(c14n, exc, "soap");
        SetAttr(AddChild(signedInfo, ds, "SignatureMethod"), "Algorithm",
                Str(xs::xmlSecHrefRsaSha256()));
        xmlNode* ref = AddChild(signedInfo, ds, "Reference");
        if (!id.empty()) SetAttr(ref, "URI", "#id-" + id);
        xmlNode* transform = AddChild(AddChild(ref, ds, "Transforms"), ds, "Transform");
        SetAttr(transform, "Algorithm", exc);
        AddInclusiveNamespaces(transform, exc, "");
        SetAttr(AddChild(ref, ds, "DigestMethod"), "Algorithm", Str(xs::xmlSecHrefSha256()));
        // DigestValue, SignatureValue and X509Certificate are left empty for the signer to fill.
        AddChild(ref, ds, "DigestValue");

        AddChild(sig, ds, "SignatureValue");

        xmlNode* keyInfo = AddChild(sig, ds, "KeyInfo");
        if (!id.empty()) SetAttr(keyInfo, "Id", "KI-" + id);
        xmlNode* str = AddChild(keyInfo, nullptr, "SecurityTokenReference");
        xmlNs* strWsse = x2::xmlNewNs(str, Xc(kWsseNs), Xc("wsse"));
        x2::xmlNewNs(str, Xc(kWsuNs), Xc("wsu"));
        str->ns = strWsse;
        xmlNode* strRef = AddChild(str, strWsse, "Reference");
        if (!id.empty()) SetAttr(strRef, "URI", "#X509-" + id);
        SetAttr(strRef, "ValueType", kX509V3ValueType);
        AddChild(AddChild(keyInfo, ds, "X509Data"), ds, "X509Certificate");
    }

    body = AddChild(root, soapNs, "Body");
    xmlNs* bodyWsu = x2::xmlNewNs(body, Xc(kWsuNs), Xc("wsu"));
    if (!id.empty()) x2::xmlSetNsProp(body, bodyWsu, Xc("Id"), Xc("id-" + id));
    return body != nullptr;
}

}  // namespace tarvik
