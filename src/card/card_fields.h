#pragma once
// The card's fields in one table: the name on the command line, the key in JSON, how the value
// is read and written, whether it is secret, whether the command line sets it and whether the
// field rules judge it. The window's bindings and colours, "card show", "card set" and its JSON
// input all go by it.
#include <array>
#include <string>
#include <string_view>

#include "card/card_config.h"
#include "card/card_session.h"
#include "card/field_rules.h"

namespace tarvik {

// What a field holds, and so how it is read and written.
enum TFieldKind : int {
    fkText,        // a text: boxText, or taxpayerText of taxpayer `taxpayer`
    fkTimeout,     // MDOTimeoutSec
    fkConnection,  // Connection
    fkScope,       // a change scope: flag, set through `scope`
    fkCert,        // the taxpayer's certificate: chosen by its path, shown as its file on the card
    fkCertName,    // the name of the taxpayer's certificate
};

struct TCardFieldInfo {
    TCardField field;
    std::string_view name;     // on the command line: "cash_snr", "t1.dic"
    std::string_view jsonKey;  // in "card show --json"; a taxpayer's within its "t1"/"t2" object
    int taxpayer = -1;         // 0 or 1 for a taxpayer's field
    TFieldKind kind = fkText;
    std::string CardConfig::*boxText = nullptr;
    std::string TaxpayerSettings::*taxpayerText = nullptr;
    bool CardConfig::*flag = nullptr;
    TChangeScope scope = csCustomer;
    bool secret = false;    // shown as *** unless asked for
    bool settable = false;  // "card set" takes it; the others are only shown
    bool checked = false;   // the field rules judge it (FieldProblems may name it)
};

// In the order of "card show".
// clang-format off
inline constexpr std::array<TCardFieldInfo, 21> kCardFields{{
    {.field = cfCashSNR, .name = "cash_snr", .jsonKey = "cash_snr",
     .boxText = &CardConfig::CashSNR, .settable = true, .checked = true},
    {.field = cfServerAddress, .name = "server", .jsonKey = "server",
     .boxText = &CardConfig::ServerAddress, .settable = true, .checked = true},
    {.field = cfMDOTimeout, .name = "timeout", .jsonKey = "timeout", .kind = fkTimeout,
     .settable = true},
    {.field = cfConnection, .name = "connection", .jsonKey = "connection", .kind = fkConnection},
    {.field = cfWiFiSSID, .name = "wifi_ssid", .jsonKey = "wifi_ssid",
     .boxText = &CardConfig::WiFiSSID},
    {.field = cfWiFiPass, .name = "wifi_pass", .jsonKey = "wifi_pass",
     .boxText = &CardConfig::WiFiPass, .secret = true, .checked = true},
    {.field = cfSetCustomer, .name = "set_customer", .jsonKey = "set_customer", .kind = fkScope,
     .flag = &CardConfig::SetCustomer, .scope = csCustomer, .settable = true},
    {.field = cfSetWiFi, .name = "set_wifi", .jsonKey = "set_wifi", .kind = fkScope,
     .flag = &CardConfig::SetWiFi, .scope = csWiFi},
    {.field = cfSetCom, .name = "set_com", .jsonKey = "set_com", .kind = fkScope,
     .flag = &CardConfig::SetCom, .scope = csCom},

    {.field = cfDicPopl1, .name = "t1.dic", .jsonKey = "dic", .taxpayer = 0,
     .taxpayerText = &TaxpayerSettings::DicPopl, .settable = true, .checked = true},
    {.field = cfPlaceID1, .name = "t1.place", .jsonKey = "place", .taxpayer = 0,
     .taxpayerText = &TaxpayerSettings::PlaceID, .settable = true, .checked = true},
    {.field = cfDicPover1, .name = "t1.dic_pover", .jsonKey = "dic_pover", .taxpayer = 0,
     .taxpayerText = &TaxpayerSettings::DicPover, .settable = true, .checked = true},
    {.field = cfCert1, .name = "t1.cert", .jsonKey = "cert", .taxpayer = 0, .kind = fkCert,
     .settable = true, .checked = true},
    {.field = cfCertName1, .name = "t1.cert_name", .jsonKey = "cert_name", .taxpayer = 0,
     .kind = fkCertName},
    {.field = cfPassword1, .name = "t1.password", .jsonKey = "password", .taxpayer = 0,
     .taxpayerText = &TaxpayerSettings::CertPassword, .secret = true, .settable = true,
     .checked = true},

    {.field = cfDicPopl2, .name = "t2.dic", .jsonKey = "dic", .taxpayer = 1,
     .taxpayerText = &TaxpayerSettings::DicPopl, .settable = true, .checked = true},
    {.field = cfPlaceID2, .name = "t2.place", .jsonKey = "place", .taxpayer = 1,
     .taxpayerText = &TaxpayerSettings::PlaceID, .settable = true, .checked = true},
    {.field = cfDicPover2, .name = "t2.dic_pover", .jsonKey = "dic_pover", .taxpayer = 1,
     .taxpayerText = &TaxpayerSettings::DicPover, .settable = true, .checked = true},
    {.field = cfCert2, .name = "t2.cert", .jsonKey = "cert", .taxpayer = 1, .kind = fkCert,
     .settable = true, .checked = true},
    {.field = cfCertName2, .name = "t2.cert_name", .jsonKey = "cert_name", .taxpayer = 1,
     .kind = fkCertName},
    {.field = cfPassword2, .name = "t2.password", .jsonKey = "password", .taxpayer = 1,
     .taxpayerText = &TaxpayerSettings::CertPassword, .secret = true, .settable = true,
     .checked = true},
}};
// clang-format on

// The row of a field.
const TCardFieldInfo& CardFieldInfo(TCardField field);
// The row of a command-line name; nullptr for a name no field has.
const TCardFieldInfo* FindCardField(std::string_view name);

// The text of an fkText field.
std::string& FieldText(const TCardFieldInfo& info, CardConfig& config);
const std::string& FieldText(const TCardFieldInfo& info, const CardConfig& config);

}  // namespace tarvik
