/*
 * Parses the simulator's command line into SimOptions and finds the schema file. Options come in
 * three kinds, flags, whole numbers with a range and texts, each described by a constexpr table.
 * The tables link an option name to a SimOptions member or a setter, and ParseSimOptions looks
 * each argument up in them in turn. The first problem found is returned as the message, and checks
 * that involve several options run after the loop. ResolveSchemaFile searches a fixed list of
 * places for a relative schema name.
 */
#include "sim_options.h"

#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tarvik::sim {

const char* const kSimUsage =
    "Použití: eet-simulator --cert-dir SLOŽKA [--port N] [--schema SOUBOR] [--dump-dir SLOŽKA]\n"
    "                       [přepínače chybného chování]\n"
    "         eet-simulator --help | --version\n";

const char* const kSimHelp =
    "\n"
    "Místní služba EET v3 na https://127.0.0.1 pro zkoušky karty bez veřejného serveru.\n"
    "\n"
    "  --cert-dir SLOŽKA        vlastní certifikáty služby (při prvním startu se vytvoří);\n"
    "                           SLOŽKA/ca.pem patří do [EET] TrustedCAFile v TarvikSet.ini\n"
    "  --port N                 port; 0 (výchozí) vybere volný\n"
    "  --schema SOUBOR          každou Trzbu zkontroluje proti schématu EET\n"
    "                           (EETXMLSchema.xsd se najde i v instalaci)\n"
    "  --dump-dir SLOŽKA        uloží každý požadavek a odpověď (request-N.xml, answer-N.xml)\n"
    "\n"
    "Úmyslně chybné chování, pro zkoušky, jak klient ohlásí vadnou službu:\n"
    "  --delay MS               odpoví až po MS milisekundách\n"
    "  --never-answer           požadavek přijme a nikdy neodpoví\n"
    "  --unsigned               odpoví bez podpisu a bez wsu:Id těla\n"
    "  --tampered               odpověď podepíše a pak v těle změní jeden bajt\n"
    "  --prefix P               místo prefixu soapenv použije P\n"
    "  --warning KÓD            přidá Varovani s tímto kódem\n"
    "  --answer-code N          na každý požadavek odpoví chybou EET N\n"
    "  --no-error-text          element Chyba nechá prázdný\n"
    "  --http-status N          odpoví stavem HTTP N a chybou SOAP\n"
    "  --garbage                odpoví bajty, které nejsou XML\n"
    "  --oversize MIB           za odpověď připojí MIB mebibajtů mezer (posílá je postupně)\n"
    "  --tls13-only             přijme jen TLS 1.3\n"
    "  --old-tls-only           přijme jen TLS 1.0 a 1.1\n"
    "  --external-entity CESTA  v odpovědi deklaruje externí entitu odkazující na CESTA\n"
    "\n"
    "Po startu vypíše soubor CA, které má klient věřit, a adresu služby; pak jeden řádek\n"
    "na požadavek s kódem EET odpovědi. Ukončí se Ctrl+C.\n";

namespace {

// Accepts only a decimal number that uses up the whole text and lies within [min, max]. For
// example, "80x" stops before 'x' and fails, and so does "+80", because from_chars takes no plus
// sign. On failure the value is left untouched.
bool ToInt(const std::string& text, int& value, int min, int max) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
    value = v;
    return true;
}

// The first character must be a letter or '_', and later ones may also be digits, '-' or '.'. The
// length is limited to 32. Names starting with "xml" are refused, and this check is
// case-sensitive. "soap" is allowed, because Envelope then skips its second soap declaration.
bool IsXmlPrefix(const std::string& p) {
    if (p.empty() || p.size() > 32) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && !(i > 0 && digit)) return false;
    }
    // The answer binds these prefixes to other namespaces.
    for (const char* taken : {"eet", "ds", "wsu", "wsse", "soapenc"})
        if (p == taken) return false;
    return p.rfind("xml", 0) != 0;
}

// Options without a value.
struct TFlag {
    std::string_view name;
    // A pointer to a SimOptions bool member, so one loop can set any flag.
    bool SimOptions::*member;
};
constexpr TFlag kFlags[] = {
    {"--never-answer", &SimOptions::neverAnswer},  {"--unsigned", &SimOptions::unsigned_},
    {"--tampered", &SimOptions::tampered},         {"--garbage", &SimOptions::garbage},
    {"--tls13-only", &SimOptions::tls13Only},      {"--old-tls-only", &SimOptions::oldTlsOnly},
    {"--no-error-text", &SimOptions::noErrorText},
};

