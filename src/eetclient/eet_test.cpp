// The EET test of one taxpayer: the certificate part and the whole report.
#include <ctime>

#include "app/error_texts.h"
#include "app/text_util.h"
#include "crypto/cert_reuse.h"
#include "crypto/zqopenssl.h"
#include "eetclient/eet_client.h"
#include "platform/crc32.h"
#include "platform/files.h"

namespace tarvik {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr std::string_view kHttpsOnlyLine =
    "Adresa EET serveru musí začínat https:// (jiné spojení není šifrované), nic nebylo odesláno";

bool SameLocalDay(TimePoint a, TimePoint b) {
    const std::time_t ta = std::chrono::system_clock::to_time_t(a);
    const std::time_t tb = std::chrono::system_clock::to_time_t(b);
    std::tm la{};
    std::tm lb{};
    localtime_r(&ta, &la);
    localtime_r(&tb, &lb);
    return la.tm_year == lb.tm_year && la.tm_yday == lb.tm_yday;
}

bool ListContains(const std::string& list, const std::string& item) {
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        if (list.compare(pos, comma - pos, item) == 0) return true;
        pos = comma + 1;
    }
    return false;
}

bool PrintableAscii(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 127) return false;
    }
    return true;
}

}  // namespace

std::string TEET::TestEETCert(TCertCheckTypeOpts CertCheckTypeOpts,
                              const std::string& certfnoremptyforactual,
                              const std::string& certpass, const std::string& subidforcheck,
                              const std::string& lineprefix, int daysback) {
    std::string file;
    std::string password;
    if (certfnoremptyforactual.empty()) {
        file = CertificateFileName();
        password = CertPassword();
    } else {
        file = LookupFile(certfnoremptyforactual);
        password = certpass;
    }
    const bool onceADay = (CertCheckTypeOpts & cctTestExpiring) != 0;
    if (onceADay) {
        if (file.empty()) return "OK";
        if (!SameLocalDay(fCheckedCertsDate, Now())) {
            fCheckedCertsDate = Now();
            CheckedCertsData.clear();
        }
        const std::string key = subidforcheck + "-" + std::to_string(Crc32(file));
        if (ListContains(CheckedCertsData, key)) return "OK";
        CheckedCertsData += (CheckedCertsData.empty() ? "" : ",") + key;
    }
    if (!FileExists(file)) {
        return fErrLink->GetResultParEx(TErrAction::eaClearError, kErrUniversal,
                                        "Soubor certifikátu nebyl nalezen: " + file, false, true);
    }
    TCertInfo info;
    if (!GetCertInfo(*fErrLink, file, password, "", ctDetect, info)) {
        return fErrLink->GetResultParEx(TErrAction::eaClearError, kErrUniversal,
                                        "Nelze zjistit data z certifikátu", false, true);
    }
    std::string lines;
    if ((CertCheckTypeOpts & cctSkipDIC) == 0) {
        if (!info.SubjectCN.empty() && info.SubjectCN != fCfgDICPopl) {
            lines += lineprefix + "VAROVÁNÍ: Rozdílné DIČ cerifikátu (" + info.SubjectCN +
                     ") a Perkon (" + fCfgDICPopl + ")" + kCrLf;
        } else {
            lines +=
                lineprefix + "DIČ cerifikátu a Perkon se shodují (" + info.SubjectCN + ")" + kCrLf;
        }
    }
    int flags = onceADay ? crfShowFileName | crfEmptyIfValid : crfFrameWarning;
    if ((CertCheckTypeOpts & cctSkipIssuer) != 0) flags |= crfSkipIssuer;
    lines += CertReportText(info, flags, lineprefix, daysback);
    return lines.empty() ? "OK" : "OK#" + EncodeResultText(lines);
}

