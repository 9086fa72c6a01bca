#include "sim_options.h"

#include <charconv>
#include <filesystem>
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
    "  --tls13-only             přijme jen TLS 1.3\n"
    "  --old-tls-only           přijme jen TLS 1.0 a 1.1\n"
    "  --external-entity CESTA  v odpovědi deklaruje externí entitu odkazující na CESTA\n"
    "\n"
    "Po startu vypíše soubor CA, které má klient věřit, a adresu služby; pak jeden řádek\n"
    "na požadavek s kódem EET odpovědi. Ukončí se Ctrl+C.\n";

namespace {

bool ToInt(const std::string& text, int& value, int min, int max) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
    value = v;
    return true;
}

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

}  // namespace

std::string ParseSimOptions(const std::vector<std::string>& args, SimOptions& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
            return {};
        } else if (a == "--never-answer") {
            o.neverAnswer = true;
        } else if (a == "--unsigned") {
            o.unsigned_ = true;
        } else if (a == "--tampered") {
            o.tampered = true;
        } else if (a == "--garbage") {
            o.garbage = true;
        } else if (a == "--tls13-only") {
            o.tls13Only = true;
        } else if (a == "--old-tls-only") {
            o.oldTlsOnly = true;
        } else if (a == "--no-error-text") {
            o.noErrorText = true;
        } else if (a == "--port" || a == "--delay" || a == "--warning" || a == "--http-status" ||
                   a == "--answer-code") {
            if (!value(v)) return "parametr " + a + " potřebuje hodnotu";
            int n = 0;
            if (a == "--port") {
                if (!ToInt(v, o.port, 0, 65535)) return "chybný port: " + v;
            } else if (a == "--delay") {
                if (!ToInt(v, o.delayMs, 0, 3600 * 1000)) return "chybné zpoždění: " + v;
            } else if (a == "--warning") {
                if (!ToInt(v, n, 1, 999)) return "chybný kód varování: " + v;
                o.warning = n;
            } else if (a == "--answer-code") {
                if (!ToInt(v, n, -1, 999)) return "chybný kód chyby EET: " + v;
                o.answerCode = n;
            } else {
                if (!ToInt(v, o.httpStatus, 100, 599)) return "chybný stav HTTP: " + v;
            }
        } else if (a == "--cert-dir") {
            if (!value(o.certDir)) return "parametr " + a + " potřebuje hodnotu";
        } else if (a == "--schema") {
            if (!value(o.schemaFile)) return "parametr " + a + " potřebuje hodnotu";
        } else if (a == "--dump-dir") {
            if (!value(o.dumpDir)) return "parametr " + a + " potřebuje hodnotu";
        } else if (a == "--external-entity") {
            if (!value(o.entityTarget)) return "parametr " + a + " potřebuje hodnotu";
        } else if (a == "--prefix") {
            if (!value(o.prefix)) return "parametr " + a + " potřebuje hodnotu";
            if (!IsXmlPrefix(o.prefix)) return "chybný prefix jmenného prostoru: " + o.prefix;
        } else {
            return "neznámý parametr: " + a;
        }
    }
    if (o.certDir.empty()) return "chybí parametr --cert-dir";
    if (o.tls13Only && o.oldTlsOnly) return "--tls13-only a --old-tls-only se navzájem vylučují";
    return {};
}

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
