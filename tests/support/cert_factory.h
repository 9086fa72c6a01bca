#pragma once
// Certificates made at run time for tests: CAs, taxpayer certificates with chosen validity,
// PKCS#12 files with legacy and modern protection, PEM and DER files and PEM bundles.
// Nothing here is ever written outside the folder a test passes.
#include <openssl/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik::test {

using CertTime = std::chrono::system_clock::time_point;
inline constexpr std::chrono::hours kCertDay{24};

// How a PKCS#12 file is protected.
enum class P12Kind {
    Rc2_40,     // certificates RC2-40, key 3DES, SHA-1 MAC: what older Windows exports
    TripleDes,  // certificates and key 3DES, SHA-1 MAC: what the EET authority issues
    Aes256,     // certificates and key AES-256 (PBES2), SHA-256 MAC: current OpenSSL default
};

// The certificate's key pair.
enum class KeyKind { Rsa2048, Rsa4096, EcP256 };

// What goes into a certificate.
struct CertSpec {
    // Subject fields in order, values UTF-8: {{"C", "CZ"}, {"O", "Firma"}, {"CN", "CZ00000019"}}.
    std::vector<std::pair<std::string, std::string>> subject;
    CertTime notBefore;
    CertTime notAfter;
    bool isCA = false;
    std::vector<std::string> dnsNames;  // subjectAltName DNS entries, for TLS server certificates
    KeyKind key = KeyKind::Rsa2048;
};

// A CA: C=CZ, O=organization (UTF-8, may hold diacritics), CN=commonName.
CertSpec CASpec(std::string_view commonName, std::string_view organization, CertTime notBefore,
                CertTime notAfter);
// A taxpayer's EET certificate: C=CZ, CN=dic (e.g. "CZ00000019"), description.
CertSpec TaxpayerSpec(std::string_view dic, CertTime notBefore, CertTime notAfter);

// A certificate with its private key. Copies share the same library objects.
class TestCert {
  public:
    std::string CertPem() const;
    std::string CertDer() const;
    std::string KeyPem() const;  // unencrypted PKCS#8
    // PKCS#12 with this certificate, its key and the given chain certificates.
    std::string Pkcs12(std::string_view password, P12Kind kind,
                       const std::vector<TestCert>& chain = {}) const;
    // PKCS#12 (3DES) with this certificate's key and the certificates in the order given, this
    // one among them anywhere, without local key ids: only the key tells which is the signer's.
    std::string Pkcs12InOrder(std::string_view password, const std::vector<TestCert>& certs) const;
    // PKCS#12 (3DES, SHA-1 MAC) whose key, certificates and MAC are protected with the given
    // iteration count, spent in making it.
    std::string Pkcs12WithIterations(std::string_view password, int iterations) const;
    // PKCS#12 (3DES, or AES-256 with PBKDF2) that claims keyIterations (32,768 to 8,388,607)
    // for its key and certificates and macIterations for its MAC without having spent them: it
    // opens with neither its MAC nor its key, it only shows what a reader would be asked to spend.
    std::string Pkcs12ClaimingIterations(std::string_view password, std::int64_t keyIterations,
                                         std::int64_t macIterations, bool aes = false) const;
    // PKCS#12 with this certificate only, as an export without the private key gives it.
    std::string Pkcs12WithoutKey(std::string_view password, P12Kind kind) const;

    void WriteCertPem(const std::filesystem::path& file) const;
    void WriteCertDer(const std::filesystem::path& file) const;
    void WriteKeyPem(const std::filesystem::path& file) const;
    void WritePkcs12(const std::filesystem::path& file, std::string_view password, P12Kind kind,
                     const std::vector<TestCert>& chain = {}) const;

    // For tests that work with the library objects themselves; owned by this object.
    X509* x509() const { return cert_.get(); }
    EVP_PKEY* key() const { return key_.get(); }

  private:
    friend TestCert MakeCert(const CertSpec& spec, const TestCert* issuer);
    std::shared_ptr<X509> cert_;
    std::shared_ptr<EVP_PKEY> key_;
};

// Signed by issuer, or self-signed when issuer is null.
TestCert MakeCert(const CertSpec& spec, const TestCert* issuer = nullptr);

// A taxpayer's certificate file as users bring them: the one EET takes (RSA 2048, valid now)
// and the ones it cannot take.
enum class CertCase {
    Rsa2048,
    Rsa4096,
    EcP256,
    WithoutKey,
    EmptyFile,
    DamagedFile,
    NotYetValid,
    Expired,
};
// The case as a test's trace names it ("RSA 2048", "without key", ...).
const char* CertCaseName(CertCase c);
// Writes the case for CN=dic as a 3DES PKCS#12 file (as the authority issues them) protected by
// password; a damaged file is such a file cut in half. Each certificate is made once a process.
void WriteCertCase(CertCase c, const std::filesystem::path& file, std::string_view password,
                   std::string_view dic = "CZ00000019");

// A usable certificate (CN=dic) protected by password and followed by filler, which the reader
// passes over: for tests about the file rather than the certificate, whose files still differ in
// size and bytes.
void WriteUsableCert(const std::filesystem::path& file, std::string_view password,
                     std::string_view filler, std::string_view dic = "CZ00000019");

// Several certificates as one PEM text, in the given order.
std::string PemBundle(const std::vector<TestCert>& certs);
void WritePemBundle(const std::filesystem::path& file, const std::vector<TestCert>& certs);

}  // namespace tarvik::test
