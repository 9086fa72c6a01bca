// tarvikset-cli card show / card set: the card as the window shows and saves it.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/card_root.h"
#include "app/dialogs.h"
#include "app/terr.h"
#include "card/backup_guard.h"
#include "card/card_config.h"
#include "card/card_fields.h"
#include "card/card_session.h"
#include "card/cust_file.h"
#include "card/field_rules.h"
#include "card/taxpayer_cert.h"
#include "check/card_journal_record.h"
#include "check/card_json.h"
#include "check/cert_choice.h"
#include "check/cert_verdict.h"
#include "cli/cli_card_fields.h"
#include "cli/cli_command.h"
#include "crypto/certificates.h"
#include "platform/cp1250.h"
#include "platform/files.h"

namespace tarvik::cli {
namespace {

constexpr std::string_view kShowUsage = "card show [--json] [--show-secrets]";
constexpr std::string_view kShowHelp =
    "všechna pole karty; hesla jako *** (s --show-secrets čitelně); --json: jeden objekt\n"
    "s klíči podle polí příkazu card set (cash_snr, t1: {dic, place, ...}, ...)";
constexpr std::string_view kSetUsage =
    "card set [--yes] [--strict] [--replace-backup] [--from-json SOUBOR|-] [--with-secrets] "
    "POLE=HODNOTA ...";
constexpr std::string_view kSetHelpHead =
    "změní pole a kartu uloží; neplatná pole jen ohlásí (uloží je jako okno)\n";
constexpr std::string_view kSetHelpTail =
    "\n--from-json: pole z výstupu card show --json (hesla jen s --with-secrets)\n"
    "--strict: kartu s neplatným polem neuloží (návratový kód 1)\n"
    "--yes: bez otázky smaže soubory poplatníků, když je set_customer 0\n"
    "--replace-backup: uloží i tehdy, když by nahradil zálohu eetdata.raw jiné pokladny nebo\n"
    "  zálohu karty načtené s poškozeným souborem poplatníka (jinak karta zůstane beze změny)";
std::string SetHelp() {
    return std::string(kSetHelpHead) + CardSetFieldsHelp() + std::string(kSetHelpTail);
}

std::optional<TCliArgs> ParseShow(const TCliContext& ctx, const std::vector<std::string>& args) {
    auto parsed = ParseCliArgs(ctx, kShowUsage, args, {"--json", "--show-secrets"}, {});
    if (parsed && !parsed->positional.empty()) {
        UsageError(ctx, kShowUsage, "Nadbytečný parametr: " + parsed->positional[0]);
        return std::nullopt;
    }
    return parsed;
}

// A damaged taxpayer file loads as empty fields; they must not pass for the card's settings.
void ReportDamagedFiles(const TCliContext& ctx, const CardSession& session) {
    if (!session.DamagedFiles().empty()) ctx.err << "CHYBA: " << DamagedFilesText(session) << "\n";
}

int Show(const TCliContext& ctx, const std::vector<std::string>& args, TCommandCard& card) {
    const auto parsed = ParseShow(ctx, args);
    if (!parsed) return kExitUsage;
    const bool showSecrets = parsed->Has("--show-secrets");
    if (!HasCardFolder(card.ProgramDir())) ctx.err << EmptyCardMessage(card.ProgramDir()) << "\n";
    const CardSession& session = card.Take();
    ReportDamagedFiles(ctx, session);
    // Keys are the field names of "card set", so the object can be applied to another card.
    const TCardJson out = CardJson(session, showSecrets);
    if (parsed->Has("--json")) {
        ctx.out << CardJsonText(out);
        return kExitOk;
    }
    // The same names as "key: value" lines; taxpayers as tN.key. A value comes from the card:
    // its control characters are shown escaped, so that none reaches the terminal or starts a
    // line of its own.
    for (const auto& [key, value] : out.items()) {
        if (value.is_object()) {
            for (const auto& [sub, subValue] : value.items())
                ctx.out << key << "." << sub << ": " << TerminalText(subValue.get<std::string>())
                        << "\n";
        } else if (value.is_array()) {
            std::string joined;
            for (const auto& name : value)
                joined += (joined.empty() ? "" : " ") + name.get<std::string>();
            ctx.out << key << ": " << joined << "\n";
        } else if (value.is_boolean()) {
            ctx.out << key << ": " << (value.get<bool>() ? "1" : "0") << "\n";
        } else if (value.is_string()) {
            ctx.out << key << ": " << TerminalText(value.get<std::string>()) << "\n";
        } else {
            ctx.out << key << ": " << value.dump() << "\n";
        }
    }
    return kExitOk;
}

// ---- card set ----

using TAssignment = TCardAssignment;

// What one assignment does to the loaded card, and what it tells about values it changed.
struct TChange {
    std::string field;
    std::function<void(CardSession&)> apply;
    std::string notice = {};                      // the stored value differs from the typed one
    std::optional<std::size_t> askPassword = {};  // the taxpayer whose password is asked for
};

std::string Adjusted(const std::string& field, const std::string& typed, const std::string& kept,
                     std::string_view why) {
    if (typed == kept) return {};
    return "Pole " + field + " bude uloženo jako " + kept + " (zadáno " + typed + "; " +
           std::string(why) + ").";
}

// A password typed on the command line would be visible in the process list.
std::string PasswordOnCommandLine(const std::string& prefix) {
    return "Heslo se na příkazovou řádku nezadává, v seznamu procesů ho uvidí každý uživatel "
           "počítače.\nZadejte jméno proměnné prostředí s heslem: " +
           prefix + "password_env=PROMĚNNÁ, nebo na terminálu " + prefix +
           "password=- (program se zeptá, heslo se nezobrazí).";
}

// One assignment, checked before the card is touched; nullopt with a message for a usage error.
// interactive: a password can be asked for on the terminal.
std::optional<TChange> ParseAssignment(const TAssignment& a, bool interactive,
                                       std::string& message) {
    const std::string& field = a.field;
    const std::string& value = a.value;
    // A line break would split the key's line in the taxpayer file.
    if (value.find_first_of("\r\n") != std::string::npos) {
        message = "Hodnota pole " + field + " nesmí obsahovat konec řádku.";
        return std::nullopt;
    }
    // The taxpayer files hold Windows-1250 text; a certificate path is no value of theirs.
    const auto storable = [&field](const std::string& text, std::string& why) {
        if (IsCp1250Text(text)) return true;
        why = "Hodnota pole " + field +
              " obsahuje znaky, které karta neumí uložit (jen znaky kódování Windows-1250).";
        return false;
    };
    if (field.size() < 5 || field.compare(field.size() - 5, 5, ".cert") != 0) {
        if (!storable(value, message)) return std::nullopt;
    }
    const auto edit = [&field](std::function<void(CardConfig&)> change,
                               std::string notice = {}) -> TChange {
        return {field, [change = std::move(change)](CardSession& s) { s.Edit(change); },
                std::move(notice)};
    };

    // "tN.password_env" names the environment variable that holds tN.password.
    constexpr std::string_view kFromEnv = "_env";
    const bool fromEnv = field.ends_with(kFromEnv);
    const TCardFieldInfo* f =
        FindCardField(fromEnv ? field.substr(0, field.size() - kFromEnv.size()) : field);
    if (f == nullptr || !f->settable || (fromEnv && !f->secret)) {
        message = "Neznámé pole: " + field;
        return std::nullopt;
    }
    const auto n = static_cast<std::size_t>(f->taxpayer);  // of a taxpayer's field

    if (f->exitRule != nullptr) {
        const std::string v = f->exitRule(value);
        // What the save writes of it (a serial padded); the user learns that now.
        const std::string kept = f->fileForm != nullptr ? f->fileForm(v) : v;
        return edit([f, v](CardConfig& c) { FieldText(*f, c) = v; },
                    Adjusted(field, value, kept, f->exitReason));
    }
    if (f->kind == fkTimeout) {
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
            message = "Mezní doba odezvy musí být celé číslo: " + value;
            return std::nullopt;
        }
        const int v = MDOTimeoutExitRule(value);
        return edit([v](CardConfig& c) { c.MDOTimeoutSec = v; },
                    Adjusted(field, value, std::to_string(v),
                             "povolený rozsah je " + std::to_string(kMDOTimeoutMin) + " až " +
                                 std::to_string(kMDOTimeoutMax) + " s"));
    }
    if (f->kind == fkScope) {
        if (value != "0" && value != "1") {
            message = field + " musí být 0 nebo 1.";
            return std::nullopt;
        }
        return TChange{field, [scope = f->scope, on = value == "1"](CardSession& s) {
                           s.UserSetScope(scope, on);
                       }};
    }
    if (fromEnv) {
        const char* secret = value.empty() ? nullptr : std::getenv(value.c_str());
        if (!secret) {
            message = "Proměnná prostředí " + value + " není nastavena.";
            return std::nullopt;
        }
        if (!storable(secret, message)) return std::nullopt;
        return edit([f, pw = std::string(secret)](CardConfig& c) { FieldText(*f, c) = pw; });
    }
    if (f->secret) {
        const std::string prefix = field.substr(0, 3);
        if (a.typed && value == "-") {
            if (interactive) return TChange{field, {}, {}, n};
            message = field + "=- se ptá na heslo na terminálu; bez něj zadejte " + prefix +
                      "password_env=PROMĚNNÁ.";
            return std::nullopt;
        }
        // An empty value only removes the password.
        if (a.typed && !value.empty()) {
            message = PasswordOnCommandLine(prefix);
            return std::nullopt;
        }
    }
    if (f->kind == fkText) return edit([f, value](CardConfig& c) { FieldText(*f, c) = value; });
    if (f->kind == fkCert) {
        if (value.empty()) {
            return edit([n](CardConfig& c) { ClearCertificateName(c.Taxpayers[n]); });
        }
        const std::string path = ExpandPath(value, CurrentDir());
        if (!RegularFileBehindLinks(path)) {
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

std::optional<TCardJson> ReadJson(const TCliContext& ctx, const std::string& source,
                                  std::string& message) {
    std::string text;
    if (source == "-") {
        if (ctx.in == nullptr) {
            message = "Standardní vstup není k dispozici.";
            return std::nullopt;
        }
        std::ostringstream s;
        s << ctx.in->rdbuf();
        text = s.str();
    } else {
        std::string error;
        const auto bytes = ReadFileBytes(ExpandPath(source, CurrentDir()), &error);
        if (!bytes) {
            message = "Soubor " + source + " nelze přečíst: " + error;
            return std::nullopt;
        }
        text = *bytes;
    }
    return ParseCardJson(text, source, message);
}

// The warning for a certificate file that the taxpayer's password does not open or that is not
// there; empty for one that opens. prefix: "t1.".
std::string PasswordWarning(const TCertVerdict& verdict, const std::string& certName,
                            const std::string& prefix) {
    switch (verdict.kind) {
        case TCertVerdictKind::cvMissing:
            return "Upozornění: soubor certifikátu " + certName + " nebyl nalezen, heslo (" +
                   prefix + "password) nebylo ověřeno; vyberte certifikát (" + prefix +
                   "cert=SOUBOR).";
        case TCertVerdictKind::cvWrongPassword:
            return "Upozornění: " + CertPasswordMismatch(certName) + " (certifikát " + certName +
                   " nelze otevřít zadaným heslem); karta se uloží, ale box s ní nepodepíše: "
                   "zadejte správné heslo (" +
                   prefix + "password_env=PROMĚNNÁ nebo " + prefix + "password=-).";
        default:
            return {};
    }
}

// A newly chosen certificate is opened with the taxpayer's password; false, with the reasons,
// when EET cannot take it. Its CN gives the DIČ only when none was typed with it; a typed one is
// kept, with a warning when the CN differs.
bool CheckChosenCertificate(const TCliContext& ctx, CardSession& session, std::size_t n,
                            bool dicTyped) {
    const std::string prefix = "t" + std::to_string(n + 1) + ".";
    const TaxpayerSettings& t = session.Config().Taxpayers[n];
    const TDicFromCert dic = dicTyped ? TDicFromCert::dcKeep : TDicFromCert::dcReplace;
    TCertChoice choice;
    session.Edit([n, dic, &choice, &session](CardConfig& c) {
        TaxpayerSettings& taxpayer = c.Taxpayers[n];
        // The save copies a file from elsewhere through its links, never one of the card's.
        const TCertReading reading = ExtractFilePath(taxpayer.CertPath) == session.CardDir()
                                         ? TCertReading::crRegularOnly
                                         : TCertReading::crNamed;
        choice =
            ChooseCertificate(taxpayer, taxpayer.CertPath, taxpayer.CertPassword, dic, reading);
    });
    const TCertVerdict& verdict = choice.verdict;
    if (!choice.read) {
        ctx.err << "Upozornění: certifikát " << t.CertName << " nebyl ověřen, chybí heslo ("
                << prefix << "password_env).\n";
        return true;
    }
    if (verdict.kind == TCertVerdictKind::cvUnusable) {
        ctx.err << TerminalText(ChosenCertProblemText(t.CertName, verdict.problems), true) << "\n";
        return false;
    }
    if (!verdict.opened) {
        ctx.err << PasswordWarning(verdict, t.CertName, prefix) << "\n";
        return true;
    }
    const std::string& cn = verdict.info.SubjectCN;
    if (choice.dicTaken)
        ctx.err << "Pole " << prefix << "dic převzato z certifikátu: " << cn << "\n";
    if (!CnUsableAsDic(cn)) {
        ctx.err
            << "Upozornění: CN certifikátu " << t.CertName << " obsahuje řídicí znaky ("
            << TerminalText(cn) << "), DIČ z něj převzato nebylo: zadejte DIČ (" << prefix
            << "dic=DIČ) a ověřte, že certifikát je opravdu certifikát EET tohoto poplatníka.\n";
    } else if (choice.dicDiffers) {
        ctx.err << "Upozornění: " << prefix << "dic " << t.DicPopl
                << " se liší od DIČ v certifikátu " << t.CertName << ": " << cn << "\n";
    }
    return true;
}

// A password given without a certificate is tried on the certificate the taxpayer has.
void CheckPasswordAlone(const TCliContext& ctx, const CardSession& session, std::size_t n) {
    const std::string file = TaxpayerCertFile(session, n);
    const TaxpayerSettings& t = session.Config().Taxpayers[n];
    if (file.empty() || t.CertPassword.empty()) return;
    const std::string name = t.CertName.empty() ? ExtractFileName(file) : t.CertName;
    const std::string warning = PasswordWarning(JudgeCertFile(file, t.CertPassword), name,
                                                "t" + std::to_string(n + 1) + ".");
    if (!warning.empty()) ctx.err << warning << "\n";
}

// The files a save removes when "Změnit zákazníka" is off.
std::vector<std::string> TaxpayerFilesOnCard(const CardSession& session) {
    std::vector<std::string> files;
    for (std::string_view name :
         {kCustFileNames[0], kCustFileNames[1], kCertFileNames[0], kCertFileNames[1]})
        if (FileExists(session.CardDir() + std::string(name))) files.push_back(std::string(name));
    return files;
}

// The options and the typed assignments of "card set", each checked.
struct TSetArgs {
    TCliArgs options;
    std::vector<TAssignment> assignments;
};

std::optional<TSetArgs> ParseSet(const TCliContext& ctx, const std::vector<std::string>& args) {
    auto parsed =
        ParseCliArgs(ctx, kSetUsage, args,
                     {"--yes", "--strict", "--with-secrets", "--replace-backup"}, {"--from-json"});
    if (!parsed) return std::nullopt;
    TSetArgs out{*parsed, {}};
    if (parsed->Has("--with-secrets") && !parsed->Value("--from-json")) {
        UsageError(ctx, kSetUsage, "--with-secrets patří k --from-json.");
        return std::nullopt;
    }
    for (const std::string& arg : parsed->positional) {
        const std::size_t eq = arg.find('=');
        // Not echoed: it may be a password typed without its field name.
        if (eq == std::string::npos) {
            UsageError(ctx, kSetUsage, "Chybí rovnítko v zápisu POLE=HODNOTA.");
            return std::nullopt;
        }
        out.assignments.push_back({arg.substr(0, eq), arg.substr(eq + 1)});
    }
    if (out.assignments.empty() && !parsed->Value("--from-json")) {
        UsageError(ctx, kSetUsage, "Chybí POLE=HODNOTA.");
        return std::nullopt;
    }
    std::string message;
    for (const TAssignment& a : out.assignments) {
        if (!ParseAssignment(a, ctx.interactive, message)) {
            UsageError(ctx, kSetUsage, message);
            return std::nullopt;
        }
    }
    return out;
}

// Asks on the terminal for the passwords given as "tN.password=-"; false when one was not given.
bool AskPasswords(std::vector<TChange>& changes) {
    for (TChange& change : changes) {
        if (!change.askPassword) continue;
        const std::size_t n = *change.askPassword;
        std::string password;
        if (!InputQueryEx({}, "Heslo certifikátu poplatníka " + std::to_string(n + 1), "Heslo", "1",
                          password))
            return false;
        change.apply = [n, password](CardSession& s) {
            s.Edit([n, &password](CardConfig& c) { c.Taxpayers[n].CertPassword = password; });
        };
    }
    return true;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list;
}

// The assignments of --from-json followed by the typed ones, and their changes; nullopt when a
// usage error was reported.
std::optional<std::vector<TChange>> ReadChanges(const TCliContext& ctx, const TSetArgs& parsed,
                                                std::vector<TAssignment>& assignments) {
    const TCliArgs& options = parsed.options;
    std::string message;
    if (const auto source = options.Value("--from-json")) {
        const std::optional<TCardJson> doc = ReadJson(ctx, *source, message);
        const TJsonSecrets secrets =
            options.Has("--with-secrets") ? TJsonSecrets::jsTake : TJsonSecrets::jsSkip;
        if (!doc || !CardAssignmentsFromJson(*doc, secrets, assignments, message)) {
            UsageError(ctx, kSetUsage, message);
            return std::nullopt;
        }
    }
    assignments.insert(assignments.end(), parsed.assignments.begin(), parsed.assignments.end());
    if (assignments.empty()) {
        UsageError(ctx, kSetUsage, "Chybí POLE=HODNOTA.");
        return std::nullopt;
    }
    std::vector<TChange> changes;
    for (const TAssignment& a : assignments) {
        std::optional<TChange> change = ParseAssignment(a, ctx.interactive, message);
        if (!change) {
            UsageError(ctx, kSetUsage, message);
            return std::nullopt;
        }
        changes.push_back(std::move(*change));
    }
    return changes;
}

// With "Změnit zákazníka" off the save removes the taxpayer files on the card: --yes or the
// user's answer lets it; nullopt to go on, else the exit code.
std::optional<int> CustomerOffRefused(const TCliContext& ctx, const CardSession& session,
                                      const TCliArgs& options) {
    if (session.Config().SetCustomer) return std::nullopt;
    const std::vector<std::string> files = TaxpayerFilesOnCard(session);
    if (files.empty() || options.Has("--yes")) return std::nullopt;
    const std::string list = Joined(files);
    if (!ctx.interactive) {
        ctx.err << "set_customer=0 smaže z karty soubory poplatníků a certifikáty (" << list
                << "). Bez terminálu to potvrďte parametrem --yes; karta zůstala beze změny.\n";
        return kExitUsage;
    }
    if (!MsgBoxYN("Vypnutím Změnit zákazníka se z karty smažou soubory poplatníků a certifikáty (" +
                      list + "). Pokračovat?",
                  false)) {
        ctx.err << "Karta zůstala beze změny.\n";
        return kExitFailed;
    }
    return std::nullopt;
}

int Set(const TCliContext& ctx, const std::vector<std::string>& args, TCommandCard& card) {
    const std::optional<TSetArgs> parsed = ParseSet(ctx, args);
    if (!parsed) return kExitUsage;
    const TCliArgs& options = parsed->options;
    std::vector<TAssignment> assignments;
    std::optional<std::vector<TChange>> changes = ReadChanges(ctx, *parsed, assignments);
    if (!changes) return kExitUsage;
    // Asked before the card is held, so a slow answer keeps no other program waiting.
    if (!AskPasswords(*changes)) {
        ctx.err << "Heslo nebylo zadáno; karta zůstala beze změny.\n";
        return kExitFailed;
    }
    const auto typed = [&assignments](const std::string& field, bool nonEmpty) {
        return std::any_of(assignments.begin(), assignments.end(), [&](const TAssignment& a) {
            return a.field == field && (!nonEmpty || !a.value.empty());
        });
    };

    // Held: another program's save must not come between this load and this save.
    CardSession* taken = card.TakeHeld();
    if (!taken) return kExitFailed;
    CardSession& session = *taken;
    ReportDamagedFiles(ctx, session);
    for (const TChange& change : *changes) {
        change.apply(session);
        if (!change.notice.empty()) ctx.err << change.notice << "\n";
    }
    for (std::size_t n = 0; n < 2; ++n) {
        const std::string prefix = "t" + std::to_string(n + 1) + ".";
        // Refused as a value the card cannot take; nothing is saved.
        if (typed(prefix + "cert", true)) {
            if (!CheckChosenCertificate(ctx, session, n, typed(prefix + "dic", false))) {
                ctx.err << "Karta zůstala beze změny.\n";
                return kExitUsage;
            }
        } else if (typed(prefix + "password_env", true) || typed(prefix + "password", true)) {
            CheckPasswordAlone(ctx, session, n);
        }
    }

    const std::vector<std::string> invalid = InvalidFieldNames(session.Config());
    if (options.Has("--strict") && !invalid.empty()) {
        ctx.err << "Karta nebyla uložena (--strict), tato pole nemají platnou hodnotu: "
                << Joined(invalid) << ".\n";
        return kExitFailed;
    }
    if (const std::optional<int> refused = CustomerOffRefused(ctx, session, options))
        return *refused;
    if (const auto concern = BackupReplaceConcern(session);
        concern && !options.Has("--replace-backup")) {
        ctx.err << *concern
                << "\nKarta zůstala beze změny. Nejprve obnovte nastavení ze zálohy "
                   "(tarvikset-cli restore), nebo zálohu vědomě nahraďte parametrem "
                   "--replace-backup.\n";
        return kExitFailed;
    }
    // As in the window the rules only warn; the card is saved as it is.
    for (const std::string& name : invalid)
        ctx.err << "Upozornění: pole " << name << " nemá platnou hodnotu.\n";
    if (!session.SaveCard()) return kExitFailed;
    // The card is saved; a journal that cannot be written only warns. No test ran here.
    if (std::string why; !JournalCardSave(session, {}, why))
        ctx.err << "Upozornění: " << why << "\n";
    return kExitOk;
}

}  // namespace

std::vector<TCliCommand> CardCommands() {
    return {CommandGroup(
        "card", "zobrazení a změna nastavení karty",
        {CardSubcommand("show", std::string(kShowUsage), std::string(kShowHelp), lmFull, Show,
                        CheckedBy(ParseShow)),
         CardSubcommand("set", std::string(kSetUsage), SetHelp(), lmFull, Set, CheckedBy(ParseSet)),
         CardCheckCommand()})};
}

}  // namespace tarvik::cli
