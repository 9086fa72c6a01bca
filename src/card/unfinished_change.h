#pragma once
// The "unfinished" item of the card check: a change of the card that was cut short among its
// renames and that the next load finishes.
#include <optional>

#include "card/card_check.h"

namespace tarvik {

// An error item when the card root holds the record of an interrupted change; nothing else.
std::optional<TCheckItem> CheckUnfinishedChange(const CardSession& session);

}  // namespace tarvik
