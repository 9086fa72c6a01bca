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

bool ChooseCertificate(TaxpayerSettings& t, const std::string& file, const std::string& cn,
                       TDicFromCert dic) {
    t.CertPath = file;
    t.CertName = ExtractFileName(file);
    if (cn.empty()) return false;
    if (dic == TDicFromCert::dcReplace) t.DicPopl = cn;
    return t.DicPopl != cn;
}

}  // namespace tarvik
