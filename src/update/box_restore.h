#pragma once
// Restoring the last settings from the box data file: the card check that reads the stored
// serial number, the restore from the button with its code, and the restore with the
// verification code of the day. The card is cleared only once the code is right and the data
// file has been read as a container with entries, so a refused restore leaves it untouched.
// Errors: into the TErr given.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "card/card_session.h"

namespace tarvik {

class TErr;

enum class TRestoreResult {
    rrRestored,   // the files were written and the card reloaded
    rrCancelled,  // a prompt or the file choice was cancelled
    rrWrongCode,  // the code did not match (or there was nothing to compare with)
    rrNoData,     // the data file is missing, not a box data file or holds no entries
    rrDamaged,    // the data file cannot be read whole, or is no regular file (error added)
    rrFailed,     // some file could not be written (errors collected)
};

// What the restore needs from its front end.
struct TRestoreHost {
    bool serviceMode = false;
    std::function<bool()> leftShiftHeld;                 // empty: never held
    std::function<void(bool visible)> showReadFromData;  // "Načíst poslední nastavení"
};

class TBoxRestore {
  public:
    // Errors of reading and writing go to err.
    TBoxRestore(CardSession& session, TErr& err, TRestoreHost host = {});

    TRestoreHost& Host() { return host_; }
    CardSession& Session() { return session_; }
    // The last visibility that the card check decided for "Načíst poslední nastavení".
    bool ReadFromDataVisible() const { return readFromDataVisible_; }

    // Reads the serial number stored in the box data file and decides the button's visibility.
    void CheckBoxDataFile();
    // What the last CheckBoxDataFile found wrong with an existing data file (the reader's
    // errors); empty when it read whole.
    const std::string& DataFileDamage() const { return dataFileDamage_; }
    // "Načíst poslední nastavení". code: the entry of the code prompt given beforehand (CLI);
    // without it the prompt asks.
    TRestoreResult btnReadFromDataClick(const std::optional<std::string>& code = std::nullopt);
    // Restores from the box data file in the program folder, without clearing the card.
    TRestoreResult RestoreLastSettings();
    // Unpacks one box data file into the card folder and reloads the card.
    TRestoreResult RestoreFrom(const std::string& path);
    // Asks for the verification code of the day (prompt sender: owner); on the right code
    // clears the whole card and restores from the box data file.
    TRestoreResult RestoreWithVerificationCode(std::string_view owner);

  private:
    // clear: clear the card first (its value is keepUpdateFiles); nullopt: no clearing.
    TRestoreResult Restore(const std::string& path, std::optional<bool> clear);
    void ShowReadFromData(bool visible);

    CardSession& session_;
    TErr& err_;
    TRestoreHost host_;
    bool readFromDataVisible_ = false;
    std::string dataFileDamage_;
};

}  // namespace tarvik
