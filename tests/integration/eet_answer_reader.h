#pragma once
// Reads an EET answer the way a test needs it: the Odpoved element's facts and whether it
// satisfies the EET schema.
#include <string>

namespace tarvik::test {

struct AnswerFacts {
    bool parsed = false;
    std::string rootName;  // with its prefix, e.g. "soapenv:Envelope"
    bool bodyHasWsuId = false;
    bool hasSignature = false;
    bool hasOdpoved = false;
    bool schemaValid = false;  // the Odpoved element against the EET schema
    std::string uuid;          // Hlavicka uuid_zpravy
    std::string bkp;           // Hlavicka bkp
    int code = -100;           // Chyba kod, -100 without Chyba
    std::string errorText;     // Chyba text
    std::string fik;           // Potvrzeni fik
    std::string warningCode;   // Varovani kod_varov
    std::string warningText;
};

AnswerFacts ReadAnswer(const std::string& text);

}  // namespace tarvik::test
