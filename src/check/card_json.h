#pragma once
// The card's fields as one JSON object, keyed by the field names of "card set": what
// "card show --json" prints, what "card set --from-json" reads and what the window keeps as a
// template. One format for both front ends.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class CardSession;
struct CardConfig;

using TCardJson = nlohmann::ordered_json;

// A secret's value in the object when secrets are not shown.
inline constexpr std::string_view kHiddenSecret = "***";

// The object of a loaded card: card_dir, format_version, every field (a taxpayer's in its
// "t1"/"t2" object), invalid_fields. Secrets as kHiddenSecret unless showSecrets.
TCardJson CardJson(const CardSession& session, bool showSecrets);
// The names (as card set takes them) of the fields that break a rule, in rule order.
std::vector<std::string> InvalidFieldNames(const CardConfig& config);
// The object as printed and saved: indented, invalid UTF-8 replaced, one line break at the end.
std::string CardJsonText(const TCardJson& doc);

// One field and its value as "card set" takes them.
struct TCardAssignment {
    std::string field;
    std::string value;
    bool typed = true;  // on the command line, where every local user can read it
};

// What reading an object does with the passwords in it.
enum class TJsonSecrets : int {
    jsSkip,       // leaves them out
    jsTake,       // takes them; a hidden one is an error
    jsTakeShown,  // takes those given, leaves out the hidden ones
};

// The text of a file (source names it in the message) as a JSON document.
std::optional<TCardJson> ParseCardJson(std::string_view text, const std::string& source,
                                       std::string& message);
// The assignments of an object as "card show --json" gives it (nested "t1": {...} or flat
// "t1.dic"; the older "taxpayers" array as well), in its order. The keys that only describe
// the card are left out. False with a Czech message for a document "card set" cannot take.
bool CardAssignmentsFromJson(const TCardJson& doc, TJsonSecrets secrets,
                             std::vector<TCardAssignment>& out, std::string& message);

}  // namespace tarvik
