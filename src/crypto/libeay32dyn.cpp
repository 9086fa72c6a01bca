/*
 * Owns the one libcrypto binding and the order of loading it: open the file, check its version
 * through an export read outside the table, resolve the table, then start the library and its
 * providers. Every wrapper reaches its slot through ResolveEntry, which loads on first use. The
 * initialised flag and both provider handles are shared by OpenSSLInit and LibEay32Unload. The
 * rest formats version numbers, sends BIO_ctrl commands and frees lists and objects for
 * unique_ptr.
 */
#include "crypto/libeay32dyn.h"

#include <stdexcept>

#include "crypto/dynbinding.h"

namespace tarvik::libeay32dyn {
namespace {

// The entry names come from the same list as EntryId, so each EntryId value is the index of its
// own slot.
DynBinding& Binding() {
    // Never destroyed (see DynBinding).
    static DynBinding& binding = *new DynBinding({"libcrypto.so.3", "libcrypto.so"}, "Crypto",
                                                 {
#define TARVIK_X(name) #name,
                                                     TARVIK_LIBEAY32_ENTRIES(TARVIK_X)
#undef TARVIK_X
                                                 });
    return binding;
}

// Set by OpenSSLInit and cleared by LibEay32Unload, so a reload after an unload starts the
// providers again.
bool initialised = false;
OSSL_PROVIDER* defaultProvider = nullptr;
OSSL_PROVIDER* legacyProvider = nullptr;

// The lowest pre-3 number accepted; read with the 0xMNNFFPPS layout it gives "0.9.8a release".
constexpr unsigned long kMinOldVersion = 0x0090801FUL;

}  // namespace

void* ResolveEntry(std::size_t index) {
    return Binding().Require(index, LibEay32Load);
}

// Example: 0x30000130 gives major 3, minor 0 and patch 0x13, so "3.0.19". For older numbers a
// letter byte of 1 adds "a", and the last nibble chooses dev, release or beta.
std::string OpenSSLVersionText(unsigned long version) {
    const unsigned long major = (version >> 28) & 0xF;
    const unsigned long minor = (version >> 20) & 0xFF;
    std::string text = std::to_string(major) + "." + std::to_string(minor) + ".";
    if (major >= 3) return text + std::to_string((version >> 4) & 0xFF);
    text += std::to_string((version >> 12) & 0xFF);
    const unsigned long letter = (version >> 4) & 0xFF;
    if (letter != 0) text += static_cast<char>(96 + letter);
    const unsigned long status = version & 0xF;
    if (status == 0) return text + " dev";
    if (status == 15) return text + " release";
    return text + " beta " + std::to_string(status);
}

void CheckOpenSSLVersion(unsigned long version, const std::string& libName) {
    if (((version >> 28) & 0xF) >= 3) return;
    if (version < kMinOldVersion) {
        throw std::runtime_error(libName + " required vers. min. " +
                                 OpenSSLVersionText(kMinOldVersion));
    }
    if ((version & 0xF) != 0xF) throw std::runtime_error(libName + " required release version");
}

// OpenSSL_version_num is taken with Symbol because the slots are still empty here. ResolveAll must
// come before OpenSSLInit: the wrappers OpenSSLInit calls would find the library loaded and not
// load it again, and with empty slots they would throw for a missing entry point.
void LibEay32Load() {
    DynBinding& b = Binding();
    if (b.IsLoaded()) return;
    if (!b.Open()) b.ThrowCannotLoad();
    using VersionFn = decltype(&::OpenSSL_version_num);
    auto version = reinterpret_cast<VersionFn>(b.Symbol("OpenSSL_version_num"));
    if (version == nullptr) b.ThrowMissing("OpenSSL_version_num");
    CheckOpenSSLVersion(version(), b.FileName());
    b.ResolveAll();
    if (!initialised) OpenSSLInit();
}

bool LibEay32Loaded() {
    return Binding().IsLoaded();
}

// Any exception gives false. After a refused version the library is already loaded, so a second
// call no longer throws and the slot check decides.
bool LibEay32Available() {
    try {
        LibEay32Load();
    } catch (const std::exception&) {
        return false;
    }
    // A library refused for its version stays loaded, but its entry points stay empty.
    return Binding().Slot(static_cast<std::size_t>(EntryId::OpenSSL_version_num)) != nullptr;
}

void OpenSSLInit() {
    initialised = true;
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                            OPENSSL_INIT_ADD_ALL_DIGESTS,
                        nullptr);
    // Loading one provider by name switches off the automatic default one, so load both.
    defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    // Drops any entries that a failed provider load left, so that EOpenSSLError does not later
    // report them as its own.
    ERR_clear_error();
}

