#pragma once
// Run-time binding of xmlsec and of its OpenSSL engine. Nothing here links either library:
// every entry point is looked up by name the first time it is called. Call the wrappers
// qualified (libxmlsecdyn::xmlSecDSigCtxSign(...)).
//
// The xmlsec of the system is built without its own loading of crypto engines, so this module
// loads the engine library itself (xmlSecCryptoDLLoadLibrary) and the generic entry points
// (xmlSecCryptoAppInit, xmlSecTransformRsaSha256GetKlass ...) call the engine's exports.
//
// Failures of the binding raise std::runtime_error: a library cannot be loaded, an entry point
// is missing, or xmlsec is not ABI-compatible with 1.2.18.
#include <xmlsec/base64.h>
#include <xmlsec/errors.h>
#include <xmlsec/io.h>
#include <xmlsec/keys.h>
#include <xmlsec/openssl/app.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/templates.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <cstddef>
#include <string>

#include "crypto/dynentry.h"

namespace tarvik::libxmlsecdyn {

// Entry points of xmlsec itself; one line each, the name is both the export and the wrapper.
#define TARVIK_LIBXMLSEC_ENTRIES(X)          \
    /* initialisation */                     \
    X(xmlSecInit)                            \
    X(xmlSecShutdown)                        \
    X(xmlSecBase64SetDefaultLineSize)        \
    X(xmlSecIOCleanupCallbacks)              \
    X(xmlSecErrorsSetCallback)               \
    /* signature context */                  \
    X(xmlSecDSigCtxCreate)                   \
    X(xmlSecDSigCtxDestroy)                  \
    X(xmlSecDSigCtxSign)                     \
    X(xmlSecDSigCtxVerify)                   \
    X(xmlSecDSigCtxEnableReferenceTransform) \
    X(xmlSecDSigCtxEnableSignatureTransform) \
    /* keys */                               \
    X(xmlSecKeySetName)                      \
    X(xmlSecKeyDuplicate)                    \
    X(xmlSecKeyDestroy)                      \
    X(xmlSecKeyCreate)                       \
    X(xmlSecKeySetValue)                     \
    X(xmlSecKeyGetValue)                     \
    X(xmlSecKeyAdoptData)                    \
    X(xmlSecKeyDataCreate)                   \
    X(xmlSecKeyDataDestroy)                  \
    /* tree functions */                     \
    X(xmlSecFindNode)                        \
    X(xmlSecGetNextElementNode)              \
    /* transforms */                         \
    X(xmlSecTransformCtxInitialize)          \
    X(xmlSecTransformCtxFinalize)            \
    X(xmlSecTransformCtxCreateAndAppend)     \
    X(xmlSecTransformSetKey)                 \
    X(xmlSecTransformSetKeyReq)              \
    X(xmlSecTransformCtxPrepare)             \
    X(xmlSecTransformDefaultPushBin)         \
    X(xmlSecTransformExclC14NGetKlass)       \
    X(xmlSecTransformEnvelopedGetKlass)      \
    /* templates */                          \
    X(xmlSecTmplSignatureCreateNsPref)       \
    X(xmlSecTmplSignatureAddReference)       \
    X(xmlSecTmplReferenceAddTransform)       \
    X(xmlSecTmplSignatureEnsureKeyInfo)      \
    X(xmlSecTmplKeyInfoAddX509Data)

// Entry points of the engine: the generic name of the wrapper and the engine's export.
#define TARVIK_LIBXMLSEC_ENGINE_ENTRIES(E)                                       \
    E(xmlSecCryptoAppInit, xmlSecOpenSSLAppInit)                                 \
    E(xmlSecCryptoInit, xmlSecOpenSSLInit)                                       \
    E(xmlSecCryptoAppKeyLoad, xmlSecOpenSSLAppKeyLoad)                           \
    E(xmlSecCryptoAppKeyLoadMemory, xmlSecOpenSSLAppKeyLoadMemory)               \
    E(xmlSecCryptoKeyAdopt, xmlSecOpenSSLEvpKeyAdopt)                            \
    E(xmlSecCryptoKeyDataGetEvp, xmlSecOpenSSLEvpKeyDataGetEvp)                  \
    E(xmlSecCryptoKeyDataX509GetKlass, xmlSecOpenSSLKeyDataX509GetKlass)         \
    E(xmlSecCryptoKeyDataX509AdoptKeyCert, xmlSecOpenSSLKeyDataX509AdoptKeyCert) \
    E(xmlSecCryptoKeyDataX509AdoptCert, xmlSecOpenSSLKeyDataX509AdoptCert)       \
    E(xmlSecTransformSha1GetKlass, xmlSecOpenSSLTransformSha1GetKlass)           \
    E(xmlSecTransformSha256GetKlass, xmlSecOpenSSLTransformSha256GetKlass)       \
    E(xmlSecTransformSha512GetKlass, xmlSecOpenSSLTransformSha512GetKlass)       \
    E(xmlSecTransformRipemd160GetKlass, xmlSecOpenSSLTransformRipemd160GetKlass) \
    E(xmlSecTransformRsaSha1GetKlass, xmlSecOpenSSLTransformRsaSha1GetKlass)     \
    E(xmlSecTransformRsaSha224GetKlass, xmlSecOpenSSLTransformRsaSha224GetKlass) \
    E(xmlSecTransformRsaSha256GetKlass, xmlSecOpenSSLTransformRsaSha256GetKlass) \
    E(xmlSecTransformRsaSha384GetKlass, xmlSecOpenSSLTransformRsaSha384GetKlass) \
    E(xmlSecTransformRsaSha512GetKlass, xmlSecOpenSSLTransformRsaSha512GetKlass) \
    E(xmlSecTransformRsaRipemd160GetKlass, xmlSecOpenSSLTransformRsaRipemd160GetKlass)

enum class EntryId : std::size_t {
#define TARVIK_X(name) name,
    TARVIK_LIBXMLSEC_ENTRIES(TARVIK_X)
#undef TARVIK_X
        Count
};
enum class EngineEntryId : std::size_t {
#define TARVIK_E(name, exportName) name,
    TARVIK_LIBXMLSEC_ENGINE_ENTRIES(TARVIK_E)
#undef TARVIK_E
        Count
};

// Load the library when needed and return the entry point's address; throw when either fails.
// The engine is loaded only by xmlSecCryptoDLLoadLibrary.
void* ResolveEntry(std::size_t index);
void* ResolveEngineEntry(std::size_t index);

#define TARVIK_X(name)                                                           \
    inline constexpr auto name =                                                 \
        &dynentry::Entry<&ResolveEntry, static_cast<std::size_t>(EntryId::name), \
                         decltype(&::name)>::Call;
TARVIK_LIBXMLSEC_ENTRIES(TARVIK_X)
#undef TARVIK_X

#define TARVIK_E(name, exportName)                                                           \
    inline constexpr auto name =                                                             \
        &dynentry::Entry<&ResolveEngineEntry, static_cast<std::size_t>(EngineEntryId::name), \
                         decltype(&::exportName)>::Call;
TARVIK_LIBXMLSEC_ENGINE_ENTRIES(TARVIK_E)
#undef TARVIK_E

// Loads the engine library for the crypto name ("openssl": libxmlsec1-openssl.so.1, settings
// "Libraries"/"XmlSecCrypto" overrides it) and resolves the engine's entry points. 0 on
// success, -1 when it cannot be loaded or is not an engine for that name.
int xmlSecCryptoDLLoadLibrary(const xmlChar* crypto);

// Exported constant strings, read from the library's data.
const xmlChar* xmlSecDSigNs();
const xmlChar* xmlSecNodeSignature();
const xmlChar* xmlSecNodeCanonicalizationMethod();
const xmlChar* xmlSecHrefExcC14N();
const xmlChar* xmlSecHrefRsaSha256();
const xmlChar* xmlSecHrefSha256();

// Loads xmlsec (LIBDIR first, then the system; settings "Libraries"/"XmlSec" overrides the
// name) and checks that it is ABI-compatible with 1.2.18; then resolves the table. After a
// failed check the library stays loaded with its slots empty. Throws on failure.
void LibXmlSecLoad();
bool LibXmlSecLoaded();
bool LibXmlSecEngineLoaded();
// The name under which xmlsec was loaded (the first name tried while not loaded).
std::string LibXmlSecFileName();

}  // namespace tarvik::libxmlsecdyn
