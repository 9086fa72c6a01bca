#include "card/card_session.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/error_texts.h"
#include "app/folders.h"
#include "app/log_hooks.h"
#include "app/terr.h"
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

// The sensitive values whose scrambled text must fit on one line of a taxpayer file.
struct ScrambledField {
    std::string TaxpayerSettings::*value;
    std::string_view label;
};
constexpr ScrambledField kScrambledFields[] = {
    {&TaxpayerSettings::CertPassword, "Heslo k certifikátu"},
    {&TaxpayerSettings::DicPopl, "DIČ"},
    {&TaxpayerSettings::DicPover, "DIČ pověřujícího"},
};

// The texts of the taxpayer files, which hold Windows-1250 text: a character without a form
// there would reach the box as "?", another password or server.
bool TextsStorable(TErr& err, const CardConfig& c) {
    bool storable = true;
    const auto check = [&](const std::string& value, const std::string& label) {
        if (IsCp1250Text(value)) return;
        err.AddError(kLogSender, kErrUniversal,
                     label +
                         " obsahuje znaky, které karta neumí uložit (jen znaky kódování "
                         "Windows-1250). Opravte hodnotu a uložte znovu.");
        storable = false;
    };
    for (std::size_t i = 0; i < c.Taxpayers.size(); ++i) {
        const TaxpayerSettings& t = c.Taxpayers[i];
        const std::string whose = " poplatníka " + std::to_string(i + 1);
        check(t.CertPassword, "Heslo k certifikátu" + whose);
        check(t.DicPopl, "DIČ" + whose);
        check(t.PlaceID, "Číslo provozovny" + whose);
        check(t.DicPover, "DIČ pověřujícího" + whose);
    }
    check(c.CashSNR, "Sériové číslo pokladny");
    check(c.ServerAddress, "Adresa serveru");
    return storable;
}

// The card copy counts as the chosen file only when it is a file of its own, not a link.
bool SameFile(const std::string& source, const std::string& cardCopy) {
    if (source == cardCopy) return true;
    if (!RegularFileExists(cardCopy)) return false;
    std::error_code ec;
    return std::filesystem::equivalent(source, cardCopy, ec);
}

}  // namespace

CardSession::CardSession(TErr& err, std::string programDir, std::string cardDir)
    : err_(err), programDir_(std::move(programDir)), cardDir_(std::move(cardDir)) {}

CardSession::CardSession(TErr& err) : CardSession(err, APPDIR(), LocateCardDir()) {}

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
    return true;
}

void CardSession::ReleaseHold() {
    if (--holds_ == 0) lock_.Release();
}

void CardSession::Edit(const std::function<void(CardConfig&)>& change) {
    change(config_);
    Notify(ccModel);
    SetChanged(true);
}

void CardSession::NotifyModel() {
    Notify(ccModel);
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

    if (mode != lmCheck) RemoveNetworkFiles(cardDir_);
    c.TarvikVersionRead = kCardFormatScrambled;
    damagedFiles_.clear();
    const auto readCust = [&](int index) {
        bool damaged = false;
        CustFileValues v = ReadCustFile(cardFile(kCustFileNames[index]), &damaged);
        if (damaged) damagedFiles_.emplace_back(kCustFileNames[index]);
        return v;
    };

    if (readIt(kCustFileNames[0])) {
        const CustFileValues v = readCust(0);
        c.TarvikVersionRead = CustFileFormat(v);
        const std::string snr = v.Get(kKeyCashSNR);
        c.cryptpasscrc = CardTextCrc(snr);
        const auto sensitive = [&](std::string_view key) {
            return SensitiveValue(v, key, c.TarvikVersionRead, c.cryptpasscrc);
        };
        TaxpayerSettings& t = c.Taxpayers[0];
        t.CertPassword = sensitive(kKeyCertPassword);
        t.DicPopl = sensitive(kKeyDicPopl);
        t.PlaceID = v.Get(kKeyPlaceID);
        c.MDOTimeoutSec = MDOTimeoutFromText(v.Get(kKeyMDOTimeout), kMDOTimeoutDefault);
        c.CashSNR = snr;
        c.ServerAddress = v.Get(kKeyServerAddress);
        t.DicPover = sensitive(kKeyDicPover);
        c.MinCashVer = sensitive(kKeyMinCashVer);
        c.MaxCashVer = sensitive(kKeyMaxCashVer);
    }
    if (c.ServerAddress.empty()) c.ServerAddress = std::string(kDefaultServerAddress);
    readCert(0);

    if (readIt(kCustFileNames[1])) {
        const CustFileValues v = readCust(1);
        const auto sensitive = [&](std::string_view key) {
            return SensitiveValue(v, key, c.TarvikVersionRead, c.cryptpasscrc);
        };
        TaxpayerSettings& t = c.Taxpayers[1];
        t.CertPassword = sensitive(kKeyCertPassword);
        t.DicPopl = sensitive(kKeyDicPopl);
        t.PlaceID = v.Get(kKeyPlaceID);
        t.DicPover = sensitive(kKeyDicPover);
    }
    readCert(1);

    if (mode != lmCheck && readIt(kWiFiFileName)) ReadWiFiFile(cardDir_, c);
    if (mode != lmCheck && readIt(kConnectionFileName)) ReadConnectionFile(cardDir_, c);

    Notify(ccModel);
    SetChanged(false);
}

