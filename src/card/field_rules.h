#pragma once
// The field rules: they only say which fields are invalid (the window colours them); nothing is
// ever blocked by them.
#include <string>
#include <string_view>
#include <vector>

#include "card/card_config.h"

namespace tarvik {

// The card's fields; card_fields.h has their table, FieldProblems the order the rules judge them
// in.
enum TCardField : int {
    cfCert1,
    cfPassword1,
    cfCashSNR,
    cfDicPopl1,
    cfPlaceID1,
    cfDicPover1,
    cfServerAddress,
    cfCert2,
    cfPassword2,
    cfDicPopl2,
    cfPlaceID2,
    cfDicPover2,
    cfWiFiPass,
    cfMDOTimeout,
    cfConnection,
    cfWiFiSSID,
    cfSetCustomer,
    cfSetWiFi,
    cfSetCom,
    cfCertName1,
    cfCertName2,
};

// The rules a field can break.
enum TFieldRule : int {
    frCertFile,       // a certificate is chosen and its file exists
    frPassword,       // the certificate password is not empty
    frCashSNR,        // serial pattern
    frDic,            // DIČ pattern
    frDicOptional,    // empty or the DIČ pattern
    frPlaceID,        // premises pattern
    frServerAddress,  // https:// and a host
    frWiFiPass,       // not empty while a WiFi name is given
    frCp1250,         // every character has a Windows-1250 form
};

// What the user is told about a rule (the tooltip of a field that breaks it), in Czech.
std::string_view FieldRuleText(TFieldRule rule);

// A field that breaks a rule.
struct TFieldProblem {
    TCardField field;
    TFieldRule rule;
    bool operator==(const TFieldProblem&) const = default;
};

// The command-line name of a field ("t1.cert", "cash_snr", "wifi_pass", ...), from the table.
std::string_view CardFieldName(TCardField field);

// Every broken rule, in rule order; a field may break more than one. Looks at the file system
// for the certificate files.
std::vector<TFieldProblem> FieldProblems(const CardConfig& config);
// The invalid fields, in rule order, each once.
std::vector<TCardField> ValidateFields(const CardConfig& config);

// Whole-text pattern checks.
bool IsValidCashSNR(std::string_view text);
bool IsValidDic(std::string_view text);
bool IsValidPlaceID(std::string_view text);

// Leaving the serial field: a serial of seven digits gets its leading "0".
std::string CashSNRExitRule(std::string_view text);
// Leaving the server field: an empty field gets the default server address.
std::string ServerAddressExitRule(std::string_view text);
// Leaving the time limit field: clamped to 1..120; a text that is not a number counts as 1.
int MDOTimeoutExitRule(std::string_view text);

}  // namespace tarvik
