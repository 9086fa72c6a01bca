/*
 * Checks that a certificate can be trusted. Both public entry points build a signing TCertData
 * with the class's FailIfExpired, add the file name or the bytes, and pass it to VerifyCert, which
 * turns any exception into an error under "VerifyCert". DoVerifyCert first loads the certificate,
 * which runs its own expiry and subject checks. When trusted CA files are set, it then fills a
 * fresh X509 store from every one of them and verifies the chain at Now(). Certificates carried by
 * a PKCS#12 source serve as untrusted links. A chain that fails sets chainProblem_ and gives false
 * without adding an error.
 */
#include "crypto/cert_checker.h"

#include <openssl/x509_vfy.h>

#include <cctype>
#include <chrono>

#include "crypto/cert_reuse.h"
#include "platform/files.h"

namespace tarvik {
namespace lib = libeay32dyn;

namespace {

constexpr std::string_view kBeginMarker = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndMarker = "-----END CERTIFICATE-----";

// Only the extension of the name's last component counts, upper-cased, so "ca.Pem" and "ca.PEM"
// both match.
bool IsPemFileName(const std::string& file) {
    std::string ext = ExtractFileExt(ExtractFileName(file));
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".PEM";
}

// Why a chain did not verify, in Czech where the reason is a common one.
std::string ChainErrorText(int code) {
    // The common codes get a fixed Czech sentence; the two issuer codes share one sentence, and so
    // do the two self-signed codes.
    switch (code) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
            return "jeho vydavatel mezi důvěryhodnými certifikáty není";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "řetěz končí certifikátem podepsaným sám sebou, který mezi důvěryhodnými není";
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
            return "podpis certifikátu nesouhlasí s klíčem vydavatele";
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "platnost certifikátu v řetězu skončila";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "certifikát v řetězu ještě není platný";
        case X509_V_ERR_INVALID_CA:
            return "vydavatel není certifikační autorita";
        default:
            break;
    }
    // Any other code gets the library's own text, or "chyba" with the number when the library
    // returns null.
    const char* text = libeay32dyn::X509_verify_cert_error_string(code);
    return text != nullptr ? text : "chyba " + std::to_string(code);
}

}  // namespace

// The type given in acertldt, or detection for ctDetect, decides how the file is read.
bool TCertChecker::openssl_verify_certfn(const std::string& acertfile,
                                         const std::string& acertpassorempty,
                                         const std::string& aCertAttrCheckRegEx,
                                         TCertDataType acertldt) {
    TCertData cert =
        SigningCertData(acertpassorempty, aCertAttrCheckRegEx, acertldt, FailIfExpired);
    cert.filename = acertfile;
    return VerifyCert(cert);
}

// Only certdata is set and filename stays empty, so DoVerifyCert offers no carried certificates
// for this form.
bool TCertChecker::openssl_verify_certdata(const std::string& acertdata,
                                           const std::string& acertpassorempty,
                                           const std::string& aCertAttrCheckRegEx,
                                           TCertDataType acertldt) {
    TCertData cert =
        SigningCertData(acertpassorempty, aCertAttrCheckRegEx, acertldt, FailIfExpired);
    cert.certdata = acertdata;
    return VerifyCert(cert);
}

bool TCertChecker::VerifyCert(const TCertData& cert) {
    try {
        return DoVerifyCert(cert);
    } catch (const std::exception& e) {
        ErrLink().AddErrorException(e, "VerifyCert");
        return false;
    }
}

bool TCertChecker::DoVerifyCert(const TCertData& cert) {
    // With neither bytes nor a file name there is nothing to load.
    if (cert.certdata.empty() && cert.filename.empty())
        throw EOpenSSLError("Nenalezena data certifikátu");
    // Refuses when neither a subject pattern nor trusted CA files are set.
    if (cert.attrcheckregex.empty() && fCertFileList.empty())
        throw EOpenSSLError("Není co ověřovat");
    // Keeps what a PKCS#12 file carries besides its certificate: the CAs between it and a
    // trusted one.
    TCertReuse scope;
    lib::X509Ptr x509;
    // LoadCertificate either throws, which ends in VerifyCert's catch, or returns true with x509
    // set, so result is true from here on unless the chain check fails.
    bool result = LoadCertificate(cert, x509);
    // Cleared only after loading succeeded, so a load that throws leaves the text of the previous
    // verification in place.
    chainProblem_.clear();
    if (x509 && !fCertFileList.empty()) {
        // No store: the loading checks alone decide.
        lib::X509StorePtr store(lib::X509_STORE_new());
        if (store) {
            // The boolean result is not used. A trusted file that cannot be opened or holds no
            // certificate throws instead, and a refused block only leaves that certificate out of
            // the store.
            AddAllToStore(store.get());
            // Certificates carried by a PKCS#12 file are looked up by file name and password and
            // offered as untrusted links; data passed in memory gets none.
            STACK_OF(X509)* carried =
                cert.certdata.empty() ? CarriedCertificates(cert.filename, cert.password) : nullptr;
            result = VerifyCertInStore(store.get(), x509.get(), carried);
        }
    }
    return result;
}

