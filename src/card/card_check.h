#pragma once
// The pre-flight check of a card: what the box will find on it, item by item, each with what to
// do about it. Reads the card and never changes it.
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

}  // namespace tarvik
