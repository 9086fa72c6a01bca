#include "check/cert_verdict.h"

#include <chrono>

#include "app/log_hooks.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace tarvik {

TCertVerdict JudgeCertFile(const std::string& file, const std::string& password,
                           TCertReading reading) {
    using enum TCertVerdictKind;
    TCertVerdict verdict;
    const bool picked = reading == TCertReading::crAsPicked;
    // Only a regular file is opened: the reading of a FIFO or a device would wait or never end.
    const bool regular = reading == TCertReading::crRegularOnly ? RegularFileExists(file)
                                                                : RegularFileBehindLinks(file);
    // A picked file that is not there at all is still read, for its error in the log.
    if (!regular && (!picked || FileExists(file))) return verdict;
    TErr err;
    if (picked)
        err.AssignMessages({}, {},
                           [](std::string_view sender, std::int32_t code, const std::string& text) {
                               FrameLog(sender, code, text, true);
                           });
    TChosenCert chosen = ReadChosenCert(err, file, password);
    verdict.opened = chosen.opened;
    verdict.info = std::move(chosen.info);
    verdict.problems = std::move(chosen.problems);
    if (!verdict.problems.empty()) {
        verdict.kind = cvUnusable;
    } else if (!verdict.opened) {
        // A picked file is read without looking first; what was not there is still missing.
        verdict.kind = picked && !FileExists(file) ? cvMissing
                       : password.empty()          ? cvNoPassword
                                                   : cvWrongPassword;
    } else {
        const auto now = std::chrono::floor<std::chrono::seconds>(Now());
        verdict.kind =
            now + std::chrono::days(kCertWarnDays) > verdict.info.NotAfterUTC ? cvEnding : cvUsable;
    }
    return verdict;
}

std::string CertPasswordMismatch(std::string_view certName) {
    return "Heslo k certifikátu " + std::string(certName) + " nesouhlasí";
}

}  // namespace tarvik