bool TCertChecker::AddAllToStore(X509_STORE* store) {
    if (!store) return false;
    // Every file is tried even after one fails, so each certificate that loads still reaches the
    // store; an exception, though, ends the loop.
    bool all = true;
    for (const std::string& file : fCertFileList)
        if (!AddCertFileToStore(file, store)) all = false;
    return all;
}

bool TCertChecker::AddCertFileToStore(const std::string& file, X509_STORE* store) {
    // Each trusted file is loaded under the class's FailIfExpired, so with the flag on an expired
    // CA certificate throws and the whole verification fails.
    TCertData cert;
    cert.filename = file;
    cert.certdescr = "Ověřovací certifikát";
    cert.DataType = ctDetect;
    cert.FailIfExpired = FailIfExpired;
    // The file is read once; the same text serves the marker search and the splitting into blocks.
    const auto text = ReadFileBytes(file);
    if (!text) throw EOpenSSLError(cert.certdescr + ": nelze otevřít " + file);
    // A bundle is read block by block whatever its name: CA files often end in .crt or .cer.
    if (!IsPemFileName(file) && text->find(kBeginMarker) == std::string::npos)
        return AddCertToStore(cert, store);
    // Each block is PEM, whatever the file's name would make of it.
    cert.DataType = ctPEM;
    bool all = true;
    size_t from = 0;
    // For a text with two blocks, the first pass cuts from block 1's BEGIN marker through its END
    // marker and moves from past it; the second pass does the same for block 2; the third find
    // returns npos and ends the loop. Text between blocks is ignored, and a BEGIN with no END
    // after it ends the loop without that block.
    for (;;) {
        const size_t begin = text->find(kBeginMarker, from);
        if (begin == std::string::npos) break;
        const size_t end = text->find(kEndMarker, begin + kBeginMarker.size());
        if (end == std::string::npos) break;
        from = end + kEndMarker.size();
        cert.certdata = text->substr(begin, from - begin);
        // A refused block marks the result false, but the loop goes on to the next block.
        if (!AddCertToStore(cert, store)) all = false;
    }
    // Text without a single block would leave the store empty and blame the chain.
    if (from == 0) throw EOpenSSLError(cert.certdescr + ": v souboru " + file + " není certifikát");
    return all;
}

bool TCertChecker::AddCertToStore(const TCertData& cert, X509_STORE* store) {
    lib::X509Ptr x509;
    // The returned boolean is not needed: LoadCertificate throws for a block it cannot read, so
    // false below comes only from the store refusing the certificate.
    LoadCertificate(cert, x509);
    // The store takes its own reference; ours is released on leaving.
    return lib::X509_STORE_add_cert(store, x509.get()) != 0;
}

bool TCertChecker::VerifyCertInStore(X509_STORE* store, X509* certificate,
                                     STACK_OF(X509) * untrusted) {
    // The context is freed by its smart pointer on every return.
    lib::X509StoreCtxPtr ctx(lib::X509_STORE_CTX_new());
    if (!ctx) return false;
    // Flags are reset to none on each call, so the store's default verification applies.
    lib::X509_STORE_set_flags(store, 0);
    // untrusted may be null, and then the chain must be built from the store alone.
    if (lib::X509_STORE_CTX_init(ctx.get(), store, certificate, untrusted) != 1) return false;
    // Validity of the chain is judged at the program's clock, like the certificate itself.
    lib::X509_STORE_CTX_set_time(ctx.get(), 0, std::chrono::system_clock::to_time_t(Now()));
    // A result of 1 means the chain reached a certificate held in the store.
    if (lib::X509_verify_cert(ctx.get()) == 1) return true;
    // Only the text of the context's last error is kept, and the caller reads it through
    // ChainProblem.
    chainProblem_ = ChainErrorText(lib::X509_STORE_CTX_get_error(ctx.get()));
    return false;
}

}  // namespace tarvik
