#pragma once
// The taxpayer files p_cust.ini and t_cust.ini: scrambling of sensitive values, composing and
// parsing the key=value text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "card/card_config.h"

namespace tarvik {

inline constexpr std::string_view kCustFileNames[2] = {"p_cust.ini", "t_cust.ini"};
inline constexpr std::string_view kCertFileNames[2] = {"p_key.pfx", "t_key.pfx"};

// The card files that hold a secret: the taxpayer files (scrambled passwords) and the
// certificate copies (keys). A file name without folder; letter case is ignored.
bool IsSecretCardFile(std::string_view fileName);

// Keys of the taxpayer files.
inline constexpr std::string_view kKeyCertPassword = "001";
inline constexpr std::string_view kKeyDicPopl = "002";
inline constexpr std::string_view kKeyPlaceID = "003";
inline constexpr std::string_view kKeyMinCashVer = "010";
inline constexpr std::string_view kKeyMaxCashVer = "011";
inline constexpr std::string_view kKeyMDOTimeout = "015";
inline constexpr std::string_view kKeyCashSNR = "016";
inline constexpr std::string_view kKeyServerAddress = "017";
inline constexpr std::string_view kKeyDicPover = "018";

// The longest value (in Windows-1250 bytes) whose scrambled text still fits on one line.
inline constexpr std::size_t kMaxScrambledValueBytes = 49;

// CRC-32 of the Windows-1250 bytes of a UTF-8 text; 0 for an empty text.
std::uint32_t CardTextCrc(std::string_view text);

// Scrambles a UTF-8 value with the key; empty in, empty out. The result is Base64 text.
std::string ScrambleValue(std::string_view text, std::uint32_t key);

// Undoes ScrambleValue; nullopt when the text does not unscramble with this key.
std::optional<std::string> UnscrambleValue(std::string_view text, std::uint32_t key);

// The UTF-8 text (CR LF after every line) of p_cust.ini (index 0) or t_cust.ini (index 1).
// Takes cryptpasscrc, MinCashVer and MaxCashVer as the save has set them.
std::string ComposeCustFile(const CardConfig& config, int index);

// The lines of a taxpayer file: keys compared ignoring case, the first line of a key counts.
class CustFileValues {
  public:
    CustFileValues() = default;
    // Splits a UTF-8 text at CR LF, LF or CR; lines without "=" are ignored.
    explicit CustFileValues(std::string_view text);

    bool Has(std::string_view key) const;
    // Empty when the key is missing.
    std::string Get(std::string_view key) const;

  private:
    std::vector<std::pair<std::string, std::string>> lines_;
};

// A taxpayer file of neither format: bytes no text file holds, or not one key of the taxpayer
// files. Its values are no settings at all.
bool IsDamagedCustText(std::string_view bytes);

// Reads a taxpayer file from Windows-1250; a missing or unreadable file, or a link, reads as
// empty, and so does a damaged one (then *damaged is set, when given).
CustFileValues ReadCustFile(const std::string& path, bool* damaged = nullptr);

// A card whose p_cust.ini has neither 010 nor 011 stores its sensitive values in plain.
int CustFileFormat(const CustFileValues& pCust);

// The value of a sensitive key as the format says: plain on 127, unscrambled on 128 (empty when
// it does not unscramble).
std::string SensitiveValue(const CustFileValues& values, std::string_view key, int format,
                           std::uint32_t key32);

// Sets the fields a taxpayer file gives: p_cust.ini (index 0) the box's and taxpayer 1's,
// t_cust.ini (index 1) taxpayer 2's. Unscrambles as TarvikVersionRead and cryptpasscrc say.
void ReadCustFields(const CustFileValues& values, int index, CardConfig& config);

}  // namespace tarvik
