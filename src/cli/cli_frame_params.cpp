/*
 * Checks the words that stand between the program name and the command word against a fixed table
 * of frame parameters. SplitFrameWord turns one word into a lower-case name and an optional value,
 * and Known looks that name up in kFrameParams. FrameParametersError walks args[1..first) and
 * returns the first problem it finds as a ready message, or nothing. Its helpers add one hint per
 * message: a command option written too early, the nearest known name, or the right "-name=value"
 * form. IsFrameParameter uses the same split and lookup for a single word.
 */
#include "cli/cli_frame_params.h"

#include <set>

namespace tarvik::cli {

namespace {

// Every frame parameter the start-up and the log read; a value placeholder marks one that
// takes a value.
struct TFrameParam {
    std::string_view name;
    std::string_view value;  // empty for a switch
};

// Names are lower case because they are compared after SplitFrameWord has lowered the typed name.
constexpr TFrameParam kFrameParams[] = {
    {"appdir", "SLOŽKA"},
    {"logfilename", "CESTA"},
    {"logsuffix", "TEXT"},
    {"logcachesize", "ZNAKY"},
    {"startwait", "SEKUNDY"},
    {"closewait", "SEKUNDY"},
    {"debug", ""},
    {"debugstd", ""},
    {"nodebug", ""},
    {"logfromzero", ""},
    {"clearlogbefore", ""},
    {"baklogbefore", ""},
};

// One word as the frame reads it: "-name", "--name", "/name", each with "=value" or ":value".
struct TFrameWord {
    std::string name;  // lower case
    std::optional<std::string> value;
};

std::optional<TFrameWord> SplitFrameWord(std::string_view arg) {
    // Words shorter than two characters, or not starting with '-' or '/', are not frame words;
    // FrameParametersError skips them.
    if (arg.size() < 2 || (arg.front() != '-' && arg.front() != '/')) return std::nullopt;
    std::string_view body = arg.substr(1);
    // Only one extra '-' is stripped, so "---debug" keeps the name "-debug" and is unknown.
    if (arg.front() == '-' && body.front() == '-') body.remove_prefix(1);
    // Only the first '=' or ':' splits the word, so "/appdir:C:\x" gives the name appdir and the
    // value "C:\x".
    const std::size_t sep = body.find_first_of("=:");
    TFrameWord word;
    for (char c : body.substr(0, sep))
        word.name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // "-debug=" yields an empty value, which is not the same as having no value: the checks treat
    // the two differently.
    if (sep != std::string_view::npos) word.value = std::string(body.substr(sep + 1));
    return word;
}

const TFrameParam* Known(const std::string& name) {
    for (const TFrameParam& p : kFrameParams)
        if (p.name == name) return &p;
    return nullptr;
}

// A switch prints as "-name". A valued parameter prints as "-name=" plus the given value, or the
// placeholder when none is given: Form(appdir) gives "-appdir=SLOŽKA".
std::string Form(const TFrameParam& p, std::string_view value = {}) {
    std::string form = "-" + std::string(p.name);
    if (!p.value.empty()) form += "=" + std::string(value.empty() ? p.value : value);
    return form;
}

const TCliCommand* CommandNamed(const std::vector<TCliCommand>& commands, std::string_view name) {
    for (const TCliCommand& c : commands)
        if (c.name == name) return &c;
    return nullptr;
}

// The usage of the command (and its subcommand) that stands at args[first].
std::string UsageAt(const std::vector<std::string>& args, std::size_t first,
                    const std::vector<TCliCommand>& commands) {
    // A matching subcommand's usage wins over the command's own usage; with no command at first
    // the result is empty.
    const TCliCommand* cmd = first < args.size() ? CommandNamed(commands, args[first]) : nullptr;
    if (!cmd) return {};
    if (first + 1 < args.size())
        for (const TCliSubcommand& s : cmd->subcommands)
            if (s.name == args[first + 1]) return s.usage;
    return cmd->usage;
}

// Whether a usage text names the option as a word of its own.
bool NamesOption(std::string_view usage, std::string_view option) {
    // Letters a–z and '-' count as part of a name, so "--code" is not found inside "--code-env":
    // the character after it is '-'.
    const auto partOfName = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
    for (std::size_t at = usage.find(option); at != std::string_view::npos;
         at = usage.find(option, at + 1)) {
        const std::size_t end = at + option.size();
        if ((at == 0 || !partOfName(usage[at - 1])) &&
            (end == usage.size() || !partOfName(usage[end])))
            return true;
    }
    return false;
}

// An option of a command written before the command word: where it belongs.
std::optional<std::string> MisplacedOption(const std::vector<std::string>& args, std::size_t at,
                                           std::size_t first,
                                           const std::vector<TCliCommand>& commands) {
    const std::string& option = args[at];
    if (!option.starts_with("--")) return std::nullopt;
    // When the command at first names the option, the hint rebuilds the whole line with the option
    // moved to the end: "tarvikset-cli --json journal" becomes "tarvikset-cli journal --json".
    if (NamesOption(UsageAt(args, first, commands), option)) {
        std::string line = "tarvikset-cli";
        for (std::size_t i = 1; i < args.size(); ++i)
            if (i != at) line += " " + args[i];
        return "Parametr " + option + " patří za příkaz: " + line + " " + option;
    }
    // Otherwise any command's own usage that names it gives a generic pattern; subcommand usages
    // are not searched here.
    for (const TCliCommand& c : commands)
        if (NamesOption(c.usage, option))
            return "Parametr " + option +
                   " patří za příkaz: tarvikset-cli [parametry rámce] PŘÍKAZ [PODPŘÍKAZ] " +
                   option + " ...";
    return std::nullopt;
}

std::vector<std::string> KnownNames() {
    std::vector<std::string> names;
    for (const TFrameParam& p : kFrameParams) names.emplace_back(p.name);
    return names;
}

std::string UnknownParameter(const std::vector<std::string>& args, std::size_t at,
                             std::size_t first, const std::vector<TCliCommand>& commands,
                             const TFrameWord& word) {
    std::string message = "Neznámý parametr rámce: " + args[at];
    // Hints are tried in order: a misplaced command option, then the nearest frame name with the
    // typed value kept, then a pointer to --help.
    if (const auto misplaced = MisplacedOption(args, at, first, commands))
        return message + "\n" + *misplaced;
    if (const auto close = ClosestName(word.name, KnownNames()))
        return message + "\nMyslíte " + Form(*Known(*close), word.value.value_or("")) + "?";
    return message + "\nParametry rámce: tarvikset-cli --help";
}

std::string MissingValue(const std::vector<std::string>& args, std::size_t at, std::size_t first,
                         const std::vector<TCliCommand>& commands, const TFrameParam& p) {
    // "-appdir DIR", as other tools take it: the value belongs after "=".
    std::string_view next;
    // The next word is offered as the value only if it comes before the command word or is not a
    // command name, and does not start with '-'. For example, "-appdir /tmp/x demo" suggests
    // "-appdir=/tmp/x"; otherwise the placeholder is shown.
    if (at + 1 < args.size() && (at + 1 < first || !CommandNamed(commands, args[at + 1])))
        next = args[at + 1];
    if (!next.empty() && next.front() == '-') next = {};
    return "Parametr " + args[at] + " potřebuje hodnotu za rovnítkem, bez mezery: " + Form(p, next);
}

}  // namespace

bool IsFrameParameter(std::string_view arg) {
    const std::optional<TFrameWord> word = SplitFrameWord(arg);
    return word && Known(word->name);
}

std::optional<std::string> FrameParametersError(const std::vector<std::string>& args,
                                                std::size_t first,
                                                const std::vector<TCliCommand>& commands) {
    std::set<std::string> seen;
    // Only args[1..first) are checked, bounded by args.size(); args[0] is the program name.
    for (std::size_t i = 1; i < first && i < args.size(); ++i) {
        const std::optional<TFrameWord> word = SplitFrameWord(args[i]);
        if (!word) continue;
        const TFrameParam* p = Known(word->name);
        if (!p) return UnknownParameter(args, i, first, commands, *word);
        // A switch with any value, even an empty one from "-debug=", is rejected.
        if (p->value.empty() && word->value)
            return "Parametr " + Form(*p) + " nemá hodnotu: " + args[i];
        // A valued parameter with no value or an empty value gets the MissingValue hint.
        if (!p->value.empty() && (!word->value || word->value->empty()))
            return MissingValue(args, i, first, commands, *p);
        // Duplicates are detected by normalized name, so "-appdir=a" and "/APPDIR:b" count as the
        // same parameter given twice.
        if (!seen.insert(word->name).second)
            return "Parametr " + Form(*p) + " je zadán vícekrát; zadejte ho jen jednou.";
    }
    return std::nullopt;
}

}  // namespace tarvik::cli
