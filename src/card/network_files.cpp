#include "card/network_files.h"

#include <optional>

#include "app/text_util.h"
#include "platform/cp1250.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace tarvik {

namespace {

std::string ReadCardText(const std::string& path) {
    const std::optional<std::string> bytes = ReadRegularFile(path);
    return bytes ? Cp1250ToUtf8(*bytes) : std::string();
}

// The quoted value after the first occurrence of marker (which ends with the opening quote).
std::string QuotedValue(std::string_view text, std::string_view marker) {
    const std::size_t start = text.find(marker);
    if (start == std::string_view::npos) return {};
    const std::size_t from = start + marker.size();
    const std::size_t end = text.find('"', from);
    if (end == std::string_view::npos) return {};
    return std::string(text.substr(from, end - from));
}

}  // namespace

void ParseWiFiText(std::string_view text, std::string& ssid, std::string& pass) {
    ssid = QuotedValue(text, "ssid=\"");
    pass = QuotedValue(text, "psk=\"");
}

TConnectionType ParseConnectionText(std::string_view text) {
    return ContainsIgnoreCase(text, "/dev/ttyUSB0") ? cnUSBRS232Converter : cnDirectUSB;
}

void ReadWiFiFile(const std::string& cardDir, CardConfig& config) {
    ParseWiFiText(ReadCardText(FindFileIgnoreCase(cardDir, kWiFiFileName)), config.WiFiSSID,
                  config.WiFiPass);
}

void ReadConnectionFile(const std::string& cardDir, CardConfig& config) {
    config.Connection =
        ParseConnectionText(ReadCardText(FindFileIgnoreCase(cardDir, kConnectionFileName)));
}

void RemoveNetworkFiles(const std::string& cardDir) {
    // In any letter case: on the card's FAT it is the same file.
    const std::vector<DirEntry> entries = ListDirectory(cardDir);
    for (const std::string_view name : {kWiFiFileName, kConnectionFileName}) {
        for (const DirEntry& e : entries) {
            // Not reported: a file that cannot be deleted stays and is read.
            if (SameFileName(e.name, name)) (void)DeleteFile(e.path);
        }
    }
}

}  // namespace tarvik
