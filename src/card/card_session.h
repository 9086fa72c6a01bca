#pragma once
// One card as the window, the command line and the update/restore operations see it: the model,
// the card folder, the change flag, the change scopes and their locks, load, save and clear.
// Knows nothing of any user interface; changes are reported through a callback.
// Errors: into the session's TErr (shown once per operation); bool results say success.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_config.h"
#include "platform/folder_lock.h"
#include "platform/rename_record.h"

namespace tarvik {

class TAtomicFileSet;
class TErr;

// lmCheck gives the model of lmFull but leaves the card as it is: the network files, which a
// full load removes before it would read them, stay.
enum TLoadMode : int { lmFull, lmPresentOnly, lmCheck };

// The change scopes; their letters in update instructions are c, w and r.
enum TChangeScope : int { csCustomer, csWiFi, csCom };

// The record of the renames of a change under way, in the card root (never read by the box).
inline constexpr std::string_view kRenameRecordName = "tvzmena.lst";

// The message for a change that replaced only some of its files: which are new, which old,
// and retry, what to do.
std::string PartlyChangedText(const TPartialRenames& partial, std::string_view retry);

// What a change notification is about.
enum TCardChange : int { ccModel, ccChangedFlag, ccScopes };

class CardSession {
  public:
    using ChangeCallback = std::function<void(TCardChange)>;

    // programDir holds the box data file; cardDir is a card folder as LocateCardDir gives it.
    // Errors of save go to err.
    CardSession(TErr& err, std::string programDir, std::string cardDir);
    // The program's own folders (APPDIR and its card folder).
    explicit CardSession(TErr& err);

    // Another card for the same session (the window's next card): its folders, a fresh model,
    // scopes set and unlocked, nothing changed. Not while the card is held.
    void SwitchCard(std::string programDir, std::string cardDir);

    const std::string& ProgramDir() const { return programDir_; }
    const std::string& CardDir() const { return cardDir_; }
    std::string BoxDataFilePath() const;

    // The model, read only: a change goes through Edit or Adjust.
    const CardConfig& Config() const { return config_; }
    // A user's edit: applies it, marks the card as changed and notifies.
    void Edit(const std::function<void(CardConfig&)>& change);
    // A change that is no user's edit (the defaults a window sets before a load): applied
    // without marking the card changed and without a notification.
    void Adjust(const std::function<void(CardConfig&)>& change);

    bool SomeChanged() const { return someChanged_; }
    void SetChanged(bool changed);

    void SetOnChange(ChangeCallback callback) { onChange_ = std::move(callback); }

    // Change scopes. SetScope is unconditional (update instructions, cancel); UserSetScope refuses
    // a locked scope. A lock lasts for the life of the session.
    bool Scope(TChangeScope scope) const;
    void SetScope(TChangeScope scope, bool value);
    bool UserSetScope(TChangeScope scope, bool value);
    bool ScopeLocked(TChangeScope scope) const;
    void LockScope(TChangeScope scope);

    // Full paths of the files the last update import placed in the card folder.
    const std::vector<std::string>& UpdateFileList() const { return config_.UpdateFileList; }
    void SetUpdateFileList(std::vector<std::string> files);

    // The taxpayer files the last load found damaged (names as kCustFileNames): their values
    // were taken as empty.
    const std::vector<std::string>& DamagedFiles() const { return damagedFiles_; }

    // The serial number found in the box data file by the last card check.
    const std::string& EETdataRawStoredCashSnr() const { return storedCashSnr_; }
    void SetEETdataRawStoredCashSnr(std::string snr) { storedCashSnr_ = std::move(snr); }

    // The card is written by one process at a time. A hold takes an advisory lock on the card's
    // root folder (ProgramDir) for its lifetime; the holds of one session nest. A card held by
    // another process is waited for a few seconds; then the hold fails and adds error 4 with the
    // message for the user. Where locks are not supported, holding goes on without one.
    class TCardHold {
      public:
        ~TCardHold();
        TCardHold(const TCardHold&) = delete;
        TCardHold& operator=(const TCardHold&) = delete;
        explicit operator bool() const { return held_; }

      private:
        friend class CardSession;
        TCardHold(CardSession& session, bool held) : session_(session), held_(held) {}
        CardSession& session_;
        bool held_;
    };
    [[nodiscard]] TCardHold HoldCard();

    std::string RenameRecordPath() const;
    // Finishes the change of the card that a killed run left (the renames it had recorded) and
    // says so once; what cannot be finished is reported with what to do. Every writer of the
    // card calls it first (a full or present-only load does).
    void FinishInterruptedChange();
    // The card folder's files are no longer what the last load or save of this session saw:
    // another program changed the card meanwhile.
    bool CardChangedSinceLoad() const;
    // The last commit of card files under this session's hold that replaced only some of them
    // (forgotten once taken).
    std::optional<TPartialRenames> TakePartialChange();

    void LoadCard(TLoadMode mode);
    // Writes the card; true when every write, copy and removal that counts succeeded. Collected
    // errors are handed to the error object's HandleError at the end.
    [[nodiscard]] bool SaveCard();
    // alsoKeep: files just written in the card folder that clearing leaves (full paths).
    void ClearCardFiles(bool keepUpdateFiles, const std::vector<std::string>& alsoKeep = {});
    void ClearCard(bool keepUpdateFiles, const std::vector<std::string>& alsoKeep = {});

  private:
    // report: add the error when another process holds the card.
    [[nodiscard]] bool AcquireHold(bool report);
    void ReleaseHold();
    void Notify(TCardChange change);
    // Adds an error for every sensitive value too long for its line; false when there is one.
    bool ScrambledValuesFit();
    // Deletes a card file; error 108 and ok := false when it is still there.
    void RemoveCardFile(const std::string& path, bool& ok);
    void WriteBoxDataFile();
    // The certificate copy of one taxpayer after its source was read (bytes empty: nothing to
    // copy, or the error is already known).
    struct TCertSource;
    TCertSource ReadCertSource(int index) const;
    void PrepareCertCopy(TAtomicFileSet& files, int index, const TCertSource& source,
                         bool& prepared);
    // Writes the taxpayer files and certificate copies all or none; false when not all of them.
    bool SaveTaxpayerFiles();
    // The secret files of the card readable by their owner only.
    void RestrictSecretFiles();

    TErr& err_;
    std::string programDir_;
    std::string cardDir_;
    CardConfig config_;
    bool someChanged_ = false;
    std::array<bool, 3> scopeLocked_{};
    std::string storedCashSnr_;
    std::vector<std::string> damagedFiles_;
    ChangeCallback onChange_;
    TFolderLock lock_;
    int holds_ = 0;
    std::unique_ptr<TRenameRecording> recording_;
    std::mutex partialMutex_;  // a package may be unpacked on another thread
    std::optional<TPartialRenames> partial_;
    std::string loadedSnapshot_;
    // The taxpayers' certificates on the card as loaded: a save writes them back beside the
    // passwords loaded with them when another program replaced them meanwhile.
    std::array<std::optional<std::string>, 2> loadedCerts_;
};

}  // namespace tarvik
