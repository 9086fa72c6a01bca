// The card-level items of "card check": everything that needs no certificate library and no
// network.
#include "card/card_check.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "app/terr.h"
#include "app/text_util.h"
#include "card/backup_guard.h"
#include "card/card_session.h"
#include "card/cust_file.h"
#include "card/field_rules.h"
#include "card/network_files.h"
#include "card/unfinished_change.h"
#include "container/container_key.h"
#include "container/container_stream.h"
#include "container/files_xml_storage.h"
#include "platform/atomic_file.h"
#include "platform/cp1250.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace tarvik {

// Box files looked up case-insensitively by BoxFiles. A missing one is a warning and an empty one
// an error.
const std::vector<std::string_view> kBoxOwnFiles = {
    "p_sign.pem", "start", "czech", "cz_check", "cacert.pem", "cacheck.pem", "czech.xml"};

// The value after the switch gives "CHYBA" for a state outside the enum.
std::string_view CheckStateText(TCheckState state) {
    switch (state) {
        case TCheckState::ckOk:
            return "OK";
        case TCheckState::ckWarning:
            return "VAROVÁNÍ";
        case TCheckState::ckError:
            return "CHYBA";
    }
    return "CHYBA";
}

// Takes the names by value, so the sort does not touch the caller's list. With 13 names the sorted
// first 10 are joined by ", ", followed by " a dalších 3".
std::string DifferingNames(std::vector<std::string> names) {
    // An import of a whole firmware makes hundreds of them; the first few say what it is.
    constexpr std::size_t kShown = 10;
    std::sort(names.begin(), names.end());
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i)
        out += (out.empty() ? "" : ", ") + names[i];
    if (names.size() > kShown) out += " a dalších " + std::to_string(names.size() - kShown);
    return out;
}

namespace {

using enum TCheckState;

// Unlike the " a " join of backup_guard, this one separates with ", ".
std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// How a backup is made anew: every save writes it.
constexpr std::string_view kSaveHint =
    "(v TarvikSet tlačítkem „Uložit a ukončit“, nebo tarvikset-cli card set POLE=HODNOTA)";

// How a damaged card is brought back: never by a save, which would replace the backup.
constexpr std::string_view kRestoreHint =
    "Kartu neukládejte, nejprve obnovte poslední nastavení (viz položka taxpayers)";

// A regular card file against content that comes a piece at a time.
class TCardFileCompare {
  public:
    // Starts as same only for a regular file of exactly the expected size, for example a missing
    // path or another size fails at once. Same() right after construction means only that the size
    // fits; every piece must be fed before it means equal content.
    TCardFileCompare(const std::string& path, std::uint64_t size)
        : same_(RegularFileExists(path) && FileSize(path) == size) {
        if (same_) in_.open(path, std::ios::binary);
    }
    bool Same() const { return same_; }
    void Feed(std::string_view piece) {
        if (!same_) return;
        // One buffer is reused for each piece. A short read or any differing byte turns same_
        // false for good, and later pieces are skipped.
        piece_.resize(piece.size());
        same_ = static_cast<bool>(
                    in_.read(piece_.data(), static_cast<std::streamsize>(piece.size()))) &&
                piece == piece_;
    }

  private:
    bool same_;
    std::ifstream in_;
    std::string piece_;
};

// Atomic-write temporaries and names ending ".old" or ".tmp" in any letter case count as
// leftovers.
bool IsLeftoverName(std::string_view name) {
    const std::string lower = LowerCaseUtf8(name);
    const auto endsWith = [&](std::string_view tail) {
        return lower.size() >= tail.size() && lower.ends_with(tail);
    };
    return IsAtomicTempName(name) || endsWith(".old") || endsWith(".tmp");
}

// Runs every card check in a fixed order, adding items in the order they appear in the report.
// CheckCard makes one for each check.
class TCardCheck {
  public:
    // The directory is listed here, before Run checks that it exists. Only Names reads the
    // listing.
    explicit TCardCheck(const CardSession& session)
        : session_(session), dir_(session.CardDir()), entries_(ListDirectory(session.CardDir())) {}

