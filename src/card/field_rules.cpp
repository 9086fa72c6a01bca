#include "card/field_rules.h"

#include <array>

#include "platform/cp1250.h"
#include "platform/files.h"
#include "platform/regex.h"

namespace tarvik {

namespace {

constexpr std::string_view kSerialPattern = "^[0-9]{7,8}$";
constexpr std::string_view kDicPattern = "^CZ[0-9]{8,10}$";
constexpr std::string_view kPlacePattern = "^[1-9][0-9]{0,5}$";

constexpr std::array<std::string_view, 13> kFieldNames = {
    "t1.cert", "t1.password", "cash_snr", "t1.dic",   "t1.place",     "t1.dic_pover", "server",
    "t2.cert", "t2.password", "t2.dic",   "t2.place", "t2.dic_pover", "wifi_pass"};

bool CertFieldValid(const TaxpayerSettings& t) {
    return !t.CertName.empty() && FileExists(t.CertPath);
}

}  // namespace

std::string_view CardFieldName(TCardField field) {
    return kFieldNames.at(static_cast<std::size_t>(field));
}

bool IsValidCashSNR(std::string_view text) {
    return RegexWholeMatch(kSerialPattern, text);
}
bool IsValidDic(std::string_view text) {
    return RegexWholeMatch(kDicPattern, text);
}
bool IsValidPlaceID(std::string_view text) {
    return RegexWholeMatch(kPlacePattern, text);
}

std::vector<TCardField> ValidateFields(const CardConfig& config) {
    std::vector<TCardField> invalid;
    const auto check = [&](TCardField field, bool valid) {
        if (!valid) invalid.push_back(field);
    };
    const TaxpayerSettings& t1 = config.Taxpayers[0];
    check(cfCert1, CertFieldValid(t1));
    // The taxpayer files hold Windows-1250 text: other characters would reach the box as "?".
    check(cfPassword1, !t1.CertPassword.empty() && IsCp1250Text(t1.CertPassword));
    check(cfCashSNR, IsValidCashSNR(config.CashSNR));
    check(cfDicPopl1, IsValidDic(t1.DicPopl));
    check(cfPlaceID1, IsValidPlaceID(t1.PlaceID));
    check(cfDicPover1, t1.DicPover.empty() || IsValidDic(t1.DicPover));
    check(cfServerAddress, !config.ServerAddress.empty() && IsCp1250Text(config.ServerAddress));

    // Taxpayer 2 is optional: without a certificate none of its fields counts as wrong.
    const TaxpayerSettings& t2 = config.Taxpayers[1];
    if (t2.CertName.empty()) return invalid;
    check(cfCert2, CertFieldValid(t2));
    check(cfPassword2, !t2.CertPassword.empty() && IsCp1250Text(t2.CertPassword));
    check(cfDicPopl2, IsValidDic(t2.DicPopl));
    check(cfPlaceID2, IsValidPlaceID(t2.PlaceID));
    check(cfDicPover2, t2.DicPover.empty() || IsValidDic(t2.DicPover));
    check(cfWiFiPass, config.WiFiSSID.empty() || !config.WiFiPass.empty());
    return invalid;
}

std::string CashSNRExitRule(std::string_view text) {
    const bool blank = text.find_first_not_of(' ') == std::string_view::npos;
    const std::string normalised = NormaliseCashSNR(text);
    if (!blank && normalised != text && IsValidCashSNR(text)) return normalised;
    return std::string(text);
}

std::string ServerAddressExitRule(std::string_view text) {
    return text.empty() ? std::string(kDefaultServerAddress) : std::string(text);
}

int MDOTimeoutExitRule(std::string_view text) {
    return MDOTimeoutFromText(text, kMDOTimeoutMin);
}

}  // namespace tarvik
