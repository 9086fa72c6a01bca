/*
 * Creates or reuses the simulator's certificate set in a folder. MakeCert issues RSA-2048
 * certificates with SHA-256 signatures, first a self-signed CA and then two leaf certificates
 * signed by it: one for TLS on localhost and one for signing answers. CertPem and KeyPem turn them
 * into PEM text. WriteFile stores each file through a temporary file that is then renamed. When
 * all five files already exist they are only read back, and the CA key is never written.
 */
#include "sim_certs.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace tarvik::sim {

namespace {

namespace fs = std::filesystem;

// One deleter with an overload per OpenSSL type, so the single Ptr alias frees each object with
// its matching free function.
struct Deleter {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
};
template <class T>
using Ptr = std::unique_ptr<T, Deleter>;

// Every failure while creating certificates throws the same prefixed message, and `what` names the
// step that failed.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certifikát služby nelze vytvořit: ") + what);
}

struct Issued {
    Ptr<X509> cert;
    Ptr<EVP_PKEY> key;
};

// Builds one extension from its textual configuration, with the issuer and subject set in the
// context. This lets values such as "hash" and "keyid:always" be worked out from the certificates.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Ptr<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    Check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "rozšíření");
}

// Subject C=CZ, O=org, CN=cn (UTF-8). Signed by issuer, or by itself when issuer is null.
Issued MakeCert(const std::string& org, const std::string& cn, int days, const Issued* issuer,
                bool isCA, const char* san, const char* keyUsage, const char* extKeyUsage) {
    Issued out;
    out.key.reset(EVP_RSA_gen(2048));
    Check(out.key != nullptr, "klíč");
    out.cert.reset(X509_new());
    X509* c = out.cert.get();
    // Version value 2 means an X.509 v3 certificate, which the extensions below require.
    Check(c != nullptr && X509_set_version(c, 2) == 1, "certifikát");

    unsigned char serialBytes[16];
    Check(RAND_bytes(serialBytes, sizeof serialBytes) == 1, "sériové číslo");
    // Clearing the top bit keeps the 128-bit serial a positive DER integer.
    serialBytes[0] &= 0x7f;
    Ptr<BIGNUM> serial(BN_bin2bn(serialBytes, sizeof serialBytes, nullptr));
    Check(serial && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(c)) != nullptr,
          "sériové číslo");

    X509_NAME* name = X509_get_subject_name(c);
    auto add = [&](const char* field, const std::string& value) {
        Check(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                                         -1, 0) == 1,
              "jméno");
    };
    add("C", "CZ");
    add("O", org);
    add("CN", cn);
    X509* issuerCert = issuer ? issuer->cert.get() : c;
    EVP_PKEY* issuerKey = issuer ? issuer->key.get() : out.key.get();
    Check(X509_set_issuer_name(c, X509_get_subject_name(issuerCert)) == 1, "vydavatel");
    // The start of validity is set one hour in the past, so a client clock that runs slightly
    // behind still accepts a freshly made certificate.
    Check(X509_gmtime_adj(X509_getm_notBefore(c), -3600L) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(c), 86400L * days) != nullptr,
          "platnost");
    Check(X509_set_pubkey(c, out.key.get()) == 1, "veřejný klíč");

    AddExt(c, issuerCert, NID_basic_constraints, isCA ? "critical,CA:TRUE" : "CA:FALSE");
    AddExt(c, issuerCert, NID_key_usage, keyUsage);
    AddExt(c, issuerCert, NID_subject_key_identifier, "hash");
    // The authority key identifier is added only when there is an issuer. It copies the issuer's
    // subject key identifier, which the CA received through the "hash" line when it was made.
    if (issuer) AddExt(c, issuerCert, NID_authority_key_identifier, "keyid:always");
    if (extKeyUsage) AddExt(c, issuerCert, NID_ext_key_usage, extKeyUsage);
    if (san) AddExt(c, issuerCert, NID_subject_alt_name, san);
    Check(X509_sign(c, issuerKey, EVP_sha256()) > 0, "podpis");
    return out;
}

std::string CertPem(X509* cert) {
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    Check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
    char* data = nullptr;
    // The data pointer belongs to the BIO, so it is copied into the string before the BIO is
    // freed.
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

std::string KeyPem(EVP_PKEY* key) {
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    Check(
        bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM");
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the text to file plus ".tmp" and then renames it over the target, so the target never
// holds half-written text. For secret files the owner-only permissions are set before any content
// is written.
void WriteFile(const fs::path& file, const std::string& text, bool secret) {
    const fs::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (secret) fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write);
        out << text;
        if (!out.flush()) throw std::runtime_error("soubor " + tmp.string() + " nelze zapsat");
    }
    fs::rename(tmp, file);
}

}  // namespace

SimCertificates EnsureSimCertificates(const std::string& dirText) {
    const fs::path dir(dirText);
    fs::create_directories(dir);
    // The CA's key is not kept: a complete set never needs a new certificate from it.
    const fs::path files[] = {dir / "ca.pem", dir / "server.pem", dir / "server.key",
                              dir / "service.pem", dir / "service.key"};
    bool complete = true;
    // The set counts as complete only when all five paths are regular files. With any one of them
    // missing, a whole new set is made and overwrites the others.
    for (const auto& f : files) complete = complete && fs::is_regular_file(f);

    SimCertificates out;
    // The CA path is made absolute, so the path printed for clients works from any working folder.
    out.caFile = fs::absolute(files[0]).string();
    if (complete) {
        out.serverCertPem = ReadFile(files[1]);
        out.serverKeyPem = ReadFile(files[2]);
        out.serviceCertPem = ReadFile(files[3]);
        out.serviceKeyPem = ReadFile(files[4]);
        return out;
    }

    const std::string org = "Místní služba EET";
    const Issued ca = MakeCert(org, "Simulátor EET CA", 3650, nullptr, true, nullptr,
                               "critical,keyCertSign,cRLSign", nullptr);
    const Issued server = MakeCert(org, "localhost", 825, &ca, false, "DNS:localhost,IP:127.0.0.1",
                                   "critical,digitalSignature,keyEncipherment", "serverAuth");
    const Issued service = MakeCert(org, "Simulátor EET - podpis odpovědí", 825, &ca, false,
                                    nullptr, "critical,digitalSignature,nonRepudiation", nullptr);
    out.serverCertPem = CertPem(server.cert.get());
    out.serverKeyPem = KeyPem(server.key.get());
    out.serviceCertPem = CertPem(service.cert.get());
    out.serviceKeyPem = KeyPem(service.key.get());

    WriteFile(files[2], out.serverKeyPem, true);
    WriteFile(files[4], out.serviceKeyPem, true);
    WriteFile(files[1], out.serverCertPem, false);
    WriteFile(files[3], out.serviceCertPem, false);
    // ca.pem is written last, after both keys and both leaf certificates.
    WriteFile(files[0], CertPem(ca.cert.get()), false);
    return out;
}

}  // namespace tarvik::sim