    std::vector<TCheckItem> Run() {
        // A missing card folder gives the single "card" item and no others.
        if (!DirectoryExists(dir_)) {
            Add("card", ckError,
                "Složka karty " + dir_ +
                    " chybí: vložte kartu připravenou programem TarvikSet nebo ji nastavte a "
                    "uložte.");
            return std::move(items_);
        }
        if (auto unfinished = CheckUnfinishedChange(session_)) items_.push_back(*unfinished);
        CardFolderLink();
        // damaged_, restorable_ and boxWideLost_ must be set before TaxpayerFiles, Fields, Dic,
        // Timeout and Backup, which read them.
        damaged_ = !session_.DamagedFiles().empty();
        restorable_ = damaged_ && BackupSettingsSerial(session_).has_value();
        // The box-wide values come from p_cust.ini alone.
        boxWideLost_ =
            std::any_of(session_.DamagedFiles().begin(), session_.DamagedFiles().end(),
                        [](const std::string& f) { return SameFileName(f, kCustFileNames[0]); });
        TaxpayerFiles();
        Fields();
        Dic();
        Timeout();
        // A damaged p_cust.ini holds no address: the one loaded is the default.
        if (!boxWideLost_) items_.push_back(CheckServerAddress(session_.Config().ServerAddress));
        SecondTaxpayer();
        BoxFiles();
        Names();
        Backup();
        return std::move(items_);
    }

  private:
    void Add(std::string key, TCheckState state, std::string text) {
        items_.push_back({std::move(key), state, std::move(text)});
    }

    // The card's FAT holds no links; writes through one land elsewhere, not on the card.
    void CardFolderLink() {
        // The trailing separator is dropped because a path ending in one resolves through the
        // link, so the link itself would not be seen.
        const std::filesystem::path folder(ExcludeTrailingSlash(dir_));
        std::error_code ec;
        // On an error, for example a missing folder, ec is set, the result is false and no item is
        // added.
        if (!std::filesystem::is_symlink(folder, ec)) return;
        const auto target = std::filesystem::canonical(folder, ec);
        // When canonical fails, ec stays set and the text leaves out the target.
        Add("card_link", ckWarning,
            "Složka karty " + folder.string() + " je odkaz" +
                (ec ? std::string() : " na " + target.string()) +
                ": vše, co TarvikSet zapíše do karty, jde tam, ne na kartu. Nahraďte odkaz "
                "složkou karty.");
    }

    // The regular file of the card folder named `name` as FAT sees it, else nothing.
    std::optional<std::string> CardFile(std::string_view name) const {
        // Finds the name in any letter case. A directory or a missing name gives nullopt.
        const std::string path = FindFileIgnoreCase(dir_, name);
        if (!RegularFileExists(path)) return std::nullopt;
        return path;
    }

    void TaxpayerFiles() {
        const std::string_view p = kCustFileNames[0];
        // A missing p_cust.ini is reported before any damage, with no other taxpayers text.
        if (!CardFile(p)) {
            Add("taxpayers", ckError,
                "Chybí soubor " + std::string(p) +
                    ": vyplňte údaje poplatníka 1 a kartu uložte (tarvikset-cli card set ...).");
            return;
        }
        if (damaged_) {
            Add("taxpayers", ckError, DamagedFilesText(session_, restorable_));
            return;
        }
        // Format kCardFormatPlain (127 in the text) warns that passwords and DIČ are readable. Any
        // other format is OK and shows its number.
        const int format = session_.Config().TarvikVersionRead;
        const std::string files =
            std::string(p) +
            (CardFile(kCustFileNames[1]) ? " a " + std::string(kCustFileNames[1]) : std::string());
        if (format == kCardFormatPlain) {
            Add("taxpayers", ckWarning,
                files +
                    " ve formátu 127: hesla a DIČ jsou na kartě čitelně; uložte kartu, "
                    "uloží se ve formátu 128.");
            return;
        }
        Add("taxpayers", ckOk, files + " ve formátu " + std::to_string(format) + ".");
    }

