#pragma once
// The pre-flight check of a card: what the box will find on it, item by item, each with what to
// do about it. Reads the card and never changes it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class CardSession;

enum class TCheckState : int { ckOk, ckWarning, ckError };

// "OK", "VAROVÁNÍ" or "CHYBA".
std::string_view CheckStateText(TCheckState state);

// One line of the check: a stable key ("t1.fields", "backup", ...), its state and a Czech text
// saying what is wrong and what to do.
struct TCheckItem {
    std::string key;
    TCheckState state;
    std::string text;
};

// The box's own files of the card folder (those this program never writes).
extern const std::vector<std::string_view> kBoxOwnFiles;

// The card-level items of a session loaded with lmCheck: taxpayer files and their fields, the
// box's own files, the names in the card folder, the backup against the card. The caller holds
// the card while this runs.
std::vector<TCheckItem> CheckCard(const CardSession& session);

// The "server" item: the production address OK, the playground a warning (its receipts are not
// registered), this computer or a local network an error (the box cannot reach it), any other
// address a warning that names it.
TCheckItem CheckServerAddress(std::string_view address);

// False for a DIČ of CZ and 8 digits whose mod-11 check digit fails, or of CZ and 10 digits
// that is not divisible by 11 (save the old numbers with remainder 10 and last digit 0); true
// for anything else, whose form the field rules judge.
bool DicCheckDigitFits(std::string_view dic);

// The backup against the card folder, entry by entry as it is read.
struct TBackupComparison {
    bool readable = false;                 // read whole, with entries
    std::string error;                     // the reader's errors when not
    std::vector<std::string> stored;       // entry names
    std::vector<std::string> differ;       // entries unlike the card, card files not in it
    std::optional<std::string> storedSnr;  // key 016 of its p_cust.ini
};
TBackupComparison CompareBackup(const CardSession& session);

// The names of files that differ from the backup, for a message: the first ten in name order,
// then how many more.
std::string DifferingNames(std::vector<std::string> names);

}  // namespace tarvik
