/*
 * Builds test certificates and PKCS#12 files with OpenSSL. MakeCert generates a key, fills a
 * version 3 certificate from a CertSpec and signs it with SHA-256 by its issuer, or by itself when
 * none is given. TestCert then writes the certificate and key as PEM or DER, or as PKCS#12 with a
 * choice of ciphers, bag order and iteration counts, or without the key. PKCS#12 encryption runs
 * in a library context of its own that has the legacy provider loaded. WriteCertCase writes the
 * named taxpayer certificate cases and keeps one certificate per case and DIC for the whole
 * process.
 */
#include "support/cert_factory.h"

#include "support/test_support.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace tarvik::test {
namespace {

// Only the first error in OpenSSL's queue is added to the text; the queue is then cleared so that
// stale errors do not show up in a later failure.
[[noreturn]] void Fail(std::string_view what) {
    std::string text(what);
    if (unsigned long code = ERR_get_error(); code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text += ": ";
        text += buf;
    }
    ERR_clear_error();
    throw std::runtime_error("cert_factory: " + text);
}

// Turns an OpenSSL free function into a unique_ptr deleter, so every handle is freed on each path,
// including when Fail throws.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using P12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;

// sk_X509_free frees only the stack and not the certificates in it; these belong to the TestCert
// objects the stack was filled from.
void FreeCertStack(STACK_OF(X509) * s) {
    sk_X509_free(s);
}
using CertStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeCertStack>>;

// PKCS#12 files are encrypted in a library context of their own with the legacy ciphers
// loaded, so the process-wide context stays as the program under test sets it up.
OSSL_LIB_CTX* LegacyContext() {
    // The static local is built once, on first use, and never freed; if a provider fails to load,
    // Fail throws and a later call tries again.
    static OSSL_LIB_CTX* ctx = [] {
        OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
        if (!c || !OSSL_PROVIDER_load(c, "default") || !OSSL_PROVIDER_load(c, "legacy"))
            Fail("legacy provider");
        return c;
    }();
    return ctx;
}

// The result copies the whole contents of the memory BIO, so binary DER with zero bytes comes
// through intact.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(len));
}

BioPtr MemBio() {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) Fail("BIO_new");
    return bio;
}

// The time is cut to whole seconds through time_t.
void SetTime(ASN1_TIME* field, CertTime t) {
    if (!ASN1_TIME_set(field, std::chrono::system_clock::to_time_t(t))) Fail("ASN1_TIME_set");
}

// The value is parsed as in an OpenSSL config file, with "critical," marking the extension
// critical; -1 appends it after the others.
void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
    if (!ext || !X509_add_ext(cert, ext.get(), -1)) Fail(std::string("extension ") + value);
}

// Rsa2048 and any value not listed get a 2048-bit RSA key; the caller owns the key and must check
// it for null.
EVP_PKEY* NewKey(KeyKind kind) {
    switch (kind) {
        case KeyKind::Rsa4096:
            return EVP_RSA_gen(4096);
        case KeyKind::EcP256:
            return EVP_EC_gen("P-256");
        case KeyKind::Rsa2048:
            break;
    }
    return EVP_RSA_gen(2048);
}

}  // namespace

// A CA subject has C, O and CN in that order; isCA makes MakeCert add CA constraints and
// certificate-signing key usage.
CertSpec CASpec(std::string_view commonName, std::string_view organization, CertTime notBefore,
                CertTime notAfter) {
    CertSpec spec;
    spec.subject = {{"C", "CZ"}, {"O", std::string(organization)}, {"CN", std::string(commonName)}};
    spec.notBefore = notBefore;
    spec.notAfter = notAfter;
    spec.isCA = true;
    return spec;
}

// The DIC becomes the common name, and the subject carries a fixed description.
CertSpec TaxpayerSpec(std::string_view dic, CertTime notBefore, CertTime notAfter) {
    CertSpec spec;
    spec.subject = {{"C", "CZ"}, {"CN", std::string(dic)}, {"description", "pravnicka osoba"}};
    spec.notBefore = notBefore;
    spec.notAfter = notAfter;
    return spec;
}