    void Fields() {
        if (damaged_) {
            Add("fields", ckError,
                "Pole poplatníků nelze posoudit, soubor poplatníka je poškozený. " + FixHint() +
                    ".");
            return;
        }
        std::vector<std::string> broken;
        // Each problem becomes "field (rule)", for example "Neplatná pole: a (x); b (y)."
        for (const TFieldProblem& problem : FieldProblems(session_.Config()))
            broken.push_back(std::string(CardFieldName(problem.field)) + " (" +
                             std::string(FieldRuleText(problem.rule)) + ")");
        if (broken.empty()) {
            Add("fields", ckOk, "Všechna pole poplatníků a karty jsou platná.");
            return;
        }
        std::string text = "Neplatná pole: ";
        // The first element is found by its address, so repeated texts still get their separators.
        for (const std::string& b : broken) text += (&b == &broken.front() ? "" : "; ") + b;
        Add("fields", ckError, text + ". Opravte je (tarvikset-cli card set POLE=HODNOTA).");
    }

    // Only the EET service judges a DIČ by its check digit; a warning here saves the trip.
    void Dic() {
        // On a damaged card the dic item is left out.
        if (damaged_) return;
        std::vector<std::string> wrong;
        for (std::size_t n = 0; n < session_.Config().Taxpayers.size(); ++n) {
            const TaxpayerSettings& t = session_.Config().Taxpayers[n];
            // The prefixes t1. and t2. follow the field names of card set.
            const std::string prefix = "t" + std::to_string(n + 1) + ".";
            if (!DicCheckDigitFits(t.DicPopl)) wrong.push_back(prefix + "dic (" + t.DicPopl + ")");
            if (!DicCheckDigitFits(t.DicPover))
                wrong.push_back(prefix + "dic_pover (" + t.DicPover + ")");
        }
        if (wrong.empty()) {
            Add("dic", ckOk, "Kontrolní číslice DIČ souhlasí.");
            return;
        }
        Add("dic", ckWarning,
            "Kontrolní číslice nesouhlasí: " + Joined(wrong) +
                ". Server EET takové DIČ odmítne („DIČ poplatníka má chybnou strukturu“); opravte "
                "ho (tarvikset-cli card set POLE=HODNOTA).");
    }

    // The stored text, not the loaded value: a load clamps what the box would read as it is.
    void Timeout() {
        // Reads the stored text of p_cust.ini again, not the loaded value. It is skipped when the
        // file is missing or p_cust.ini is damaged.
        const auto path = CardFile(kCustFileNames[0]);
        if (!path || boxWideLost_) return;
        const std::string raw = Trim(ReadCustFile(*path).Get(kKeyMDOTimeout));
        // The fallback is 0 for text that cannot be read.
        const int seconds = MDOTimeoutFromText(raw, 0);
        const std::string range =
            std::to_string(kMDOTimeoutMin) + " až " + std::to_string(kMDOTimeoutMax);
        // The text passes only when it is exactly the decimal form of the number read back.
        // Leading zeros, a sign, or any text the read turns into another number give an error.
        if (raw.empty() || std::to_string(seconds) != raw) {
            Add("timeout", ckError,
                "Časový limit \"" + raw + "\" není celé číslo v rozsahu " + range +
                    " sekund: nastavte ho (tarvikset-cli card set timeout=N).");
            return;
        }
        Add("timeout", ckOk, "Časový limit " + raw + " s.");
    }

    // Fields of taxpayer 2 count only with its certificate; without one they must be empty (a save
    // writes t_cust.ini also for an empty taxpayer 2).
    void SecondTaxpayer() {
        // Any of the four fields set without a certificate name is an error. A certificate name is
        // enough for OK.
        const TaxpayerSettings& t = session_.Config().Taxpayers[1];
        const bool any = !t.DicPopl.empty() || !t.PlaceID.empty() || !t.CertPassword.empty() ||
                         !t.CertName.empty();
        if (!any) {
            Add("t2", ckOk, "Poplatník 2 není nastaven.");
        } else if (t.CertName.empty()) {
            Add("t2", ckError,
                "Poplatník 2 je nastaven jen zčásti (chybí certifikát " +
                    std::string(kCertFileNames[1]) +
                    "): doplňte certifikát (tarvikset-cli card set t2.cert=SOUBOR) nebo údaje "
                    "poplatníka 2 smažte.");
        } else {
            Add("t2", ckOk, "Poplatník 2 je nastaven.");
        }
    }

