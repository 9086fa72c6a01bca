// The EET answer: its signature, the Odpoved element and the error-code texts.
#include <cxxabi.h>

#include <charconv>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <typeinfo>

#include "app/error_texts.h"
#include "app/log.h"
#include "app/text_util.h"
#include "crypto/libxml2dyn.h"
#include "eetclient/eet_client.h"
#include "eetclient/soap_envelope.h"

namespace tarvik {

namespace {

namespace x2 = libxml2dyn;

// Prefix and local name, lower-cased: "SOAPENV:Envelope" gives "soapenv:envelope"; the prefix is
// compared, not the namespace URI.
std::string QualifiedName(const xmlNode* node) {
    std::string name(x2::XmlNodeName(node));
    if (node->ns != nullptr && node->ns->prefix != nullptr)
        name = std::string(x2::Sv(node->ns->prefix)) + ":" + name;
    return LowerCaseUtf8(name);
}

// The first element name in the EET namespace at or below node, depth first.
const xmlNode* FindEET(const xmlNode* node, std::string_view name) {
    // Walks node and its following siblings, searching each element's subtree before the next
    // sibling, so the result is the first match in document order.
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (x2::XmlNodeName(node) == name && x2::XmlNodeNsHref(node) == kEETNs) return node;
        if (const xmlNode* found = FindEET(node->children, name)) return found;
    }
    return nullptr;
}

// Searches only below parent, never parent itself or its siblings.
const xmlNode* FindInside(const xmlNode* parent, std::string_view name) {
    return FindEET(parent->children, name);
}

bool IsSoapElement(const xmlNode* node, std::string_view name) {
    return node->type == XML_ELEMENT_NODE && x2::XmlNodeName(node) == name &&
           x2::XmlNodeNsHref(node) == kSoapEnvNs;
}

// The first SOAP Body in document order, the one the signature check verifies.
const xmlNode* FirstSoapBody(const xmlNode* node) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (IsSoapElement(node, "Body")) return node;
        if (const xmlNode* found = FirstSoapBody(node->children)) return found;
    }
    return nullptr;
}

// The Body of the answer's envelope, where the service's signed Odpoved lies; null when that
// is not also the first Body of the document (a copy placed before it would be the one checked).
const xmlNode* EnvelopeBody(const xmlNode* root) {
    if (root == nullptr || !IsSoapElement(root, "Envelope")) return nullptr;
    const xmlNode* body = FirstSoapBody(root);
    // A Body reached first but not directly under the Envelope, e.g. one placed inside the Header,
    // makes the answer count as having no body.
    return body != nullptr && body->parent == root ? body : nullptr;
}

bool ReadAnswerBool(std::string_view text) {
    const std::string v = LowerCaseUtf8(Trim(text));
    // Trimmed and lower-cased first, so " ANO " and "True" count as true; anything else, empty
    // included, is false.
    return v == "1" || v == "true" || v == "ano" || v == "yes";
}

