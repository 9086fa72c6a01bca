#include "card/card_session.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/dialogs.h"
#include "app/error_texts.h"
#include "app/folders.h"
#include "app/log_hooks.h"
#include "app/terr.h"
#include "card/card_fields.h"
#include "card/card_snapshot.h"
#include "card/cust_file.h"
#include "card/network_files.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "platform/atomic_file.h"
#include "platform/cp1250.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace tarvik {

namespace {

constexpr std::string_view kLogSender = "CardSession";
// How long a card written by another process is waited for.
constexpr std::chrono::seconds kCardHoldWait{3};

// Whose a taxpayer's value is, in the save's messages.
std::string Whose(const TCardFieldInfo& f) {
    return f.taxpayer < 0 ? std::string() : " poplatníka " + std::to_string(f.taxpayer + 1);
}

// The texts of the taxpayer files, which hold Windows-1250 text: a character without a form
// there would reach the box as "?", another password or server.
bool TextsStorable(TErr& err, const CardConfig& c) {
    bool storable = true;
    const auto check = [&](const TCardFieldInfo& f) {
        if (!f.storable || IsCp1250Text(FieldText(f, c))) return;
        err.AddError(kLogSender, kErrUniversal,
                     std::string(f.label) + Whose(f) +
                         " obsahuje znaky, které karta neumí uložit (jen znaky kódování "
                         "Windows-1250). Opravte hodnotu a uložte znovu.");
        storable = false;
    };
    // Each taxpayer's values, then the box's.
    for (const int taxpayer : {0, 1, -1}) {
        for (const TCardFieldInfo& f : kCustFileFields)
            if (f.taxpayer == taxpayer) check(f);
    }
    return storable;
}

// The card copy counts as the chosen file only when it is a file of its own, not a link.
bool SameFile(const std::string& source, const std::string& cardCopy) {
    if (source == cardCopy) return true;
    if (!RegularFileExists(cardCopy)) return false;
    std::error_code ec;
    return std::filesystem::equivalent(source, cardCopy, ec);
}

std::string JoinedNames(const std::vector<std::string>& paths) {
    std::string joined;
    for (const std::string& path : paths)
        joined += (joined.empty() ? "" : ", ") + ShortFileName(path);
    return joined;
}

std::string FilesCount(std::size_t n) {
    const std::string_view word = n == 1 ? "soubor" : n >= 2 && n <= 4 ? "soubory" : "souborů";
    return std::to_string(n) + " " + std::string(word);
}

}  // namespace

std::string PartlyChangedText(const TPartialRenames& partial, std::string_view retry) {
    return "Karta byla změněna jen zčásti. Nové soubory: " + JoinedNames(partial.replaced) +
           ". Původní zůstaly: " + JoinedNames(partial.kept) + ". " + std::string(retry);
}

CardSession::CardSession(TErr& err, std::string programDir, std::string cardDir)
    : err_(err), programDir_(std::move(programDir)), cardDir_(std::move(cardDir)) {}

CardSession::CardSession(TErr& err) : CardSession(err, APPDIR(), LocateCardDir()) {}

void CardSession::SwitchCard(std::string programDir, std::string cardDir) {
    programDir_ = std::move(programDir);
    cardDir_ = std::move(cardDir);
    config_ = CardConfig{};
    scopeLocked_ = {};
    storedCashSnr_.clear();
    Notify(ccScopes);
    Notify(ccModel);
    SetChanged(false);
}

std::string CardSession::BoxDataFilePath() const {
    return FindFileIgnoreCase(programDir_, kBoxDataFileName);
}

CardSession::TCardHold::~TCardHold() {
    if (held_) session_.ReleaseHold();
}

CardSession::TCardHold CardSession::HoldCard() {
    return TCardHold(*this, AcquireHold(true));
}