void LibEay32Unload() {
    DynBinding& b = Binding();
    // Runs only while the library is loaded, since the wrappers would otherwise load it just to
    // unload the providers. The handles and the flag are reset in every case.
    if (b.IsLoaded() && initialised) {
        if (legacyProvider != nullptr) OSSL_PROVIDER_unload(legacyProvider);
        if (defaultProvider != nullptr) OSSL_PROVIDER_unload(defaultProvider);
    }
    legacyProvider = nullptr;
    defaultProvider = nullptr;
    initialised = false;
    b.Close();
}

long BioReset(BIO* bio) {
    return BIO_ctrl(bio, BIO_CTRL_RESET, 0, nullptr);
}

std::size_t BioPending(BIO* bio) {
    return static_cast<std::size_t>(BIO_ctrl(bio, BIO_CTRL_PENDING, 0, nullptr));
}

bool BioReadFilename(BIO* bio, const std::string& fileName) {
    // BIO_ctrl takes a non-const pointer, the file object only reads the name.
    return BIO_ctrl(bio, BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_READ,
                    const_cast<char*>(fileName.c_str())) > 0;
}

void FreeX509Stack(STACK_OF(X509) * certs) {
    if (certs == nullptr) return;
    // The stack frees each item through a plain function pointer, so the library's X509_free is
    // fetched from its slot; ResolveEntry throws when it is missing.
    OPENSSL_sk_pop_free(reinterpret_cast<OPENSSL_STACK*>(certs),
                        reinterpret_cast<OPENSSL_sk_freefunc>(
                            ResolveEntry(static_cast<std::size_t>(EntryId::X509_free))));
}

void FreePkcs7Stack(STACK_OF(PKCS7) * safes) {
    if (safes == nullptr) return;
    OPENSSL_sk_pop_free(reinterpret_cast<OPENSSL_STACK*>(safes),
                        reinterpret_cast<OPENSSL_sk_freefunc>(
                            ResolveEntry(static_cast<std::size_t>(EntryId::PKCS7_free))));
}

void FreeSafeBagStack(STACK_OF(PKCS12_SAFEBAG) * bags) {
    if (bags == nullptr) return;
    OPENSSL_sk_pop_free(reinterpret_cast<OPENSSL_STACK*>(bags),
                        reinterpret_cast<OPENSSL_sk_freefunc>(
                            ResolveEntry(static_cast<std::size_t>(EntryId::PKCS12_SAFEBAG_free))));
}

// Null is skipped before the wrapper is called, so an empty unique_ptr never makes ResolveEntry
// load the library.
void BioFree::operator()(BIO* p) const noexcept {
    if (p != nullptr) BIO_free(p);
}
void X509Free::operator()(X509* p) const noexcept {
    if (p != nullptr) X509_free(p);
}
void EvpPkeyFree::operator()(EVP_PKEY* p) const noexcept {
    if (p != nullptr) EVP_PKEY_free(p);
}
void Pkcs12Free::operator()(PKCS12* p) const noexcept {
    if (p != nullptr) PKCS12_free(p);
}
void X509StackFree::operator()(STACK_OF(X509) * p) const noexcept {
    FreeX509Stack(p);
}
void Pkcs7StackFree::operator()(STACK_OF(PKCS7) * p) const noexcept {
    FreePkcs7Stack(p);
}
void SafeBagStackFree::operator()(STACK_OF(PKCS12_SAFEBAG) * p) const noexcept {
    FreeSafeBagStack(p);
}
void X509StoreFree::operator()(X509_STORE* p) const noexcept {
    if (p != nullptr) X509_STORE_free(p);
}
void X509StoreCtxFree::operator()(X509_STORE_CTX* p) const noexcept {
    if (p != nullptr) X509_STORE_CTX_free(p);
}

}  // namespace tarvik::libeay32dyn
