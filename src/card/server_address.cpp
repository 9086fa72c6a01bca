// The "server" item of the card check: where the box will send its receipts.
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "app/text_util.h"
#include "card/card_check.h"
#include "card/card_config.h"

namespace tarvik {
namespace {

using enum TCheckState;

// Split pieces of an https address, used to compare it with the known servers.
struct TAddressParts {
    std::string host;  // lower case, without the brackets of an IPv6 literal
    std::string port;  // empty when none is given
    std::string path;  // from the first "/" on, query and fragment included
};

std::optional<TAddressParts> SplitHttpsAddress(std::string_view address) {
    if (!IsHttpsAddress(address)) return std::nullopt;
    const std::string_view rest = address.substr(std::string_view("https://").size());
    // The authority ends at the first "/", "?" or "#", whichever comes first.
    const std::size_t pathAt = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathAt);
    TAddressParts parts;
    parts.path =
        pathAt == std::string_view::npos ? std::string() : std::string(rest.substr(pathAt));
    // Any user part, up to the last "@", is dropped before the host is taken.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        parts.host = LowerCaseUtf8(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (after.starts_with(':')) parts.port = std::string(after.substr(1));
    } else {
        // With no colon, substr(0, npos) keeps the whole authority as the host and the port stays
        // empty.
        const std::size_t colon = authority.rfind(':');
        parts.host = LowerCaseUtf8(authority.substr(0, colon));
        if (colon != std::string_view::npos) parts.port = std::string(authority.substr(colon + 1));
    }
    while (parts.host.ends_with('.')) parts.host.pop_back();
    return parts;
}

std::optional<std::array<std::uint8_t, 4>> Ipv4(std::string_view host) {
    std::array<std::uint8_t, 4> bytes{};
    const char* p = host.data();
    const char* end = host.data() + host.size();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned value = 0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || next == p || value > 255) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(value);
        p = next;
        if (i + 1 < bytes.size()) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
    }
    if (p != end) return std::nullopt;
    return bytes;
}

// Addresses of this computer or of a local network: a box in a shop reaches none of them.
bool IsLocalHost(const std::string& host) {
    if (host == "localhost" || host.ends_with(".localhost") || host == "0.0.0.0") return true;
    if (const auto ip = Ipv4(host)) {
        const auto [a, b, c, d] = *ip;
        (void)c;
        (void)d;
        // Covers 127/8, 10/8, 0/8, 172.16/12, 192.168/16 and the link-local 169.254/16.
        return a == 127 || a == 10 || a == 0 || (a == 172 && b >= 16 && b <= 31) ||
               (a == 192 && b == 168) || (a == 169 && b == 254);
    }
    // Outside brackets, SplitHttpsAddress cuts the host at its last colon, so a host that still
    // holds a colon came from an IPv6 literal.
    if (host.find(':') != std::string::npos) {
        if (host == "::1" || host == "::") return true;
        // fc00::/7 (unique local) and fe80::/10 (link-local)
        return host.starts_with("fc") || host.starts_with("fd") || host.starts_with("fe8") ||
               host.starts_with("fe9") || host.starts_with("fea") || host.starts_with("feb") ||
               host.starts_with("::ffff:127.") || host.starts_with("::ffff:10.") ||
               host.starts_with("::ffff:192.168.");
    }
    return false;
}

bool SameAddress(const TAddressParts& parts, std::string_view known) {
    const auto k = SplitHttpsAddress(known);
    const auto port = [](const std::string& p) { return p.empty() ? std::string("443") : p; };
    return k && parts.host == k->host && port(parts.port) == port(k->port) && parts.path == k->path;
}

}  // namespace

// Checked in this order: not https gives an error, the production server is OK, the playground
// server or the host pg.eet.cz on any port or path gives a warning, a local host gives an error,
// and any other address gives a warning.
TCheckItem CheckServerAddress(std::string_view address) {
    const std::string shown(address);
    const auto parts = SplitHttpsAddress(address);
    if (!parts)
        return {"server", ckError,
                "Adresa serveru EET \"" + shown +
                    "\" není adresa https: nastavte adresu produkčního serveru (tarvikset-cli "
                    "card set server=" +
                    std::string(kDefaultServerAddress) + ")."};
    if (SameAddress(*parts, kDefaultServerAddress))
        return {"server", ckOk, "Účtenky půjdou na produkční server EET."};
    if (SameAddress(*parts, kPlaygroundServerAddress) || parts->host == "pg.eet.cz")
        return {"server", ckWarning,
                "Adresa serveru je ověřovací (playground) server EET " + shown +
                    ": účtenky poslané tam se neevidují. Pro provoz nastavte produkční server "
                    "(tarvikset-cli card set server=" +
                    std::string(kDefaultServerAddress) + ")."};
    if (IsLocalHost(parts->host))
        return {
            "server", ckError,
            "Adresa serveru " + shown +
                " je tento počítač nebo místní síť: box v provozovně se k ní nepřipojí. Nastavte "
                "produkční server (tarvikset-cli card set server=" +
                std::string(kDefaultServerAddress) + ")."};
    return {"server", ckWarning,
            "Adresa serveru " + shown +
                " není produkční server EET: ověřte, že na ni box má posílat účtenky (produkční "
                "je " +
                std::string(kDefaultServerAddress) + ")."};
}

}  // namespace tarvik