bool CardSession::AcquireHold(bool report) {
    if (holds_ > 0) {
        ++holds_;
        return true;
    }
    // The root folder is created as the save would create it; the writes report a failure.
    (void)ForceDirectories(programDir_);
    bool busy = false;
    std::string error;
    if (!lock_.Acquire(programDir_, kCardHoldWait, busy, &error)) {
        if (busy) {
            if (report) {
                err_.AddError(kLogSender, kErrUniversal,
                              "Karta je právě zapisována jiným programem (" +
                                  ExcludeTrailingSlash(programDir_) +
                                  "). Zkuste to znovu za chvíli.");
            }
            return false;
        }
        // Without locks on this file system the card is written as before.
        FrameLog(kLogSender, kErrUniversal, "Karta bez zámku: " + error);
    }
    holds_ = 1;
    recording_ = std::make_unique<TRenameRecording>(cardDir_, RenameRecordPath(),
                                                    [this](const TPartialRenames& partial) {
                                                        const std::lock_guard lock(partialMutex_);
                                                        partial_ = partial;
                                                    });
    return true;
}

void CardSession::ReleaseHold() {
    if (--holds_ > 0) return;
    recording_.reset();
    lock_.Release();
}

std::string CardSession::RenameRecordPath() const {
    return FindFileIgnoreCase(programDir_, kRenameRecordName);
}

void CardSession::FinishInterruptedChange() {
    const TCardHold hold(*this, AcquireHold(false));
    // A card held by another program is left to it.
    if (!hold) return;
    const TRollForward done = RollForwardRenames(RenameRecordPath(), cardDir_);
    if (!done.found || done.busy) return;
    if (done.damaged) {
        MsgError(kLogSender, kErrUniversal,
                 "Záznam přerušené změny karty (" + std::string(kRenameRecordName) +
                     ") je poškozený, proto byl odstraněn a změna nebyla dokončena. Karta může "
                     "obsahovat staré i nové soubory: zopakujte poslední změnu karty (uložení, "
                     "aktualizaci nebo obnovu nastavení).");
        return;
    }
    // Cut after its last rename, the change was whole already.
    if (done.finished > 0)
        MsgError(kLogSender, kErrInfo,
                 "Dokončena přerušená změna karty: " + FilesCount(done.finished));
    if (!done.unfinished.empty()) {
        MsgError(
            kLogSender, kErrUniversal,
            "Přerušenou změnu karty nelze dokončit u souborů: " + JoinedNames(done.unfinished) +
                ". Zopakujte poslední změnu karty (uložení, aktualizaci nebo obnovu "
                "nastavení).");
    }
}

bool CardSession::CardChangedSinceLoad() const {
    return CardFolderSnapshot(cardDir_) != loadedSnapshot_;
}

std::optional<TPartialRenames> CardSession::TakePartialChange() {
    const std::lock_guard lock(partialMutex_);
    std::optional<TPartialRenames> partial = std::move(partial_);
    partial_.reset();
    return partial;
}

void CardSession::Edit(const std::function<void(CardConfig&)>& change) {
    change(config_);
    Notify(ccModel);
    SetChanged(true);
}

void CardSession::Adjust(const std::function<void(CardConfig&)>& change) {
    change(config_);
}

void CardSession::SetChanged(bool changed) {
    someChanged_ = changed;
    Notify(ccChangedFlag);
}

void CardSession::Notify(TCardChange change) {
    if (onChange_) onChange_(change);
}

bool CardSession::Scope(TChangeScope scope) const {
    switch (scope) {
        case csCustomer:
            return config_.SetCustomer;
        case csWiFi:
            return config_.SetWiFi;
        case csCom:
            return config_.SetCom;
    }
    return false;
}

void CardSession::SetScope(TChangeScope scope, bool value) {
    switch (scope) {
        case csCustomer:
            config_.SetCustomer = value;
            break;
        case csWiFi:
            config_.SetWiFi = value;
            break;
        case csCom:
            config_.SetCom = value;
            break;
    }
    Notify(ccScopes);
}

bool CardSession::UserSetScope(TChangeScope scope, bool value) {
    if (ScopeLocked(scope)) return false;
    SetScope(scope, value);
    return true;
}

bool CardSession::ScopeLocked(TChangeScope scope) const {
    return scopeLocked_.at(static_cast<std::size_t>(scope));
}

