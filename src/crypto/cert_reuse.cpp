#include "crypto/cert_reuse.h"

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

struct XmlSecKeyFree {
    void operator()(xmlSecKey* key) const noexcept { xs::xmlSecKeyDestroy(key); }
};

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
        std::unique_ptr<xmlSecKey, XmlSecKeyFree> key;
    };
    std::vector<Cert> certs;
    std::vector<Key> keys;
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
    for (const TCertReuse::Store::Key& k : active->keys) {
        if (k.file == file && k.digest == digest && !digest.empty())
            return xs::xmlSecKeyDuplicate(k.key.get());
    }
    return nullptr;
}

void KeepSignKey(const std::string& file, const std::string& password, xmlSecKeyPtr key) {
    if (active == nullptr || key == nullptr) return;
    std::string digest = PasswordDigest(password);
    if (digest.empty()) return;
    std::unique_ptr<xmlSecKey, XmlSecKeyFree> copy(xs::xmlSecKeyDuplicate(key));
    if (copy) active->keys.push_back({file, std::move(digest), std::move(copy)});
}

}  // namespace tarvik
