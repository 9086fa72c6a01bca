#include "check/cert_choice.h"

#include "crypto/certificates.h"
#include "platform/files.h"

namespace tarvik {

bool CnUsableAsDic(std::string_view cn) {
    for (std::size_t i = 0; i < cn.size(); ++i) {
        const auto c = static_cast<unsigned char>(cn[i]);
        if (c < 0x20 || c == 0x7f) return false;
        // C1 controls, U+0080 to U+009F, in UTF-8.
        if (c == 0xc2 && i + 1 < cn.size() && static_cast<unsigned char>(cn[i + 1]) <= 0x9f &&
            static_cast<unsigned char>(cn[i + 1]) >= 0x80)
            return false;
    }
    return true;
}

TCertChoice ChooseCertificate(TaxpayerSettings& t, const std::string& file,
                              const std::string& password, TDicFromCert dic, TCertReading reading) {
    TCertChoice choice;
    t.CertPath = file;
    t.CertName = ExtractFileName(file);
    if (password.empty()) return choice;
    choice.read = true;
    choice.verdict = JudgeCertFile(file, password, reading);
    const std::string& cn = choice.verdict.info.SubjectCN;
    if (!choice.verdict.opened || cn.empty()) return choice;
    if (dic == TDicFromCert::dcReplace && CnUsableAsDic(cn) && !CnNamesDic(cn, t.DicPopl)) {
        t.DicPopl = cn;
        choice.dicTaken = true;
    }
    choice.dicDiffers = !CnNamesDic(cn, t.DicPopl);
    return choice;
}

void ClearCertificateName(TaxpayerSettings& t) {
    t.CertName.clear();
    t.CertPassword.clear();
}

}  // namespace tarvik
