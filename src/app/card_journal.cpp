/*
 * Stores prepared-card records as one JSON object per line in a per-user file and reads them back,
 * skipping damaged lines with a numbered warning. AppendJournalRecord creates the folder
 * owner-only, opens with O_APPEND and takes an exclusive flock. It also ends a line left without a
 * newline before writing the new record in one write. ReadJournal holds a shared flock for the
 * whole read, so it sees no half-written record from a cooperating writer. JournalLine and
 * ParseJournalLine define the line format both sides use. ParseIsoTime drives the expiry test, the
 * CSV times and the display form, and each of these keeps the raw text when a time lacks the exact
 * form.
 */
#include "app/card_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/text_util.h"
#include "platform/files.h"
#include "platform/posix_fd.h"

namespace tarvik {

namespace {

using nlohmann::json;

constexpr std::string_view kFolderName = "TarvikSet";
constexpr std::string_view kFileName = "journal.jsonl";

// Reads errno at call time, so it must run before any other call can overwrite it.
std::string Errno() {
    return std::strerror(errno);
}

// Holds an flock for its life; waiting is fine, an append takes microseconds.
class TFileLock {
  public:
    // held_ records whether flock succeeded, so the destructor unlocks only a lock it actually
    // got.
    TFileLock(int fd, int how) : fd_(fd), held_(::flock(fd, how) == 0) {}
    ~TFileLock() {
        if (held_) ::flock(fd_, LOCK_UN);
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    explicit operator bool() const { return held_; }

  private:
    int fd_;
    bool held_;
};

// The folder of the file, made owner-only when it has to be created.
bool MakeFolder(const std::string& path, std::string& error) {
    // Keeps everything up to and including the last '/'. For example,
    // .../share/TarvikSet/journal.jsonl gives .../share/TarvikSet/ here and .../share/ as parent.
    const std::string dir = path.substr(0, path.find_last_of('/') + 1);
    if (DirectoryExists(dir)) return true;
    // Searching from size()-2 skips dir's own trailing slash, so parent is the folder one level
    // up.
    const std::string parent = dir.substr(0, dir.find_last_of('/', dir.size() - 2) + 1);
    std::string why;
    // Only the journal's own folder gets mode 0700; the folders above it are left to
    // ForceDirectories.
    if (!parent.empty() && !ForceDirectories(parent, &why)) {
        error = "Složku " + parent + " nelze vytvořit: " + why;
        return false;
    }
    // EEXIST is accepted because another program may create the folder between the existence check
    // and mkdir.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "Složku " + dir + " nelze vytvořit: " + Errno();
        return false;
    }
    return true;
}

json TestJson(const TJournalTest& t) {
    return {{"code", t.code}, {"time", t.time}};
}

json TaxpayerJson(const TJournalTaxpayer& t) {
    json j{{"number", t.number},
           {"dic", t.dic},
           {"place", t.place},
           {"cert_file", t.certFile},
           {"cert_ends_at", t.certEndsAt}};
    // An absent test is written as null; TaxpayerFrom treats both null and a missing key as no
    // test.
    j["test"] = t.test ? TestJson(*t.test) : json(nullptr);
    return j;
}

// A string member; absent is empty, anything else but a string throws.
std::string Text(const json& j, const char* key) {
    const auto it = j.find(key);
    // get<std::string> throws a json exception for a number or any other non-string, and
    // ParseJournalLine catches it.
    return it == j.end() ? std::string() : it->get<std::string>();
}

TJournalTaxpayer TaxpayerFrom(const json& j) {
    TJournalTaxpayer t;
    // at throws when number is missing, and get throws when it is not an integer; both end in a
    // rejected line.
    t.number = j.at("number").get<int>();
    // This std::out_of_range is caught separately in ParseJournalLine, so a number other than 1 or
    // 2 rejects the whole line.
    if (t.number != 1 && t.number != 2) throw std::out_of_range("number");
    t.dic = Text(j, "dic");
    t.place = Text(j, "place");
    t.certFile = Text(j, "cert_file");
    t.certEndsAt = Text(j, "cert_ends_at");
    if (const auto test = j.find("test"); test != j.end() && !test->is_null())
        t.test = TJournalTest{test->at("code").get<int>(), Text(*test, "time")};
    return t;
}

std::string CsvField(std::string_view text) {
    // A field containing a comma, quote, CR or LF is wrapped in quotes with inner quotes doubled,
    // so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// "2027-03-01T12:00:00+01:00" as the spreadsheet reads a time: "2027-03-01 12:00:00".
std::string CsvTime(std::string_view iso) {
    // Only the exact form is shortened; the offset is dropped, so the spreadsheet shows local
    // wall-clock time.
    if (!ParseIsoTime(iso)) return std::string(iso);
    return std::string(iso.substr(0, 10)) + " " + std::string(iso.substr(11, 8));
}

std::string Digits(std::string_view s) {
    // Strips leading zeros only: "00001234" gives "1234". Both "0000" and an empty serial give the
    // empty string and so match each other.
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string() : std::string(s.substr(first));
}

}  // namespace

std::string JournalFilePath() {
    std::string base;
    // Only an absolute XDG_DATA_HOME is used, per the XDG base directory rule; a relative or empty
    // one falls back to HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/" + std::string(kFolderName) + "/" + std::string(kFileName);
}

bool AppendJournalRecord(const std::string& path, const TJournalRecord& record,
                         std::string& error) {
    if (path.empty()) {
        error = "Není známa složka pro data uživatele (HOME ani XDG_DATA_HOME).";
        return false;
    }
    if (!MakeFolder(path, error)) return false;
    // O_APPEND places each write at the current end, even if another process appended after this
    // open.
    const Fd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        error = "Deník " + path + " nelze otevřít: " + Errno();
        return false;
    }
    // A journal made by hand or copied keeps no one else's right to read it.
    (void)::fchmod(fd.get(), 0600);
    // lock is declared after fd, so it is destroyed first and the flock is released before the
    // descriptor closes.
    const TFileLock lock(fd.get(), LOCK_EX);
    if (!lock) {
        error = "Deník " + path + " nelze zamknout: " + Errno();
        return false;
    }
    // A line cut short by a crash must not swallow this record.
    std::string line;
    struct stat st {};
    // Peeks at the last byte; if it is not a newline, a leading "\n" closes the broken line so
    // this record starts on its own line.
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
        char last = '\n';
        if (::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n') line = "\n";
    }
    line += JournalLine(record) + "\n";
    // The whole line goes out in one write under the exclusive lock, so concurrent records do not
    // interleave.
    if (!WriteAll(fd.get(), line)) {
        error = "Do deníku " + path + " nelze zapsat: " + Errno();
        return false;
    }
    return true;
}

TJournalContents ReadJournal(const std::string& path) {
    TJournalContents out;
    if (path.empty() || !FileExists(path)) return out;
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        out.warnings.push_back("Deník " + path + " nelze číst: " + Errno());
        return out;
    }
    // A record being appended is read whole or not at all.
    const TFileLock lock(fd.get(), LOCK_SH);
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // number counts every line, blank ones included, so a warning names the line's real position
    // in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        // A CR is stripped so lines with CR LF ends still parse; blank or whitespace-only lines
        // are skipped without a warning.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (TrimView(line).empty()) continue;
        if (auto record = ParseJournalLine(line)) {
            out.records.push_back(std::move(*record));
        } else {
            out.warnings.push_back("Deník " + path + ": poškozený řádek " + std::to_string(number) +
                                   " přeskočen.");
        }
    }
    return out;
}

