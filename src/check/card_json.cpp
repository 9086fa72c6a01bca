// The card's fields as JSON, both ways.
#include "check/card_json.h"

#include <algorithm>
#include <cstddef>

#include "card/card_config.h"
#include "card/card_fields.h"
#include "card/card_session.h"
#include "card/taxpayer_cert.h"

namespace tarvik {
namespace {

// An empty value stays empty even when secrets are hidden, so a missing password is not shown as
// if one were set.
std::string Secret(const std::string& value, bool showSecrets) {
    return showSecrets || value.empty() ? value : std::string(kHiddenSecret);
}

// A field's value in the object.
TCardJson ShownValue(const TCardFieldInfo& f, const CardSession& session, bool showSecrets) {
    const CardConfig& c = session.Config();
    switch (f.kind) {
        case fkText:
            return f.secret ? Secret(FieldText(f, c), showSecrets) : FieldText(f, c);
        case fkTimeout:
            return c.MDOTimeoutSec;
        case fkConnection:
            return static_cast<int>(c.Connection);
        case fkScope:
            // Scope fields are booleans read through the table's pointer to a member of
            // CardConfig.
            return c.*f.flag;
        case fkCert:
            return TaxpayerCertShown(session, static_cast<std::size_t>(f.taxpayer));
        case fkCertName:
            return c.Taxpayers.at(static_cast<std::size_t>(f.taxpayer)).CertName;
    }
    // Reached only for a kind outside the enum, and gives JSON null.
    return nullptr;
}

// The text of a JSON scalar as "card set" takes it; nullopt for objects and arrays.
std::optional<std::string> ScalarText(const TCardJson& v) {
    // A boolean becomes "1" or "0" and an integer its decimal text. Floating-point numbers, null,
    // objects and arrays give nullopt.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return std::string(v.get<bool>() ? "1" : "0");
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    return std::nullopt;
}

// Keys that describe the card but are not set by "card set": those of the fields it only shows
// and those that are no field.
bool IsShownOnly(const std::string& key) {
    for (std::string_view k : {"card_dir", "format_version", "invalid_fields"})
        if (key == k) return true;
    // A field key counts as shown-only when any table entry with that JSON key is not settable.
    return std::any_of(kCardFields.begin(), kCardFields.end(),
                       [&key](const TCardFieldInfo& f) { return f.jsonKey == key && !f.settable; });
}

}  // namespace

TCardJson CardJson(const CardSession& session, bool showSecrets) {
    const CardConfig& c = session.Config();
    TCardJson out = {{"card_dir", session.CardDir()}, {"format_version", c.TarvikVersionRead}};
    for (const TCardFieldInfo& f : kCardFields) {
        // Taxpayer fields go into "t1" or "t2", which operator[] creates on first use; the other
        // fields stay at the top level.
        TCardJson& group = f.taxpayer < 0 ? out : out["t" + std::to_string(f.taxpayer + 1)];
        group[std::string(f.jsonKey)] = ShownValue(f, session, showSecrets);
    }
    out["invalid_fields"] = InvalidFieldNames(c);
    return out;
}

std::vector<std::string> InvalidFieldNames(const CardConfig& config) {
    std::vector<std::string> names;
    for (TCardField f : ValidateFields(config)) names.emplace_back(CardFieldName(f));
    return names;
}

std::string CardJsonText(const TCardJson& doc) {
    // Indented by two spaces with non-ASCII kept as is. Invalid UTF-8 is replaced rather than
    // making dump throw, and a newline ends the text.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<TCardJson> ParseCardJson(std::string_view text, const std::string& source,
                                       std::string& message) {
    // With exceptions off, invalid input gives a discarded value instead of throwing.
    TCardJson doc = TCardJson::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        message = "Soubor " + source + " není platný JSON.";
        return std::nullopt;
    }
    return doc;
}

// Object keys "t1" and "t2", or a "taxpayers" array of at most two entries, are flattened to names
// like "t1.password". Any other key, including a "t1" that is not an object, is kept as it is.
// Each remaining value then becomes a "card set" assignment or a Czech error.
bool CardAssignmentsFromJson(const TCardJson& doc, TJsonSecrets secrets,
                             std::vector<TCardAssignment>& out, std::string& message) {
    if (!doc.is_object()) {
        message = "JSON musí být jeden objekt, jak ho vypíše card show --json.";
        return false;
    }
    std::vector<std::pair<std::string, const TCardJson*>> flat;
    const auto addTaxpayer = [&flat](const std::string& prefix, const TCardJson& t) {
        for (const auto& [k, v] : t.items()) flat.emplace_back(prefix + "." + k, &v);
    };
    for (const auto& [key, value] : doc.items()) {
        if ((key == "t1" || key == "t2") && value.is_object()) {
            addTaxpayer(key, value);
        } else if (key == "taxpayers" && value.is_array() && value.size() <= 2) {
            for (std::size_t i = 0; i < value.size(); ++i)
                addTaxpayer("t" + std::to_string(i + 1), value[i]);
        } else {
            flat.emplace_back(key, &value);
        }
    }
    for (auto& [key, value] : flat) {
        const std::size_t dot = key.find('.');
        const std::string leaf = dot == std::string::npos ? key : key.substr(dot + 1);
        // The leaf name decides, so "t1.card_dir" is skipped as well. A null value gives no
        // assignment, which leaves the field unchanged.
        if (value->is_null() || IsShownOnly(leaf)) continue;
        std::string field = key;
        // For example, "t2.cert_path" is assigned as the field "t2.cert".
        if (leaf == "cert_path") field = key.substr(0, dot) + ".cert";
        if (leaf == "password" && secrets == TJsonSecrets::jsSkip) continue;
        const std::optional<std::string> text = ScalarText(*value);
        if (!text) {
            message = "Pole " + key + " v JSON nemá jednoduchou hodnotu.";
            return false;
        }
        // The hidden marker "***" is never taken as a password: jsTakeShown skips it, and
        // otherwise it stops the whole conversion.
        if (leaf == "password" && *text == kHiddenSecret) {
            if (secrets == TJsonSecrets::jsTakeShown) continue;
            message = "Heslo " + key +
                      " je v JSON skryté (***); vypište kartu s card show --json --show-secrets.";
            return false;
        }
        out.push_back({field, *text, false});
    }
    return true;
}

}  // namespace tarvik
