/*
 * Saves the window's card values as a JSON template and fills a card from one. Saving writes the
 * card's JSON through a `TAtomicFile` and restricts the file to its owner when passwords go in.
 * Applying reads and parses the file and turns it into field assignments. `TemplateChange` turns
 * each assignment into a deferred edit, and the edits run only after every one of them has passed.
 * Certificates come last: they are cleared, handed to the caller's chooser, or listed as missing.
 */
#include "gui/card_template.h"

#include <optional>
#include <vector>

#include "app/dialogs.h"
#include "app/error_texts.h"
#include "card/card_fields.h"
#include "card/card_session.h"
#include "check/card_json.h"
#include "check/cert_choice.h"
#include "platform/atomic_file.h"
#include "platform/cp1250.h"
#include "platform/files.h"

namespace tarvik {
namespace {

// Sender name passed to every file and message dialog here.
constexpr std::string_view kSender = "TarvikSet";

// A certificate of the template, chosen once the other fields are in.
struct TTemplateCert {
    // Index into `CardConfig::Taxpayers` (0 or 1); an empty `file` means the template clears that
    // taxpayer's certificate.
    int taxpayer;
    std::string file;
};

// The edit one assignment makes; nullopt with a message for a value the card cannot take.
std::optional<std::function<void(CardSession&)>> TemplateChange(const TCardAssignment& a,
                                                                std::string& message) {
    // The field must exist and be settable; otherwise the whole template is refused.
    const TCardFieldInfo* f = FindCardField(a.field);
    const std::string& v = a.value;
    if (f == nullptr || !f->settable) {
        message = "Šablona obsahuje neznámé pole " + a.field + ".";
        return std::nullopt;
    }
    // A line break or a character outside CP1250 is refused for any field kind.
    if (v.find_first_of("\r\n") != std::string::npos || !IsCp1250Text(v)) {
        message = "Hodnota pole " + a.field + " v šabloně se na kartu nedá uložit.";
        return std::nullopt;
    }
    // Wraps a `CardConfig` change into a session edit. Nothing touches the session until the
    // returned function is called.
    const auto edit = [](std::function<void(CardConfig&)> change) {
        return [change = std::move(change)](CardSession& s) { s.Edit(change); };
    };
    switch (f->kind) {
        case fkTimeout:
            // Only digits pass. "30" is accepted, while "", "-5" and "1.5" are refused.
            if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) {
                message = "Mezní doba odezvy v šabloně musí být celé číslo: " + v;
                return std::nullopt;
            }
            return edit([s = MDOTimeoutExitRule(v)](CardConfig& c) { c.MDOTimeoutSec = s; });
        case fkScope:
            // Exactly "0" or "1"; for example, "true" or " 1" is refused.
            if (v != "0" && v != "1") {
                message = "Pole " + a.field + " v šabloně musí být 0 nebo 1.";
                return std::nullopt;
            }
            return [scope = f->scope, on = v == "1"](CardSession& s) { s.UserSetScope(scope, on); };
        case fkText:
            if (f->field == cfServerAddress)
                return edit([s = ServerAddressExitRule(v)](CardConfig& c) { c.ServerAddress = s; });
            // `f` and `v` are captured by value, so the change outlives the assignment it came
            // from.
            return edit([f, v](CardConfig& c) { FieldText(*f, c) = v; });
        // Any other kind is refused here. Certificate fields never reach this point, because the
        // caller handles them.
        default:
            message = "Šablona obsahuje neznámé pole " + a.field + ".";
            return std::nullopt;
    }
}

}  // namespace

void SaveCardTemplate(const CardSession& session) {
    std::string file = SelectFile(kSender, "json", "Uložit jako šablonu", "sablona.json", false);
    if (file.empty()) return;
    // Example: "sablona" becomes "sablona.json", while "sablona.txt" is kept as typed.
    if (ExtractFileExt(file).empty()) file += ".json";
    const bool secrets = MsgBoxYN(kSender,
                                  "Uložit do šablony i hesla?\nŠablonu s hesly chraňte jako "
                                  "certifikát: kdo ji přečte, zná hesla.",
                                  false);
    std::string error;
    TAtomicFile out;
    // Passwords in it make it a secret of the card's kind.
    if (secrets) out.SetMode(kOwnerOnlyMode);
    // The three steps stop at the first failure, whose text in `error` goes into the message.
    // `Commit` is reached only after a complete write.
    if (!out.Open(file, &error) || !out.Write(CardJsonText(CardJson(session, secrets)), &error) ||
        !out.Commit(&error))
        MsgError(kSender, kErrFileIO, "Šablonu nelze uložit do " + file + ": " + error);
}

void ApplyCardTemplate(CardSession& session,
                       const std::function<void(int, const std::string&)>& chooseCertificate) {
    const std::string file = SelectFile(kSender, "json", "Použít šablonu");
    if (file.empty()) return;
    std::string message;
    std::vector<TCardAssignment> assignments;
    std::string error;
    const std::optional<std::string> text = ReadFileBytes(file, &error);
    std::optional<TCardJson> doc;
    // A file that cannot be read leaves `doc` empty, so the check below reports this message.
    if (!text) message = "Šablonu " + file + " nelze přečíst: " + error;
    if (text) doc = ParseCardJson(*text, file, message);
    if (!doc || !CardAssignmentsFromJson(*doc, TJsonSecrets::jsTakeShown, assignments, message)) {
        MsgError(kSender, kErrInfo, message + "\nNastavení zůstalo beze změny.");
        return;
    }
    // Every value is checked before the first one is taken.
    std::vector<std::function<void(CardSession&)>> changes;
    std::vector<TTemplateCert> certs;
    // Assignments are checked in template order; the first bad one stops everything before any
    // change is made.
    for (const TCardAssignment& a : assignments) {
        const TCardFieldInfo* f = FindCardField(a.field);
        // The serial number is the box's own: a template carries a shop's settings to the card
        // of another box.
        if (f != nullptr && f->field == cfCashSNR) continue;
        // Certificates are only collected here, so their chooser runs after every other field is
        // in.
        if (f != nullptr && f->kind == fkCert) {
            certs.push_back({f->taxpayer, a.value});
            continue;
        }
        auto change = TemplateChange(a, message);
        if (!change) {
            MsgError(kSender, kErrInfo, message + "\nNastavení zůstalo beze změny.");
            return;
        }
        changes.push_back(std::move(*change));
    }
    // Reached only when every assignment passed, so a template is applied whole or not at all.
    for (const auto& change : changes) change(session);

    std::string missing;
    for (const TTemplateCert& cert : certs) {
        // An empty file name clears the taxpayer's certificate name directly, without the chooser.
        if (cert.file.empty()) {
            session.Edit([n = static_cast<std::size_t>(cert.taxpayer)](CardConfig& c) {
                ClearCertificateName(c.Taxpayers[n]);
            });
        } else if (FileExists(cert.file)) {
            chooseCertificate(cert.taxpayer, cert.file);
        } else {
            // Taxpayers are counted from one for the user: index 0 is listed as "poplatník 1".
            missing += "\n" + cert.file + " (poplatník " + std::to_string(cert.taxpayer + 1) + ")";
        }
    }
    // Missing certificate files do not undo the fields already set; they are only listed together
    // in one message.
    if (!missing.empty())
        MsgInfo(kSender,
                "Certifikát ze šablony nebyl nalezen, vyberte ho tlačítkem Vybrat certifikát:" +
                    missing,
                {}, {}, {});
}

}  // namespace tarvik
