// The certificate report: issuer, validity and the warning about coming or past expiry.
#include <string>

#include "crypto/certificates.h"
#include "platform/files.h"

namespace tarvik {

std::string CertReportText(const TCertInfo& info, int flags, std::string_view prefix,
                           int daysWarn) {
    using namespace std::chrono;
    const std::string pre(prefix);
    const std::string crlf = "\r\n";

    std::string body;
    if (!(flags & crfSkipIssuer)) body += pre + "Vydán : " + info.Issuer + crlf;
    body += pre + "Platnost : " + FormatCertDateTime(info.NotBeforeLoc) + " - " +
            FormatCertDateTime(info.NotAfterLoc) + crlf;

    // Cut toward zero: an end less than a day ago still counts as 0 days left.
    // Milliseconds: an end in year 9999 is beyond the clock's nanoseconds.
    const auto now = floor<milliseconds>(Now());
    const local_time<milliseconds> localNow = ToLocalDateTime(now) + (now - floor<seconds>(now));
    const long long daysLeft = duration_cast<days>(info.NotAfterLoc - localNow).count();

    const std::string filePart =
        (flags & crfShowFileName) ? " " + ExtractFileName(info.info_FileName) : std::string();
    const std::string separator = (flags & crfFrameWarning) ? crlf : std::string();
    const std::string frame =
        (flags & crfFrameWarning) ? pre + std::string(91, '!') + "." + crlf : std::string();

    if (daysLeft < 0) {
        return separator + frame + pre + "CERTIFIKÁT" + filePart + " NENÍ PLATNÝ!!!" + crlf +
               frame + separator + body;
    }
    if (daysLeft < daysWarn) {
        return separator + frame + pre + "BLÍŽÍ SE KONEC PLATNOSTI CERTIFIKÁTU" + filePart + "," +
               crlf + pre + "DO KONCE ZBÝVÁ " + std::to_string(daysLeft) + " DNŮ." + crlf + pre +
               "Aktualizujte certifikát nebo se obraťte na dodavatele." + crlf + frame + separator +
               body;
    }
    return (flags & crfEmptyIfValid) ? std::string() : body;
}

}  // namespace tarvik
