#pragma once
// Trust check of a certificate: loading, expiry and subject checks, and chain verification
// against trusted CA certificate files.
#include <string>
#include <vector>

#include "app/terr.h"
#include "crypto/certificates.h"

namespace tarvik {

class TCertChecker : public TObjectErrLink {
  public:
    explicit TCertChecker(TErr& aErrLink) : TObjectErrLink(aErrLink) {}

    // Files of the trusted CA certificates (PEM text may hold several certificates). The
    // program only sets them; the getter is kept with the property.
    const std::vector<std::string>& CertFileList() const { return fCertFileList; }
    void SetCertificates(const std::vector<std::string>& filelist) { fCertFileList = filelist; }

    // Refuse certificates, the checked one and the trusted ones alike, not valid at Now().
    bool FailIfExpired = false;

    // True only when every check passed; failures are added under "VerifyCert", except a
    // chain that does not verify, which only gives false.
    bool openssl_verify_certfn(const std::string& acertfile, const std::string& acertpassorempty,
                               const std::string& aCertAttrCheckRegEx, TCertDataType acertldt);
    bool openssl_verify_certdata(const std::string& acertdata, const std::string& acertpassorempty,
                                 const std::string& aCertAttrCheckRegEx, TCertDataType acertldt);

    // Why the last chain did not verify ("jeho vydavatel mezi důvěryhodnými certifikáty není");
    // empty when it did or when no chain was checked.
    const std::string& ChainProblem() const { return chainProblem_; }

  private:
    bool VerifyCert(const TCertData& cert);
    bool DoVerifyCert(const TCertData& cert);
    bool AddAllToStore(X509_STORE* store);
    bool AddCertFileToStore(const std::string& file, X509_STORE* store);
    bool AddCertToStore(const TCertData& cert, X509_STORE* store);
    // untrusted: certificates that may link the chain without being trusted themselves.
    bool VerifyCertInStore(X509_STORE* store, X509* certificate, STACK_OF(X509) * untrusted);

    std::vector<std::string> fCertFileList;
    std::string chainProblem_;
};

}  // namespace tarvik
