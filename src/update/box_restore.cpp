#include "update/box_restore.h"

#include <chrono>
#include <vector>

#include "app/dialogs.h"
#include "app/error_texts.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/terr.h"
#include "app/text_util.h"
#include "card/card_config.h"
#include "card/cust_file.h"
#include "container/files_xml_storage.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/cp1250.h"
#include "platform/files.h"
#include "update/service_mode.h"

namespace tarvik {

namespace {

constexpr std::string_view kSender = "TarvikSet";

}  // namespace

TBoxRestore::TBoxRestore(CardSession& session, TErr& err, TRestoreHost host)
    : session_(session), err_(err), host_(std::move(host)) {}

void TBoxRestore::ShowReadFromData(bool visible) {
    readFromDataVisible_ = visible;
    if (host_.showReadFromData) host_.showReadFromData(visible);
}

void TBoxRestore::CheckBoxDataFile() {
    session_.SetEETdataRawStoredCashSnr({});
    dataFileDamage_.clear();
    const std::string path = session_.BoxDataFilePath();
    // Logged only: a card without a backup is normal and must not turn the next action's
    // outcome into an error.
    if (!FileExists(path)) {
        Log(kSender, kErrFileNotFound, ShortFileName(path));
        return;
    }
    // Faults of the data file are only logged here; the restore itself reports them.
    TErr checkErr;
    TFilesXmlStorage storage = BoxDataStorage(checkErr);
    // What a data file that turns out damaged further on gave counts for nothing.
    std::string storedSnr;
    bool entries = false;
    const bool whole = storage.FilesFromXMLDataEx(
        path, session_.CardDir(),
        [&](const std::string& file, const std::string& data,
            std::optional<std::chrono::sys_seconds>) {
            if (EqualsIgnoreCase(ExtractFileName(file), kCustFileNames[0]))
                storedSnr = CustFileValues(Cp1250ToUtf8(data)).Get(kKeyCashSNR);
            entries = true;
            return true;
        });
    if (whole && entries) {
        session_.SetEETdataRawStoredCashSnr(storedSnr);
        ShowReadFromData(FileExists(path) && (host_.serviceMode || !storedSnr.empty()));
    }
    if (checkErr.IsError()) {
        Log(kSender, checkErr.XLastError(), checkErr.XLastErrorExtraText());
        dataFileDamage_ = Trim(checkErr.EStrMsg());
    } else if (!whole || !entries) {
        dataFileDamage_ = "soubor neobsahuje žádné soubory karty";
    }
}

TRestoreResult TBoxRestore::btnReadFromDataClick(const std::optional<std::string>& code) {
    CheckBoxDataFile();
    // A damaged file has no serial number to compare a code with: no code is asked for.
    if (!dataFileDamage_.empty()) {
        const std::string path = session_.BoxDataFilePath();
        err_.AddError(kSender, kErrUniversal,
                      "Záloha " + ExtractFileName(path) +
                          (RegularFileExists(path)
                               ? " je poškozená, nastavení z ní obnovit nelze: " + dataFileDamage_
                               : " není obyčejný soubor, ale odkaz nebo zvláštní soubor; TarvikSet "
                                 "ji nečte. Nahraďte ji zálohou karty.") +
                          "\r\nKarta zůstala beze změny.");
        return TRestoreResult::rrDamaged;
    }
    const std::string stored = session_.EETdataRawStoredCashSnr();
    std::string entry;
    if (host_.serviceMode) {
        entry = stored;
    } else if (code) {
        entry = *code;
    } else if (!InputQueryEx(kSender, "Zadejte kód pro obnovu nastavení", "Kód", "1", entry)) {
        return TRestoreResult::rrCancelled;
    }
    if (entry.empty() || stored.empty()) return TRestoreResult::rrWrongCode;
    if (entry != stored && NormaliseCashSNR(entry) != NormaliseCashSNR(stored))
        return TRestoreResult::rrWrongCode;

    std::string path = session_.BoxDataFilePath();
    if (host_.serviceMode && host_.leftShiftHeld && host_.leftShiftHeld()) {
        path = SelectFile(kSender, "raw", "Vyberte aktualizaci", {}, true, false);
        if (path.empty()) return TRestoreResult::rrCancelled;
    }
    return Restore(path, true);
}

TRestoreResult TBoxRestore::RestoreLastSettings() {
    return RestoreFrom(session_.BoxDataFilePath());
}

TRestoreResult TBoxRestore::RestoreFrom(const std::string& path) {
    return Restore(path, std::nullopt);
}

TRestoreResult TBoxRestore::RestoreWithVerificationCode(std::string_view owner) {
    std::string entry;
    // Masked, so the code of the day reaches neither the screen nor the log.
    if (!InputQueryEx(owner, "Ověřovací kód", "Zadejte ověřovací kód", "1", entry))
        return TRestoreResult::rrCancelled;
    if (entry != ServiceVerificationCode(Now(), ServiceCodeDigits())) {
        MsgError(kSender, kErrUniversal, "Chybný kód");
        return TRestoreResult::rrWrongCode;
    }
    return Restore(session_.BoxDataFilePath(), false);
}

TRestoreResult TBoxRestore::Restore(const std::string& path, std::optional<bool> clear) {
    if (!FileExists(path)) return TRestoreResult::rrNoData;
    const CardSession::TCardHold hold = session_.HoldCard();
    if (!hold) return TRestoreResult::rrFailed;
    (void)ForceDirectories(session_.CardDir());  // else the writes below fail and report
    session_.FinishInterruptedChange();
    RemoveStaleTempFiles(session_.CardDir());
    // The restored files replace the old ones first and the rest of the card is cleared after,
    // so a card cut short on the way holds each file whole, old or restored. A data file that
    // cannot be read whole, or a file that cannot be written, leaves the card as it was.
    const std::int32_t errorsBefore = err_.AddCounter();
    std::vector<std::string> restored;
    TFilesXmlStorage storage = BoxDataStorage(err_);
    storage.OwnerOnly = IsSecretCardFile;
    // Only a file the technician chose in service mode may be reached through a link.
    storage.RegularSourceOnly = path == session_.BoxDataFilePath();
    const bool ok = storage.FilesFromXMLData(path, session_.CardDir());
    restored = std::move(storage.fFileList);
    if (const std::optional<TPartialRenames> partial = session_.TakePartialChange())
        err_.AddError(kSender, kErrUniversal,
                      PartlyChangedText(*partial, "Obnovte nastavení znovu."));
    if (restored.empty()) {
        return err_.AddCounter() != errorsBefore && err_.XLastError() == kErrFileAccess
                   ? TRestoreResult::rrFailed
                   : TRestoreResult::rrNoData;
    }
    if (clear) session_.ClearCard(*clear, restored);
    session_.LoadCard(lmFull);
    return ok ? TRestoreResult::rrRestored : TRestoreResult::rrFailed;
}

}  // namespace tarvik