std::string ClassName(const std::exception& e) {
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free as the deleter; when demangling fails
    // the raw typeid name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : typeid(e).name();
    // Only the last component is kept: std::runtime_error gives runtime_error.
    const std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

bool CodeInList(const std::string& list, const std::string& code) {
    std::size_t pos = 0;
    const std::string wanted = LowerCaseUtf8(Trim(code));
    while (pos <= list.size()) {
        std::size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        // Items are trimmed and case-folded before comparing, so "8, 5" contains "5".
        if (LowerCaseUtf8(Trim(std::string_view(list).substr(pos, comma - pos))) == wanted)
            return true;
        pos = comma + 1;
    }
    return false;
}

// The number of Chyba's kod; none when kod is not a whole number.
std::optional<int> AnswerErrorCode(const std::string& kod) {
    int v = 0;
    auto [p, ec] = std::from_chars(kod.data(), kod.data() + kod.size(), v);
    // The whole text must be digits with an optional leading minus: "-1" gives -1, while " 4" or
    // "4x" gives none.
    if (!kod.empty() && ec == std::errc() && p == kod.data() + kod.size()) return v;
    return std::nullopt;
}

// An answer with Chyba: code 0 is the verification mode's success (logged, status 6, or 7 when
// the header marks a test) and the result when fTestAnswer; code -1 and a tolerated code are
// errors that keep the status, any other code is an error that rejects.
bool ReadChyba(TErr& err, const std::string& prefix, const xmlNode* chyba, bool test,
               const std::string& tolerated, bool fTestAnswer, std::uint8_t& status,
               std::string& resulttext, std::optional<int>& eetCode) {
    const std::string kod = x2::XmlGetAttr(chyba, "kod");
    eetCode = AnswerErrorCode(kod);
    // An unreadable kod becomes -2, which takes the unknown-error text and, like any code other
    // than 0 and -1, rejects unless listed as tolerated.
    const int code = eetCode.value_or(-2);
    std::string text = Trim(x2::XmlNodeText(chyba));
    // The service's own text wins; the built-in text fills in only when Chyba is empty.
    if (text.empty()) text = EETErrorCodeText(code);
    resulttext = prefix + "[" + kod + "] " + text;
    // Code 0 sets a verified status but returns true only for a test answer, so a regular send
    // answered in verification mode still reports failure.
    if (code == 0) {
        GlobalLog().Log("", 0, resulttext);
        status = test ? kEETStatusVerifiedTest : kEETStatusVerified;
        return fTestAnswer;
    }
    // For -1 and tolerated codes the status stays as the caller set it, not registered in
    // ParseEETAnswer.
    if (code != -1 && (tolerated.empty() || !CodeInList(tolerated, std::to_string(code))))
        status = kEETStatusRejected;
    err.AddError(kErrUniversal, resulttext);
    return false;
}

// An answer without Chyba: a confirmation counts, with its FIK, only in a signed answer.
bool ReadPotvrzeni(TErr& err, const std::string& prefix, const xmlNode* odpoved,
                   TEETXMLSignResult signResult, std::uint8_t& status, std::string& FIK) {
    const xmlNode* potvrzeni = FindInside(odpoved, "Potvrzeni");
    if (potvrzeni == nullptr) {
        err.AddError(kErrUniversal, prefix + "XML chybí Potvrzeni");
        return false;
    }
    // A missing Potvrzeni is reported before a missing signature, and a switched-off signature
    // check passes as signed.
    if (signResult != exsValid && signResult != exsSignTestDisabled) {
        err.AddError(kErrUniversal, prefix + "XML - chybí podpis");
        return false;
    }
    // FIK is assigned even when empty; the status changes only after it is known to be non-empty.
    FIK = Trim(x2::XmlGetAttr(potvrzeni, "fik"));
    if (FIK.empty()) {
        err.AddError(kErrUniversal, prefix + "XML prázdný FIK");
        return false;
    }
    status = kEETStatusConfirmed;
    return true;
}

// The first warning of an answer without Chyba: its text and code, logged.
void ReadVarovani(const xmlNode* odpoved, std::string& warntext) {
    // Only the first Varovani is read.
    if (const xmlNode* warning = FindInside(odpoved, "Varovani")) {
        warntext = Trim(x2::XmlNodeText(warning)) + " [" +
                   Trim(x2::XmlGetAttr(warning, "kod_varov")) + "]";
        GlobalLog().Log("", 1, "EET varování: " + warntext);
    }
}

}  // namespace

// Code 1 maps to empty text, so ReadChyba shows just the prefix and "[1] " when the answer gives
// no text.
std::string EETErrorCodeText(int code) {
    switch (code) {
        case -1:
            return "Dočasná technická chyba zpracování, odešlete prosím datovou zprávu později";
        case 0:
            return "Datovou zprávu evidované tržby v ověřovacím módu se podařilo zpracovat";
        case 1:
            return "";
        case 2:
            return "Kódování XML není platné";
        case 3:
            return "XML zpráva nevyhověla XML schématu";
        case 4:
            return "Neplatný podpis SOAP zprávy";
        case 5:
            return "Neplatný bezpečnostní kód poplatníka (BKP)";
        case 6:
            return "DIČ poplatníka má chybnou strukturu";
        case 7:
            return "Datová zpráva je příliš velká";
        case 8:
            return "Datová zpráva nebyla zpracována kvůli technické chybě nebo chybě dat";
        default:
            return "Neznámá chyba";
    }
}

// Checks by prefix only: the root must be soapenv:Envelope and the first soapenv:Body child must
// carry a non-empty wsu:Id; no signature is verified here.
bool EETAnswerHasSignedBody(const std::string& answer) {
    try {
        x2::XmlDocPtr doc = x2::XmlParseText(answer, x2::xpfDeclaredEncoding);
        const xmlNode* root = x2::xmlDocGetRootElement(doc.get());
        if (root == nullptr || QualifiedName(root) != "soapenv:envelope") return false;
        // Only the first Body child is inspected; the loop returns on it whether or not it has the
        // attribute.
        for (const xmlNode* n = root->children; n != nullptr; n = n->next) {
            if (n->type != XML_ELEMENT_NODE || QualifiedName(n) != "soapenv:body") continue;
            for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
                std::string name(x2::Sv(a->name));
                if (a->ns != nullptr && a->ns->prefix != nullptr)
                    name = std::string(x2::Sv(a->ns->prefix)) + ":" + name;
                if (LowerCaseUtf8(name) != "wsu:id") continue;
                // On an attribute node xmlNodeGetContent returns its value as an allocated string,
                // released by XmlCharPtr.
                x2::XmlCharPtr value(x2::xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a)));
                return !x2::Sv(value.get()).empty();
            }
            return false;
        }
        return false;
    } catch (const std::exception& e) {
        GlobalLog().LogException("", e, 601, "AnswerIsSigned");
        return false;
    }
}

