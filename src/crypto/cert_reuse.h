#pragma once
// Reuse of opened PKCS#12 files within one piece of work. Every opening of a PKCS#12 file derives
// its keys from the password again (a few milliseconds each); the EET test opens the taxpayer's
// file for the subject, the report, the control codes and the signatures. While a TCertReuse
// lives, a file opened again in the same thread with the same password is not decrypted again:
// the certificate that LoadCertificate read is handed out as a new reference, InitSign makes
// its signing key of the key LoadCertificate read with it, and that key is lent to the next
// signature context. Failures are never kept, and nothing outlives the scope.
#include <memory>
#include <string>

#include "crypto/certificates.h"
#include "crypto/libeay32dyn.h"
#include "crypto/libxmlsecdyn.h"

namespace tarvik {

class TCertReuse {
  public:
    // Joins the scope that is open in this thread already, if any.
    TCertReuse();
    ~TCertReuse();
    TCertReuse(const TCertReuse&) = delete;
    TCertReuse& operator=(const TCertReuse&) = delete;

    struct Store;

  private:
    std::unique_ptr<Store> own_;
};

// ---- For the crypto module ----

// The certificate LoadCertificate read from the PKCS#12 file before in this scope (kind: the
// kind asked for), as a new reference; null when there is none or no scope.
libeay32dyn::X509Ptr ReusedCertificate(const std::string& file, const std::string& password,
                                       TCertDataType kind);
// Keeps what was read from a PKCS#12 file when a scope is open: the certificate (a new
// reference), its private key and the file's other certificates.
void KeepCertificate(const std::string& file, const std::string& password, TCertDataType kind,
                     X509* x509, libeay32dyn::EvpPkeyPtr key, libeay32dyn::X509StackPtr cas);

// The other certificates of the PKCS#12 file that LoadCertificate read in this scope (the CAs it
// carries), lent while the scope lives; null when it carries none or without a scope.
STACK_OF(X509) * CarriedCertificates(const std::string& file, const std::string& password);

// The key InitSign loaded from the file before in this scope, lent to one signature context at
// a time; null when there is none, when it is lent already or without a scope.
xmlSecKeyPtr ReusedSignKey(const std::string& file, const std::string& password);
// An xmlsec key made of what LoadCertificate read from the PKCS#12 file in this scope, as
// xmlsec's own loader of PKCS#12 files makes it; null when nothing was read.
xmlSecKeyPtr SignKeyFromReadFile(const std::string& file, const std::string& password);
// Makes a key that InitSign loaded and gave to a context the scope's key, lent to that context.
void KeepSignKey(const std::string& file, const std::string& password, xmlSecKeyPtr key);
// Called when a context ends: true when its key is the scope's and is taken back (the context
// must then not destroy it).
bool TakeBackSignKey(xmlSecKeyPtr key);

}  // namespace tarvik