// The new certificate's own key and certificate are held in result; an issuer only lends its key
// and subject name, so the issuer must outlive this call.
TestCert MakeCert(const CertSpec& spec, const TestCert* issuer) {
    TestCert result;
    result.key_.reset(NewKey(spec.key), EVP_PKEY_free);
    if (!result.key_) Fail("key generation");
    result.cert_.reset(X509_new(), X509_free);
    X509* cert = result.cert_.get();
    if (!cert) Fail("X509_new");

    // Eight random bytes form the serial number.
    unsigned char serial[8];
    if (RAND_bytes(serial, sizeof serial) != 1) Fail("RAND_bytes");
    // Clearing the top bit keeps the serial below 2^63, so it stays positive.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    bool serialOk = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    if (!serialOk || !X509_set_version(cert, X509_VERSION_3)) Fail("serial");

    NamePtr name(X509_NAME_new());
    for (const auto& [field, value] : spec.subject) {
        if (!X509_NAME_add_entry_by_txt(name.get(), field.c_str(), MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                                        -1, 0))
            Fail("subject field " + field);
    }
    if (!X509_set_subject_name(cert, name.get())) Fail("subject");
    // Without an issuer the certificate is self-signed: its issuer name is its own subject and it
    // is signed with its own key.
    X509* issuerCert = issuer ? issuer->x509() : cert;
    EVP_PKEY* issuerKey = issuer ? issuer->key() : result.key_.get();
    if (!X509_set_issuer_name(cert, X509_get_subject_name(issuerCert))) Fail("issuer");
    SetTime(X509_getm_notBefore(cert), spec.notBefore);
    SetTime(X509_getm_notAfter(cert), spec.notAfter);
    // The public key must be set before the subject key identifier, whose "hash" value is computed
    // from it.
    if (!X509_set_pubkey(cert, result.key_.get())) Fail("public key");

    X509V3_CTX ctx;
    // The issuer certificate in the context supplies the key identifier that the authority key
    // identifier copies.
    X509V3_set_ctx(&ctx, issuerCert, cert, nullptr, nullptr, 0);
    if (spec.isCA) {
        AddExtension(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert, &ctx, NID_basic_constraints, "CA:FALSE");
        AddExtension(cert, &ctx, NID_key_usage,
                     "critical,digitalSignature,nonRepudiation,keyEncipherment");
    }
    AddExtension(cert, &ctx, NID_subject_key_identifier, "hash");
    // A self-signed certificate gets no authority key identifier; every certificate made here has
    // a subject key identifier, so an issuer made here always has one to copy.
    if (issuer) AddExtension(cert, &ctx, NID_authority_key_identifier, "keyid:always");
    if (!spec.dnsNames.empty()) {
        std::string san;
        // For the names "a" and "b" this builds "DNS:a,DNS:b".
        for (const auto& dns : spec.dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + dns;
        AddExtension(cert, &ctx, NID_subject_alt_name, san.c_str());
    }
    if (!X509_sign(cert, issuerKey, EVP_sha256())) Fail("X509_sign");
    return result;
}

std::string TestCert::CertPem() const {
    BioPtr bio = MemBio();
    if (!PEM_write_bio_X509(bio.get(), x509())) Fail("PEM_write_bio_X509");
    return BioText(bio.get());
}

std::string TestCert::CertDer() const {
    BioPtr bio = MemBio();
    if (!i2d_X509_bio(bio.get(), x509())) Fail("i2d_X509_bio");
    return BioText(bio.get());
}

std::string TestCert::KeyPem() const {
    BioPtr bio = MemBio();
    // The null cipher writes the private key unencrypted.
    if (!PEM_write_bio_PrivateKey(bio.get(), key(), nullptr, nullptr, 0, nullptr, nullptr))
        Fail("PEM_write_bio_PrivateKey");
    return BioText(bio.get());
}

namespace {

// TripleDes encrypts the key and the certificates with 3DES and a SHA-1 MAC; Rc2_40 switches only
// the certificates to 40-bit RC2; Aes256 uses AES-256-CBC for both and a SHA-256 MAC. Each kind
// uses 2048 iterations. A null key gives a file with certificates only.
std::string MakePkcs12(std::string_view password, P12Kind kind, EVP_PKEY* key, X509* cert,
                       const std::vector<TestCert>& chain) {
    int nidKey = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    int nidCert = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    const EVP_MD* mac = EVP_sha1();
    switch (kind) {
        case P12Kind::Rc2_40:
            nidCert = NID_pbe_WithSHA1And40BitRC2_CBC;
            break;
        case P12Kind::TripleDes:
            break;
        case P12Kind::Aes256:
            nidKey = nidCert = NID_aes_256_cbc;
            mac = EVP_sha256();
            break;
    }
    // The extra certificates go in the order of chain; the stack only borrows them.
    CertStackPtr cas(sk_X509_new_null());
    if (!cas) Fail("sk_X509_new_null");
    for (const auto& c : chain)
        if (!sk_X509_push(cas.get(), c.x509())) Fail("sk_X509_push");

    const std::string pass(password);
    // No MAC from PKCS12_create: it is set below with the digest of the chosen kind.
    P12Ptr p12(PKCS12_create_ex(pass.c_str(), "test", key, cert, cas.get(), nidKey, nidCert, 2048,
                                -1, 0, LegacyContext(), nullptr));
    if (!p12) Fail("PKCS12_create_ex");
    // The MAC uses the same password and 2048 iterations, with the digest chosen by the switch.
    if (!PKCS12_set_mac(p12.get(), pass.c_str(), -1, nullptr, 0, 2048, mac)) Fail("PKCS12_set_mac");
    BioPtr bio = MemBio();
    if (!i2d_PKCS12_bio(bio.get(), p12.get())) Fail("i2d_PKCS12_bio");
    return BioText(bio.get());
}

}  // namespace

// The certificate's own key and certificate come first; chain adds the extra certificates.
std::string TestCert::Pkcs12(std::string_view password, P12Kind kind,
                             const std::vector<TestCert>& chain) const {
    return MakePkcs12(password, kind, key(), x509(), chain);
}

// Puts exactly the certificates of certs, in the given order, into a 3DES-encrypted safe, and this
// certificate only if it is listed; the key goes into a shrouded bag, in a second safe that is not
// encrypted again.
std::string TestCert::Pkcs12InOrder(std::string_view password,
                                    const std::vector<TestCert>& certs) const {
    const std::string pass(password);
    constexpr int kNid = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    STACK_OF(PKCS12_SAFEBAG)* certBags = nullptr;
    STACK_OF(PKCS12_SAFEBAG)* keyBags = nullptr;
    STACK_OF(PKCS7)* safes = nullptr;
    // The pop_free calls accept null stacks, so freeAll works after a failure at any step.
    const auto freeAll = [&] {
        sk_PKCS12_SAFEBAG_pop_free(certBags, PKCS12_SAFEBAG_free);
        sk_PKCS12_SAFEBAG_pop_free(keyBags, PKCS12_SAFEBAG_free);
        sk_PKCS7_pop_free(safes, PKCS7_free);
    };
    bool ok = true;
    // ok stops the chain at the first failure; any failure reaches the check after
    // PKCS12_add_safes_ex and is reported under that name.
    for (const auto& c : certs) ok = ok && PKCS12_add_cert(&certBags, c.x509()) != nullptr;
    ok = ok && PKCS12_add_key_ex(&keyBags, key(), 0, 2048, kNid, pass.c_str(), LegacyContext(),
                                 nullptr) != nullptr;
    ok = ok && PKCS12_add_safe_ex(&safes, certBags, kNid, 2048, pass.c_str(), LegacyContext(),
                                  nullptr) == 1;
    ok = ok && PKCS12_add_safe_ex(&safes, keyBags, -1, 0, nullptr, LegacyContext(), nullptr) == 1;
    P12Ptr p12(ok ? PKCS12_add_safes_ex(safes, 0, LegacyContext(), nullptr) : nullptr);
    // The bags and safes are freed right after packing, whether or not packing succeeded.
    freeAll();
    if (!p12) Fail("PKCS12_add_safes_ex");
    if (!PKCS12_set_mac(p12.get(), pass.c_str(), -1, nullptr, 0, 2048, EVP_sha1()))
        Fail("PKCS12_set_mac");
    BioPtr bio = MemBio();
    if (!i2d_PKCS12_bio(bio.get(), p12.get())) Fail("i2d_PKCS12_bio");
    return BioText(bio.get());
}

namespace {

// One certificate without a chain, the same cipher for the key and the certificate, and the same
// iteration count for encryption and the SHA-1 MAC.
P12Ptr Pkcs12Of(std::string_view password, EVP_PKEY* key, X509* cert, int iterations,
                int nid = NID_pbe_WithSHA1And3_Key_TripleDES_CBC) {
    const std::string pass(password);
    P12Ptr p12(PKCS12_create_ex(pass.c_str(), "test", key, cert, nullptr, nid, nid, iterations, -1,
                                0, LegacyContext(), nullptr));
    if (!p12) Fail("PKCS12_create_ex");
    if (!PKCS12_set_mac(p12.get(), pass.c_str(), -1, nullptr, 0, iterations, EVP_sha1()))
        Fail("PKCS12_set_mac");
    return p12;
}

std::string Der(PKCS12* p12) {
    BioPtr bio = MemBio();
    if (!i2d_PKCS12_bio(bio.get(), p12)) Fail("i2d_PKCS12_bio");
    return BioText(bio.get());
}

}  // namespace

// The count is written as given, so a test can read the file back with an ordinary or a large
// iteration count.
std::string TestCert::Pkcs12WithIterations(std::string_view password, int iterations) const {
    return Der(Pkcs12Of(password, key(), x509(), iterations).get());
}

// Gives a file that states keyIterations for the key and the certificates and macIterations for
// the MAC, although all the work was done with kMade iterations.
std::string TestCert::Pkcs12ClaimingIterations(std::string_view password,
                                               std::int64_t keyIterations,
                                               std::int64_t macIterations, bool aes) const {
    // The claimed count must take exactly three INTEGER bytes: 0x8000 (32768) already needs a
    // leading zero (00 80 00), and 0x7FFFFF (8388607) is the largest positive value that fits.
    if (keyIterations < 0x8000 || keyIterations > 0x7FFFFF) Fail("key iterations out of range");
    // Made with a count whose INTEGER takes three bytes, as the claimed one does, which is
    // then written over it: the lengths around it stay.
    constexpr int kMade = 0x00C350;
    // With aes true, the key and the certificates both use AES-256-CBC; otherwise both use 3DES.
    P12Ptr p12 = Pkcs12Of(password, key(), x509(), kMade,
                          aes ? NID_aes_256_cbc : NID_pbe_WithSHA1And3_Key_TripleDES_CBC);
    const ASN1_INTEGER* macIter = nullptr;
    // The MAC count is changed in the structure before encoding, so any length works; the MAC
    // value stays the one computed with kMade iterations.
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &macIter, p12.get());
    if (macIter == nullptr ||
        ASN1_INTEGER_set_int64(const_cast<ASN1_INTEGER*>(macIter), macIterations) != 1)
        Fail("MAC iterations");
    std::string der = Der(p12.get());
    // This is the DER INTEGER of kMade: tag 02, length 03, then 00 C3 50, where the leading 00
    // keeps the value positive because C3 has its top bit set.
    const std::string made("\x02\x03\x00\xC3\x50", 5);
    // Same tag and length, then the three low bytes of the claimed count, most significant first;
    // for example, 0x100000 gives 10 00 00.
    const std::string claimed =
        std::string("\x02\x03", 2) + static_cast<char>((keyIterations >> 16) & 0xFF) +
        static_cast<char>((keyIterations >> 8) & 0xFF) + static_cast<char>(keyIterations & 0xFF);
    int replaced = 0;
    // Every replacement has the same length as what it replaces, so the offsets and the lengths
    // around it stay valid; the search resumes past each replacement.
    for (std::size_t at = der.find(made); at != std::string::npos; at = der.find(made, at + 5)) {
        der.replace(at, made.size(), claimed);
        ++replaced;
    }
    // A macIterations equal to kMade would leave a third match, and the count check would then
    // fail.
    if (replaced != 2) Fail("key and certificate iterations");  // the key bag, the certificates
    return der;
}

