// The completion, the man page and docs/cli.md name exactly the fields of the table: those that
// "card set" takes, and the keys of "card show --json".
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "card/card_fields.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using TNames = std::vector<std::string>;

std::string SourceFile(const std::string& path) {
    return test::ReadBytes(std::string(TARVIK_SOURCE_DIR) + "/" + path);
}

// The text from `from` (included) to the next `to` after it; empty when `from` is missing.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) return {};
    return text.substr(start, text.find(to, start + from.size()) - start);
}

TNames Sorted(TNames names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A field as the documents name it: a taxpayer's as "tN.dic".
std::string DocName(const TCardFieldInfo& f) {
    return f.taxpayer < 0 ? std::string(f.name) : "tN." + std::string(f.jsonKey);
}

// The names "card set" takes as typed; a secret also through its variable ("t1.password_env").
TNames TypedNames() {
    TNames names;
    for (const TCardFieldInfo& f : kCardFields) {
        if (!f.settable) continue;
        names.emplace_back(f.name);
        if (f.secret) names.push_back(std::string(f.name) + "_env");
    }
    return names;
}

// The settable fields as a document lists them, taxpayer 1's standing for both; a secret through
// its variable, from the terminal (`prompt`, "tN.password=-") and emptied ("tN.password=").
TNames ListedForms(std::string_view prompt) {
    TNames forms;
    for (const TCardFieldInfo& f : kCardFields) {
        if (!f.settable || f.taxpayer > 0) continue;
        const std::string name = DocName(f);
        if (!f.secret) {
            forms.push_back(name);
            continue;
        }
        forms.insert(forms.end(), {name + "_env", name + std::string(prompt), name + "="});
    }
    return forms;
}

TNames Matches(const std::string& text, const std::regex& pattern) {
    TNames found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

TEST(FieldDocsTest, CompletionOffersTheSettableFields) {
    const std::string words =
        Between(Between(SourceFile("data/completion/tarvikset-cli"), "\"card set\")", "esac"),
                "compgen -W 'cash_snr", "'");
    ASSERT_FALSE(words.empty()) << "the completion of card set's fields is not where expected";
    TNames offered;
    std::istringstream in(words.substr(std::string_view("compgen -W '").size()));
    for (std::string word; in >> word;) {
        ASSERT_TRUE(word.ends_with("=")) << word;
        offered.push_back(word.substr(0, word.size() - 1));
    }
    EXPECT_EQ(Sorted(offered), Sorted(TypedNames()));
}

TEST(FieldDocsTest, ManPageListsTheSettableFields) {
    // The list is the sentence that starts with "Pole:".
    const std::string page = SourceFile("data/man/tarvikset-cli.1");
    const std::string list = Between(Between(page, ".B card set", ".TP"), "Pole:", ").");
    ASSERT_FALSE(list.empty()) << "card set's field list is not where expected";
    const TNames listed = Matches(list, std::regex(R"(\n\.BR? (\S+))"));
    EXPECT_EQ(Sorted(listed), Sorted(ListedForms("=\\-")));
}

TEST(FieldDocsTest, CliDocListsTheSettableFields) {
    const std::string doc = SourceFile("docs/cli.md");
    const std::string list = Between(doc, "Fields: `", "\n\n");
    ASSERT_FALSE(list.empty()) << "card set's field list is not where expected";
    const TNames listed = Matches(list, std::regex("`([^`]+)`"));
    EXPECT_EQ(Sorted(listed), Sorted(ListedForms("=-")));
}

TEST(FieldDocsTest, CliDocTablesTheShownKeys) {
    const std::string doc = SourceFile("docs/cli.md");
    const std::string table = Between(doc, "| key | value |", "\n\n");
    ASSERT_FALSE(table.empty()) << "the table of card show's keys is not where expected";
    // The first cell of each row; a row may name several keys.
    TNames documented;
    for (const std::string& cell : Matches(table, std::regex(R"(\n\| ([^|]*\S) +\|)")))
        for (const std::string& key : Matches(cell, std::regex("`([^`]+)`")))
            documented.push_back(key);
    // The keys that are no field of the card.
    TNames shown{"card_dir", "format_version", "t1", "t2", "invalid_fields"};
    for (const TCardFieldInfo& f : kCardFields)
        if (f.taxpayer <= 0) shown.push_back(DocName(f));
    EXPECT_EQ(Sorted(documented), Sorted(shown));
}

}  // namespace
}  // namespace tarvik
