#include "crypto/cert_reuse.h"

#include <exception>
#include <vector>

namespace tarvik {
namespace {

namespace lib = libeay32dyn;
namespace xs = libxmlsecdyn;

// The password is compared by its digest: the scope keeps no password in clear.
std::string PasswordDigest(const std::string& password) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (lib::EVP_Digest(password.data(), password.size(), md, &len, lib::EVP_sha256(), nullptr) !=
        1)
        return {};
    return std::string(reinterpret_cast<const char*>(md), len);
}

}  // namespace

struct TCertReuse::Store {
    struct Cert {
        std::string file;
        std::string digest;
        TCertDataType kind;
        lib::X509Ptr x509;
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

TCertReuse::TCertReuse() {
    if (active != nullptr) return;
    own_ = std::make_unique<Store>();
    active = own_.get();
}

TCertReuse::~TCertReuse() {
    if (own_ && active == own_.get()) active = nullptr;
}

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

void KeepCertificate(const std::string& file, const std::string& password, TCertDataType kind,
                     X509* x509) {
    if (active == nullptr || x509 == nullptr || lib::X509_up_ref(x509) != 1) return;
    lib::X509Ptr ref(x509);
    std::string digest = PasswordDigest(password);
    if (digest.empty()) return;
    active->certs.push_back({file, std::move(digest), kind, std::move(ref)});
}

xmlSecKeyPtr ReusedSignKey(const std::string& file, const std::string& password) {
    if (active == nullptr) return nullptr;
    const std::string digest = PasswordDigest(password);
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
    if (!digest.empty()) active->keys.push_back({file, std::move(digest), key, true});
}

bool TakeBackSignKey(xmlSecKeyPtr key) {
    if (active == nullptr || key == nullptr) return false;
    for (TCertReuse::Store::Key& k : active->keys) {
        if (k.lent && k.key == key) {
            k.lent = false;
            return true;
        }
    }
    return false;
}

}  // namespace tarvik