    void BoxFiles() {
        std::vector<std::string> missing;
        std::vector<std::string> empty;
        // FileSize without a value counts as 0, so an unreadable size is reported as an empty
        // file.
        for (const std::string_view name : kBoxOwnFiles) {
            const auto path = CardFile(name);
            if (!path)
                missing.emplace_back(name);
            else if (FileSize(*path).value_or(0) == 0)
                empty.emplace_back(name);
        }
        // Empty files outrank missing ones, so BoxFiles adds one box_files item only.
        if (!empty.empty()) {
            Add("box_files", ckError,
                "Prázdné soubory boxu: " + Joined(empty) +
                    ". Načtěte znovu aktualizaci firmwaru (tarvikset-cli update import "
                    "BALÍČEK.uef).");
        } else if (!missing.empty()) {
            Add("box_files", ckWarning,
                "Chybí soubory boxu: " + Joined(missing) +
                    ". Načtěte aktualizaci firmwaru boxu (tarvikset-cli update import "
                    "BALÍČEK.uef).");
        } else {
            Add("box_files", ckOk, "Soubory boxu jsou na kartě.");
        }
    }

    void Names() {
        std::vector<std::string> bad;
        std::vector<std::string> twins;
        std::vector<std::string> leftovers;
        std::vector<std::string> links;
        std::vector<std::string> network;
        std::map<std::string, std::string> folded;
        std::uint64_t bytes = 0;
        std::size_t files = 0;
        // Goes over the listing taken at construction. A symlink is counted only among links and
        // is left out of the leftovers, network files and size.
        for (const DirEntry& e : entries_) {
            if (!IsStorableEntryName(e.name) || HasFatForbiddenChar(e.name)) bad.push_back(e.name);
            // The first entry with a given lowered name is kept in the map.
            const auto [it, added] = folded.emplace(LowerCaseUtf8(e.name), e.name);
            // A later entry is a twin only when SameFileName also calls the two names equal.
            if (!added && SameFileName(it->second, e.name))
                twins.push_back(it->second + " a " + e.name);
            if (e.isSymlink) {
                links.push_back(e.name);
                continue;
            }
            if (IsLeftoverName(e.name)) leftovers.push_back(e.name);
            if (SameFileName(e.name, kWiFiFileName) || SameFileName(e.name, kConnectionFileName))
                network.push_back(e.name);
            // Directories add neither to the count nor to the bytes, and a size that cannot be
            // read adds 0.
            if (!e.isDirectory) {
                ++files;
                bytes += FileSize(e.path).value_or(0);
            }
        }
        // names and size always give an item. name_case, links, leftovers and network_files appear
        // only when something is found.
        if (!bad.empty())
            Add("names", ckError,
                "Jména, která FAT karty neuloží: " + Joined(bad) +
                    ". Soubory přejmenujte nebo "
                    "smažte.");
        else
            Add("names", ckOk, "Všechna jména souborů karta FAT uloží.");
        if (!twins.empty())
            Add("name_case", ckError,
                "Jména lišící se jen velikostí písmen (na FAT jeden soubor): " + Joined(twins) +
                    ". Nechte jen jeden z nich.");
        if (!links.empty())
            Add("links", ckError,
                "Odkazy, které FAT karty neuloží: " + Joined(links) +
                    ". Nahraďte je soubory nebo je smažte.");
        if (!leftovers.empty())
            Add("leftovers", ckWarning,
                "Zbytky přerušených zápisů nebo starých verzí: " + Joined(leftovers) +
                    ". Smažte je.");
        if (!network.empty())
            Add("network_files", ckWarning,
                "Síťové soubory boxu: " + Joined(network) +
                    ". Načtení karty v TarvikSet je smaže (tarvikset-cli card show).");
        Add("size", ckOk,
            "Složka karty: počet souborů " + std::to_string(files) + ", celkem " +
                std::to_string(bytes) + " B.");
    }

