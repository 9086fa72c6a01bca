#pragma once
// The in-memory model of one card and the card-wide helpers that go with it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/card_root.h"  // kCardFolderName

namespace tarvik {

// How the box talks to the till; the number is the radio group's item index.
enum TConnectionType : int { cnDirectUSB = 0, cnUSBRS232Converter = 1 };

inline constexpr std::string_view kDefaultServerAddress =
    "https://prod.eet.cz:443/eet/services/EETServiceSOAP/v3";
inline constexpr std::string_view kPlaygroundServerAddress =
    "https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3";

inline constexpr int kMDOTimeoutMin = 1;
inline constexpr int kMDOTimeoutMax = 120;
inline constexpr int kMDOTimeoutDefault = 5;

// The version range every card written by this program carries.
inline constexpr std::string_view kCashVersion = "V1.10";

// Card formats: 128 scrambles the sensitive values, 127 stored them in plain.
inline constexpr int kCardFormatScrambled = 128;
inline constexpr int kCardFormatPlain = 127;

// The settings of one taxpayer.
struct TaxpayerSettings {
    std::string DicPopl;
    std::string PlaceID;
    std::string DicPover;
    std::string CertName;  // shown in the read-only certificate field
    std::string CertPath;  // full path of the certificate file
    std::string CertPassword;
};

// The configuration of one card.
struct CardConfig {
    std::array<TaxpayerSettings, 2> Taxpayers;  // [0] -> p_*, [1] -> t_*
    std::string CashSNR;
    std::string ServerAddress{kDefaultServerAddress};
    int MDOTimeoutSec = kMDOTimeoutDefault;
    std::string WiFiSSID;
    std::string WiFiPass;
    TConnectionType Connection = cnDirectUSB;
    bool SetCustomer = true;
    bool SetWiFi = true;
    bool SetCom = true;
    std::string MinCashVer{kCashVersion};
    std::string MaxCashVer{kCashVersion};
    int TarvikVersionRead = kCardFormatScrambled;
    int TarvikVersionWrite = kCardFormatScrambled;
    std::uint32_t cryptpasscrc = 0;
    std::vector<std::string> UpdateFileList;  // full paths placed by the last update import
};

// Program folder + "czech/": absolute, exactly one trailing "/".
std::string LocateCardDir(std::string_view programDir);
// The same for APPDIR.
std::string LocateCardDir();

// Pads on the left with "0" to eight characters; longer texts stay as they are.
std::string NormaliseCashSNR(std::string_view text);

// Keeps a time limit within 1..120.
int ClampMDOTimeout(int seconds);
// A time limit read from text (spaces at both ends ignored), clamped to 1..120; fallback when
// the text is not a whole number.
int MDOTimeoutFromText(std::string_view text, int fallback);

// The thirteen files of a card, in the order in which clearing works through them.
extern const std::array<std::string_view, 13> kCardFileSet;

// Deletes the card file set from cardDir, each name in any letter case; with keepUpdateFiles, a
// file whose name matches the file name of an entry of updateFileList stays, and so does one
// named like an entry of alsoKeep (letter case ignored in both). Failures stay silent.
void ClearCardFiles(const std::string& cardDir, const std::vector<std::string>& updateFileList,
                    bool keepUpdateFiles, const std::vector<std::string>& alsoKeep = {});

}  // namespace tarvik
