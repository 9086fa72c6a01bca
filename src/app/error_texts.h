#pragma once
// Error codes and the error-text table: the compiled-in texts, overridden by "Zqerrors.ini"
// and "<program name>.errors.ini" in the program folder (Windows-1250).
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

// Codes used across the program.
inline constexpr std::int32_t kErrNone = 0;
inline constexpr std::int32_t kErrInfo = 1;       // information only, text shown unchanged
inline constexpr std::int32_t kErrGeneral = 2;    // "Chyba:%s"
inline constexpr std::int32_t kErrUniversal = 4;  // no template: the extra text is the message
inline constexpr std::int32_t kErrException = 101;
inline constexpr std::int32_t kErrFileNotFound = 103;
inline constexpr std::int32_t kErrFileIO = 105;
inline constexpr std::int32_t kErrFileDelete = 108;
inline constexpr std::int32_t kErrFileAccess = 114;
inline constexpr std::int32_t kErrXmlInit = 651;
inline constexpr std::int32_t kErrXmlVersion = 652;
inline constexpr std::int32_t kErrXmlLoadLib = 653;
inline constexpr std::int32_t kErrCryptoInit = 654;
inline constexpr std::int32_t kErrSignInit = 655;
inline constexpr std::int32_t kErrSignNodeNotFound = 656;
inline constexpr std::int32_t kErrSign = 657;
inline constexpr std::int32_t kErrBadSignature = 658;
inline constexpr std::int32_t kErrEncrypt = 659;
inline constexpr std::int32_t kErrVerify = 660;
inline constexpr std::int32_t kErrSignTagNotFound = 661;
inline constexpr std::int32_t kErrBadXmlSignature = 662;
inline constexpr std::int32_t kErrCertInit = 663;

inline constexpr std::int32_t kECodeBase = 10000000;  // E-codes: base + major * 100 + minor

// "No error": <= 1, 800-899, 50000-59999.
bool IsNoErrorCode(std::int32_t code);
inline bool IsRealErrorCode(std::int32_t code) {
    return !IsNoErrorCode(code);
}
// The wider sense used for the displayed text: also 900-999.
bool IsNoErrorCodeWide(std::int32_t code);
bool IsECode(std::int32_t code);  // above 10,000,000

// "E012.05" for E-codes, decimal otherwise.
std::string ErrCodeToText(std::int32_t code);
// "E12.5" -> 10001205, "105" -> 105, "105.7" -> 105; unreadable: aDefault.
std::int32_t ErrCodeFromText(std::string_view text, std::int32_t aDefault);
// "[" + code text + "]:"
std::string ErrCodePrefix(std::int32_t code);

// The template of a code (table, then the E-code's major entry, then "%s" / "Neznámá chyba %s").
std::string LookupErrorTemplate(std::int32_t code, std::string_view extra);
// The message of a code with its extra text (see the table's rules).
std::string BuildErrorText(std::int32_t code, std::string_view extra);

// Result texts: "#" -> "$23", "$" -> "$24".
std::string EncodeResultText(std::string_view text);
// Dollar escapes back to characters ("$XX", "$$XXXX"); a "$" without hex digits stays.
std::string DecodeDollarEscapes(std::string_view text);
// The decoded part after the first "#" of "OK#..." / "ERR#..." (empty without "#").
std::string ResultTextBody(std::string_view resultText);

// One table line's value unescaped ("\n", "\x41", "\#065", "\101", "\l" ...).
std::string UnescapeErrorText(std::string_view text);

// Folder of the override files; empty (the default) means the program folder. Drops the
// loaded table so that the next lookup loads it again (tests point this at a temp folder).
void SetErrorTextsFolder(std::string folder);
// Program end: frees the table; a later lookup would load it again.
void ReleaseErrorTexts();

}  // namespace tarvik
