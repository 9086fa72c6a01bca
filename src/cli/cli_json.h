#pragma once
// How tarvikset-cli prints JSON: one document, indented, invalid UTF-8 replaced, and the shape
// of a failure that every object-printing command shares.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tarvik::cli {

using TJson = nlohmann::ordered_json;

inline std::string JsonText(const TJson& doc) {
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// {"ok": false, "result": what failed, ...extra}: what the command shows on stderr as well.
inline TJson JsonFailure(std::string_view result, const TJson& extra = TJson::object()) {
    TJson out = {{"ok", false}};
    for (const auto& [key, value] : extra.items()) out[key] = value;
    std::string text(result);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    out["result"] = text;
    return out;
}

}  // namespace tarvik::cli
