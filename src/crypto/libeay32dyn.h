#pragma once
// Run-time binding of the OpenSSL crypto library (libcrypto 3). Nothing here links libcrypto:
// every entry point is looked up by name the first time it is called. Call the wrappers
// qualified (libeay32dyn::X509_free(x)) so that the library's own declarations never take part.
//
// Failures raise std::runtime_error with the binding's messages: the library cannot be loaded,
// an entry point is missing, the version is too old or not a release build.
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/safestack.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <memory>
#include <string>

#include "crypto/dynentry.h"

namespace tarvik::libeay32dyn {

// One line per entry point; the name is both the export and the wrapper.
#define TARVIK_LIBEAY32_ENTRIES(X)   \
    /* version and initialisation */ \
    X(OpenSSL_version_num)           \
    X(OPENSSL_init_crypto)           \
    X(OSSL_PROVIDER_load)            \
    X(OSSL_PROVIDER_unload)          \
    /* errors */                     \
    X(ERR_get_error)                 \
    X(ERR_error_string)              \
    X(ERR_error_string_n)            \
    X(ERR_clear_error)               \
    X(ERR_set_mark)                  \
    X(ERR_pop_to_mark)               \
    /* I/O objects */                \
    X(BIO_new)                       \
    X(BIO_free)                      \
    X(BIO_ctrl)                      \
    X(BIO_read)                      \
    X(BIO_write)                     \
    X(BIO_s_mem)                     \
    X(BIO_new_mem_buf)               \
    X(BIO_s_file)                    \
    /* decoding and encoding */      \
    X(d2i_X509_bio)                  \
    X(d2i_X509)                      \
    X(i2d_X509)                      \
    X(d2i_PKCS12_bio)                \
    X(PEM_read_bio_X509_AUX)         \
    X(PEM_read_bio_X509)             \
    X(PKCS12_parse)                  \
    X(PKCS12_get0_mac)               \
    X(PKCS12_unpack_authsafes)       \
    X(PKCS12_unpack_p7data)          \
    X(PKCS12_SAFEBAG_get_nid)        \
    X(PKCS12_SAFEBAG_get0_pkcs8)     \
    X(PKCS12_SAFEBAG_get0_safes)     \
    X(PKCS12_SAFEBAG_free)           \
    X(PKCS7_free)                    \
    X(X509_SIG_get0)                 \
    X(d2i_PBEPARAM)                  \
    X(PBEPARAM_free)                 \
    X(d2i_PBE2PARAM)                 \
    X(PBE2PARAM_free)                \
    X(d2i_PBKDF2PARAM)               \
    X(PBKDF2PARAM_free)              \
    X(ASN1_INTEGER_get_int64)        \
    X(PEM_write_bio_X509)            \
    /* certificates */               \
    X(X509_get_subject_name)         \
    X(X509_get_issuer_name)          \
    X(X509_NAME_oneline)             \
    X(X509_NAME_entry_count)         \
    X(X509_NAME_get_entry)           \
    X(X509_NAME_ENTRY_get_object)    \
    X(X509_NAME_ENTRY_get_data)      \
    X(X509_NAME_ENTRY_set)           \
    X(OBJ_obj2nid)                   \
    X(OBJ_nid2sn)                    \
    X(OBJ_obj2txt)                   \
    X(ASN1_STRING_to_UTF8)           \
    X(CRYPTO_free)                   \
    X(X509_get0_notBefore)           \
    X(X509_get0_notAfter)            \
    X(X509_free)                     \
    X(X509_up_ref)                   \
    X(X509_cmp)                      \
    X(X509_check_private_key)        \
    X(EVP_PKEY_free)                 \
    X(EVP_PKEY_up_ref)               \
    X(X509_get0_pubkey)              \
    X(EVP_PKEY_get_base_id)          \
    X(EVP_PKEY_get_bits)             \
    X(PKCS12_free)                   \
    X(OPENSSL_sk_num)                \
    X(OPENSSL_sk_value)              \
    X(OPENSSL_sk_pop_free)           \
    X(ASN1_STRING_get0_data)         \
    X(ASN1_STRING_length)            \
    X(ASN1_STRING_type)              \
    /* trust checking */             \
    X(X509_STORE_new)                \
    X(X509_STORE_free)               \
    X(X509_STORE_add_cert)           \
    X(X509_STORE_set_flags)          \
    X(X509_STORE_CTX_new)            \
    X(X509_STORE_CTX_init)           \
    X(X509_STORE_CTX_set_time)       \
    X(X509_STORE_CTX_free)           \
    X(X509_STORE_CTX_get_error)      \
    X(X509_verify_cert)              \
    X(X509_verify_cert_error_string) \
    /* digests */                    \
    X(EVP_Digest)                    \
    X(EVP_sha1)                      \
    X(EVP_sha256)

enum class EntryId : std::size_t {
#define TARVIK_X(name) name,
    TARVIK_LIBEAY32_ENTRIES(TARVIK_X)
#undef TARVIK_X
        Count
};

// Loads the library when needed and returns the entry point's address; throws when either fails.
void* ResolveEntry(std::size_t index);

#define TARVIK_X(name)                                                           \
    inline constexpr auto name =                                                 \
        &dynentry::Entry<&ResolveEntry, static_cast<std::size_t>(EntryId::name), \
                         decltype(&::name)>::Call;
TARVIK_LIBEAY32_ENTRIES(TARVIK_X)
#undef TARVIK_X

// The BIO_ctrl commands that the library's header offers as macros.
long BioReset(BIO* bio);                                      // command 1, argument 0
std::size_t BioPending(BIO* bio);                             // command 10
bool BioReadFilename(BIO* bio, const std::string& fileName);  // command 108, close + read

// Release a list together with the items in it (null: nothing).
void FreeX509Stack(STACK_OF(X509) * certs);
void FreePkcs7Stack(STACK_OF(PKCS7) * safes);
void FreeSafeBagStack(STACK_OF(PKCS12_SAFEBAG) * bags);

// Releasers for unique_ptr; each ignores null.
struct BioFree {
    void operator()(BIO* p) const noexcept;
};
struct X509Free {
    void operator()(X509* p) const noexcept;
};
struct EvpPkeyFree {
    void operator()(EVP_PKEY* p) const noexcept;
};
struct Pkcs12Free {
    void operator()(PKCS12* p) const noexcept;
};
struct X509StackFree {
    void operator()(STACK_OF(X509) * p) const noexcept;
};
struct Pkcs7StackFree {
    void operator()(STACK_OF(PKCS7) * p) const noexcept;
};
struct SafeBagStackFree {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * p) const noexcept;
};
struct X509StoreFree {
    void operator()(X509_STORE* p) const noexcept;
};
struct X509StoreCtxFree {
    void operator()(X509_STORE_CTX* p) const noexcept;
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Pkcs12Free>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;
using Pkcs7StackPtr = std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackFree>;
using SafeBagStackPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), SafeBagStackFree>;
using X509StorePtr = std::unique_ptr<X509_STORE, X509StoreFree>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, X509StoreCtxFree>;

// Loads the library (LIBDIR first, then the system; settings "Libraries"/"Crypto" overrides the
// name), checks its version, resolves the table and runs OpenSSLInit. Does nothing when it is
// loaded already. Throws on failure.
void LibEay32Load();
// Whether the library is loaded now; LibEay32Available also tries to load it and is true only
// for a usable library (no exception).
bool LibEay32Loaded();
bool LibEay32Available();
// Unloads the library and clears every slot, so that a test can load it again; the program
// keeps it until it ends.
void LibEay32Unload();

// Runs once per load: the "default" and "legacy" providers (PKCS#12 files with RC2-40 and 3DES
// open) and the library's error texts.
void OpenSSLInit();

// "0.9.8a release", "1.0.2 beta 3", "3.0.19": old numbers 0xMNNFFPPS, 3.x numbers 0xMNN00PP0.
std::string OpenSSLVersionText(unsigned long version);
// The version checks of loading, on their own: throws with the loading's messages.
void CheckOpenSSLVersion(unsigned long version, const std::string& libName);

}  // namespace tarvik::libeay32dyn
