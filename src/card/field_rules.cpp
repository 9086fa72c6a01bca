/*
 * Judges a card's settings against the field rules and applies the exit rules of single fields,
 * without changing the configuration. FieldProblems walks taxpayer 1's page, then the server
 * address, then taxpayer 2's page and the WiFi password, and collects a (field, rule) pair for
 * each broken rule. ValidateFields reduces those pairs to distinct fields in first-seen order.
 * FieldRuleText gives the Czech tooltip for a rule. Pattern checks are whole-text regex matches;
 * only the certificate check looks at the file system.
 */
#include "card/field_rules.h"

#include <algorithm>

#include "app/text_util.h"
#include "card/card_fields.h"
#include "platform/cp1250.h"
#include "platform/files.h"
#include "platform/regex.h"

namespace tarvik {

namespace {

// Seven or eight digits and nothing else: "1234567" passes, while "123456" and "12345678a" fail.
constexpr std::string_view kSerialPattern = "^[0-9]{7,8}$";
// Only upper-case "CZ" counts here: "CZ12345678" passes, "cz12345678" fails.
constexpr std::string_view kDicPattern = "^CZ[0-9]{8,10}$";
// One to six digits with no leading zero: "1" and "999999" pass, "0" and "012" fail.
constexpr std::string_view kPlacePattern = "^[1-9][0-9]{0,5}$";

// The fields a taxpayer's rules judge, for taxpayer 1 and 2.
constexpr auto kCertFields = card_fields::TaxpayerFields("cert");
constexpr auto kPasswordFields = card_fields::TaxpayerFields("password");
constexpr auto kDicFields = card_fields::TaxpayerFields("dic");
constexpr auto kPlaceFields = card_fields::TaxpayerFields("place");
constexpr auto kDicPoverFields = card_fields::TaxpayerFields("dic_pover");

// A chosen name alone is not enough, and neither is a kept path whose name was cleared: both the
// name and an existing file at CertPath are needed.
bool CertFieldValid(const TaxpayerSettings& t) {
    return !t.CertName.empty() && FileExists(t.CertPath);
}

}  // namespace

// The return after the switch is reached only for a value outside the enum.
std::string_view FieldRuleText(TFieldRule rule) {
    // No default: a new rule without its text is a compiler warning.
    switch (rule) {
        case frCertFile:
            return "Certifikát není zvolen nebo jeho soubor neexistuje";
        case frPassword:
            return "Heslo k certifikátu nesmí být prázdné";
        case frCashSNR:
            return "Sériové číslo pokladny: 7–8 číslic";
        case frDic:
            return "DIČ má tvar CZ a 8–10 číslic";
        case frDicOptional:
            return "DIČ pověřujícího: prázdné, nebo CZ a 8–10 číslic";
        case frPlaceID:
            return "Číslo provozovny: 1–6 číslic bez nuly na začátku";
        case frServerAddress:
            return "Adresa EET serveru musí začínat https:// a jménem serveru";
        case frWiFiPass:
            return "Heslo k WiFi je povinné, je-li zadán název sítě";
        case frCp1250:
            return "Obsahuje znaky, které karta neumí uložit (mimo kódování Windows-1250)";
    }
    return {};
}

std::string_view CardFieldName(TCardField field) {
    return CardFieldInfo(field).name;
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

std::vector<TFieldProblem> FieldProblems(const CardConfig& config) {
    std::vector<TFieldProblem> problems;
    // A pair is recorded only when the check fails, so the order of the check calls is the order
    // of the problems.
    const auto check = [&](TCardField field, TFieldRule rule, bool valid) {
        if (!valid) problems.push_back({field, rule});
    };
    // In the order of the window's fields: a taxpayer's page, on the first one with the box's
    // serial and server.
    const auto taxpayer = [&](std::size_t n) {
        const TaxpayerSettings& t = config.Taxpayers[n];
        check(kCertFields[n], frCertFile, CertFieldValid(t));
        // The password field can report two rules at once, frPassword and frCp1250.
        check(kPasswordFields[n], frPassword, !t.CertPassword.empty());
        // The taxpayer files hold Windows-1250 text: other characters would reach the box as "?".
        check(kPasswordFields[n], frCp1250, IsCp1250Text(t.CertPassword));
        // The box's serial is judged once, as part of taxpayer 1's page.
        if (n == 0) check(cfCashSNR, frCashSNR, IsValidCashSNR(config.CashSNR));
        check(kDicFields[n], frDic, IsValidDic(t.DicPopl));
        check(kPlaceFields[n], frPlaceID, IsValidPlaceID(t.PlaceID));
        // An empty DicPover is accepted; a non-empty one must match the full DIČ pattern.
        check(kDicPoverFields[n], frDicOptional, t.DicPover.empty() || IsValidDic(t.DicPover));
    };
    taxpayer(0);
    // The request carries the certificate and the taxpayer's data: HTTPS only.
    check(cfServerAddress, frServerAddress, IsHttpsAddress(config.ServerAddress));
    check(cfServerAddress, frCp1250, IsCp1250Text(config.ServerAddress));

    // Taxpayer 2 is optional: without a certificate none of its fields counts as wrong.
    if (config.Taxpayers[1].CertName.empty()) return problems;
    // Taxpayer 2 is judged only when it has a certificate name, and so is the WiFi check that
    // follows.
    taxpayer(1);
    // A WiFi password is required only when a network name is given.
    check(cfWiFiPass, frWiFiPass, config.WiFiSSID.empty() || !config.WiFiPass.empty());
    return problems;
}

std::vector<TCardField> ValidateFields(const CardConfig& config) {
    std::vector<TCardField> invalid;
    // A linear search keeps the first occurrence, so a password breaking both frPassword and
    // frCp1250 is listed once, at its first place.
    for (const TFieldProblem& p : FieldProblems(config)) {
        if (std::find(invalid.begin(), invalid.end(), p.field) == invalid.end())
            invalid.push_back(p.field);
    }
    return invalid;
}

std::string CashSNRExitRule(std::string_view text) {
    // A text made only of spaces, or an empty one, counts as blank and is returned as typed.
    const bool blank = text.find_first_not_of(' ') == std::string_view::npos;
    const std::string normalised = NormaliseCashSNR(text);
    // The normalised serial replaces the text only when it differs from it and the typed text
    // already passes the serial pattern; an invalid entry stays as typed, so it can be coloured.
    if (!blank && normalised != text && IsValidCashSNR(text)) return normalised;
    return std::string(text);
}

std::string ServerAddressExitRule(std::string_view text) {
    // Only an empty text gets the default; a text of spaces is kept as it is.
    return text.empty() ? std::string(kDefaultServerAddress) : std::string(text);
}

int MDOTimeoutExitRule(std::string_view text) {
    // The minimum is passed to the parser as the value for a text that is not a number.
    return MDOTimeoutFromText(text, kMDOTimeoutMin);
}

}  // namespace tarvik
