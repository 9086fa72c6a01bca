#pragma once
// The service technician's state of the program (service mode) and the verification code of
// the day that unlocks the service restore.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarvik {

inline constexpr std::string_view kDefaultServiceCodeDigits = "3817";
inline constexpr std::uint32_t kDefaultServiceAccessKey = 0x5E2A9C43;

// Section "Service", key "CodeDigits" of the settings file: four digits; anything else gives
// the default.
std::string ServiceCodeDigits();
// Section "Service", key "AccessKey" (hexadecimal) of the settings file.
std::uint32_t ServiceAccessKey();

// The eight-digit code of the local day of `now`: the digits of day and month (DDMM) in
// reverse order, each preceded by one of the four fixed digits.
std::string ServiceVerificationCode(TimePoint now, std::string_view fixedDigits);

// The service access code of a computer: its volume serial number as unsigned decimal text,
// scrambled under (serial XOR accessKey) and Base64-encoded.
std::string ServiceAccessCode(std::uint32_t volumeSerial, std::uint32_t accessKey);

// "protect.<computer>.ini" in appDir when it exists, else "protect.ini" there.
std::string ServiceFilePath(const std::string& appDir, const std::string& computerName);

// Whether ProtectMode of section "Protect" in the service file equals the access code exactly.
bool ComputeServiceMode(const std::string& appDir, const std::string& computerName,
                        std::uint32_t volumeSerial, std::uint32_t accessKey);

// Service mode of this run: computed on first use from APPDIR, the computer name, the volume
// serial number and the settings, then kept.
bool ServiceMode();

}  // namespace tarvik
