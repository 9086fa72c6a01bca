#include "sim_options.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace tarvik::sim {

const char* const kSimUsage =
    "eet-simulator --cert-dir DIR [--port N] [--schema FILE] [--dump-dir DIR]\n"
    "              [--delay MS] [--never-answer] [--unsigned] [--tampered] [--prefix P]\n"
    "              [--warning CODE] [--http-status N] [--garbage] [--tls13-only]\n"
    "              [--old-tls-only] [--answer-code N] [--no-error-text]\n"
    "              [--external-entity PATH]\n"
    "eet-simulator --help | --version\n";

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
            if (!value(v)) return a + " needs a value";
            int n = 0;
            if (a == "--port") {
                if (!ToInt(v, o.port, 0, 65535)) return "bad port: " + v;
            } else if (a == "--delay") {
                if (!ToInt(v, o.delayMs, 0, 3600 * 1000)) return "bad delay: " + v;
            } else if (a == "--warning") {
                if (!ToInt(v, n, 1, 999)) return "bad warning code: " + v;
                o.warning = n;
            } else if (a == "--answer-code") {
                if (!ToInt(v, n, -1, 999)) return "bad EET error code: " + v;
                o.answerCode = n;
            } else {
                if (!ToInt(v, o.httpStatus, 100, 599)) return "bad HTTP status: " + v;
            }
        } else if (a == "--cert-dir") {
            if (!value(o.certDir)) return a + " needs a value";
        } else if (a == "--schema") {
            if (!value(o.schemaFile)) return a + " needs a value";
        } else if (a == "--dump-dir") {
            if (!value(o.dumpDir)) return a + " needs a value";
        } else if (a == "--external-entity") {
            if (!value(o.entityTarget)) return a + " needs a value";
        } else if (a == "--prefix") {
            if (!value(o.prefix)) return a + " needs a value";
            if (!IsXmlPrefix(o.prefix)) return "bad namespace prefix: " + o.prefix;
        } else {
            return "unknown argument: " + a;
        }
    }
    if (o.certDir.empty()) return "--cert-dir is required";
    if (o.tls13Only && o.oldTlsOnly) return "--tls13-only and --old-tls-only exclude each other";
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