void CardSession::LockScope(TChangeScope scope) {
    scopeLocked_.at(static_cast<std::size_t>(scope)) = true;
    Notify(ccScopes);
}

void CardSession::SetUpdateFileList(std::vector<std::string> files) {
    config_.UpdateFileList = std::move(files);
}

void CardSession::LoadCard(TLoadMode mode) {
    // Waits for a writer of the card to finish; a card that stays held is read as it is.
    const TCardHold hold(*this, AcquireHold(false));
    const bool full = mode != lmPresentOnly;
    CardConfig& c = config_;
    // Names as the card's FAT sees them: P_CUST.INI is p_cust.ini.
    const auto cardFile = [&](std::string_view name) { return FindFileIgnoreCase(cardDir_, name); };
    // A present-only load reads only what exists and notes the rest in the log.
    const auto readIt = [&](std::string_view name) {
        const std::string path = cardFile(name);
        if (full || RegularFileExists(path)) return true;
        FrameLog(kLogSender, kErrFileNotFound, ShortFileName(path));
        return false;
    };
    const auto readCert = [&](int index) {
        const std::string_view name = kCertFileNames[index];
        TaxpayerSettings& t = c.Taxpayers[static_cast<std::size_t>(index)];
        if (!readIt(name)) return;
        const std::string path = cardFile(name);
        // A link is no certificate of the card.
        const bool present = RegularFileExists(path);
        t.CertPath = present ? path : std::string();
        t.CertName = present ? std::string(name) : std::string();
    };

    if (mode != lmCheck) {
        FinishInterruptedChange();
        RemoveNetworkFiles(cardDir_);
    }
    c.TarvikVersionRead = kCardFormatScrambled;
    damagedFiles_.clear();
    const auto readCust = [&](int index) {
        bool damaged = false;
        CustFileValues v = ReadCustFile(cardFile(kCustFileNames[index]), &damaged);
        if (damaged) damagedFiles_.emplace_back(kCustFileNames[index]);
        return v;
    };

    for (int index = 0; index < 2; ++index) {
        if (readIt(kCustFileNames[index])) {
            const CustFileValues v = readCust(index);
            // p_cust.ini tells the format and the key for both files.
            if (index == 0) {
                c.TarvikVersionRead = CustFileFormat(v);
                c.cryptpasscrc = CardTextCrc(v.Get(kKeyCashSNR));
                c.MinCashVer =
                    SensitiveValue(v, kKeyMinCashVer, c.TarvikVersionRead, c.cryptpasscrc);
                c.MaxCashVer =
                    SensitiveValue(v, kKeyMaxCashVer, c.TarvikVersionRead, c.cryptpasscrc);
            }
            ReadCustFields(v, index, c);
        }
        if (index == 0 && c.ServerAddress.empty())
            c.ServerAddress = std::string(kDefaultServerAddress);
        readCert(index);
    }

    if (mode != lmCheck && readIt(kWiFiFileName)) ReadWiFiFile(cardDir_, c);
    if (mode != lmCheck && readIt(kConnectionFileName)) ReadConnectionFile(cardDir_, c);
    // What a later save compares the card with; a check never saves.
    if (mode != lmCheck) {
        for (std::size_t i = 0; i < loadedCerts_.size(); ++i)
            loadedCerts_[i] = c.Taxpayers[i].CertPath.empty()
                                  ? std::nullopt
                                  : ReadRegularFile(c.Taxpayers[i].CertPath);
        loadedSnapshot_ = CardFolderSnapshot(cardDir_);
    }

    Notify(ccModel);
    SetChanged(false);
}

bool CardSession::ScrambledValuesFit() {
    bool fit = true;
    for (const int taxpayer : {0, 1}) {
        for (const TCardFieldInfo& f : kCustFileFields) {
            if (f.taxpayer != taxpayer || !f.scrambled ||
                Utf8ToCp1250(FieldText(f, config_)).size() <= kMaxScrambledValueBytes)
                continue;
            err_.AddError(kLogSender, kErrUniversal,
                          std::string(f.label) + Whose(f) + " je příliš dlouhé (nejvýše " +
                              std::to_string(kMaxScrambledValueBytes) + " znaků)");
            fit = false;
        }
    }
    return fit;
}

