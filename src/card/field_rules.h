#pragma once
// The field rules: they only say which fields are invalid (the window colours them); nothing is
// ever blocked by them.
#include <string>
#include <string_view>
#include <vector>

#include "card/card_config.h"

namespace tarvik {

// The checked fields, in rule order.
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
};

// The command-line name of a field ("t1.cert", "cash_snr", "wifi_pass", ...).
std::string_view CardFieldName(TCardField field);

// The invalid fields, in rule order. Looks at the file system for the certificate files.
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