// Uses the chosen kind's ciphers and MAC, but with no key and no extra certificates.
std::string TestCert::Pkcs12WithoutKey(std::string_view password, P12Kind kind) const {
    return MakePkcs12(password, kind, nullptr, x509(), {});
}

void TestCert::WriteCertPem(const std::filesystem::path& file) const {
    WriteBytes(file, CertPem());
}

void TestCert::WriteCertDer(const std::filesystem::path& file) const {
    WriteBytes(file, CertDer());
}

void TestCert::WriteKeyPem(const std::filesystem::path& file) const {
    WriteBytes(file, KeyPem());
}

void TestCert::WritePkcs12(const std::filesystem::path& file, std::string_view password,
                           P12Kind kind, const std::vector<TestCert>& chain) const {
    WriteBytes(file, Pkcs12(password, kind, chain));
}

// The PEM blocks are joined in the order of certs, with nothing between them.
std::string PemBundle(const std::vector<TestCert>& certs) {
    std::string text;
    for (const auto& c : certs) text += c.CertPem();
    return text;
}

void WritePemBundle(const std::filesystem::path& file, const std::vector<TestCert>& certs) {
    WriteBytes(file, PemBundle(certs));
}

// A linear search of the table; a value not in the table gives "?".
const char* CertCaseName(CertCase c) {
    static constexpr std::pair<CertCase, const char*> kNames[] = {
        {CertCase::Rsa2048, "RSA 2048"},          {CertCase::Rsa4096, "RSA 4096"},
        {CertCase::EcP256, "EC P-256"},           {CertCase::WithoutKey, "without key"},
        {CertCase::EmptyFile, "empty file"},      {CertCase::DamagedFile, "damaged file"},
        {CertCase::NotYetValid, "not yet valid"}, {CertCase::Expired, "expired"},
    };
    for (const auto& [kind, name] : kNames)
        if (kind == c) return name;
    return "?";
}

