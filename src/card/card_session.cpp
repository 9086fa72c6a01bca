#include "card/card_session.h"

#include <filesystem>
#include <system_error>

#include "app/error_texts.h"
#include "app/folders.h"
#include "app/log_hooks.h"
#include "app/terr.h"
#include "card/cust_file.h"
#include "card/network_files.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "platform/cp1250.h"
#include "platform/files.h"

namespace tarvik {

namespace {

constexpr std::string_view kLogSender = "CardSession";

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

bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

CardSession::CardSession(TErr& err, std::string programDir, std::string cardDir)
    : err_(err), programDir_(std::move(programDir)), cardDir_(std::move(cardDir)) {}

CardSession::CardSession(TErr& err) : CardSession(err, APPDIR(), LocateCardDir()) {}

std::string CardSession::BoxDataFilePath() const {
    return programDir_ + std::string(kBoxDataFileName);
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
    const bool full = mode == lmFull;
    CardConfig& c = config_;
    // A present-only load reads only what exists and notes the rest in the log.
    const auto readIt = [&](std::string_view name) {
        const std::string path = cardDir_ + std::string(name);
        if (full || FileExists(path)) return true;
        FrameLog(kLogSender, kErrFileNotFound, ShortFileName(path));
        return false;
    };
    const auto readCert = [&](int index) {
        const std::string_view name = kCertFileNames[index];
        TaxpayerSettings& t = c.Taxpayers[static_cast<std::size_t>(index)];
        if (!readIt(name)) return;
        const std::string path = cardDir_ + std::string(name);
        const bool present = FileExists(path);
        t.CertPath = present ? path : std::string();
        t.CertName = present ? std::string(name) : std::string();
    };

    RemoveNetworkFiles(cardDir_);
    c.TarvikVersionRead = kCardFormatScrambled;

    if (readIt(kCustFileNames[0])) {
        const CustFileValues v = ReadCustFile(cardDir_ + std::string(kCustFileNames[0]));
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
        const CustFileValues v = ReadCustFile(cardDir_ + std::string(kCustFileNames[1]));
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

    if (readIt(kWiFiFileName)) ReadWiFiFile(cardDir_, c);
    if (readIt(kConnectionFileName)) ReadConnectionFile(cardDir_, c);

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
    if (FileExists(path)) DeleteFile(path);
    if (std::filesystem::exists(path)) {
        err_.AddError(kLogSender, kErrFileDelete, ShortFileName(path));
        ok = false;
    }
}

void CardSession::WriteBoxDataFile() {
    // The previous backup is replaced only by a complete new one.
    const std::string target = BoxDataFilePath();
    const std::string temp = target + ".tmp";
    const std::uint32_t key = ContainerKey();
    if (FilesToXMLFile(err_, temp, cardDir_ + "*.*", key, key, kBoxDataFilesTag, kBoxDataRootTag)) {
        std::string error;
        if (MoveFile(temp, target, &error)) return;
        err_.AddError(kLogSender, kErrFileAccess,
                      (error.empty() ? std::string("Error") : error) + " [-1] " + target);
    }
    DeleteFile(temp);
}

bool CardSession::SaveCard() {
    CardConfig& c = config_;
    if (c.SetCustomer && !ScrambledValuesFit()) {
        err_.HandleError();
        return false;
    }
    const std::string snr = NormaliseCashSNR(c.CashSNR);
    c.MinCashVer = std::string(kCashVersion);
    c.MaxCashVer = std::string(kCashVersion);
    ForceDirectories(cardDir_);
    c.cryptpasscrc = CardTextCrc(snr);
    bool ok = true;

    for (int index = 0; index < 2; ++index) {
        const std::string custPath = cardDir_ + std::string(kCustFileNames[index]);
        if (c.SetCustomer) {
            std::string error;
            if (!WriteFileBytes(custPath, Utf8ToCp1250(ComposeCustFile(c, index)), &error)) {
                err_.AddError(kLogSender, kErrFileAccess,
                              (error.empty() ? std::string("Error") : error) + " [-1] " + custPath);
                ok = false;
            }
        } else {
            RemoveCardFile(custPath, ok);
        }

        const TaxpayerSettings& t = c.Taxpayers[static_cast<std::size_t>(index)];
        if (t.CertPath.empty()) continue;
        const std::string certCopy = cardDir_ + std::string(kCertFileNames[index]);
        if (!c.SetCustomer) {
            RemoveCardFile(certCopy, ok);
        } else if (!SameFile(t.CertPath, certCopy)) {
            if (!FileExists(t.CertPath)) {
                err_.AddError(kLogSender, kErrFileNotFound, ShortFileName(t.CertPath));
            } else if (!CopyFile(t.CertPath, certCopy)) {
                err_.AddError(kLogSender, kErrFileIO,
                              "Chyba při kopírování " + ShortFileName(t.CertPath));
                ok = false;
            }
        }
    }

    if (ok && c.SetCustomer && c.SetWiFi && c.SetCom) WriteBoxDataFile();
    if (ok) SetChanged(false);
    err_.HandleError();
    return ok;
}

void CardSession::ClearCardFiles(bool keepUpdateFiles) {
    tarvik::ClearCardFiles(cardDir_, config_.UpdateFileList, keepUpdateFiles);
}

void CardSession::ClearCard(bool keepUpdateFiles) {
    ClearCardFiles(keepUpdateFiles);
    ResetCardFields(config_);
    Notify(ccModel);
    SetChanged(false);
}

}  // namespace tarvik
