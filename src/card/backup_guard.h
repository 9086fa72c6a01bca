#pragma once
// The backup eetdata.raw as the last good settings of a card: whether it still holds some, what
// a card with a damaged taxpayer file is told, and when a save must not replace the backup
// without being told to. Reads only; the front ends ask or refuse before SaveCard.
#include <optional>
#include <string>

namespace tarvik {

class CardSession;

// The serial number of the settings the backup holds: key 016 of its p_cust.ini, when the box
// data file is a regular file that reads whole and that entry is a taxpayer file. nullopt when
// there is nothing to restore from it.
std::optional<std::string> BackupSettingsSerial(const CardSession& session);

// The text for the damaged taxpayer files of the last load: which files, and the way back (the
// restore when the backup holds settings, else filling in and saving).
std::string DamagedFilesText(const CardSession& session);
// The same when the caller knows already whether the backup holds settings to restore.
std::string DamagedFilesText(const CardSession& session, bool restorable);

// Why a save now would replace a backup from which other settings could be restored (the card
// was loaded damaged, or the backup belongs to another serial number); nullopt when a save may
// write the backup. Only saves with all three change scopes write it.
std::optional<std::string> BackupReplaceConcern(const CardSession& session);

}  // namespace tarvik
