#pragma once
// The verdicts on a card that need more than the card's own files: its certificates and the EET
// test of each taxpayer, joined to the card-level items. One source for the window and the
// command line.
#include <string>
#include <vector>

#include "card/card_check.h"

namespace tarvik {

class CardSession;

// The card-level items and each set taxpayer's certificate: what the card holds now, no network.
// With caFile (PEM or DER, one certificate or several) also each certificate's chain to it.
// The caller holds the card while this runs.
std::vector<TCheckItem> CheckCardOffline(const CardSession& session,
                                         const std::string& caFile = {});

// The EET test of each set taxpayer with the card's saved values. Needs no hold on the card.
std::vector<TCheckItem> CheckCardOnline(const CardSession& session);

}  // namespace tarvik
