#pragma once
// Checks one Trzba request the way the public service does and says which EET error code
// (if any) it earns.
#include <libxml/xmlschemas.h>

#include <string>
#include <string_view>

namespace tarvik::sim {

struct RequestFacts {
    int code = 0;               // EET error code; 0: accepted
    bool verification = false;  // Hlavicka overeni="true"
    std::string uuid;           // uuid_zpravy, when the request had one
    std::string bkp;            // the request's BKP, when it had one
    std::string reason;         // for the console: why the request was refused
};

// schema may be null (no schema check).
RequestFacts CheckRequest(std::string_view body, xmlSchema* schema);

// "CZ" + 8 to 10 digits whose number passes the checksum of an IČO (8 digits) or of a
// birth number (10 digits; 9 digits have none).
bool DicHasValidStructure(std::string_view dic);

// The PKP plaintext of a Trzba Data element's values, escaped as the client escapes them.
std::string PkpPlaintext(std::string_view dic, std::string_view place, std::string_view till,
                         std::string_view number, std::string_view dateTime,
                         std::string_view amount);

}  // namespace tarvik::sim
