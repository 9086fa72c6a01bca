#include "card/taxpayer_cert.h"

#include "platform/files.h"

namespace tarvik {

std::string TaxpayerCertFile(const CardSession& session, std::size_t n) {
    const TaxpayerSettings& t = session.Config().Taxpayers.at(n);
    if (!t.CertPath.empty()) return t.CertPath;
    if (t.CertName.empty()) return {};
    return session.CardDir() + t.CertName;
}

std::string TaxpayerCertShown(const CardSession& session, std::size_t n) {
    return session.Config().Taxpayers.at(n).CertName.empty() ? std::string()
                                                             : TaxpayerCertFile(session, n);
}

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

bool ChooseCertificate(TaxpayerSettings& t, const std::string& file, const std::string& cn,
                       TDicFromCert dic) {
    t.CertPath = file;
    t.CertName = ExtractFileName(file);
    if (cn.empty()) return false;
    if (dic == TDicFromCert::dcReplace && CnUsableAsDic(cn)) t.DicPopl = cn;
    return t.DicPopl != cn;
}

}  // namespace tarvik