void CardSession::RemoveCardFile(const std::string& path, bool& ok) {
    if (EntryExists(path)) (void)DeleteFile(path);  // what stays is reported below
    if (EntryExists(path)) {
        err_.AddError(kLogSender, kErrFileDelete, ShortFileName(path));
        ok = false;
    }
}

void CardSession::WriteBoxDataFile() {
    // The writer replaces the previous backup only by a complete new one; what killed saves
    // left of earlier ones goes first.
    RemoveStaleTempFiles(programDir_);
    const std::uint32_t key = ContainerKey();
    // A failed backup is reported through err_ and leaves the save's result alone: the card
    // files themselves are written by then.
    (void)FilesToXMLFile(err_, BoxDataFilePath(), cardDir_ + "*.*", key, key, kBoxDataFilesTag,
                         kBoxDataRootTag);
}

struct CardSession::TCertSource {
    bool copy = false;     // a chosen file is to be copied to the card
    bool missing = false;  // the chosen file is not there
    std::optional<std::string> bytes;
    std::optional<FileTime> time;
};

CardSession::TCertSource CardSession::ReadCertSource(int index) const {
    const TaxpayerSettings& t = config_.Taxpayers[static_cast<std::size_t>(index)];
    const std::string certCopy = FindFileIgnoreCase(cardDir_, kCertFileNames[index]);
    const std::optional<std::string>& loaded = loadedCerts_[static_cast<std::size_t>(index)];
    TCertSource source;
    if (!config_.SetCustomer || t.CertPath.empty()) return source;
    if (SameFile(t.CertPath, certCopy)) {
        // Replaced by another program since the load: the certificate loaded goes back beside
        // its password.
        if (loaded && ReadRegularFile(certCopy) != loaded) {
            source.copy = true;
            source.bytes = loaded;
        }
        return source;
    }
    source.copy = true;
    // A link in the card folder is never followed out of it: it counts as no file.
    const bool onCard = ExtractFilePath(t.CertPath) == cardDir_;
    source.missing = onCard ? !RegularFileExists(t.CertPath) : !FileExists(t.CertPath);
    if (source.missing) return source;
    source.bytes = onCard ? ReadRegularFile(t.CertPath) : ReadFileBytes(t.CertPath);
    source.time = FileLastWriteTime(t.CertPath);
    return source;
}

void CardSession::PrepareCertCopy(TAtomicFileSet& files, int index, const TCertSource& source,
                                  bool& prepared) {
    const TaxpayerSettings& t = config_.Taxpayers[static_cast<std::size_t>(index)];
    const std::string certCopy = FindFileIgnoreCase(cardDir_, kCertFileNames[index]);
    if (source.missing) {
        err_.AddError(kLogSender, kErrFileNotFound, ShortFileName(t.CertPath));
        return;
    }
    const auto failed = [this, &prepared, from = t.CertPath](const std::string& reason) {
        err_.AddError(kLogSender, kErrFileIO,
                      "Chyba při kopírování " + ShortFileName(from) +
                          (reason.empty() ? std::string() : ": " + reason));
        prepared = false;
    };
    if (!source.bytes) {
        failed({});
        return;
    }
    (void)files.Add(certCopy, *source.bytes, source.time, kOwnerOnlyMode, failed);  // reports
}

