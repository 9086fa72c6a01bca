/*
 * Keeps a per-thread store of what was read from PKCS#12 files: certificates, private keys,
 * carried CA stacks and xmlsec signing keys, each matched by file name and the SHA-256 digest of
 * the password. The first TCertReuse built in a thread creates and owns the store and points the
 * thread-local active at it; later instances only join it. While active is null, every lookup
 * returns null and every keep function does nothing. KeepCertificate fills the certificate entries
 * that ReusedCertificate, CarriedCertificates and SignKeyFromReadFile read. KeepSignKey,
 * ReusedSignKey and TakeBackSignKey pass signing keys between the store and one signature context
 * at a time.
 */
#include "crypto/cert_reuse.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace tarvik {
namespace {

namespace lib = libeay32dyn;
namespace xs = libxmlsecdyn;

// The password is compared by its digest: the scope keeps no password in clear.
std::string PasswordDigest(const std::string& password) {
    // The buffer fits any digest; len reports how many bytes SHA-256 wrote. An empty result means
    // the digest failed, and every caller then keeps nothing and matches nothing.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (lib::EVP_Digest(password.data(), password.size(), md, &len, lib::EVP_sha256(), nullptr) !=
        1)
        return {};
    return std::string(reinterpret_cast<const char*>(md), len);
}

// Deleters let SignKeyFromReadFile drop partly built key data on any early return.
struct KeyDataFree {
    void operator()(xmlSecKeyData* data) const noexcept { xs::xmlSecKeyDataDestroy(data); }
};
struct KeyFree {
    void operator()(xmlSecKey* key) const noexcept { xs::xmlSecKeyDestroy(key); }
};

const OPENSSL_STACK* OpenSSLStack(const STACK_OF(X509) * certs) {
    return reinterpret_cast<const OPENSSL_STACK*>(certs);
}

// Gives the X509 data of a key a new reference to the certificate, as its key's certificate or
// as one of its certificates.
bool AdoptCert(xmlSecKeyDataPtr data, X509* cert, bool keyCert) {
    // The adopt calls take over the reference passed in, so one is added first. On failure it is
    // released again, leaving the store's reference count as it was.
    if (lib::X509_up_ref(cert) != 1) return false;
    const int rc = keyCert ? xs::xmlSecCryptoKeyDataX509AdoptKeyCert(data, cert)
                           : xs::xmlSecCryptoKeyDataX509AdoptCert(data, cert);
    if (rc < 0) lib::X509_free(cert);
    return rc >= 0;
}

}  // namespace

// A Cert entry stays in the store until the store ends. Its kind is compared only by
// ReusedCertificate.
struct TCertReuse::Store {
    struct Cert {
        std::string file;
        std::string digest;
        TCertDataType kind;
        lib::X509Ptr x509;
        lib::EvpPkeyPtr key;
        lib::X509StackPtr cas;
    };
    struct Key {
        std::string file;
        std::string digest;
        xmlSecKeyPtr key = nullptr;
        bool lent = false;  // a context holds it and destroys it unless it is taken back
    };
    std::vector<Cert> certs;
    std::vector<Key> keys;

    ~Store() {
        for (const Key& k : keys) {
            if (k.lent) continue;
            try {
                xs::xmlSecKeyDestroy(k.key);
            } catch (const std::exception&) {
                // The library went missing; its key goes with the process.
            }
        }
    }
};

namespace {

thread_local TCertReuse::Store* active = nullptr;

}  // namespace

// Only the outermost scope of the thread owns a store. A nested one leaves own_ empty, so its
// destructor changes nothing.
TCertReuse::TCertReuse() {
    if (active != nullptr) return;
    own_ = std::make_unique<Store>();
    active = own_.get();
}

TCertReuse::~TCertReuse() {
    // The store itself is destroyed by own_ after this body runs.
    if (own_ && active == own_.get()) active = nullptr;
}

// The first entry that matches wins. The added reference goes to the returned X509Ptr, and the
// store keeps its own.
lib::X509Ptr ReusedCertificate(const std::string& file, const std::string& password,
                               TCertDataType kind) {
    if (active == nullptr) return {};
    const std::string digest = PasswordDigest(password);
    for (const TCertReuse::Store::Cert& c : active->certs) {
        if (c.kind == kind && c.file == file && c.digest == digest && !digest.empty() &&
            lib::X509_up_ref(c.x509.get()) == 1)
            return lib::X509Ptr(c.x509.get());
    }
    return {};
}

// The kind is not compared. The store's own stack is returned, not a copy, so the caller must not
// free it or use it after the scope ends.
STACK_OF(X509) * CarriedCertificates(const std::string& file, const std::string& password) {
    if (active == nullptr) return nullptr;
    const std::string digest = PasswordDigest(password);
    for (const TCertReuse::Store::Cert& c : active->certs)
        if (c.file == file && c.digest == digest && !digest.empty() && c.cas) return c.cas.get();
    return nullptr;
}

