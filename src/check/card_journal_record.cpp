/*
 * Builds the journal entry of a card just saved and appends it to the user's journal. The record
 * holds the time, the card root, the normalised serial and, when the customer part was set, one
 * entry per listed taxpayer. Each entry has the certificate's end of validity and the last test
 * passed in. A certificate that cannot be read never fails the record: its date is simply left
 * empty.
 */
#include "check/card_journal_record.h"

#include "app/terr.h"
#include "card/card_session.h"
#include "card/cust_file.h"
#include "card/taxpayer_cert.h"
#include "crypto/certificates.h"
#include "platform/clock.h"
#include "platform/czech_format.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace tarvik {

namespace {

// The end of validity of the certificate the card now holds for taxpayer i; empty when it
// cannot be read (the save has reported why).
std::string CertEndsAt(const CardSession& session, std::size_t i) {
    const TaxpayerSettings& t = session.Config().Taxpayers[i];
    // Prefers the copy on the card (p_key.pfx or t_key.pfx, in any letter case) and falls back to
    // the chosen file only when no regular file is found there.
    std::string file = FindFileIgnoreCase(session.CardDir(), kCertFileNames[i]);
    if (!RegularFileExists(file)) file = TaxpayerCertFile(session, i);
    if (file.empty() || !FileExists(file)) return {};
    TErr scratch;
    TCertInfo info;
    try {
        // Errors go into a discarded TErr, and exceptions are caught too, so any failure only
        // blanks the date.
        if (!GetCertInfo(scratch, file, t.CertPassword, "", ctP12, info)) return {};
    } catch (const std::exception&) {
        return {};
    }
    return FormatIso8601Local(info.NotAfterUTC);
}

}  // namespace

TJournalRecord CardJournalRecord(const CardSession& session, const TTaxpayerTests& tests) {
    const CardConfig& c = session.Config();
    TJournalRecord r;
    r.savedAt = FormatIso8601Local(Now());
    r.cardRoot = session.ProgramDir();
    r.serial = NormaliseCashSNR(c.CashSNR);
    // Without "Změnit zákazníka" the card carries no taxpayer.
    if (!c.SetCustomer) return r;
    for (std::size_t i = 0; i < c.Taxpayers.size(); ++i) {
        const TaxpayerSettings& t = c.Taxpayers[i];
        // Taxpayer 1 is always listed; a later taxpayer is skipped when it has neither a DIČ nor a
        // certificate name.
        if (i > 0 && t.DicPopl.empty() && t.CertName.empty()) continue;
        r.taxpayers.push_back({static_cast<int>(i) + 1, t.DicPopl, t.PlaceID, t.CertName,
                               CertEndsAt(session, i), tests[i]});
    }
    return r;
}

bool JournalCardSave(const CardSession& session, const TTaxpayerTests& tests, std::string& error) {
    if (AppendJournalRecord(JournalFilePath(), CardJournalRecord(session, tests), error))
        return true;
    // The journal's own reason is kept after a Czech prefix.
    error = "Záznam o kartě se nepodařilo uložit do historie: " + error;
    return false;
}

}  // namespace tarvik
