/*
 * Before a save, asks whether the card that CardSession reports as changed since loading may be
 * overwritten. A card that is unchanged passes without any question.
 */
#include "gui/stale_card_question.h"

#include <string_view>

#include "app/dialogs.h"
#include "card/card_session.h"

namespace tarvik {

namespace {

constexpr std::string_view kSender = "TarvikSet";

}  // namespace

// The result of MsgBoxOC is passed straight back, so the caller stops the save on anything but OK.
bool SaveOverChangedCardAllowed(const CardSession& session) {
    if (!session.CardChangedSinceLoad()) return true;
    return MsgBoxOC(kSender,
                    "Kartu mezitím změnil jiný program (například tarvikset-cli). Uložením ji "
                    "celou přepíšete hodnotami a certifikáty z tohoto okna.\r\n\r\n"
                    "OK: přepsat kartu hodnotami z okna.\r\n"
                    "Zrušit: kartu neměnit (pro její aktuální obsah zavřete okno bez uložení a "
                    "otevřete je znovu).",
                    false, "Karta byla změněna");
}

}  // namespace tarvik
