/*
 * Decides the service mode of a run and derives the daily verification code. Service mode holds
 * when ProtectMode in the per-computer protect file, or else in the shared one, equals the access
 * code built from the volume serial number and the access key of the settings file. ServiceMode
 * computes this once per run under a once_flag and then keeps it. The verification code mixes the
 * fixed digits from the settings with the local day and month.
 */
#include "update/service_mode.h"

#include <ctime>
#include <mutex>

#include "app/folders.h"
#include "container/scrambler.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/system_info.h"

namespace tarvik {

std::string ServiceCodeDigits() {
    const std::string digits = IniFile(IniFileName()).ReadString("Service", "CodeDigits");
    // Only exactly four ASCII digits are taken; an empty, shorter or longer value falls back to
    // the default.
    if (digits.size() == 4 && digits.find_first_not_of("0123456789") == std::string::npos)
        return digits;
    return std::string(kDefaultServiceCodeDigits);
}

std::uint32_t ServiceAccessKey() {
    return IniFile(IniFileName()).ReadHex("Service", "AccessKey", kDefaultServiceAccessKey);
}

std::string ServiceVerificationCode(TimePoint now, std::string_view fixedDigits) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const std::string dayMonth{static_cast<char>('0' + local.tm_mday / 10),
                               static_cast<char>('0' + local.tm_mday % 10),
                               static_cast<char>('0' + (local.tm_mon + 1) / 10),
                               static_cast<char>('0' + (local.tm_mon + 1) % 10)};
    std::string code;
    // Example: fixed digits 1234 on the fifth of March give dayMonth 0503, read backwards as 3, 0,
    // 5, 0, so the code is 13203540; missing fixed digits count as 0.
    for (std::size_t i = 0; i < 4; ++i) {
        code += i < fixedDigits.size() ? fixedDigits[i] : '0';
        code += dayMonth[3 - i];
    }
    return code;
}

std::string ServiceAccessCode(std::uint32_t volumeSerial, std::uint32_t accessKey) {
    return ScrambleXorBase64(std::to_string(volumeSerial), volumeSerial ^ accessKey);
}

std::string ServiceFilePath(const std::string& appDir, const std::string& computerName) {
    const std::string dir = IncludeTrailingSlash(appDir);
    // A computer name with a separator must not lead out of the program folder.
    if (!computerName.empty() && computerName.find('/') == std::string::npos) {
        const std::string own = dir + "protect." + computerName + ".ini";
        if (FileExists(own)) return own;
    }
    return dir + "protect.ini";
}

bool ComputeServiceMode(const std::string& appDir, const std::string& computerName,
                        std::uint32_t volumeSerial, std::uint32_t accessKey) {
    const std::string value =
        IniFile(ServiceFilePath(appDir, computerName)).ReadString("Protect", "ProtectMode");
    // An empty or missing ProtectMode never turns service mode on, whatever the access code is.
    return !value.empty() && value == ServiceAccessCode(volumeSerial, accessKey);
}

bool ServiceMode() {
    static std::once_flag once;
    static bool serviceMode = false;
    std::call_once(once, [] {
        serviceMode =
            ComputeServiceMode(APPDIR(), ComputerName(), VolumeSerialNumber(), ServiceAccessKey());
    });
    return serviceMode;
}

}  // namespace tarvik
