/*
 * Applies a chosen certificate file to a taxpayer's settings. The path and name are always set.
 * When a password is given, the file is also judged by JudgeCertFile, and the CN of a certificate
 * that opens may replace the DIČ.
 */
#include "check/cert_choice.h"

#include "crypto/certificates.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace tarvik {

bool CnUsableAsDic(std::string_view cn) {
    // Tests every byte offset, so a control character anywhere in the CN rejects it.
    for (std::size_t i = 0; i < cn.size(); ++i)
        if (ControlCharLength(cn, i) > 0) return false;
    return true;
}

TCertChoice ChooseCertificate(TaxpayerSettings& t, const std::string& file,
                              const std::string& password, TDicFromCert dic, TCertReading reading) {
    TCertChoice choice;
    t.CertPath = file;
    t.CertName = ExtractFileName(file);
    // Without a password the file is not read: read stays false and the DIČ is left untouched.
    if (password.empty()) return choice;
    choice.read = true;
    choice.verdict = JudgeCertFile(file, password, reading);
    const std::string& cn = choice.verdict.info.SubjectCN;
    if (!choice.verdict.opened || cn.empty()) return choice;
    if (dic == TDicFromCert::dcReplace && CnUsableAsDic(cn) && !CnNamesDic(cn, t.DicPopl)) {
        t.DicPopl = cn;
        choice.dicTaken = true;
    }
    // This is computed after a possible replacement, so it is false whenever the CN was just taken
    // as the DIČ.
    choice.dicDiffers = !CnNamesDic(cn, t.DicPopl);
    return choice;
}

void ClearCertificateName(TaxpayerSettings& t) {
    t.CertName.clear();
    t.CertPassword.clear();
}

}  // namespace tarvik
