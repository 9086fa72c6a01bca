/*
 * Parses an EET answer with libxml2 into AnswerFacts in stages, stopping at the first stage whose
 * element is missing and leaving every later field at its default. It reads the whole text without
 * network access or error output, records the root's prefixed name, whether the SOAP Body carries
 * a wsu Id, and whether a signature element exists anywhere. It then takes the first Odpoved in
 * the EET namespace and checks only that element against the schema, which is parsed once per
 * process. Finally it copies the header, error, confirmation and warning values from that Odpoved.
 * Each libxml2 object is held in Ptr, whose Deleter picks the matching free function by pointer
 * type.
 */
#include "eet_answer_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <memory>

#include "support/test_support.h"

namespace tarvik::test {

namespace {

const char* const kEet = "http://fs.mfcr.cz/eet/schema/v3";

struct Deleter {
    void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
    void operator()(xmlSchema* p) const { xmlSchemaFree(p); }
    void operator()(xmlSchemaParserCtxt* p) const { xmlSchemaFreeParserCtxt(p); }
    void operator()(xmlSchemaValidCtxt* p) const { xmlSchemaFreeValidCtxt(p); }
    void operator()(xmlChar* p) const { xmlFree(p); }
};
template <class T>
using Ptr = std::unique_ptr<T, Deleter>;

const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

// Depth-first pre-order search over n, its following siblings and all their descendants, returning
// the first element whose local name matches and, when ns is non-null, whose namespace href
// matches too. Started at odpoved->children, it never leaves the Odpoved subtree, so a same-named
// element elsewhere in the envelope is not picked up.
xmlNode* Find(xmlNode* n, const char* name, const char* ns) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (xmlStrcmp(n->name, X(name)) == 0 &&
            (!ns || (n->ns && xmlStrcmp(n->ns->href, X(ns)) == 0)))
            return n;
        if (xmlNode* f = Find(n->children, name, ns)) return f;
    }
    return nullptr;
}

// A null node or a missing attribute gives "", so an absent Hlavicka, Potvrzeni or Varovani leaves
// the string fields empty instead of failing.
std::string Prop(xmlNode* n, const char* name) {
    Ptr<xmlChar> v(n ? xmlGetNoNsProp(n, X(name)) : nullptr);
    return v ? reinterpret_cast<const char*>(v.get()) : "";
}

std::string Content(xmlNode* n) {
    Ptr<xmlChar> v(n ? xmlNodeGetContent(n) : nullptr);
    return v ? reinterpret_cast<const char*>(v.get()) : "";
}

xmlSchema* EetSchema() {
    // The function-local static parses the schema once, and every later ReadAnswer call shares it.
    // The xsd bytes are static as well, so the buffer stays alive for the whole process.
    static Ptr<xmlSchema> schema = [] {
        // From memory: the client's libraries, once loaded, take away libxml2's file reader.
        static const std::string xsd = ReadBytes(FixturePath("EETXMLSchema.xsd"));
        Ptr<xmlSchemaParserCtxt> ctx(
            xmlSchemaNewMemParserCtxt(xsd.data(), static_cast<int>(xsd.size())));
        return Ptr<xmlSchema>(xmlSchemaParse(ctx.get()));
    }();
    return schema.get();
}

}  // namespace

AnswerFacts ReadAnswer(const std::string& text) {
    AnswerFacts f;
    Ptr<xmlDoc> doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "answer.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) return f;
    f.parsed = true;
    // The name is the prefix, a colon and the local name, e.g. "soapenv:Envelope", or just the
    // local name when the root has no prefix.
    f.rootName = (root->ns && root->ns->prefix
                      ? std::string(reinterpret_cast<const char*>(root->ns->prefix)) + ":"
                      : "") +
                 reinterpret_cast<const char*>(root->name);
    xmlNode* body = Find(root, "Body", "http://schemas.xmlsoap.org/soap/envelope/");
    f.bodyHasWsuId = body && xmlHasNsProp(body, X("Id"),
                                          X("http://docs.oasis-open.org/wss/2004/01/"
                                            "oasis-200401-wss-wssecurity-utility-1.0.xsd"));
    f.hasSignature = Find(root, "Signature", "http://www.w3.org/2000/09/xmldsig#") != nullptr;
    xmlNode* odpoved = Find(root, "Odpoved", kEet);
    if (!odpoved) return f;
    f.hasOdpoved = true;
    Ptr<xmlSchemaValidCtxt> v(xmlSchemaNewValidCtxt(EetSchema()));
    // schemaValid is false both when the answer breaks the schema and when no validation context
    // could be created.
    f.schemaValid = v && xmlSchemaValidateOneElement(v.get(), odpoved) == 0;
    xmlNode* head = Find(odpoved->children, "Hlavicka", kEet);
    f.uuid = Prop(head, "uuid_zpravy");
    f.bkp = Prop(head, "bkp");
    if (xmlNode* chyba = Find(odpoved->children, "Chyba", kEet)) {
        // std::stoi throws when kod is empty or not a number. Without a Chyba element, code keeps
        // its default of -100.
        f.code = std::stoi(Prop(chyba, "kod"));
        f.errorText = Content(chyba);
    }
    f.fik = Prop(Find(odpoved->children, "Potvrzeni", kEet), "fik");
    xmlNode* warning = Find(odpoved->children, "Varovani", kEet);
    f.warningCode = Prop(warning, "kod_varov");
    f.warningText = Content(warning);
    return f;
}

}  // namespace tarvik::test