bool CardSession::ScrambledValuesFit() {
    bool fit = true;
    for (std::size_t i = 0; i < config_.Taxpayers.size(); ++i) {
        for (const ScrambledField& f : kScrambledFields) {
            if (Utf8ToCp1250(config_.Taxpayers[i].*f.value).size() <= kMaxScrambledValueBytes)
                continue;
            err_.AddError(kLogSender, kErrUniversal,
                          std::string(f.label) + " poplatníka " + std::to_string(i + 1) +
                              " je příliš dlouhé (nejvýše " +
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
    TCertSource source;
    if (!config_.SetCustomer || t.CertPath.empty() || SameFile(t.CertPath, certCopy)) return source;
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
                                  bool& ok) {
    const TaxpayerSettings& t = config_.Taxpayers[static_cast<std::size_t>(index)];
    const std::string certCopy = FindFileIgnoreCase(cardDir_, kCertFileNames[index]);
    if (source.missing) {
        err_.AddError(kLogSender, kErrFileNotFound, ShortFileName(t.CertPath));
        return;
    }
    const auto failed = [this, &ok, from = t.CertPath](const std::string&) {
        err_.AddError(kLogSender, kErrFileIO, "Chyba při kopírování " + ShortFileName(from));
        ok = false;
    };
    if (!source.bytes) {
        failed({});
        return;
    }
    (void)files.Add(certCopy, *source.bytes, source.time, kOwnerOnlyMode, failed);  // reports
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
    RemoveStaleTempFiles(cardDir_);
    c.cryptpasscrc = CardTextCrc(snr);
    bool ok = true;

    if (c.SetCustomer) {
        // Every source is read before any copy is written: a certificate moved from one
        // taxpayer's card copy to the other's is not overwritten on the way.
        const TCertSource sources[2] = {ReadCertSource(0), ReadCertSource(1)};
        // Every file is written and flushed beside its target before the first one replaces
        // its target, so a save cut short mixes old and new files only within the renames. A
        // file that fails does not stop the others.
        TAtomicFileSet files(cardDir_);
        for (int index = 0; index < 2; ++index) {
            const std::string custPath = FindFileIgnoreCase(cardDir_, kCustFileNames[index]);
            (void)files.Add(custPath, Utf8ToCp1250(ComposeCustFile(c, index)), std::nullopt,
                            kOwnerOnlyMode, [this, &ok, custPath](const std::string& error) {
                                err_.AddError(kLogSender, kErrFileAccess,
                                              (error.empty() ? std::string("Error") : error) +
                                                  " [-1] " + custPath);
                                ok = false;
                            });
            if (sources[index].copy) PrepareCertCopy(files, index, sources[index], ok);
        }
        // Every failure has reached err_ and ok through the callbacks.
        (void)files.Sync();
        (void)files.Commit();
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
