// Loading certificates (PKCS#12, PEM, DER) and reading their subject and validity.
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>

#include "crypto/cert_reuse.h"
#include "crypto/certificates.h"
#include "crypto/pkcs12_cost.h"
#include "platform/cp1250.h"
#include "platform/files.h"
#include "platform/regex.h"

namespace tarvik {
namespace lib = libeay32dyn;

namespace {

// Buffer size for X509_NAME_oneline; a longer name comes back cut to fit.
constexpr int kOneLineSize = 1024;

std::string ErrorString(unsigned long code) {
    std::array<char, 256> buf{};
    // The library writes at most the buffer's size, terminator included.
    lib::ERR_error_string_n(code, buf.data(), buf.size());
    return buf.data();
}

// Each attempt starts with an empty error queue, so a failed attempt neither hides nor
// pollutes the error of the last one.
void ClearErrors() {
    lib::ERR_clear_error();
}

// One attempt to read the data as one kind: the certificate, or why there is none.
struct TRead {
    lib::X509Ptr x509;
    // The default is cfDamaged, so an empty TRead means "not this kind".
    TCertFault fault = TCertFault::cfDamaged;
    // A PKCS#12 file's key and other certificates, for reuse.
    lib::EvpPkeyPtr key{};
    lib::X509StackPtr cas{};
    // With cfTooCostly: the iteration count the file asks for.
    std::int64_t iterations = 0;
};

// Takes ownership of what the library returned; null becomes cfDamaged.
TRead Found(X509* x509) {
    lib::X509Ptr owner(x509);
    const TCertFault fault = owner ? TCertFault::cfNone : TCertFault::cfDamaged;
    return {std::move(owner), fault};
}

TRead TryDer(BIO* bio) {
    ClearErrors();
    // Rewinds the source so each attempt reads from the start after an earlier one has consumed
    // data.
    lib::BioReset(bio);
    return Found(lib::d2i_X509_bio(bio, nullptr));
}

TRead TryPem(BIO* bio) {
    ClearErrors();
    lib::BioReset(bio);
    return Found(lib::PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr));
}

TRead TryPkcs12(BIO* bio, const std::string& password) {
    ClearErrors();
    lib::BioReset(bio);
    lib::Pkcs12Ptr p12(lib::d2i_PKCS12_bio(bio, nullptr));
    // Data that is not a PKCS#12 structure at all gives cfDamaged.
    if (!p12) return {};
    // Counted before anything is derived from the password: one such file could take minutes.
    if (const std::int64_t n = Pkcs12Iterations(p12.get()); n > kMaxPkcs12Iterations) {
        // Too costly: no certificate is returned, and the count is kept for the message.
        TRead costly{{}, TCertFault::cfTooCostly};
        costly.iterations = n;
        return costly;
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* cas = nullptr;
    // The password crosses as 8-bit Windows-1250 text, as the box's tools expect.
    const std::string pass8 = Utf8ToCp1250(password);
    // All three outputs are handed to owners before the result is checked, so none of them leaks
    // on any of the returns below.
    const int parsed = lib::PKCS12_parse(p12.get(), pass8.c_str(), &key, &cert, &cas);
    lib::EvpPkeyPtr keyOwner(key);
    lib::X509StackPtr casOwner(cas);
    lib::X509Ptr certOwner(cert);
    // The library's error stays queued for the message: a wrong password among others.
    if (parsed != 1) return {{}, TCertFault::cfOther};
    // Without the key the library puts every certificate among the CA certificates.
    if (!keyOwner) return {{}, TCertFault::cfNoKey};
    // A key without a matching certificate.
    if (!certOwner) return {{}, TCertFault::cfNoCertificate};
    // The key and the other certificates travel along so that LoadCertificate can keep them for
    // reuse.
    return {std::move(certOwner), TCertFault::cfNone, std::move(keyOwner), std::move(casOwner)};
}

// One attempt that fails in any way, even by an exception, leaves the next attempt its turn.
template <typename F>
TRead Attempt(F&& f) {
    // A std::exception from any attempt becomes cfOther, so ReadCertificate still tries the next
    // kind.
    try {
        return f();
    } catch (const std::exception&) {
        return {{}, TCertFault::cfOther};
    }
}

// The first kind that reads; else the fault of the last attempt (PKCS#12 when it was tried).
TRead ReadCertificate(BIO* bio, TCertDataType kind, const std::string& password,
                      TCertDataType& readAs) {
    // With ctDetect the order is DER, PEM, then PKCS#12; a named kind tries only itself. readAs
    // ends as the last kind tried. For example, ctDetect on a PEM file: DER fails, PEM succeeds,
    // readAs is ctPEM, and PKCS#12 is never tried.
    TRead read;
    if (kind == ctDetect || kind == ctDER) {
        read = Attempt([&] { return TryDer(bio); });
        readAs = ctDER;
    }
    if (!read.x509 && (kind == ctDetect || kind == ctPEM)) {
        read = Attempt([&] { return TryPem(bio); });
        readAs = ctPEM;
    }
    if (!read.x509 && (kind == ctDetect || kind == ctP12)) {
        read = Attempt([&] { return TryPkcs12(bio, password); });
        readAs = ctP12;
    }
    return read;
}

std::string ReadFailure(const TRead& read, TCertDataType kind) {
    switch (read.fault) {
        case TCertFault::cfTooCostly:
            // A count of INT64_MAX is shown in words instead of as a number.
            return "soubor žádá při každém otevření " +
                   (read.iterations == INT64_MAX ? std::string("nesmírně mnoho")
                                                 : std::to_string(read.iterations)) +
                   " opakování výpočtu klíče z hesla (povoleno nejvýše " +
                   std::to_string(kMaxPkcs12Iterations) +
                   ", běžné certifikáty mají do 600000) a otevření by trvalo minuty: exportujte "
                   "certifikát znovu nebo si vyžádejte nový";
        case TCertFault::cfEmpty:
            return "soubor je prázdný";
        case TCertFault::cfDamaged:
            // The text depends on the requested kind: anything other than ctP12, ctDetect
            // included, names all three formats.
            return kind == ctP12
                       ? "soubor je poškozený nebo to není certifikát PKCS#12 (pfx, p12)"
                       : "data jsou poškozená nebo to není certifikát (PEM, DER ani PKCS#12)";
        case TCertFault::cfNoKey:
            return "soubor neobsahuje soukromý klíč, jen certifikát (EET s ním nepodepíše; "
                   "exportujte certifikát i s klíčem)";
        case TCertFault::cfNoCertificate:
            return "soubor neobsahuje certifikát k soukromému klíči";
        case TCertFault::cfNone:
        case TCertFault::cfOther:
            break;
    }
    // cfNone and cfOther fall through to the library's queued error; for a failed PKCS12_parse
    // this is the error left on the queue.
    return OpenSSLErrorText();
}

// A null name or a failed conversion gives an empty string.
std::string NameOneLine(const X509_NAME* name) {
    if (!name) return {};
    std::array<char, kOneLineSize> buf{};
    if (!lib::X509_NAME_oneline(name, buf.data(), kOneLineSize)) return {};
    return buf.data();
}

std::string Lower(std::string_view s) {
    std::string r(s);
    // Byte-wise, through unsigned char so that bytes above 127 are passed to tolower correctly.
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace

// Keeps the fault and records the first error queued in the library, if any. This is skipped when
// the library is not loaded, and any exception from the lookup is swallowed, so building the error
// never throws.
EOpenSSLError::EOpenSSLError(const std::string& msg, TCertFault fault)
    : std::runtime_error(msg), Fault(fault) {
    try {
        if (!lib::LibEay32Loaded()) return;
        OpenSSLError = lib::ERR_get_error();
        if (OpenSSLError != 0) OpenSSLErrorMessage = ErrorString(OpenSSLError);
    } catch (const std::exception&) {
        // The library went missing: the message alone tells what failed.
    }
}

std::string OpenSSLErrorText() {
    // Takes the first queued error off the queue.
    return ErrorString(lib::ERR_get_error());
}

// For example, "cert.PFX" lower-cases to ".pfx" and gives ctP12, and ".crt" gives ctDER, so only
// DER is tried. An empty or unknown extension keeps full detection, which is what data in memory
// with no file name gets.
TCertDataType CertTypeFromFileName(std::string_view fileName) {
    const std::string ext = Lower(ExtractFileExt(ExtractFileName(fileName)));
    if (ext == ".p12" || ext == ".pfx") return ctP12;
    if (ext == ".pem") return ctPEM;
    if (ext == ".cer" || ext == ".der" || ext == ".crt") return ctDER;
    return ctDetect;
}

std::string SubjectOneLine(const X509* x509) {
    return NameOneLine(lib::X509_get_subject_name(x509));
}

// Always returns true or throws. A certificate is read from memory or from the file, with a
// PKCS#12 file possibly reused; then the optional expiry and subject checks run, and only after
// all of them is the result stored.
bool LoadCertificate(const TCertData& cert, lib::X509Ptr& x509, TCertDataType* readAs) {
    const TCertDataType kind =
        cert.DataType == ctDetect ? CertTypeFromFileName(cert.filename) : cert.DataType;
    TRead read;
    TCertDataType readKind = kind;
    if (!cert.certdata.empty()) {
        // BIO_new_mem_buf takes an int length.
        if (cert.certdata.size() > INT_MAX)
            throw EOpenSSLError(cert.certdescr + " nelze načíst: příliš velká data");
        lib::BioPtr bio(
            lib::BIO_new_mem_buf(cert.certdata.data(), static_cast<int>(cert.certdata.size())));
        // If the memory BIO cannot be made, read keeps cfDamaged and the throw below reports
        // damaged data. Data in memory is never cached.
        if (bio) read = ReadCertificate(bio.get(), kind, cert.password, readKind);
    } else {
        if (cert.filename.empty()) throw EOpenSSLError(cert.certdescr + ": Prázdná data");
        if (!FileExists(cert.filename))
            throw EOpenSSLError(cert.certdescr + ": nelze otevřít " + cert.filename);
        // A PKCS#12 certificate kept earlier for the same file, password and kind skips parsing
        // and counts as read as ctP12.
        read.x509 = ReusedCertificate(cert.filename, cert.password, kind);
        if (read.x509) {
            readKind = ctP12;
        } else {
            lib::BioPtr bio(lib::BIO_new(lib::BIO_s_file()));
            // An empty file gets cfEmpty before any attempt, so the message says "empty" rather
            // than "damaged".
            if (FileSize(cert.filename) == std::uint64_t{0})
                read.fault = TCertFault::cfEmpty;
            else if (bio && lib::BioReadFilename(bio.get(), cert.filename))
                read = ReadCertificate(bio.get(), kind, cert.password, readKind);
            else
                read.fault = TCertFault::cfOther;
            // Only PKCS#12 reads are kept, together with their key and CAs, which are moved out of
            // read.
            if (read.x509 && readKind == ctP12)
                KeepCertificate(cert.filename, cert.password, kind, read.x509.get(),
                                std::move(read.key), std::move(read.cas));
        }
    }
    if (!read.x509) {
        // The fault travels in the exception so that CertFileFault can return it.
        throw EOpenSSLError(cert.certdescr + " nelze načíst: " + ReadFailure(read, kind),
                            read.fault);
    }
    lib::X509Ptr loaded = std::move(read.x509);

    if (cert.FailIfExpired) {
        std::string problem;
        if (CertValidityProblem(loaded.get(), problem))
            throw EOpenSSLError(cert.certdescr + ": certifikát není platný.\r\n" + problem);
    }
    if (!cert.attrcheckregex.empty()) {
        // The pattern must match the whole decoded subject text, not the one-line form.
        const std::string subject = NameFieldsText(SubjectFields(loaded.get()));
        if (!RegexWholeMatch(cert.attrcheckregex, subject))
            throw EOpenSSLError("Certifikát má neočekávané atributy \"" + subject + "\"");
    }
    // The caller's pointer changes only after every check has passed, so a throw leaves it as it
    // was.
    x509 = std::move(loaded);
    if (readAs != nullptr) *readAs = readKind;
    return true;
}

// Loads with detection and no expiry or subject check, so only reading faults are reported. An
// EOpenSSLError keeps its own fault; any other exception gives cfOther.
TCertFault CertFileFault(const std::string& fileName, const std::string& password,
                         std::string* message) {
    try {
        TCertData cert;
        cert.filename = fileName;
        cert.password = password;
        cert.certdescr = "Certifikát " + ExtractFileName(fileName);
        lib::X509Ptr x509;
        LoadCertificate(cert, x509);
        return TCertFault::cfNone;
    } catch (const EOpenSSLError& e) {
        if (message != nullptr) *message = e.what();
        return e.Fault;
    } catch (const std::exception& e) {
        if (message != nullptr) *message = e.what();
        return TCertFault::cfOther;
    }
}

// A missing field throws. Otherwise decode picks the decoded field value, and without it the raw
// part of the one-line form cut out by GetNamePart. An empty field name gives the whole subject in
// the chosen form.
bool GetSubjectField(const TCertData& cert, std::string& value, const std::string& fieldName,
                     bool decode) {
    lib::X509Ptr x509;
    LoadCertificate(cert, x509);
    const std::string line = SubjectOneLine(x509.get());
    const std::vector<TNameField> fields = SubjectFields(x509.get());
    // The certificate is released once both forms of the subject have been taken.
    x509.reset();
    if (fieldName.empty()) {
        value = decode ? NameFieldsText(fields) : line;
        return true;
    }
    const std::string* found = NameFieldValue(fields, fieldName);
    if (found == nullptr) throw EOpenSSLError("Certifikát neobsahuje data " + fieldName);
    value = decode ? *found : GetNamePart(line, fieldName, false);
    return true;
}

std::string GetCertX509Base64(const std::string& fileName, const std::string& password) {
    if (fileName.empty()) throw EOpenSSLError("Nenalezena data certifikátu");
    TCertData cert;
    cert.filename = fileName;
    cert.password = password;
    lib::X509Ptr x509;
    LoadCertificate(cert, x509);
    lib::BioPtr bio(lib::BIO_new(lib::BIO_s_mem()));
    if (!bio || !lib::PEM_write_bio_X509(bio.get(), x509.get()))
        throw EOpenSSLError("Nelze zapsat certifikát: " + OpenSSLErrorText());
    // Reads back exactly the bytes pending in the memory BIO; a failed read leaves an empty text
    // for PemBody.
    std::string pem(lib::BioPending(bio.get()), '\0');
    const int read = lib::BIO_read(bio.get(), pem.data(), static_cast<int>(pem.size()));
    pem.resize(read > 0 ? static_cast<size_t>(read) : 0);
    return PemBody(pem);
}

// Resets every output field, ReadAs included, to its default and keeps only the two input fields.
void TCertInfo::ClearOutput() {
    TCertInfo cleared;
    cleared.in_partsubjectdatatype = std::move(in_partsubjectdatatype);
    cleared.info_FileName = std::move(info_FileName);
    *this = std::move(cleared);
}

// Neither file name nor data is set here; the caller adds one of them.
TCertData SigningCertData(const std::string& password, const std::string& attrCheckRegEx,
                          TCertDataType dataType, bool failIfExpired) {
    TCertData cert;
    cert.password = password;
    cert.attrcheckregex = attrCheckRegEx;
    cert.DataType = dataType;
    cert.certdescr = "Certifikát podpisu";
    cert.FailIfExpired = failIfExpired;
    return cert;
}

bool CheckCertificate(TErr& err, const std::string& fileName, const std::string& password,
                      const std::string& attrRegex, TCertDataType dataType) {
    try {
        if (fileName.empty()) throw EOpenSSLError("Nenalezena data certifikátu");
        // Expiry is always enforced here, whatever the caller's settings.
        TCertData cert = SigningCertData(password, attrRegex, dataType, true);
        cert.filename = fileName;
        lib::X509Ptr x509;
        if (!LoadCertificate(cert, x509)) throw EOpenSSLError("Nelze načíst certifikát");
        return true;
    } catch (const std::exception& e) {
        err.AddErrorException(e, "CheckCert");
        return false;
    }
}

bool GetCertSubject(TErr& err, const std::string& fileName, const std::string& password,
                    const std::string& fieldName, std::string& value, TCertDataType dataType) {
    try {
        TCertData cert;
        cert.filename = fileName;
        cert.password = password;
        cert.certdescr = "Certifikát " + ExtractFileName(fileName);
        cert.DataType = dataType;
        // No expiry check is made, and the value is returned in decoded form.
        return GetSubjectField(cert, value, fieldName, true);
    } catch (const std::exception& e) {
        err.AddErrorException(e, "CrtGS");
        return false;
    }
}

bool GetCertInfo(TErr& err, const std::string& fileName, const std::string& password,
                 const std::string& attrRegex, TCertDataType dataType, TCertInfo& info) {
    try {
        info.ClearOutput();
        if (fileName.empty()) throw EOpenSSLError("Nenalezena data certifikátu");
        // Expiry is not enforced, so an expired certificate's details are still read and reported.
        TCertData cert = SigningCertData(password, attrRegex, dataType, false);
        cert.filename = fileName;
        lib::X509Ptr x509;
        if (!LoadCertificate(cert, x509, &info.ReadAs))
            throw EOpenSSLError("Nelze načíst certifikát");
        info.subjectfull = SubjectOneLine(x509.get());
        const std::vector<TNameField> subject = SubjectFields(x509.get());
        info.subjectfullue = NameFieldsText(subject);
        const ASN1_TIME* notBefore = lib::X509_get0_notBefore(x509.get());
        const ASN1_TIME* notAfter = lib::X509_get0_notAfter(x509.get());
        // The first form of each date is stored as sys_seconds; the second is stored as
        // ASN1TimeToDateTime returns it.
        info.NotBeforeUTC =
            std::chrono::sys_seconds{ASN1TimeToDateTime(notBefore, true).time_since_epoch()};
        info.NotAfterUTC =
            std::chrono::sys_seconds{ASN1TimeToDateTime(notAfter, true).time_since_epoch()};
        info.NotBeforeLoc = ASN1TimeToDateTime(notBefore, false);
        info.NotAfterLoc = ASN1TimeToDateTime(notAfter, false);
        const std::vector<TNameField> issuer = IssuerFields(x509.get());
        // Issuer takes the issuer's O field and SubjectCN the subject's CN; a missing field gives
        // an empty string.
        const std::string* issuerO = NameFieldValue(issuer, "O");
        const std::string* cn = NameFieldValue(subject, "CN");
        info.Issuer = issuerO != nullptr ? *issuerO : std::string();
        info.SubjectCN = cn != nullptr ? *cn : std::string();
        CertKeyOf(x509.get(), info.KeyType, info.KeyBits);
        // The file name is recorded only after everything has been read.
        info.info_FileName = fileName;
        return true;
    } catch (const std::exception& e) {
        // Errors go under the same "CheckCert" tag as in CheckCertificate.
        err.AddErrorException(e, "CheckCert");
        return false;
    }
}

}  // namespace tarvik
