// Text forms of certificates: one-line name escapes and fields, PEM bodies.
#include <cctype>
#include <stdexcept>
#include <vector>

#include "crypto/certificates.h"

namespace tarvik {
namespace {

// Gives -1 for any non-hex character so that callers can reject it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Upper(std::string_view s) {
    std::string r(s);
    // The cast to unsigned char keeps bytes above 127 out of the range that std::toupper does not
    // accept.
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

bool ContainsNoCase(std::string_view text, std::string_view what) {
    return Upper(text).find(Upper(what)) != std::string::npos;
}

// Every byte up to the space (0x20), control characters included, counts as blank.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// Lines separated by CR LF, LF or CR.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

// Example: "A\/B\x41" gives "A/BA". Any other character after a backslash throws, with the
// backslash's 1-based position in the message.
std::string DecodeNameEscapes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        const std::string badCode = "Invalid code at position " + std::to_string(i + 1);
        if (i + 1 >= text.size()) throw std::runtime_error("Unexpected end of string");
        if (text[i + 1] == '\\' || text[i + 1] == '/' || text[i + 1] == '+') {
            bytes += text[i + 1];
            ++i;
        } else if (text[i + 1] == 'x') {
            // The check needs two more characters after the x.
            if (i + 3 >= text.size()) throw std::runtime_error(badCode);
            int hi = HexDigit(text[i + 2]);
            int lo = HexDigit(text[i + 3]);
            if (hi < 0 || lo < 0) throw std::runtime_error(badCode);
            bytes += static_cast<char>(hi * 16 + lo);
            i += 3;
        } else {
            throw std::runtime_error(badCode);
        }
    }
    return bytes;
}

// Only fields that follow a separator are searched, and the first match wins. Matching is
// case-sensitive against the upper-cased name. Example: in "/CN=A\/B/O=X", the starts are 0, 8 and
// 12, so "cn" gives "A\/B", or "A/B" when decoded. A missing field and an empty value both give an
// empty string.
std::string GetNamePart(std::string_view nameLine, std::string_view fieldName, bool decode) {
    const std::string key = Upper(fieldName) + "=";
    // A separator starts a field unless a backslash escapes it ("\/" inside a value).
    std::vector<size_t> starts;
    for (size_t i = 0; i < nameLine.size(); ++i) {
        if (nameLine[i] == '\\')
            ++i;
        else if (nameLine[i] == '/' || nameLine[i] == '+')
            starts.push_back(i);
    }
    starts.push_back(nameLine.size());
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        std::string_view field = nameLine.substr(starts[k] + 1, starts[k + 1] - starts[k] - 1);
        if (!field.starts_with(key)) continue;
        field.remove_prefix(key.size());
        return decode ? DecodeNameEscapes(field) : std::string(field);
    }
    return {};
}

std::string PemBody(std::string_view pem) {
    std::string body;
    for (std::string_view line : SplitLines(pem)) {
        // Removes every header or footer line and joins the trimmed remaining lines into one
        // base64 run.
        if (ContainsNoCase(line, "CERTIFICATE") || line.find("-----") != std::string_view::npos)
            continue;
        body += Trim(line);
    }
    return body;
}

std::string PemWrap(std::string_view data) {
    // Text that already has the header is returned unchanged.
    if (data.find("-----BEGIN CERTIFICATE-----") != std::string_view::npos)
        return std::string(data);
    std::string pieces;
    for (std::string_view line : SplitLines(data)) {
        // Each line is cut into 64-character pieces, for example 100 characters into 64 and 36.
        for (size_t i = 0; i < line.size(); i += 64) {
            if (!pieces.empty()) pieces += '\n';
            pieces += line.substr(i, 64);
        }
    }
    return "\n-----BEGIN CERTIFICATE-----\n" + pieces + "\n-----END CERTIFICATE-----\n";
}

}  // namespace tarvik
