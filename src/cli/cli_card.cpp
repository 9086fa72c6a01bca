// tarvikset-cli card show / card set: the card as the window shows and saves it.
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "app/card_root.h"
#include "app/terr.h"
#include "card/card_session.h"
#include "card/field_rules.h"
#include "cli/cli_command.h"
#include "platform/files.h"

namespace tarvik::cli {
namespace {

constexpr std::string_view kShowUsage = "card show [--json] [--show-secrets]";
constexpr std::string_view kSetUsage =
    "card set FIELD=VALUE ...\n"
    "  FIELD: cash_snr, server, timeout, set_customer (0/1) a pro N = 1, 2: tN.dic, tN.place,\n"
    "         tN.dic_pover, tN.cert (cesta; prázdná hodnota certifikát zruší jako tlačítko X),\n"
    "         tN.password, tN.password_env (jméno proměnné prostředí s heslem)";
constexpr std::string_view kHidden = "***";

std::string Secret(const std::string& value, bool showSecrets) {
    return showSecrets || value.empty() ? value : std::string(kHidden);
}

std::vector<std::string> InvalidFieldNames(const CardConfig& c) {
    std::vector<std::string> names;
    for (TCardField f : ValidateFields(c)) names.emplace_back(CardFieldName(f));
    return names;
}

int Show(const TCliContext& ctx, const std::vector<std::string>& args) {
    bool json = false;
    bool showSecrets = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--show-secrets") {
            showSecrets = true;
        } else {
            return UsageError(ctx, kShowUsage, "Neznámý parametr: " + args[i]);
        }
    }
    CardSession session(GlobalErr());
    if (!HasCardFolder(session.ProgramDir()))
        ctx.err << EmptyCardMessage(session.ProgramDir()) << "\n";
    session.LoadCard(lmFull);
    const CardConfig& c = session.Config();
    const std::vector<std::string> invalid = InvalidFieldNames(c);

    if (json) {
        nlohmann::ordered_json taxpayers = nlohmann::ordered_json::array();
        for (const TaxpayerSettings& t : c.Taxpayers) {
            taxpayers.push_back({{"dic", t.DicPopl},
                                 {"place", t.PlaceID},
                                 {"dic_pover", t.DicPover},
                                 {"cert_name", t.CertName},
                                 {"cert_path", t.CertPath},
                                 {"password", Secret(t.CertPassword, showSecrets)}});
        }
        const nlohmann::ordered_json out = {
            {"card_dir", session.CardDir()}, {"format_version", c.TarvikVersionRead},
            {"cash_snr", c.CashSNR},         {"server", c.ServerAddress},
            {"timeout", c.MDOTimeoutSec},    {"connection", static_cast<int>(c.Connection)},
            {"wifi_ssid", c.WiFiSSID},       {"wifi_pass", Secret(c.WiFiPass, showSecrets)},
            {"set_customer", c.SetCustomer}, {"set_wifi", c.SetWiFi},
            {"set_com", c.SetCom},           {"taxpayers", taxpayers},
            {"invalid_fields", invalid},
        };
        ctx.out << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return kExitOk;
    }

    const auto line = [&](std::string_view name, const std::string& value) {
        ctx.out << name << ": " << value << "\n";
    };
    line("card_dir", session.CardDir());
    line("format_version", std::to_string(c.TarvikVersionRead));
    line("cash_snr", c.CashSNR);
    line("server", c.ServerAddress);
    line("timeout", std::to_string(c.MDOTimeoutSec));
    line("connection", std::to_string(static_cast<int>(c.Connection)));
    line("wifi_ssid", c.WiFiSSID);
    line("wifi_pass", Secret(c.WiFiPass, showSecrets));
    line("set_customer", c.SetCustomer ? "1" : "0");
    line("set_wifi", c.SetWiFi ? "1" : "0");
    line("set_com", c.SetCom ? "1" : "0");
    for (std::size_t i = 0; i < c.Taxpayers.size(); ++i) {
        const TaxpayerSettings& t = c.Taxpayers[i];
        const std::string p = "t" + std::to_string(i + 1) + ".";
        line(p + "dic", t.DicPopl);
        line(p + "place", t.PlaceID);
        line(p + "dic_pover", t.DicPover);
        line(p + "cert_name", t.CertName);
        line(p + "cert_path", t.CertPath);
        line(p + "password", Secret(t.CertPassword, showSecrets));
    }
    std::string joined;
    for (const std::string& name : invalid) joined += (joined.empty() ? "" : " ") + name;
    line("invalid_fields", joined);
    return kExitOk;
}

// One FIELD=VALUE, checked before the card is touched and applied to the loaded card.
using Apply = std::function<void(CardSession&)>;

