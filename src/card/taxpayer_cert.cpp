/*
 * Decides which certificate file a taxpayer uses and which one its field shows. The chosen path
 * wins; otherwise the card folder is joined with the name, with no separator added. The shown
 * value is empty once the name is cleared, even while a path is kept. at() throws for an index
 * outside Taxpayers.
 */
#include "card/taxpayer_cert.h"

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

}  // namespace tarvik