bool TEET::TestEETServerConnectRaw(std::string_view Sender, std::string& testres) {
    // The certificate is opened for the subject, the report, the control codes and the
    // signatures: its keys are derived once.
    const TCertReuse reuse;
    std::string r;
    bool result = true;
    if (!EET_EnabledGlobal)
        r += std::string("Evidence tržeb je vypnutá globálně, účty nebudou zpracovány!") + kCrLf;
    if (!EET_EnabledSubject)
        r += std::string("Evidence tržeb je vypnutá, účty nebudou zpracovány!") + kCrLf;
    if (EET_ModOvereni)
        r += std::string("Je aktivní mód ověření, účty nebudou ukládány na EET server!") + kCrLf;
    if (!r.empty()) r += kCrLf;

    const std::string cert = CertificateFileName();
    r += "Certifikát " + ExtractFileName(cert) + kCrLf;
    if (!FileExists(cert)) {
        r += std::string("CHYBA: Soubor s certifikátem nebyl nalezen") + kCrLf;
        result = false;
    }

    if (result) {
        r += std::string(kCrLf) + "Načtení certifikátu";
        std::string subject;
        const std::string password = CertPassword();
        if (GetCertSubject(*fErrLink, cert, password, "", subject, ctDetect)) {
            r += std::string(" OK") + kCrLf + " Data certifikátu: " + subject + kCrLf;
            const std::string certResult = TestEETCert(0, "", "", "", " ", 30);
            if (certResult.starts_with("ERR")) {
                std::string message = ResultTextBody(certResult);
                if (message.empty()) message = "Chybná odpověď";
                r += std::string(" CHYBA:") + kCrLf + message + kCrLf;
                result = false;
            } else {
                r += ResultTextBody(certResult);
                // A key EET refuses or a certificate not valid yet would fail only at the
                // server, or at signing without a reason.
                TErr scratch;
                TCertInfo info;
                if (GetCertInfo(scratch, cert, password, "", ctDetect, info)) {
                    for (const std::string& problem : EETCertProblems(info)) {
                        r += " CHYBA: " + problem + kCrLf;
                        result = false;
                    }
                }
            }
        } else {
            r += " CHYBA: " + fErrLink->EStr() + kCrLf;
            // An empty or damaged file, or one without its key: the password is not to blame.
            if (!PasswordNotToBlame(CertFileFault(cert, password))) {
                if (PrintableAscii(password)) {
                    r += " Chybné heslo?";
                } else {
                    r += std::string(
                             " Chybné heslo? (heslo certifikátu nesmí obsahovat diakritiku nebo "
                             "nestandardní znaky)") +
                         kCrLf;
                }
            }
            fErrLink->ClearError();
            result = false;
        }
    }

    if (result) {
        r += std::string(kCrLf) + "Kryptování certifikátem";
        if (TestEETCrypt()) {
            r += std::string(" OK") + kCrLf;
        } else {
            r += " CHYBA: " + fErrLink->EStr() + kCrLf;
            fErrLink->ClearError();
            result = false;
        }
    }

    if (result && !IsHttpsAddress(fServerAddress)) {
        // The request carries the certificate and the taxpayer's data: never in clear.
        r += std::string(kCrLf) + "Komunikace se serverem " + fServerAddress + " CHYBA" + kCrLf;
        r += std::string(kHttpsOnlyLine) + kCrLf;
        result = false;
    }

    if (result) {
        r += kCrLf;
        std::string answer;
        if (TestEETServerCommunication(Sender, answer)) {
            r += "Server EET nalezen: " + fServerAddress + kCrLf;
            r += answer + kCrLf;
        } else {
            r += "Komunikace se serverem " + fServerAddress + " CHYBA" + kCrLf;
            const std::string errText = Trim(fErrLink->EStr());
            if (LowerCaseUtf8(errText) != LowerCaseUtf8(Trim(answer)))
                r += fErrLink->EStr() + kCrLf;
            r += answer + kCrLf;
            fErrLink->ClearError();
            result = false;
        }
    }
    testres = r;
    return result;
}

}  // namespace tarvik
