// The completion, the man page and docs/cli.md name exactly the commands of tarvikset-cli's
// command table, so a new command is not forgotten in one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using TWords = std::vector<std::string>;

std::string SourceFile(const std::string& path) {
    return test::ReadBytes(std::string(TARVIK_SOURCE_DIR) + "/" + path);
}

TWords Sorted(TWords words) {
    std::sort(words.begin(), words.end());
    return words;
}

TWords Split(const std::string& text) {
    std::istringstream in(text);
    TWords words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The commands, each with its subcommands (none for a command of its own).
std::map<std::string, TWords> TableCommands() {
    std::map<std::string, TWords> commands;
    for (const cli::TCliCommand& c : cli::RegisteredCommands()) {
        TWords& subs = commands[c.name];
        for (const cli::TCliSubcommand& s : c.subcommands) subs.push_back(s.name);
    }
    return commands;
}

// The words the completion offers in the case `label)` of the block that starts at `from`.
TWords CaseWords(const std::string& script, const std::string& from, const std::string& label) {
    const std::string block = script.substr(script.find(from));
    const std::regex line("\\n\\s*" + label +
                          "\\)\\s*(?:\\n\\s*)?COMPREPLY=\\(\\$\\(compgen -W '([^']*)'");
    std::smatch m;
    if (!std::regex_search(block, m, line)) return {};
    return Sorted(Split(m[1].str()));
}

TEST(CommandDocsTest, CompletionOffersEveryCommandAndSubcommand) {
    const std::string script = SourceFile("data/completion/tarvikset-cli");
    TWords names;
    for (const auto& [name, subs] : TableCommands()) names.push_back(name);
    EXPECT_EQ(CaseWords(script, "if [[ -z $sub ]]", "help"), Sorted(names));
    // The first word: a command or help.
    const std::regex first(
        "COMPREPLY=\\(\\$\\(compgen -W '([a-z][^']*)' \\\\\\n\\s*-- \"\\$cur\"\\)\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(script, m, first));
    TWords withHelp = names;
    withHelp.push_back("help");
    EXPECT_EQ(Sorted(Split(m[1].str())), Sorted(withHelp));
    for (const auto& [name, subs] : TableCommands()) {
        if (subs.empty()) continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(CaseWords(script, "if [[ -z $sub ]]", name), Sorted(subs));
        EXPECT_EQ(CaseWords(script, "\"help \"*)", name), Sorted(subs));
    }
}

TEST(CommandDocsTest, ManPageAndCliDocDescribeEveryCommand) {
    const std::string man = SourceFile("data/man/tarvikset-cli.1");
    const std::string doc = SourceFile("docs/cli.md");
    for (const auto& [name, subs] : TableCommands()) {
        TWords forms;
        if (subs.empty()) forms.push_back(name);
        for (const std::string& sub : subs) forms.push_back(name + " " + sub);
        for (const std::string& form : forms) {
            SCOPED_TRACE(form);
            std::string manForm;
            for (const char c : form)
                manForm += c == '-' ? std::string("\\\\-") : std::string(1, c);
            EXPECT_TRUE(std::regex_search(man, std::regex("\\n\\.B " + manForm + "( |\\n)")));
            EXPECT_TRUE(doc.find("`" + form) != std::string::npos ||
                        doc.find("tarvikset-cli " + form) != std::string::npos);
        }
    }
}

}  // namespace
}  // namespace tarvik