    // What fixes the backup: a save, or on a damaged card the restore first.
    std::string FixHint() const {
        // A damaged card whose backup holds no settings is fixed by a save.
        return restorable_ ? std::string(kRestoreHint) : "Kartu uložte " + std::string(kSaveHint);
    }

    // The backup holds every card file as the last save wrote it. Files a firmware update
    // brought since are not settings: the box works, but a restore would bring their older
    // versions back.
    void Backup() {
        // Missing backup, unreadable backup, differing settings files or a damaged card give an
        // error. Only other differing files give a warning, and otherwise the result is OK with
        // the stored count.
        const std::string path = session_.BoxDataFilePath();
        const std::string name = ExtractFileName(path);
        if (!FileExists(path)) {
            Add("backup", ckError,
                "Záloha " + name + " v kořeni karty chybí: kartu uložte " + std::string(kSaveHint) +
                    ".");
            return;
        }
        // Compares the backup with the card files on every call.
        const TBackupComparison b = CompareBackup(session_);
        if (!b.readable) {
            const std::string why = b.error.empty() ? "" : " (" + b.error + ")";
            Add("backup", ckError,
                "Zálohu " + name + " nelze přečíst" + why + ": kartu znovu uložte " +
                    std::string(kSaveHint) + ".");
            return;
        }
        // A differing file counts as settings when IsSecretCardFile says so.
        const bool settings = std::any_of(b.differ.begin(), b.differ.end(),
                                          [](const auto& f) { return IsSecretCardFile(f); });
        // A damaged card makes the backup an error even when no file differs.
        if (settings || damaged_)
            Add("backup", ckError,
                "Záloha " + name + " není aktuální, liší se: " + DifferingNames(b.differ) + ". " +
                    FixHint() + ".");
        else if (!b.differ.empty())
            Add("backup", ckWarning,
                "Záloha " + name +
                    " je starší než soubory boxu na kartě, liší se: " + DifferingNames(b.differ) +
                    ". Box s kartou pracuje, ale obnova ze zálohy by vrátila jejich starší "
                    "verze. Zálohu obnovíte uložením karty " +
                    std::string(kSaveHint) + ".");
        else
            Add("backup", ckOk,
                "Záloha " + name + " odpovídá kartě (počet souborů " +
                    std::to_string(b.stored.size()) + ").");
        // The serial of a damaged p_cust.ini is unknown; the restore brings it back.
        if (boxWideLost_) return;
        const std::string snr = session_.Config().CashSNR;
        // A backup without key 016 is also an error, shown with an empty serial.
        if (!b.storedSnr || NormaliseCashSNR(*b.storedSnr) != NormaliseCashSNR(snr))
            Add("backup_serial", ckError,
                "Sériové číslo v záloze (" + b.storedSnr.value_or("") + ") není číslo karty (" +
                    snr + "): kartu uložte " + std::string(kSaveHint) + ".");
        else
            Add("backup_serial", ckOk, "Sériové číslo v záloze je " + snr + ".");
    }

    // The session is only referenced, so it must outlive the check.
    const CardSession& session_;
    std::string dir_;
    std::vector<DirEntry> entries_;
    std::vector<TCheckItem> items_;
    // Set in Run before the checks that read them.
    bool damaged_ = false;
    bool restorable_ = false;   // damaged, with settings in the backup to restore
    bool boxWideLost_ = false;  // p_cust.ini damaged: serial, server and time limit unknown
};

}  // namespace

