/*
 * Binds xmlsec and its OpenSSL engine at run time through two shared DynBindings that are never
 * destroyed. The core library loads on first use through LibXmlSecLoad, which checks ABI
 * compatibility before filling the table. The engine's entry points name LoadEngine as their
 * loader, which goes through xmlSecCryptoDLLoadLibrary("openssl"). That function opens the engine,
 * fills its table and loads the libcrypto binding. Exported constant strings are read directly as
 * data symbols of the core library.
 */
#include "crypto/libxmlsecdyn.h"

#include <cstring>
#include <exception>
#include <stdexcept>

#include "crypto/dynbinding.h"
#include "crypto/libeay32dyn.h"

namespace tarvik::libxmlsecdyn {
namespace {

DynBinding& Core() {
    // Never destroyed (see DynBinding).
    static DynBinding& binding = *new DynBinding({"libxmlsec1.so.1", "libxmlsec1.so"}, "XmlSec",
                                                 {
#define TARVIK_X(name) #name,
                                                     TARVIK_LIBXMLSEC_ENTRIES(TARVIK_X)
#undef TARVIK_X
                                                 });
    return binding;
}

DynBinding& Engine() {
    // Never destroyed (see DynBinding).
    static DynBinding& binding =
        *new DynBinding({"libxmlsec1-openssl.so.1", "libxmlsec1-openssl.so"}, "XmlSecCrypto",
                        {
#define TARVIK_E(name, exportName) #exportName,
                            TARVIK_LIBXMLSEC_ENGINE_ENTRIES(TARVIK_E)
#undef TARVIK_E
                        });
    return binding;
}

// The export is the string's data itself, so the symbol's address is the text. Symbol does not
// load anything, hence the load first.
const xmlChar* ExportedText(const char* name) {
    DynBinding& b = Core();
    if (!b.IsLoaded()) LibXmlSecLoad();
    void* p = b.Symbol(name);
    if (p == nullptr) b.ThrowMissing(name);
    return static_cast<const xmlChar*>(p);
}

void LoadEngine() {
    // The status is not checked here.
    xmlSecCryptoDLLoadLibrary(reinterpret_cast<const xmlChar*>("openssl"));
}

}  // namespace

void* ResolveEntry(std::size_t index) {
    return Core().Require(index, LibXmlSecLoad);
}

void* ResolveEngineEntry(std::size_t index) {
    return Engine().Require(index, LoadEngine);
}

void LibXmlSecLoad() {
    DynBinding& b = Core();
    if (b.IsLoaded()) return;
    if (!b.Open()) b.ThrowCannotLoad();
    using CheckFn = decltype(&::xmlSecCheckVersionExt);
    // The check runs before ResolveAll, so an incompatible library never gets its slots filled.
    auto check = reinterpret_cast<CheckFn>(b.Symbol("xmlSecCheckVersionExt"));
    if (check == nullptr) b.ThrowMissing("xmlSecCheckVersionExt");
    // 1 means compatible; any other result throws with the library's file name.
    if (check(1, 2, 18, xmlSecCheckVersionABICompatible) != 1) {
        throw std::runtime_error("Chybná verze knihovny " + b.FileName());
    }
    b.ResolveAll();
}

int xmlSecCryptoDLLoadLibrary(const xmlChar* crypto) {
    // Any name other than "openssl", or null, is rejected before anything is loaded.
    if (crypto == nullptr || std::strcmp(reinterpret_cast<const char*>(crypto), "openssl") != 0) {
        return -1;
    }
    DynBinding& e = Engine();
    // Failures are reported as xmlsec-style status codes rather than exceptions.
    if (!e.Open()) return -1;
    e.ResolveAll();
    // The engine shares the process's libcrypto; it needs the providers of our initialisation.
    try {
        libeay32dyn::LibEay32Load();
    } catch (const std::exception&) {
        // A failed libcrypto load becomes -1, with the engine already open.
        return -1;
    }
    return 0;
}

const xmlChar* xmlSecDSigNs() {
    return ExportedText("xmlSecDSigNs");
}
const xmlChar* xmlSecNodeSignature() {
    return ExportedText("xmlSecNodeSignature");
}
const xmlChar* xmlSecNodeCanonicalizationMethod() {
    return ExportedText("xmlSecNodeCanonicalizationMethod");
}
const xmlChar* xmlSecHrefExcC14N() {
    return ExportedText("xmlSecHrefExcC14N");
}
const xmlChar* xmlSecHrefRsaSha256() {
    return ExportedText("xmlSecHrefRsaSha256");
}
const xmlChar* xmlSecHrefSha256() {
    return ExportedText("xmlSecHrefSha256");
}

bool LibXmlSecLoaded() {
    // Only reports the state; nothing is loaded.
    return Core().IsLoaded();
}
bool LibXmlSecEngineLoaded() {
    return Engine().IsLoaded();
}
std::string LibXmlSecFileName() {
    return Core().FileName();
}

}  // namespace tarvik::libxmlsecdyn