// Options with a whole number: its range and what a wrong one is called.
struct TNumber {
    std::string_view name;
    int min;
    int max;
    std::string_view wrong;
    // Filled with captureless lambdas, which convert to plain function pointers and so fit in the
    // constexpr table.
    void (*set)(SimOptions&, int);
};
constexpr TNumber kNumbers[] = {
    {"--port", 0, 65535, "chybný port: ", [](SimOptions& o, int n) { o.port = n; }},
    {"--delay", 0, 3600 * 1000, "chybné zpoždění: ", [](SimOptions& o, int n) { o.delayMs = n; }},
    {"--warning", 1, 999, "chybný kód varování: ", [](SimOptions& o, int n) { o.warning = n; }},
    {"--http-status", 100, 599,
     "chybný stav HTTP: ", [](SimOptions& o, int n) { o.httpStatus = n; }},
    {"--answer-code", -1, 999,
     "chybný kód chyby EET: ", [](SimOptions& o, int n) { o.answerCode = n; }},
    {"--oversize", 1, 1024 * 1024,
     "chybná velikost v MiB: ", [](SimOptions& o, int n) { o.oversizeMb = n; }},
};

// Options with a text.
struct TText {
    std::string_view name;
    std::string SimOptions::*member;
};
constexpr TText kTexts[] = {
    {"--cert-dir", &SimOptions::certDir}, {"--schema", &SimOptions::schemaFile},
    {"--dump-dir", &SimOptions::dumpDir}, {"--external-entity", &SimOptions::entityTarget},
    {"--prefix", &SimOptions::prefix},
};

// A linear search by exact name. It returns null when the name is not in the table.
template <class Option, std::size_t N>
const Option* FindOption(const Option (&options)[N], const std::string& name) {
    for (const Option& option : options)
        if (option.name == name) return &option;
    return nullptr;
}

}  // namespace

std::string ParseSimOptions(const std::vector<std::string>& args, SimOptions& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help returns at once, before any later argument is read and before the --cert-dir check.
        if (a == "--help" || a == "-h") {
            o.help = true;
            return {};
        }
        if (const TFlag* flag = FindOption(kFlags, a)) {
            o.*flag->member = true;
            continue;
        }
        const TNumber* number = FindOption(kNumbers, a);
        const TText* text = FindOption(kTexts, a);
        if (!number && !text) return "neznámý parametr: " + a;
        // The next argument is always taken as the value, even when it starts with "--". A number
        // or text option given twice keeps the last value.
        if (i + 1 >= args.size()) return "parametr " + a + " potřebuje hodnotu";
        const std::string& v = args[++i];
        if (number) {
            int n = 0;
            if (!ToInt(v, n, number->min, number->max)) return std::string(number->wrong) + v;
            number->set(o, n);
        } else {
            // The prefix is stored before it is checked, so after this error the options already
            // hold the rejected value.
            o.*text->member = v;
            if (a == "--prefix" && !IsXmlPrefix(v)) return "chybný prefix jmenného prostoru: " + v;
        }
    }
    // These checks need all arguments, so they run only after the loop has finished.
    if (o.certDir.empty()) return "chybí parametr --cert-dir";
    if (o.tls13Only && o.oldTlsOnly) return "--tls13-only a --old-tls-only se navzájem vylučují";
    return {};
}

// Returns the name unchanged when it is empty, absolute or found from the current folder.
// Otherwise it tries ../share/tarvikset/ beside the running executable, found through
// /proc/self/exe, and then the source-tree folder fixed at build time. When nothing matches, the
// name is returned as given, so the later open reports it. The error_code overloads keep every
// lookup from throwing.
std::string ResolveSchemaFile(const std::string& given) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (given.empty() || fs::path(given).is_absolute() || fs::exists(given, ec)) return given;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path installed = exe.parent_path() / ".." / "share" / "tarvikset" / given;
        if (fs::exists(installed, ec)) return installed.lexically_normal().string();
    }
    const fs::path source = fs::path(TARVIK_SOURCE_SCHEMA_DIR) / given;
    if (fs::exists(source, ec)) return source.string();
    return given;
}

}  // namespace tarvik::sim