// EmptyFile is handled before any certificate is made. The password is not part of the cache key,
// so each call encrypts the cached certificate again with its own password.
void WriteCertCase(CertCase c, const std::filesystem::path& file, std::string_view password,
                   std::string_view dic) {
    if (c == CertCase::EmptyFile) {
        WriteBytes(file, "");
        return;
    }
    // One certificate per case and DIC is kept for the whole process, so later calls reuse the
    // same key and validity times.
    static std::map<std::tuple<CertCase, std::string>, TestCert> made;
    auto found = made.find({c, std::string(dic)});
    if (found == made.end()) {
        const auto now = std::chrono::system_clock::now();
        // The times are counted from the first call for this case and DIC: valid from one kCertDay
        // before until 365 after; NotYetValid runs from +10 to +400 and Expired from -400 to -1.
        CertSpec spec = TaxpayerSpec(dic, now - kCertDay, now + 365 * kCertDay);
        if (c == CertCase::NotYetValid) {
            spec.notBefore = now + 10 * kCertDay;
            spec.notAfter = now + 400 * kCertDay;
        }
        if (c == CertCase::Expired) {
            spec.notBefore = now - 400 * kCertDay;
            spec.notAfter = now - kCertDay;
        }
        if (c == CertCase::Rsa4096) spec.key = KeyKind::Rsa4096;
        if (c == CertCase::EcP256) spec.key = KeyKind::EcP256;
        found = made.emplace(std::tuple(c, std::string(dic)), MakeCert(spec)).first;
    }
    const TestCert& cert = found->second;
    // This case writes the certificate without its key.
    if (c == CertCase::WithoutKey) {
        WriteBytes(file, cert.Pkcs12WithoutKey(password, P12Kind::TripleDes));
        return;
    }
    std::string bytes = cert.Pkcs12(password, P12Kind::TripleDes);
    // DamagedFile keeps the first half of the bytes, for example 1500 of 3000.
    if (c == CertCase::DamagedFile) bytes.resize(bytes.size() / 2);
    WriteBytes(file, bytes);
}

// Writes a valid RSA 2048 PKCS#12 file and appends filler after its DER bytes.
void WriteUsableCert(const std::filesystem::path& file, std::string_view password,
                     std::string_view filler, std::string_view dic) {
    WriteCertCase(CertCase::Rsa2048, file, password, dic);
    WriteBytes(file, ReadBytes(file) + std::string(filler));
}

}  // namespace tarvik::test