std::string JournalLine(const TJournalRecord& record) {
    json taxpayers = json::array();
    for (const TJournalTaxpayer& t : record.taxpayers) taxpayers.push_back(TaxpayerJson(t));
    const json j{{"saved_at", record.savedAt},
                 {"card_root", record.cardRoot},
                 {"serial", record.serial},
                 {"taxpayers", taxpayers}};
    // Invalid UTF-8 (a folder name from an old card) is replaced, never a reason to lose it.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<TJournalRecord> ParseJournalLine(std::string_view line) {
    try {
        // Any parse error, missing key or wrong type yields nothing rather than a partly filled
        // record.
        const json j = json::parse(line);
        TJournalRecord r;
        r.savedAt = j.at("saved_at").get<std::string>();
        r.cardRoot = Text(j, "card_root");
        r.serial = Text(j, "serial");
        for (const json& t : j.at("taxpayers")) r.taxpayers.push_back(TaxpayerFrom(t));
        return r;
    } catch (const json::exception&) {
        return std::nullopt;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

std::optional<std::chrono::sys_seconds> ParseIsoTime(std::string_view s) {
    // yyyy-mm-ddThh:nn:ss+hh:mm
    if (s.size() != 25 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
        s[16] != ':' || (s[19] != '+' && s[19] != '-') || s[22] != ':')
        return std::nullopt;
    // from_chars must consume the whole field, so a field with a trailing non-digit rejects the
    // string.
    const auto number = [&](std::size_t at, std::size_t len) -> std::optional<int> {
        int v = 0;
        const char* first = s.data() + at;
        const auto [p, ec] = std::from_chars(first, first + len, v);
        if (ec != std::errc() || p != first + len) return std::nullopt;
        return v;
    };
    const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2),
               mi = number(14, 2), se = number(17, 2), oh = number(20, 2), om = number(23, 2);
    if (!y || !mo || !d || !h || !mi || !se || !oh || !om) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*y),
                                           std::chrono::month(static_cast<unsigned>(*mo)),
                                           std::chrono::day(static_cast<unsigned>(*d))};
    // date.ok() rejects impossible days such as 30 February and months above 12; a seconds value
    // of 60 is rejected too.
    if (!date.ok() || *h > 23 || *mi > 59 || *se > 59 || *oh > 23 || *om > 59) return std::nullopt;
    using namespace std::chrono;
    const seconds offset = hours(*oh) + minutes(*om);
    // Subtracting the offset turns local time into UTC: 12:00+01:00 gives 11:00 UTC, and
    // 12:00-05:00 gives 17:00 UTC.
    return sys_days(date) + hours(*h) + minutes(*mi) + seconds(*se) -
           (s[19] == '-' ? -offset : offset);
}

