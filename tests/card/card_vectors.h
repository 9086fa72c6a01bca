#pragma once
// Known bytes of the sample card's taxpayer 1 file, written by an independent implementation of
// the format: the composer and a real save must both produce exactly these.
namespace tarvik::test {

inline constexpr const char* kSampleCustFile1 =
    "001=ViPfzM+e5gwAy0JqIQ==\r\n"
    "002=6ilsISAnJiUkKyojumBOAFzgrmM=\r\n"
    "003=11\r\n"
    "010=5baYQUDD98YARg6x6w==\r\n"
    "011=5baYQUDD98YARg6x6w==\r\n"
    "015=7\r\n"
    "016=01234567\r\n"
    "017=https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3\r\n"
    "018=BOOfBgYGBgYHD3GPmQCyxJa0\r\n";

}  // namespace tarvik::test
