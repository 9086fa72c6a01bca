#pragma once
// The journal record of a card just saved: what the card holds, each certificate's end of
// validity read from it, and the last taxpayer tests of the running program.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/card_journal.h"

namespace tarvik {

class CardSession;

// The last test of taxpayer 1 and 2 in this program run; nothing where none ran.
using TTaxpayerTests = std::array<std::optional<TJournalTest>, 2>;

TJournalRecord CardJournalRecord(const CardSession& session, const TTaxpayerTests& tests);

// Appends the record of a successful save to the user's journal; false with a Czech reason.
[[nodiscard]] bool JournalCardSave(const CardSession& session, const TTaxpayerTests& tests,
                                   std::string& error);

}  // namespace tarvik
