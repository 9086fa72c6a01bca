#include "check/cert_verdict.h"

#include <chrono>

#include "platform/clock.h"
#include "platform/files.h"

namespace tarvik {

TCertVerdict JudgeCertFile(const std::string& file, const std::string& password) {
    using enum TCertVerdictKind;
    TCertVerdict verdict;
    if (!RegularFileExists(file)) return verdict;
    TErr scratch;
    TChosenCert chosen = ReadChosenCert(scratch, file, password);
    verdict.opened = chosen.opened;
    verdict.info = std::move(chosen.info);
    verdict.problems = std::move(chosen.problems);
    if (!verdict.problems.empty()) {
        verdict.kind = cvUnusable;
    } else if (!verdict.opened) {
        verdict.kind = password.empty() ? cvNoPassword : cvWrongPassword;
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
