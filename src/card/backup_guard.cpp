/*
 * Reads the backup box data file through TFilesXmlStorage to learn the serial number of the
 * settings it holds. It then builds the Czech texts about damaged taxpayer files and about a save
 * that would replace that backup. BackupSettingsSerial is the shared step: the other functions ask
 * it whether the backup holds anything to restore. Nothing is written.
 */
#include "card/backup_guard.h"

#include <chrono>

#include "app/terr.h"
#include "card/card_session.h"
#include "card/cust_file.h"
#include "container/files_xml_storage.h"
#include "platform/cp1250.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace tarvik {

namespace {

// Joins names with " a ": {"x", "y", "z"} gives "x a y a z".
std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " a ") + n;
    return out;
}

}  // namespace

std::optional<std::string> BackupSettingsSerial(const CardSession& session) {
    const std::string path = session.BoxDataFilePath();
    if (!RegularFileExists(path)) return std::nullopt;
    // A local TErr takes the storage's errors, which are dropped on return. Only the result
    // counts.
    TErr err;
    TFilesXmlStorage storage = BoxDataStorage(err);
    std::optional<std::string> serial;
    // The callback runs once per stored file, and returning true goes on to the next.
    const bool whole = storage.FilesFromXMLDataEx(
        path, session.CardDir(),
        [&](const std::string& file, const std::string& data,
            std::optional<std::chrono::sys_seconds>) {
            // Only an undamaged entry named like kCustFileNames[0] gives the serial, parsed after
            // conversion from Windows-1250. If several match, the last one read wins.
            if (SameFileName(ExtractFileName(file), kCustFileNames[0]) && !IsDamagedCustText(data))
                serial = CustFileValues(Cp1250ToUtf8(data)).Get(kKeyCashSNR);
            return true;
        });
    // A serial found before a failed read still counts as nothing to restore, and so does an empty
    // key 016.
    if (!whole || !serial || serial->empty()) return std::nullopt;
    return serial;
}

std::string DamagedFilesText(const CardSession& session) {
    // Reads the backup on each call. TCardCheck uses the other overload with the answer it has
    // already computed.
    return DamagedFilesText(session, BackupSettingsSerial(session).has_value());
}

std::string DamagedFilesText(const CardSession& session, bool restorable) {
    const std::vector<std::string>& files = session.DamagedFiles();
    // One file gets the singular wording, and more get the plural.
    const bool one = files.size() == 1;
    std::string text = (one ? "Soubor " : "Soubory ") + Joined(files) +
                       (one ? " je poškozený (není to soubor poplatníka ve formátu 127 ani 128)"
                            : " jsou poškozené (nejsou to soubory poplatníků ve formátu 127 ani "
                              "128)");
    const std::string backup = ExtractFileName(session.BoxDataFilePath());
    // The restore text says not to save first, because a save would replace the backup it restores
    // from.
    if (restorable)
        return text + ": obnovte poslední nastavení ze zálohy " + backup +
               " (v TarvikSet tlačítkem „Načíst poslední nastavení“, nebo tarvikset-cli restore; "
               "kód je sériové číslo pokladny). Kartu před obnovou neukládejte.";
    return text + ". Záloha " + backup +
           " nastavení neobsahuje: vyplňte údaje poplatníků znovu a kartu uložte.";
}

std::optional<std::string> BackupReplaceConcern(const CardSession& session) {
    const CardConfig& c = session.Config();
    // Only a save with customer, WiFi and com scopes all set writes the backup. Any other save
    // raises no concern.
    if (!c.SetCustomer || !c.SetWiFi || !c.SetCom) return std::nullopt;
    const std::optional<std::string> stored = BackupSettingsSerial(session);
    // A backup without settings has nothing to lose.
    if (!stored) return std::nullopt;
    const std::string backup = ExtractFileName(session.BoxDataFilePath());
    // The damaged load is checked before the serials, so it is reported even when they match.
    if (!session.DamagedFiles().empty())
        return "Karta byla načtena s poškozeným souborem " + Joined(session.DamagedFiles()) +
               ". Uložení by nahradilo zálohu " + backup +
               ", ze které lze obnovit poslední dobré nastavení.";
    // Both sides go through NormaliseCashSNR, so the serials are compared only in normalised form.
    if (NormaliseCashSNR(*stored) != NormaliseCashSNR(c.CashSNR))
        return "Záloha " + backup +
               " patří pokladně s jiným sériovým číslem, než jaké se ukládá (" +
               NormaliseCashSNR(c.CashSNR) + "). Uložení by ji nahradilo a nastavení té pokladny " +
               "by už nešlo obnovit.";
    return std::nullopt;
}

}  // namespace tarvik
