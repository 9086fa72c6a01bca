/*
 * Builds the help text for the fields "card set" takes, from the kCardFields table. Forms gives
 * the ways one field is written on the command line, with notes for scope, certificate and secret
 * fields. CardSetFieldsHelp joins the card-wide fields (taxpayer -1) and the taxpayer-0 fields
 * into one sentence. It then wraps that sentence word by word so that no line passes kHelpWidth
 * characters, indenting each continued line by two spaces.
 */
#include "cli/cli_card_fields.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "card/card_fields.h"
#include "platform/utf8.h"

namespace tarvik::cli {
namespace {

// The widest help line, in characters.
constexpr std::size_t kHelpWidth = 90;

// How "card set" writes a field, with what the user needs to know about its value.
std::vector<std::string> Forms(const TCardFieldInfo& f) {
    // A negative taxpayer marks a card-wide field, which keeps its own name; a per-taxpayer field
    // is shown as "tN." plus its JSON key, so one row stands for both taxpayers.
    const std::string name = f.taxpayer < 0 ? std::string(f.name) : "tN." + std::string(f.jsonKey);
    if (f.kind == fkScope) return {name + " (0/1)"};
    if (f.kind == fkCert)
        return {name + " (cesta; prázdná hodnota certifikát zruší jako tlačítko X)"};
    if (f.secret) {
        return {name + "_env (jméno proměnné prostředí s heslem)",
                name + "=- (zeptá se na terminálu bez zobrazení)", name + "= (heslo smaže)"};
    }
    return {name};
}

}  // namespace

std::string CardSetFieldsHelp() {
    // Taxpayer 1's rows stand for both taxpayers'.
    const auto joined = [](int taxpayer) {
        std::string list;
        for (const TCardFieldInfo& f : kCardFields) {
            if (!f.settable || f.taxpayer != taxpayer) continue;
            for (const std::string& form : Forms(f)) list += (list.empty() ? "" : ", ") + form;
        }
        return list;
    };
    const std::string words = "POLE: " + joined(-1) + " a pro N = 1, 2: " + joined(0);
    std::string text;
    std::size_t width = 0;
    // Splits on single spaces, and pos = end + 1 steps over the space; after the last word end
    // equals size, so the loop stops. Width counts UTF-8 characters, not bytes, because the Czech
    // notes hold multibyte letters.
    for (std::size_t pos = 0; pos < words.size();) {
        std::size_t end = words.find(' ', pos);
        if (end == std::string::npos) end = words.size();
        const std::string_view word = std::string_view(words).substr(pos, end - pos);
        if (text.empty()) {
            width = Utf8CharCount(word);
        } else if (width + 1 + Utf8CharCount(word) <= kHelpWidth) {
            text += ' ';
            width += 1 + Utf8CharCount(word);
        } else {
            text += "\n  ";
            width = 2 + Utf8CharCount(word);
        }
        text += word;
        pos = end + 1;
    }
    return text;
}

}  // namespace tarvik::cli
