#pragma once
// The question before the window saves over a card that another program changed since the
// window loaded it.

namespace tarvik {

class CardSession;

// True when the save may go on: the card is as loaded, or the user chose to overwrite it
// (the default answer keeps the card).
bool SaveOverChangedCardAllowed(const CardSession& session);

}  // namespace tarvik
