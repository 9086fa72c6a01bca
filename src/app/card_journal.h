#pragma once
// The journal of prepared cards: one record per successful save, kept per user so that a
// technician can tell which box got which settings and when its certificates end. One JSON
// object a line; appends take an advisory lock, so programs saving at once lose no record.
// Never holds a password or a code.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// The last taxpayer test of the running program: its EET code and when it ran.
struct TJournalTest {
    int code = 0;
    std::string time;  // ISO 8601 local time with offset
    bool operator==(const TJournalTest&) const = default;
};

struct TJournalTaxpayer {
    int number = 1;  // 1 or 2
    std::string dic;
    std::string place;
    std::string certFile;    // the file name the card shows
    std::string certEndsAt;  // ISO 8601 local time with offset; empty when unknown
    std::optional<TJournalTest> test;
    bool operator==(const TJournalTaxpayer&) const = default;
};

struct TJournalRecord {
    std::string savedAt;  // ISO 8601 local time with offset
    std::string cardRoot;
    std::string serial;
    std::vector<TJournalTaxpayer> taxpayers;
    bool operator==(const TJournalRecord&) const = default;
};

// XDG_DATA_HOME (else ~/.local/share) + "/TarvikSet/journal.jsonl"; empty without either.
std::string JournalFilePath();

// Appends one line under an exclusive lock; the folder is made owner-only (0700) when created,
// the file is kept owner-only (0600). False with a Czech reason in error.
[[nodiscard]] bool AppendJournalRecord(const std::string& path, const TJournalRecord& record,
                                       std::string& error);

struct TJournalContents {
    std::vector<TJournalRecord> records;  // oldest first
    // One Czech line per damaged line skipped (with its number) or for a file that cannot be
    // read; a missing file is an empty journal.
    std::vector<std::string> warnings;
};
TJournalContents ReadJournal(const std::string& path);

// One line of the file (without its line end) and back; nothing for a damaged line.
std::string JournalLine(const TJournalRecord& record);
std::optional<TJournalRecord> ParseJournalLine(std::string_view line);

// "2027-03-01T12:00:00+01:00" to a time point; nothing unless it has that exact form.
std::optional<std::chrono::sys_seconds> ParseIsoTime(std::string_view text);

// A certificate of the record ends before now + days (already ended ones included).
bool CertEndsWithin(const TJournalRecord& record, int days, std::chrono::sys_seconds now);
// The record's serial number is serial, compared as numbers ("1234" matches "00001234").
bool SerialMatches(const TJournalRecord& record, std::string_view serial);
// The serial or a taxpayer's DIČ contains text (letter case ignored); empty text matches all.
bool RecordMatches(const TJournalRecord& record, std::string_view text);

// For a spreadsheet: a header and one row per taxpayer (a record without taxpayers has one row),
// comma separated, fields quoted where needed, CR LF line ends, UTF-8 without byte order mark.
std::string JournalCsv(const std::vector<TJournalRecord>& records);
// "2027-03-01T12:00:00+01:00" as "01.03.2027 12:00"; other text as it is.
std::string JournalTimeForDisplay(std::string_view isoTime);

}  // namespace tarvik