namespace {

// The usual backup, streamed: memory does not grow with it. nullopt for any other file.
std::optional<bool> CompareStreamed(const CardSession& session, TBackupComparison& out) {
    // Streams each stored entry once. Content is read only when the card file's size matches or
    // the entry is a small p_cust.ini; otherwise it is skipped and the entry counts as differing.
    // A read failing partway returns false, which is passed on as the result.
    const std::string dir = session.CardDir();
    const std::uint32_t key = ContainerKey();
    // A p_cust.ini longer than this is no taxpayer file; its serial is not looked for.
    constexpr std::uint64_t kMaxCustFile = 1 << 16;
    // The same key is passed for both key arguments.
    const auto streamed = StreamContainerEntries(
        session.BoxDataFilePath(), kBoxDataRootTag, kBoxDataFilesTag, key, key,
        [&](const std::string& entry, std::uint64_t size, const TContentReader& read) {
            out.stored.push_back(entry);
            TCardFileCompare compare(FindFileIgnoreCase(dir, entry), size);
            // A p_cust.ini larger than 65536 bytes is not parsed, so storedSnr stays empty and
            // backup_serial reports an error.
            const bool cust = SameFileName(entry, kCustFileNames[0]) && size <= kMaxCustFile;
            std::string custText;
            if (compare.Same() || cust) {
                const bool whole = read([&](std::string_view piece) {
                    compare.Feed(piece);
                    if (cust) custText.append(piece);
                    return true;
                });
                // Returning false when a read fails partway stops the stream.
                if (!whole) return false;
            }
            // Parsed only after the entry has been read whole.
            if (cust) out.storedSnr = CustFileValues(Cp1250ToUtf8(custText)).Get(kKeyCashSNR);
            if (!compare.Same()) out.differ.push_back(entry);
            return true;
        });
    // Entries come last first.
    std::reverse(out.stored.begin(), out.stored.end());
    // Both lists are reversed, so stored and differ keep the same order as each other.
    std::reverse(out.differ.begin(), out.differ.end());
    return streamed;
}

}  // namespace

// Tries the streamed comparison first and, for any other file, loads each stored file whole. It
// then adds card files missing from the backup to differ.
TBackupComparison CompareBackup(const CardSession& session) {
    const std::string dir = session.CardDir();
    const auto onCard = [&](std::string_view name) { return FindFileIgnoreCase(dir, name); };
    TBackupComparison out;
    bool whole = false;
    // The streamed result is used whenever CompareStreamed gives a value, even false.
    if (const auto streamed = CompareStreamed(session, out)) {
        whole = *streamed;
    } else {
        // Clears anything the streaming attempt left before the full load.
        out = {};
        TErr err;
        TFilesXmlStorage storage = BoxDataStorage(err);
        whole = storage.FilesFromXMLDataEx(
            session.BoxDataFilePath(), dir,
            [&](const std::string& file, const std::string& data,
                std::optional<std::chrono::sys_seconds>) {
                const std::string entry = ExtractFileName(file);
                out.stored.push_back(entry);
                // Unlike the streamed path, the serial is read whatever the file's size.
                if (SameFileName(entry, kCustFileNames[0]))
                    out.storedSnr = CustFileValues(Cp1250ToUtf8(data)).Get(kKeyCashSNR);
                // The whole content is fed at once, so Same() is then final.
                TCardFileCompare compare(onCard(entry), data.size());
                compare.Feed(data);
                if (!compare.Same()) out.differ.push_back(entry);
                return true;
            });
        // The storage's error text is kept only for an unreadable backup and cleared below
        // otherwise.
        out.error = Trim(err.EStr());
    }
    // A backup that read whole but held no entries also counts as unreadable.
    out.readable = whole && !out.stored.empty();
    if (!out.readable) return out;
    out.error.clear();
    for (const DirEntry& e : ListDirectory(dir)) {
        // Directories, links and atomic-write temporaries are skipped. ".old" and ".tmp" files not
        // in the backup are still listed as differing.
        if (e.isDirectory || e.isSymlink || IsAtomicTempName(e.name)) continue;
        const bool inBackup = std::any_of(out.stored.begin(), out.stored.end(),
                                          [&](const auto& s) { return SameFileName(s, e.name); });
        if (!inBackup) out.differ.push_back(e.name);
    }
    return out;
}

// Each call builds a fresh TCardCheck and returns its items.
std::vector<TCheckItem> CheckCard(const CardSession& session) {
    return TCardCheck(session).Run();
}

}  // namespace tarvik