bool CertEndsWithin(const TJournalRecord& record, int days, std::chrono::sys_seconds now) {
    // A certificate whose end time is empty or malformed never counts, because ParseIsoTime gives
    // nothing for it.
    const auto limit = now + std::chrono::days(days);
    for (const TJournalTaxpayer& t : record.taxpayers)
        if (const auto ends = ParseIsoTime(t.certEndsAt); ends && *ends < limit) return true;
    return false;
}

bool SerialMatches(const TJournalRecord& record, std::string_view serial) {
    // Trimming comes first so surrounding spaces do not stop the leading zeros being stripped.
    return Digits(Trim(record.serial)) == Digits(Trim(serial));
}

bool RecordMatches(const TJournalRecord& record, std::string_view text) {
    const std::string wanted = Trim(text);
    // Only the serial and each taxpayer's DIČ are searched; card root and place are not.
    if (wanted.empty() || ContainsIgnoreCase(record.serial, wanted)) return true;
    for (const TJournalTaxpayer& t : record.taxpayers)
        if (ContainsIgnoreCase(t.dic, wanted)) return true;
    return false;
}

std::string JournalCsv(const std::vector<TJournalRecord>& records) {
    std::string out =
        "Uloženo,Kořen karty,Sériové číslo,Poplatník,DIČ,Provozovna,Certifikát,"
        "Platnost certifikátu do,Kód testu EET,Čas testu\r\n";
    for (const TJournalRecord& r : records) {
        const std::string head = CsvField(CsvTime(r.savedAt)) + "," + CsvField(r.cardRoot) + "," +
                                 CsvField(r.serial) + ",";
        // The head supplies three fields and an open fourth; six more commas leave the seven
        // taxpayer columns empty, giving the header's ten fields.
        if (r.taxpayers.empty()) out += head + ",,,,,,\r\n";
        for (const TJournalTaxpayer& t : r.taxpayers) {
            out += head + std::to_string(t.number) + "," + CsvField(t.dic) + "," +
                   CsvField(t.place) + "," + CsvField(t.certFile) + "," +
                   CsvField(CsvTime(t.certEndsAt)) + "," +
                   (t.test ? std::to_string(t.test->code) + "," + CsvField(CsvTime(t.test->time))
                           : std::string(",")) +
                   "\r\n";
        }
    }
    return out;
}

std::string JournalTimeForDisplay(std::string_view iso) {
    // The form yyyy-mm-ddThh:nn:ss+hh:mm becomes dd.mm.yyyy hh:nn; seconds and offset are dropped.
    if (!ParseIsoTime(iso)) return std::string(iso);
    return std::string(iso.substr(8, 2)) + "." + std::string(iso.substr(5, 2)) + "." +
           std::string(iso.substr(0, 4)) + " " + std::string(iso.substr(11, 5));
}

}  // namespace tarvik