bool TEETCzech::AnswerIsSigned(const std::string& answer) {
    return EETAnswerHasSignedBody(answer);
}

bool ParseEETAnswer(const TEETCzech* client, TErr& err, const std::string& prefix, bool fTestAnswer,
                    TEETXMLSignResult signResult, const std::string& answer, std::uint8_t& status,
                    std::string& warntext, std::string& resulttext, std::string& FIK,
                    std::optional<int>* eetCode) {
    // Every failure path leaves this status unless ReadChyba or ReadPotvrzeni sets another.
    status = kEETStatusNotRegistered;
    std::optional<int> code;
    bool result = false;
    if (answer.empty()) {
        err.AddError(kErrUniversal, prefix + "Prázdné XML");
        return false;
    }
    auto fail = [&](const std::string& text) { err.AddError(kErrUniversal, text); };
    try {
        x2::XmlDocPtr doc = x2::XmlParseText(answer, x2::xpfDeclaredEncoding);
        // A null body from EnvelopeBody makes the lookups below null too, reported as a missing
        // Odpoved.
        const xmlNode* body = EnvelopeBody(x2::xmlDocGetRootElement(doc.get()));
        const xmlNode* odpoved = body == nullptr ? nullptr : FindInside(body, "Odpoved");
        const xmlNode* head = odpoved == nullptr ? nullptr : FindInside(odpoved, "Hlavicka");
        if (odpoved == nullptr) {
            fail(prefix + "XML chybí node " + "Odpoved");
        } else if (head == nullptr) {
            fail(prefix + "XML chybí node Hlavicka");
        } else if (const xmlNode* chyba = FindInside(odpoved, "Chyba")) {
            const bool test = ReadAnswerBool(x2::XmlGetAttr(head, "test"));
            // Without a client no code is tolerated.
            const std::string& tolerated =
                client != nullptr ? client->EETCzechAllowedAnswerErrorsEasy : std::string();
            result = ReadChyba(err, prefix, chyba, test, tolerated, fTestAnswer, status, resulttext,
                               code);
        } else {
            result = ReadPotvrzeni(err, prefix, odpoved, signResult, status, FIK);
            // Warnings are read even when the confirmation failed.
            ReadVarovani(odpoved, warntext);
        }
    } catch (const std::exception& e) {
        // Exceptions, parse errors included, become an error naming the exception class and its
        // message; result stays false.
        fail(Trim(prefix) + " " + ClassName(e) + " " + e.what());
    }
    // A generic text is set only when nothing more specific was.
    if (!result && resulttext.empty()) resulttext = "Chybná odpověď EET serveru";
    // Set on every path past the empty check; it stays none unless Chyba had a numeric kod.
    if (eetCode != nullptr) *eetCode = code;
    return result;
}

bool TEETCzech::CheckTestAnswer(TEETXMLReqRespData& data, std::string& testres) {
    std::uint8_t status = 0;
    std::string warning;
    std::string fik;
    const bool ok =
        ParseEETAnswer(this, *fErrLink, "EET Odpověď: ", true, data.XMLDataAnswerSign,
                       data.XMLDataAnswer, status, warning, testres, fik, &lastAnswerCode_);
    if (!warning.empty()) testres += "\r\nEET varování: " + warning;
    // ParseEETAnswer returns true here only for code 0, so both conditions hold only for a
    // verification-mode success.
    return ok && (status == kEETStatusVerified || status == kEETStatusVerifiedTest);
}

bool TEETCzech::ProcessAnswer(TEETXMLReqRespData& data, std::string& FIK, std::uint8_t& status,
                              std::string& warntext, std::string& errtext) {
    // With fTestAnswer false, code 0 returns false, so only a signed confirmation with a FIK
    // succeeds.
    return ParseEETAnswer(this, *fErrLink, "EET Odpověď: ", false, data.XMLDataAnswerSign,
                          data.XMLDataAnswer, status, warntext, errtext, FIK);
}

}  // namespace tarvik
