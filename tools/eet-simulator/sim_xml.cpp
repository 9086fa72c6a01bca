/*
 * Wraps libxml2 for the simulator: parses a message into an owned document, walks it by local name
 * plus namespace URI, copies attribute values and text out as std::string, registers wsu:Id
 * attributes as XML IDs and loads an XSD schema. Temporary libxml2 strings are freed through
 * XmlPtr.
 */
#include "sim_xml.h"

#include <libxml/parser.h>
#include <libxml/valid.h>

namespace tarvik::sim {

XmlPtr<xmlDoc> ParseXml(std::string_view text) {
    // Inputs over 16 MiB are refused before the size is cast to int.
    if (text.size() > 16 * 1024 * 1024) return nullptr;
    return XmlPtr<xmlDoc>(xmlReadMemory(text.data(), static_cast<int>(text.size()), "message.xml",
                                        nullptr,
                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

namespace {
bool IsElement(const xmlNode* n, const char* name, const char* ns) {
    // A node without a namespace never matches, even when its local name does.
    return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, X(name)) == 0 && n->ns != nullptr &&
           xmlStrcmp(n->ns->href, X(ns)) == 0;
}
}  // namespace

xmlNode* ChildElement(const xmlNode* parent, const char* name, const char* ns) {
    if (!parent) return nullptr;
    for (xmlNode* c = parent->children; c; c = c->next)
        if (IsElement(c, name, ns)) return c;
    return nullptr;
}

xmlNode* FindElement(xmlNode* node, const char* name, const char* ns) {
    // Walks node and its following siblings, descending only into element nodes, so the first
    // match in document order wins.
    for (xmlNode* n = node; n; n = n->next) {
        if (IsElement(n, name, ns)) return n;
        if (n->type == XML_ELEMENT_NODE)
            if (xmlNode* found = FindElement(n->children, name, ns)) return found;
    }
    return nullptr;
}

std::string Attr(const xmlNode* node, const char* name) {
    XmlPtr<xmlChar> v(node ? xmlGetNoNsProp(node, X(name)) : nullptr);
    // A missing node and a missing attribute both give "", so use HasAttr to tell them from an
    // empty value.
    return v ? reinterpret_cast<const char*>(v.get()) : "";
}

bool HasAttr(const xmlNode* node, const char* name) {
    return node && xmlHasNsProp(node, X(name), nullptr) != nullptr;
}

std::string Text(const xmlNode* node) {
    XmlPtr<xmlChar> v(node ? xmlNodeGetContent(node) : nullptr);
    return v ? reinterpret_cast<const char*>(v.get()) : "";
}

bool RegisterWsuId(xmlDoc* doc, xmlNode* node, std::string& id) {
    xmlAttr* attr = node ? xmlHasNsProp(node, X("Id"), X(kNsWsu)) : nullptr;
    if (!attr) return false;
    // The value is joined from the attribute's child nodes with entities substituted.
    XmlPtr<xmlChar> v(xmlNodeListGetString(doc, attr->children, 1));
    if (!v || *v == 0) return false;
    id = reinterpret_cast<const char*>(v.get());
    // id is already set here; an Id already registered succeeds only when it belongs to this same
    // attribute, so a duplicate Id on another element fails.
    if (xmlAttr* existing = xmlGetID(doc, v.get())) return existing == attr;
    return xmlAddID(nullptr, doc, v.get(), attr) != nullptr;
}

XmlPtr<xmlSchema> LoadSchema(const std::string& file, std::string& error) {
    XmlPtr<xmlSchemaParserCtxt> ctx(xmlSchemaNewParserCtxt(file.c_str()));
    XmlPtr<xmlSchema> schema(ctx ? xmlSchemaParse(ctx.get()) : nullptr);
    if (!schema) error = "schéma " + file + " nelze načíst";
    return schema;
}

}  // namespace tarvik::sim
