// The box's WiFi and till-connection files.
#include "card/network_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace tarvik {
namespace {

TEST(ParseWiFiTextTest, QuotedValues) {
    struct Case {
        std::string_view text, ssid, pass;
    };
    // Each value runs from its opening quote to the next quote. Each key is searched in the whole
    // text, so an unclosed ssid swallows the text up to psk's opening quote. A value with no
    // closing quote gives an empty string. Keys must match in letter case, and the first match
    // counts even inside "bssid".
    const Case cases[] = {
        {"network={\n  ssid=\"Pokladna\"\n  psk=\"tajne heslo\"\n}\n", "Pokladna", "tajne heslo"},
        {"ssid=\"bez konce\npsk=\"p\"", "bez konce\npsk=", "p"},
        {"ssid=\"open", "", ""},
        {"SSID=\"A\"\nPSK=\"B\"", "", ""},                  // exact letter case
        {"bssid=\"first\"\nssid=\"second\"", "first", ""},  // inside a longer word counts
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // The outputs start as "old" to show that both are overwritten even when nothing is found.
        std::string ssid = "old", pass = "old";
        ParseWiFiText(c.text, ssid, pass);
        EXPECT_EQ(ssid, c.ssid) << c.text;
        EXPECT_EQ(pass, c.pass) << c.text;
    }
}

TEST(ParseConnectionTextTest, ConverterWhenTheDeviceIsNamed) {
    // The converter is chosen when the text names /dev/ttyUSB0, in any letter case. Other devices
    // and an empty text mean direct USB.
    EXPECT_EQ(ParseConnectionText("exec getty /DEV/TTYUSB0 9600"), cnUSBRS232Converter);
    EXPECT_EQ(ParseConnectionText("/dev/ttyUSB0"), cnUSBRS232Converter);
    EXPECT_EQ(ParseConnectionText("/dev/ttyUSB1"), cnDirectUSB);
    EXPECT_EQ(ParseConnectionText(""), cnDirectUSB);
}

TEST(NetworkFilesTest, ReadFromTheCardFolder) {
    test::TempDir dir;
    CardConfig c;
    // These values are set in advance so that reading an empty folder shows both readers resetting
    // to an empty SSID and direct USB.
    c.Connection = cnUSBRS232Converter;
    c.WiFiSSID = "old";
    ReadWiFiFile(dir.dir(), c);
    ReadConnectionFile(dir.dir(), c);
    EXPECT_EQ(c.WiFiSSID, "");
    EXPECT_EQ(c.Connection, cnDirectUSB);

    // The SSID bytes are not UTF-8, and the read must convert them to the text expected below.
    test::WriteBytes(dir.path() / "wpa_supplicant-wlan0.conf", "ssid=\"S\xe9\xed\"\npsk=\"p\"\n");
    test::WriteBytes(dir.path() / "start2", "/dev/ttyUSB0\n");
    ReadWiFiFile(dir.dir(), c);
    ReadConnectionFile(dir.dir(), c);
    EXPECT_EQ(c.WiFiSSID, "Séí");
    EXPECT_EQ(c.WiFiPass, "p");
    EXPECT_EQ(c.Connection, cnUSBRS232Converter);

    RemoveNetworkFiles(dir.dir());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "wpa_supplicant-wlan0.conf"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "start2"));
    // A second removal, with both files already gone, must still pass.
    RemoveNetworkFiles(dir.dir());
}

}  // namespace
}  // namespace tarvik
