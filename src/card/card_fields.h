#pragma once
// The card's fields in one table: the name on the command line, the key in JSON, how the value
// is read and written, where the taxpayer files keep it, whether it is secret, whether the
// command line sets it and whether the field rules judge it. The window's bindings and colours,
// "card show", "card set" and its JSON input, and the load and save of the taxpayer files all go
// by it.
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "card/card_config.h"
#include "card/card_session.h"
#include "card/cust_file.h"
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
    TCardField field{};
    std::string_view name{};   // on the command line: "cash_snr", "t1.dic"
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
    // Its key in the taxpayer files; empty for a field kept elsewhere. A taxpayer's field is in
    // its taxpayer's file; a box's is written into both and read from p_cust.ini.
    std::string_view custKey{};
    // Scrambled on a card of format 128, and so no longer than kMaxScrambledValueBytes.
    bool scrambled = false;
    // The save refuses a text without a Windows-1250 form, which the box would get as "?".
    bool storable = false;
    std::string_view label{};  // in the save's messages; a taxpayer's gets " poplatníka N"
    // What the taxpayer files get of the text, when not the text itself.
    std::string (*fileForm)(std::string_view) = nullptr;
    // What a typed text becomes, as on leaving the window's field, and why, for the user.
    std::string (*exitRule)(std::string_view) = nullptr;
    std::string_view exitReason{};
    // The window's line edit of a text or certificate (its name in tarvik_set.ui).
    std::string_view control{};
    // Clearing the card ("Načíst poslední nastavení", a restore) leaves it as it is; every other
    // field gets the value of a new card.
    bool keptByClear = false;
};