void KeepCertificate(const std::string& file, const std::string& password, TCertDataType kind,
                     X509* x509, lib::EvpPkeyPtr key, lib::X509StackPtr cas) {
    // A reference is added before wrapping so that the caller keeps its own. If the digest is
    // empty, ref drops the added reference on return.
    if (active == nullptr || x509 == nullptr || lib::X509_up_ref(x509) != 1) return;
    lib::X509Ptr ref(x509);
    std::string digest = PasswordDigest(password);
    if (digest.empty()) return;
    active->certs.push_back(
        {file, std::move(digest), kind, std::move(ref), std::move(key), std::move(cas)});
}

xmlSecKeyPtr SignKeyFromReadFile(const std::string& file, const std::string& password) {
    if (active == nullptr) return nullptr;
    const std::string digest = PasswordDigest(password);
    // Only entries that carry a private key can make a signing key.
    const auto found = std::find_if(active->certs.begin(), active->certs.end(), [&](const auto& c) {
        return c.key && c.file == file && c.digest == digest && !digest.empty();
    });
    if (found == active->certs.end()) return nullptr;
    // As xmlsec's PKCS#12 loader does it: the key value; the key's certificate; every other
    // certificate of the file in its order, followed by the key's certificate unless the file
    // lists it among them. The order decides the order of the certificates in a signature.
    if (lib::EVP_PKEY_up_ref(found->key.get()) != 1) return nullptr;
    // On success the adopted key data holds the added reference; if adoption fails, the reference
    // is freed here.
    xmlSecKeyDataPtr value = xs::xmlSecCryptoKeyAdopt(found->key.get());
    if (value == nullptr) {
        lib::EVP_PKEY_free(found->key.get());
        return nullptr;
    }
    std::unique_ptr<xmlSecKeyData, KeyDataFree> valueOwner(value);
    std::unique_ptr<xmlSecKeyData, KeyDataFree> x509Data(
        xs::xmlSecKeyDataCreate(xs::xmlSecCryptoKeyDataX509GetKlass()));
    if (!x509Data || !AdoptCert(x509Data.get(), found->x509.get(), true)) return nullptr;
    std::vector<X509*> certs;
    bool listed = false;
    // Example: with carried certificates A and B and key certificate C, the certificates are C as
    // the key's, then A, B, C. If the file carries A and C, they are C, then A, C.
    for (int i = 0; found->cas && i < lib::OPENSSL_sk_num(OpenSSLStack(found->cas.get())); ++i) {
        auto* ca = static_cast<X509*>(lib::OPENSSL_sk_value(OpenSSLStack(found->cas.get()), i));
        listed = listed || lib::X509_cmp(ca, found->x509.get()) == 0;
        certs.push_back(ca);
    }
    if (!listed) certs.push_back(found->x509.get());
    for (X509* c : certs)
        if (!AdoptCert(x509Data.get(), c, false)) return nullptr;
    std::unique_ptr<xmlSecKey, KeyFree> key(xs::xmlSecKeyCreate());
    // The key takes ownership only on success, so each owner is released only after its call
    // succeeds. Releasing earlier would leak on failure; not releasing would free data the key
    // holds.
    if (!key || xs::xmlSecKeySetValue(key.get(), value) < 0) return nullptr;
    (void)valueOwner.release();
    if (xs::xmlSecKeyAdoptData(key.get(), x509Data.get()) < 0) return nullptr;
    (void)x509Data.release();
    // The caller owns the returned key.
    return key.release();
}

xmlSecKeyPtr ReusedSignKey(const std::string& file, const std::string& password) {
    if (active == nullptr) return nullptr;
    const std::string digest = PasswordDigest(password);
    // Takes the first matching key that is not lent and marks it lent. A second request while it
    // is lent gets null, and the caller then loads its own key.
    for (TCertReuse::Store::Key& k : active->keys) {
        if (!k.lent && k.file == file && k.digest == digest && !digest.empty()) {
            k.lent = true;
            return k.key;
        }
    }
    return nullptr;
}

void KeepSignKey(const std::string& file, const std::string& password, xmlSecKeyPtr key) {
    if (active == nullptr || key == nullptr) return;
    std::string digest = PasswordDigest(password);
    // The entry starts lent because the key already belongs to a context. The store destroys it
    // only after TakeBackSignKey.
    if (!digest.empty()) active->keys.push_back({file, std::move(digest), key, true});
}

bool TakeBackSignKey(xmlSecKeyPtr key) {
    if (active == nullptr || key == nullptr) return false;
    // Keys are matched by pointer. A false result leaves destroying the key to the caller.
    for (TCertReuse::Store::Key& k : active->keys) {
        if (k.lent && k.key == key) {
            k.lent = false;
            return true;
        }
    }
    return false;
}

}  // namespace tarvik
