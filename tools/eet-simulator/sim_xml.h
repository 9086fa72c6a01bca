#pragma once
// Namespaces and owners of libxml2 and xmlsec objects shared by the request check and the
// answer builder.
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <xmlsec/keys.h>
#include <xmlsec/xmldsig.h>

#include <memory>
#include <string>
#include <string_view>

namespace tarvik::sim {

inline constexpr const char* kNsSoap = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kNsWsse =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* kNsWsu =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr const char* kNsDs = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr const char* kNsEet = "http://fs.mfcr.cz/eet/schema/v3";
inline constexpr const char* kEetPath = "/eet/services/EETServiceSOAP/v3";

struct XmlDeleter {
    void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
    void operator()(xmlChar* p) const { xmlFree(p); }
    void operator()(xmlSchemaValidCtxt* p) const { xmlSchemaFreeValidCtxt(p); }
    void operator()(xmlSchema* p) const { xmlSchemaFree(p); }
    void operator()(xmlSchemaParserCtxt* p) const { xmlSchemaFreeParserCtxt(p); }
    void operator()(xmlSecKey* p) const { xmlSecKeyDestroy(p); }
    void operator()(xmlSecDSigCtx* p) const { xmlSecDSigCtxDestroy(p); }
};
template <class T>
using XmlPtr = std::unique_ptr<T, XmlDeleter>;

inline const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

// Parses without network access and without expanding or loading entities.
XmlPtr<xmlDoc> ParseXml(std::string_view text);

// The first element child of parent with this local name and namespace, or null.
xmlNode* ChildElement(const xmlNode* parent, const char* name, const char* ns);
// Depth-first search below (and including) node.
xmlNode* FindElement(xmlNode* node, const char* name, const char* ns);

// Attribute without namespace ("" when missing) and whether it is present.
std::string Attr(const xmlNode* node, const char* name);
bool HasAttr(const xmlNode* node, const char* name);
std::string Text(const xmlNode* node);

// Registers the wsu:Id of node as an XML Id so a signature reference finds it.
bool RegisterWsuId(xmlDoc* doc, xmlNode* node, std::string& id);

// A schema from a file, or null with the reason in error.
XmlPtr<xmlSchema> LoadSchema(const std::string& file, std::string& error);

}  // namespace tarvik::sim
