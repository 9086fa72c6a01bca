#include <exception>
#include <string>

#include "app/error_texts.h"
#include "app/log.h"
#include "crypto/libxml2dyn.h"
#include "crypto/libxmlsecdyn.h"
#include "crypto/xml_signature.h"

namespace tarvik {
namespace {

constexpr int kBase64SingleLine = 1 << 24;

bool xmlSecInitDone = false;
unsigned char xmlSecOptionByte = 0;

// xmlsec's own messages go to the detail log instead of stderr.
void XmlSecErrorToLog(const char* /*file*/, int /*line*/, const char* func, const char* errorObject,
                      const char* errorSubject, int reason, const char* msg) {
    std::string text =
        "xmlsec " + std::string(func != nullptr ? func : "") + " reason " + std::to_string(reason);
    if (errorObject != nullptr) text += std::string(" obj=") + errorObject;
    if (errorSubject != nullptr) text += std::string(" subj=") + errorSubject;
    if (msg != nullptr) text += std::string(" ") + msg;
    LogP("XMLSec", 0, text);
}

}  // namespace

void SetXmlSecOptions(unsigned char options) {
    xmlSecOptionByte = options;
}

bool InitXmlSec(TErr& err) {
    if (xmlSecInitDone) return true;
    namespace x2 = libxml2dyn;
    namespace xs = libxmlsecdyn;
    try {
        // Current xmlsec refuses a line size of 0 when it writes a certificate; one line longer
        // than any certificate or signature gives the same single-line Base64.
        if ((xmlSecOptionByte & xsoBase64NoLineBreaks) != 0) {
            xs::xmlSecBase64SetDefaultLineSize(kBase64SingleLine);
        }
        int* dtdLoad = x2::__xmlLoadExtDtdDefaultValue();
        if (dtdLoad == nullptr) {
            err.AddError(kErrXmlInit, "DTD");
            return false;
        }
        // Detect IDs and complete attributes; the refusing entity loader of the binding keeps
        // external DTDs out.
        *dtdLoad = XML_DETECT_IDS | XML_COMPLETE_ATTRS;
        x2::xmlSubstituteEntitiesDefault(1);
        *x2::__xmlIndentTreeOutput() = 1;
        if (xs::xmlSecInit() < 0) {
            err.AddError(kErrXmlInit, "");
            return false;
        }
        // A failure after this point is retried in full, so xmlsec's own state goes first.
        struct ShutdownUnlessReady {
            bool ready = false;
            ~ShutdownUnlessReady() {
                if (!ready) xs::xmlSecShutdown();
            }
        } shutdown;
        // No file, HTTP or FTP reader: a URI named in a document is never opened.
        xs::xmlSecIOCleanupCallbacks();
        if (xs::xmlSecCryptoDLLoadLibrary(x2::Xc("openssl")) < 0) {
            err.AddError(kErrXmlLoadLib, "");
            return false;
        }
        if (xs::xmlSecCryptoAppInit(nullptr) < 0) {
            err.AddError(kErrCryptoInit, "App");
            return false;
        }
        if (xs::xmlSecCryptoInit() < 0) {
            err.AddError(kErrCryptoInit, "");
            return false;
        }
        shutdown.ready = true;
        // Set last: the engine's initialisation installs xmlsec's default reporter again.
        xs::xmlSecErrorsSetCallback(&XmlSecErrorToLog);
    } catch (const std::exception& e) {
        err.AddErrorException(e, "XMLSec");
        return false;
    }
    xmlSecInitDone = true;
    return true;
}

}  // namespace tarvik