bool CardSession::SaveTaxpayerFiles() {
    const CardConfig& c = config_;
    // Every source is read before any copy is written: a certificate moved from one
    // taxpayer's card copy to the other's is not overwritten on the way.
    const TCertSource sources[2] = {ReadCertSource(0), ReadCertSource(1)};
    // A taxpayer file and its certificate are one pair: every file is written and flushed
    // beside its target first, and only when all of them are there do they replace their
    // targets, so a full card or a failed copy leaves the card as it was, and a save cut short
    // mixes old and new files only within the renames, which the next start finishes.
    TAtomicFileSet files(cardDir_);
    bool prepared = true;
    for (int index = 0; index < 2; ++index) {
        const std::string custPath = FindFileIgnoreCase(cardDir_, kCustFileNames[index]);
        (void)files.Add(custPath, Utf8ToCp1250(ComposeCustFile(c, index)), std::nullopt,
                        kOwnerOnlyMode, [this, &prepared, custPath](const std::string& error) {
                            err_.AddError(kLogSender, kErrFileAccess,
                                          ShortFileName(custPath) + ": " + error);
                            prepared = false;
                        });
        if (sources[index].copy) PrepareCertCopy(files, index, sources[index], prepared);
    }
    // Every failure has reached err_ through the callbacks.
    if (!prepared || !files.Sync()) {
        files.Discard();
        err_.AddError(kLogSender, kErrUniversal,
                      "Karta zůstala beze změny. Odstraňte příčinu a uložte znovu.");
        return false;
    }
    // A rename that fails is reported; the others still go.
    const bool committed = files.Commit();
    if (const std::optional<TPartialRenames> partial = TakePartialChange())
        err_.AddError(kLogSender, kErrUniversal,
                      PartlyChangedText(*partial, "Uložte nastavení znovu."));
    return committed;
}

void CardSession::RestrictSecretFiles() {
    for (const DirEntry& e : ListDirectory(cardDir_)) {
        if (e.isSymlink || e.isDirectory || !IsSecretCardFile(e.name)) continue;
        std::error_code ec;  // a file that stays readable is no reason to fail the save
        std::filesystem::permissions(
            e.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::perm_options::replace, ec);
    }
}

bool CardSession::SaveCard() {
    CardConfig& c = config_;
    if (c.SetCustomer) {
        // Both checks report; nothing is written while a value would not reach the box whole.
        const bool fit = ScrambledValuesFit();
        if (!TextsStorable(err_, c) || !fit) {
            err_.HandleError();
            return false;
        }
    }
    const TCardHold hold = HoldCard();
    if (!hold) {
        err_.HandleError();
        return false;
    }
    const std::string snr = NormaliseCashSNR(c.CashSNR);
    c.MinCashVer = std::string(kCashVersion);
    c.MaxCashVer = std::string(kCashVersion);
    // Not reported here: the writes below then fail and report.
    (void)ForceDirectories(cardDir_);
    FinishInterruptedChange();
    RemoveStaleTempFiles(cardDir_);
    c.cryptpasscrc = CardTextCrc(snr);
    bool ok = true;

    if (c.SetCustomer) {
        if (!SaveTaxpayerFiles()) ok = false;
    } else {
        // Taxpayer 2 goes first: a card cut short on the way never holds t_cust.ini without
        // p_cust.ini, which would load as the older plain format.
        for (int index = 1; index >= 0; --index) {
            RemoveCardFile(FindFileIgnoreCase(cardDir_, kCustFileNames[index]), ok);
            if (!c.Taxpayers[static_cast<std::size_t>(index)].CertPath.empty())
                RemoveCardFile(FindFileIgnoreCase(cardDir_, kCertFileNames[index]), ok);
        }
    }

    if (ok && c.SetCustomer && c.SetWiFi && c.SetCom) WriteBoxDataFile();
    RestrictSecretFiles();
    // What this save wrote is the card this session knows now.
    loadedSnapshot_ = CardFolderSnapshot(cardDir_);
    if (ok) SetChanged(false);
    err_.HandleError();
    return ok;
}

void CardSession::ClearCardFiles(bool keepUpdateFiles, const std::vector<std::string>& alsoKeep) {
    const TCardHold hold = HoldCard();
    if (hold) tarvik::ClearCardFiles(cardDir_, config_.UpdateFileList, keepUpdateFiles, alsoKeep);
}

void CardSession::ClearCard(bool keepUpdateFiles, const std::vector<std::string>& alsoKeep) {
    ClearCardFiles(keepUpdateFiles, alsoKeep);
    ResetCardFields(config_);
    Notify(ccModel);
    SetChanged(false);
}

}  // namespace tarvik