// Parses one assignment; nullopt with a message for a usage error.
std::optional<Apply> ParseAssignment(const std::string& arg, std::string& message) {
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) {
        // Not echoed: it may be a password typed without its field name.
        message = "Chybí rovnítko v zápisu FIELD=VALUE.";
        return std::nullopt;
    }
    const std::string field = arg.substr(0, eq);
    std::string value = arg.substr(eq + 1);
    // A line break would split the key's line in the taxpayer file.
    if (value.find_first_of("\r\n") != std::string::npos) {
        message = "Hodnota pole " + field + " nesmí obsahovat konec řádku.";
        return std::nullopt;
    }
    const auto edit = [](std::function<void(CardConfig&)> change) -> Apply {
        return [change = std::move(change)](CardSession& s) { s.Edit(change); };
    };

    if (field == "cash_snr")
        return edit([v = CashSNRExitRule(value)](CardConfig& c) { c.CashSNR = v; });
    if (field == "server")
        return edit([v = ServerAddressExitRule(value)](CardConfig& c) { c.ServerAddress = v; });
    if (field == "timeout") {
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
            message = "Mezní doba odezvy musí být celé číslo: " + value;
            return std::nullopt;
        }
        return edit([v = MDOTimeoutExitRule(value)](CardConfig& c) { c.MDOTimeoutSec = v; });
    }
    if (field == "set_customer") {
        if (value != "0" && value != "1") {
            message = "set_customer musí být 0 nebo 1.";
            return std::nullopt;
        }
        return [on = value == "1"](CardSession& s) { s.UserSetScope(csCustomer, on); };
    }

    if (field.size() < 4 || field[0] != 't' || (field[1] != '1' && field[1] != '2') ||
        field[2] != '.') {
        message = "Neznámé pole: " + field;
        return std::nullopt;
    }
    const std::size_t n = field[1] == '1' ? 0 : 1;
    const std::string name = field.substr(3);
    if (name == "dic") return edit([n, value](CardConfig& c) { c.Taxpayers[n].DicPopl = value; });
    if (name == "place") return edit([n, value](CardConfig& c) { c.Taxpayers[n].PlaceID = value; });
    if (name == "dic_pover")
        return edit([n, value](CardConfig& c) { c.Taxpayers[n].DicPover = value; });
    if (name == "password")
        return edit([n, value](CardConfig& c) { c.Taxpayers[n].CertPassword = value; });
    if (name == "password_env") {
        const char* secret = std::getenv(value.c_str());
        if (value.empty() || !secret) {
            message = "Proměnná prostředí " + value + " není nastavena.";
            return std::nullopt;
        }
        return edit(
            [n, pw = std::string(secret)](CardConfig& c) { c.Taxpayers[n].CertPassword = pw; });
    }
    if (name == "cert") {
        if (value.empty()) {
            // As the window's "X": name and password go, the path stays.
            return edit([n](CardConfig& c) {
                c.Taxpayers[n].CertName.clear();
                c.Taxpayers[n].CertPassword.clear();
            });
        }
        const std::string path = ExpandPath(value, CurrentDir());
        if (!FileExists(path)) {
            message = "Soubor certifikátu nebyl nalezen: " + value;
            return std::nullopt;
        }
        return edit([n, path](CardConfig& c) {
            c.Taxpayers[n].CertPath = path;
            c.Taxpayers[n].CertName = ExtractFileName(path);
        });
    }
    message = "Neznámé pole: " + field;
    return std::nullopt;
}

int Set(const TCliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() < 2) return UsageError(ctx, kSetUsage, "Chybí FIELD=VALUE.");
    std::vector<Apply> changes;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string message;
        std::optional<Apply> change = ParseAssignment(args[i], message);
        if (!change) return UsageError(ctx, kSetUsage, message);
        changes.push_back(std::move(*change));
    }

    CardSession session(GlobalErr());
    session.LoadCard(lmFull);
    for (const Apply& change : changes) change(session);
    // As in the window the rules only warn; the card is saved as it is.
    for (const std::string& name : InvalidFieldNames(session.Config()))
        ctx.err << "Upozornění: pole " << name << " nemá platnou hodnotu.\n";
    return session.SaveCard() ? kExitOk : kExitFailed;
}

}  // namespace

std::vector<TCliCommand> CardCommands() {
    return {{"card", std::string(kShowUsage) + "\n" + std::string(kSetUsage),
             "zobrazení a změna nastavení karty",
             [](const TCliContext& ctx, const std::vector<std::string>& args) {
                 if (!args.empty() && args[0] == "show") return Show(ctx, args);
                 if (!args.empty() && args[0] == "set") return Set(ctx, args);
                 return UsageError(ctx, std::string(kShowUsage) + "\n" + std::string(kSetUsage),
                                   "Neznámý příkaz.");
             }}};
}

}  // namespace tarvik::cli