namespace card_fields {

// The box's fields, in the order of "card show".
// clang-format off
inline constexpr auto kBox = std::to_array<TCardFieldInfo>({
    {.field = cfCashSNR, .name = "cash_snr", .jsonKey = "cash_snr",
     .boxText = &CardConfig::CashSNR, .settable = true, .checked = true, .custKey = kKeyCashSNR,
     .storable = true, .label = "Sériové číslo pokladny", .fileForm = NormaliseCashSNR,
     .exitRule = CashSNRExitRule,
     .exitReason = "sériové číslo má 8 znaků, zleva se doplní nulami",
     .control = "edtEETCashSNR"},
    {.field = cfServerAddress, .name = "server", .jsonKey = "server",
     .boxText = &CardConfig::ServerAddress, .settable = true, .checked = true,
     .custKey = kKeyServerAddress, .storable = true, .label = "Adresa serveru",
     .fileForm = ServerAddressExitRule, .exitRule = ServerAddressExitRule,
     .exitReason = "úprava adresy serveru", .control = "edtEETServer"},
    {.field = cfMDOTimeout, .name = "timeout", .jsonKey = "timeout", .kind = fkTimeout,
     .settable = true, .custKey = kKeyMDOTimeout},
    {.field = cfConnection, .name = "connection", .jsonKey = "connection", .kind = fkConnection},
    {.field = cfWiFiSSID, .name = "wifi_ssid", .jsonKey = "wifi_ssid",
     .boxText = &CardConfig::WiFiSSID, .control = "edtEETWiFi"},
    {.field = cfWiFiPass, .name = "wifi_pass", .jsonKey = "wifi_pass",
     .boxText = &CardConfig::WiFiPass, .secret = true, .checked = true,
     .control = "edtEETWiFiPass"},
    {.field = cfSetCustomer, .name = "set_customer", .jsonKey = "set_customer", .kind = fkScope,
     .flag = &CardConfig::SetCustomer, .scope = csCustomer, .settable = true, .keptByClear = true},
    {.field = cfSetWiFi, .name = "set_wifi", .jsonKey = "set_wifi", .kind = fkScope,
     .flag = &CardConfig::SetWiFi, .scope = csWiFi, .keptByClear = true},
    {.field = cfSetCom, .name = "set_com", .jsonKey = "set_com", .kind = fkScope,
     .flag = &CardConfig::SetCom, .scope = csCom, .keptByClear = true},
});

// A taxpayer's field, stated once for both: its field and name for taxpayer 1 and 2, the rest of
// its row, and its control in the window for taxpayer 1 and 2.
struct TTaxpayerField {
    std::array<TCardField, 2> field;
    std::array<std::string_view, 2> name;
    TCardFieldInfo row;
    std::array<std::string_view, 2> control{};
};

// In the order of "card show".
inline constexpr auto kTaxpayer = std::to_array<TTaxpayerField>({
    {{cfDicPopl1, cfDicPopl2}, {"t1.dic", "t2.dic"},
     {.jsonKey = "dic", .taxpayerText = &TaxpayerSettings::DicPopl, .settable = true,
      .checked = true, .custKey = kKeyDicPopl, .scrambled = true, .storable = true,
      .label = "DIČ"},
     {"edtEETDIC", "edtCust2DIC"}},
    {{cfPlaceID1, cfPlaceID2}, {"t1.place", "t2.place"},
     {.jsonKey = "place", .taxpayerText = &TaxpayerSettings::PlaceID, .settable = true,
      .checked = true, .custKey = kKeyPlaceID, .storable = true, .label = "Číslo provozovny"},
     {"edtEETPlaceID", "edtCust2Prov"}},
    {{cfDicPover1, cfDicPover2}, {"t1.dic_pover", "t2.dic_pover"},
     {.jsonKey = "dic_pover", .taxpayerText = &TaxpayerSettings::DicPover, .settable = true,
      .checked = true, .custKey = kKeyDicPover, .scrambled = true, .storable = true,
      .label = "DIČ pověřujícího", .keptByClear = true},
     {"edtEETDICPoverujiciho", "edtCust2DICPov"}},
    {{cfCert1, cfCert2}, {"t1.cert", "t2.cert"},
     {.jsonKey = "cert", .kind = fkCert, .settable = true, .checked = true},
     {"edtEETCert", "edtCust2Cert"}},
    {{cfCertName1, cfCertName2}, {"t1.cert_name", "t2.cert_name"},
     {.jsonKey = "cert_name", .kind = fkCertName}},
    {{cfPassword1, cfPassword2}, {"t1.password", "t2.password"},
     {.jsonKey = "password", .taxpayerText = &TaxpayerSettings::CertPassword, .secret = true,
      .settable = true, .checked = true, .custKey = kKeyCertPassword, .scrambled = true,
      .storable = true, .label = "Heslo k certifikátu"},
     {"edtEETCertPass", "edtCust2Pass"}},
});
// clang-format on

// The box's fields, then taxpayer 1's, then taxpayer 2's.
constexpr std::array<TCardFieldInfo, kBox.size() + 2 * kTaxpayer.size()> AllFields() {
    std::array<TCardFieldInfo, kBox.size() + 2 * kTaxpayer.size()> all{};
    std::size_t i = 0;
    for (const TCardFieldInfo& row : kBox) all[i++] = row;
    for (int n = 0; n < 2; ++n) {
        for (const TTaxpayerField& t : kTaxpayer) {
            TCardFieldInfo row = t.row;
            row.field = t.field[static_cast<std::size_t>(n)];
            row.name = t.name[static_cast<std::size_t>(n)];
            row.control = t.control[static_cast<std::size_t>(n)];
            row.taxpayer = n;
            all[i++] = row;
        }
    }
    return all;
}

// A taxpayer row's field for taxpayer 1 and 2, by its JSON key.
constexpr const std::array<TCardField, 2>& TaxpayerFields(std::string_view jsonKey) {
    for (const TTaxpayerField& t : kTaxpayer)
        if (t.row.jsonKey == jsonKey) return t.field;
    throw std::out_of_range("no taxpayer field");
}

}  // namespace card_fields

// Every field, in the order of "card show".
inline constexpr auto kCardFields = card_fields::AllFields();

// The fields kept in the taxpayer files, in the order of their keys: the order of the files'
// lines, and of the save's messages about a taxpayer's values.
inline constexpr auto kCustFileFields = [] {
    constexpr auto count = static_cast<std::size_t>(
        std::count_if(kCardFields.begin(), kCardFields.end(),
                      [](const TCardFieldInfo& f) { return !f.custKey.empty(); }));
    std::array<TCardFieldInfo, count> rows{};
    std::copy_if(kCardFields.begin(), kCardFields.end(), rows.begin(),
                 [](const TCardFieldInfo& f) { return !f.custKey.empty(); });
    std::sort(rows.begin(), rows.end(), [](const TCardFieldInfo& a, const TCardFieldInfo& b) {
        return a.custKey < b.custKey;
    });
    return rows;
}();

// The row of a field.
const TCardFieldInfo& CardFieldInfo(TCardField field);
// The row of a command-line name; nullptr for a name no field has.
const TCardFieldInfo* FindCardField(std::string_view name);

// The model part of clearing a card: every field not keptByClear gets the value of a new card.
void ResetCardFields(CardConfig& config);

// The text of an fkText field.
std::string& FieldText(const TCardFieldInfo& info, CardConfig& config);
const std::string& FieldText(const TCardFieldInfo& info, const CardConfig& config);

}  // namespace tarvik
