#pragma once
// The box's own connection files: read, never written, removed by every load.
#include <string>
#include <string_view>

#include "card/card_config.h"

namespace tarvik {

inline constexpr std::string_view kWiFiFileName = "wpa_supplicant-wlan0.conf";
inline constexpr std::string_view kConnectionFileName = "start2";

// WiFiSSID and WiFiPass from the WiFi file of cardDir (a missing file gives two empty values).
void ReadWiFiFile(const std::string& cardDir, CardConfig& config);
// Connection from the start2 file of cardDir (missing or empty: cnDirectUSB).
void ReadConnectionFile(const std::string& cardDir, CardConfig& config);
// Deletes both files; failures stay silent.
void RemoveNetworkFiles(const std::string& cardDir);

// The parsers behind the two readers, on UTF-8 text.
void ParseWiFiText(std::string_view text, std::string& ssid, std::string& pass);
TConnectionType ParseConnectionText(std::string_view text);

}  // namespace tarvik
