/*
 * Reports an interrupted card change. When any entry exists at the session's rename record path,
 * it returns one error item. That item tells the user to run a load that completes the change and
 * to keep the temporary files until then. When there is no such entry, it returns nothing.
 */
#include "card/unfinished_change.h"

#include "card/card_session.h"
#include "platform/files.h"

namespace tarvik {

std::optional<TCheckItem> CheckUnfinishedChange(const CardSession& session) {
    if (!EntryExists(session.RenameRecordPath())) return std::nullopt;
    return TCheckItem{"unfinished", TCheckState::ckError,
                      "Změna karty byla přerušena a není dokončena (záznam " +
                          std::string(kRenameRecordName) +
                          " v kořeni karty). Spusťte tarvikset-cli card show nebo otevřete "
                          "TarvikSet: změnu dokončí. Dočasné soubory .tv….tmp do té doby "
                          "nemažte."};
}

}  // namespace tarvik
