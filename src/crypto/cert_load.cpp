// Loading certificates (PKCS#12, PEM, DER) and reading their subject and validity.
#include <array>
#include <cctype>
#include <climits>

#include "crypto/zqopenssl.h"
#include "platform/cp1250.h"
#include "platform/files.h"
#include "platform/regex.h"

namespace tarvik {
namespace lib = libeay32dyn;

namespace {

constexpr int kOneLineSize = 1024;

std::string ErrorString(unsigned long code) {
    std::array<char, 256> buf{};
    lib::ERR_error_string_n(code, buf.data(), buf.size());
    return buf.data();
}

// Each attempt starts with an empty error queue, so a failed attempt neither hides nor
// pollutes the error of the last one.
void ClearErrors() {
    lib::ERR_clear_error();
}

lib::X509Ptr TryDer(BIO* bio) {
    ClearErrors();
    lib::BioReset(bio);
    return lib::X509Ptr(lib::d2i_X509_bio(bio, nullptr));
}

lib::X509Ptr TryPem(BIO* bio) {
    ClearErrors();
    lib::BioReset(bio);
    return lib::X509Ptr(lib::PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr));
}

lib::X509Ptr TryPkcs12(BIO* bio, const std::string& password) {
    ClearErrors();
    lib::BioReset(bio);
    lib::Pkcs12Ptr p12(lib::d2i_PKCS12_bio(bio, nullptr));
    if (!p12) return {};
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* cas = nullptr;
    // The password crosses as 8-bit Windows-1250 text, as the box's tools expect.
    const std::string pass8 = Utf8ToCp1250(password);
    lib::PKCS12_parse(p12.get(), pass8.c_str(), &key, &cert, &cas);
    lib::EvpPkeyPtr keyOwner(key);
    lib::X509StackPtr casOwner(cas);
    return lib::X509Ptr(cert);
}

// One attempt that fails in any way, even by an exception, leaves the next attempt its turn.
template <typename F>
lib::X509Ptr Attempt(F&& f) {
    try {
        return f();
    } catch (const std::exception&) {
        return {};
    }
}

lib::X509Ptr ReadCertificate(BIO* bio, TCertDataType kind, const std::string& password) {
    lib::X509Ptr x509;
    if (kind == ctDetect || kind == ctDER) x509 = Attempt([&] { return TryDer(bio); });
    if (!x509 && (kind == ctDetect || kind == ctPEM)) x509 = Attempt([&] { return TryPem(bio); });
    if (!x509 && (kind == ctDetect || kind == ctP12))
        x509 = Attempt([&] { return TryPkcs12(bio, password); });
    return x509;
}

std::string NameOneLine(const X509_NAME* name) {
    if (!name) return {};
    std::array<char, kOneLineSize> buf{};
    if (!lib::X509_NAME_oneline(name, buf.data(), kOneLineSize)) return {};
    return buf.data();
}

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace

EOpenSSLError::EOpenSSLError(const std::string& msg) : std::runtime_error(msg) {
    try {
        if (!lib::LibEay32Loaded()) return;
        OpenSSLError = lib::ERR_get_error();
        if (OpenSSLError != 0) OpenSSLErrorMessage = ErrorString(OpenSSLError);
    } catch (const std::exception&) {
        // The library went missing: the message alone tells what failed.
    }
}

std::string OpenSSLErrorText() {
    return ErrorString(lib::ERR_get_error());
}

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

bool LoadCertificate(const TCertData& cert, lib::X509Ptr& x509) {
    const TCertDataType kind =
        cert.DataType == ctDetect ? CertTypeFromFileName(cert.filename) : cert.DataType;
    lib::X509Ptr loaded;
    if (!cert.certdata.empty()) {
        if (cert.certdata.size() > INT_MAX)
            throw EOpenSSLError(cert.certdescr + " nelze načíst: příliš velká data");
        lib::BioPtr bio(
            lib::BIO_new_mem_buf(cert.certdata.data(), static_cast<int>(cert.certdata.size())));
        if (bio) loaded = ReadCertificate(bio.get(), kind, cert.password);
    } else {
        if (cert.filename.empty()) throw EOpenSSLError(cert.certdescr + ": Prázdná data");
        if (!FileExists(cert.filename))
            throw EOpenSSLError(cert.certdescr + ": nelze otevřít " + cert.filename);
        lib::BioPtr bio(lib::BIO_new(lib::BIO_s_file()));
        if (bio && lib::BioReadFilename(bio.get(), cert.filename))
            loaded = ReadCertificate(bio.get(), kind, cert.password);
    }
    if (!loaded) throw EOpenSSLError(cert.certdescr + " nelze načíst: " + OpenSSLErrorText());

    if (cert.FailIfExpired) {
        std::string problem;
        if (CertValidityProblem(loaded.get(), problem))
            throw EOpenSSLError(cert.certdescr + ": certifikát není platný.\r\n" + problem);
    }
    if (!cert.attrcheckregex.empty()) {
        const std::string subject = NameFieldsText(SubjectFields(loaded.get()));
        if (!RegexWholeMatch(cert.attrcheckregex, subject))
            throw EOpenSSLError("Certifikát má neočekávané atributy \"" + subject + "\"");
    }
    x509 = std::move(loaded);
    return true;
}

bool GetSubjectField(const TCertData& cert, std::string& value, const std::string& fieldName,
                     bool decode) {
    lib::X509Ptr x509;
    LoadCertificate(cert, x509);
    const std::string line = SubjectOneLine(x509.get());
    const std::vector<TNameField> fields = SubjectFields(x509.get());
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
    std::string pem(lib::BioPending(bio.get()), '\0');
    const int read = lib::BIO_read(bio.get(), pem.data(), static_cast<int>(pem.size()));
    pem.resize(read > 0 ? static_cast<size_t>(read) : 0);
    return PemBody(pem);
}

void TCertInfo::ClearOutput() {
    TCertInfo cleared;
    cleared.in_partsubjectdatatype = std::move(in_partsubjectdatatype);
    cleared.info_FileName = std::move(info_FileName);
    *this = std::move(cleared);
}

bool CheckCertificate(TErr& err, const std::string& fileName, const std::string& password,
                      const std::string& attrRegex, TCertDataType dataType) {
    try {
        if (fileName.empty()) throw EOpenSSLError("Nenalezena data certifikátu");
        TCertData cert;
        cert.filename = fileName;
        cert.password = password;
        cert.attrcheckregex = attrRegex;
        cert.certdescr = "Certifikát podpisu";
        cert.DataType = dataType;
        cert.FailIfExpired = true;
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
        TCertData cert;
        cert.filename = fileName;
        cert.password = password;
        cert.attrcheckregex = attrRegex;
        cert.certdescr = "Certifikát podpisu";
        cert.DataType = dataType;
        lib::X509Ptr x509;
        if (!LoadCertificate(cert, x509)) throw EOpenSSLError("Nelze načíst certifikát");
        info.subjectfull = SubjectOneLine(x509.get());
        const std::vector<TNameField> subject = SubjectFields(x509.get());
        info.subjectfullue = NameFieldsText(subject);
        const ASN1_TIME* notBefore = lib::X509_get0_notBefore(x509.get());
        const ASN1_TIME* notAfter = lib::X509_get0_notAfter(x509.get());
        info.NotBeforeUTC =
            std::chrono::sys_seconds{ASN1TimeToDateTime(notBefore, true).time_since_epoch()};
        info.NotAfterUTC =
            std::chrono::sys_seconds{ASN1TimeToDateTime(notAfter, true).time_since_epoch()};
        info.NotBeforeLoc = ASN1TimeToDateTime(notBefore, false);
        info.NotAfterLoc = ASN1TimeToDateTime(notAfter, false);
        const std::vector<TNameField> issuer = IssuerFields(x509.get());
        const std::string* issuerO = NameFieldValue(issuer, "O");
        const std::string* cn = NameFieldValue(subject, "CN");
        info.Issuer = issuerO != nullptr ? *issuerO : std::string();
        info.SubjectCN = cn != nullptr ? *cn : std::string();
        info.info_FileName = fileName;
        return true;
    } catch (const std::exception& e) {
        err.AddErrorException(e, "CheckCert");
        return false;
    }
}

}  // namespace tarvik
