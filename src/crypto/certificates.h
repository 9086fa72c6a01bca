#pragma once
// Certificates: loading PKCS#12, PEM and DER certificates through the run-time libcrypto
// binding, subject fields, validity dates and the certificate report.
//
// Functions of the first group raise EOpenSSLError (or std::runtime_error from the binding) and
// are meant for the crypto module itself; the TErr functions catch everything and report.
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/terr.h"
#include "crypto/libeay32dyn.h"
#include "platform/clock.h"

namespace tarvik {

// Kind of certificate data.
enum TCertDataType { ctDetect = 0, ctPEM = 1, ctDER = 2, ctP12 = 3 };

// What to load.
struct TCertData {
    std::string filename;        // certificate file; decides the kind for ctDetect
    std::string certdata;        // certificate bytes; when not empty used instead of the file
    std::string password;        // PKCS#12 password (UTF-8)
    std::string attrcheckregex;  // when not empty the decoded subject line must match it
    std::string certdescr;       // starts the error messages ("Certifikát podpisu")
    TCertDataType DataType = ctDetect;
    bool FailIfExpired = false;  // refuse a certificate that is not valid now

    void clear() { *this = TCertData{}; }
};

// A signing certificate to load ("Certifikát podpisu" starts its errors); the caller adds the
// file or the bytes.
TCertData SigningCertData(const std::string& password, const std::string& attrCheckRegEx,
                          TCertDataType dataType, bool failIfExpired);

// A date and time without a zone: what a clock shows, in UTC or in local time as stated.
using TNaiveDateTime = std::chrono::local_seconds;

// What GetCertInfo reads from a certificate.
struct TCertInfo {
    std::string in_partsubjectdatatype;  // input; not used by these functions
    std::string info_FileName;
    std::string subjectfull;    // one-line subject, escapes kept
    std::string subjectfullue;  // the same, escapes decoded
    std::chrono::sys_seconds NotBeforeUTC{};
    std::chrono::sys_seconds NotAfterUTC{};
    TNaiveDateTime NotBeforeLoc{};  // local wall-clock time
    TNaiveDateTime NotAfterLoc{};
    std::string Issuer;     // O of the issuer, decoded
    std::string SubjectCN;  // CN of the subject, decoded
    std::string KeyType;    // of the certificate's public key: "RSA", "EC", "DSA", "Ed25519"...
    int KeyBits = 0;
    TCertDataType ReadAs = ctDetect;  // the kind the data was read as; ctP12 also gave its key

    void Clear() { *this = TCertInfo{}; }
    // Everything but the first two fields.
    void ClearOutput();
};

// Why certificate data could not be read. cfOther is what the library says, a wrong PKCS#12
// password among it; the others are known not to be about the password.
enum class TCertFault {
    cfNone,
    cfOther,
    cfEmpty,
    cfDamaged,
    cfNoKey,
    cfNoCertificate,
    cfTooCostly,  // a PKCS#12 file asking more iterations of its password than any real one
};

// True for the faults that a right password does not mend.
inline bool PasswordNotToBlame(TCertFault fault) {
    return fault != TCertFault::cfNone && fault != TCertFault::cfOther;
}

// The exception of the certificate functions. Takes the earliest entry of the library's error
// queue (when the library is loaded), which empties that entry.
class EOpenSSLError : public std::runtime_error {
  public:
    explicit EOpenSSLError(const std::string& msg, TCertFault fault = TCertFault::cfOther);
    unsigned long OpenSSLError = 0;
    std::string OpenSSLErrorMessage;
    TCertFault Fault;
};

// ---- Functions that raise ----

// "p12"/"pfx" ctP12, "pem" ctPEM, "cer"/"der"/"crt" ctDER (case ignored), else ctDetect.
TCertDataType CertTypeFromFileName(std::string_view fileName);

// Loads one certificate (DER, then PEM, then PKCS#12 as the kind allows) and applies the expiry
// and subject checks of cert. True with x509 set; raises on every failure. A PKCS#12 file must
// hold its private key; readAs receives the kind that was read.
bool LoadCertificate(const TCertData& cert, libeay32dyn::X509Ptr& x509,
                     TCertDataType* readAs = nullptr);

// The one-line subject (empty fieldName) or the value of one field of it, escapes decoded
// when decode is set. Raises "Certifikát neobsahuje data " + fieldName when it is missing.
bool GetSubjectField(const TCertData& cert, std::string& value, const std::string& fieldName,
                     bool decode);

// The value of fieldName (upper-cased) in a one-line name; empty when missing. Fields start and
// end at a "/" or "+" that no backslash escapes.
std::string GetNamePart(std::string_view nameLine, std::string_view fieldName, bool decode);

// One-line name escapes (\xC5\x99, \\, \/, \+) to UTF-8 text. Raises std::runtime_error on a bad
// escape.
std::string DecodeNameEscapes(std::string_view text);

// The certificate's one-line subject name (escapes kept).
std::string SubjectOneLine(const X509* x509);

// The kind ("RSA", "EC", ...) and size in bits of the certificate's public key.
void CertKeyOf(const X509* x509, std::string& type, int& bits);

// One entry of a certificate name: the field as the one-line text names it ("CN", "O",
// "description"), its value as UTF-8 exactly as stored, and whether it shares the previous
// entry's set (written with "+").
struct TNameField {
    std::string name;
    std::string value;
    bool sameSet = false;
};
std::vector<TNameField> NameFields(const X509_NAME* name);
std::vector<TNameField> SubjectFields(const X509* x509);
std::vector<TNameField> IssuerFields(const X509* x509);
// "/C=CZ/O=Firma/CN=CZ00000019": the one-line layout with every value as it is.
std::string NameFieldsText(const std::vector<TNameField>& fields);
// The value of the first field named exactly fieldName; null when there is none.
const std::string* NameFieldValue(const std::vector<TNameField>& fields,
                                  std::string_view fieldName);

// An ASN.1 UTCTime (23) or GeneralizedTime (24) as a calendar value: UTC with asUTC, local
// wall-clock time without (a value without "Z" is local time).
TNaiveDateTime ASN1TimeToDateTime(int type, std::string_view chars, bool asUTC);
TNaiveDateTime ASN1TimeToDateTime(const ASN1_TIME* time, bool asUTC);

// Where Now() stands in a validity period: the one rule for every check of a certificate's
// dates. Both its first and its last second count as valid.
enum class TCertValidity { cvValid, cvNotYet, cvExpired };
TCertValidity CertValidityNow(std::chrono::sys_seconds notBefore,
                              std::chrono::sys_seconds notAfter);

// True with text explaining why the certificate is not valid at Now().
bool CertValidityProblem(const X509* x509, std::string& text);

// The local wall-clock time of an instant (to the second), at most 31.12.9999 23:59:59.
TNaiveDateTime ToLocalDateTime(std::chrono::sys_seconds t);
template <class Duration>
TNaiveDateTime ToLocalDateTime(std::chrono::sys_time<Duration> t) {
    return ToLocalDateTime(std::chrono::floor<std::chrono::seconds>(t));
}
// "dd.mm.yyyy hh:nn" of a calendar value.
std::string FormatCertDateTime(TNaiveDateTime t);

// DER of the certificate as one line of Base64.
std::string GetCertX509Base64(const std::string& fileName, const std::string& password);
// The Base64 body of a PEM text on one line (marker lines dropped).
std::string PemBody(std::string_view pem);
// Base64 in 64-character lines between the certificate markers; PEM text unchanged.
std::string PemWrap(std::string_view data);

// The text of the earliest entry of the library's error queue; the entry leaves the queue.
std::string OpenSSLErrorText();

// ---- Functions that report into a TErr (context "CheckCert" or "CrtGS") ----

// Loads with expiry check ("Certifikát podpisu"); true when it loads and passes both checks.
[[nodiscard]] bool CheckCertificate(TErr& err, const std::string& fileName,
                                    const std::string& password, const std::string& attrRegex,
                                    TCertDataType dataType);
// GetSubjectField with decoding ("Certifikát " + file name without path), no expiry check.
[[nodiscard]] bool GetCertSubject(TErr& err, const std::string& fileName,
                                  const std::string& password, const std::string& fieldName,
                                  std::string& value, TCertDataType dataType);
// Fills info from the certificate ("Certifikát podpisu"), no expiry check.
[[nodiscard]] bool GetCertInfo(TErr& err, const std::string& fileName, const std::string& password,
                               const std::string& attrRegex, TCertDataType dataType,
                               TCertInfo& info);

// Why fileName could not be read with password (kind by its name); cfNone when it can be.
// message receives what failed ("Certifikát NAME nelze načíst: soubor je prázdný").
TCertFault CertFileFault(const std::string& fileName, const std::string& password,
                         std::string* message = nullptr);

// ---- What the EET service takes ----

// Why EET cannot sign with the key of a certificate read from a PKCS#12 file, in Czech (EET
// takes RSA 2048 only); empty when it can, or when the certificate came without its key.
std::string EETKeyProblem(const TCertInfo& info);
// Why a certificate read by GetCertInfo is not valid at Now(), in Czech: "Certifikát ještě není
// platný ..." or "Platnost certifikátu skončila ..."; empty while it is valid.
std::string ValidityProblem(const TCertInfo& info);
// Both problems of a certificate read by GetCertInfo, each one line; none for a usable one.
std::vector<std::string> EETCertProblems(const TCertInfo& info);
// Whether a certificate's CN names the taxpayer with this DIČ, the one comparison of the two:
// exactly, as the DIČ reaches the EET service as it is and must be the certificate's.
bool CnNamesDic(std::string_view cn, std::string_view dic);

// A certificate file chosen for a taxpayer, read with its password.
struct TChosenCert {
    bool opened = false;  // info holds its data
    TCertInfo info;
    // Why EET cannot take it, each one line: EETCertProblems when it opens, else the reason a
    // right password would not mend; none for a usable one or a wrong password.
    std::vector<std::string> problems;
};
// Reads fileName (kind by its name) as a chosen certificate; err receives the reading's error.
TChosenCert ReadChosenCert(TErr& err, const std::string& fileName, const std::string& password);
// "Certifikát NAME nelze pro EET použít:" followed by the problems, a line each.
std::string ChosenCertProblemText(const std::string& certName,
                                  const std::vector<std::string>& problems);

// ---- Certificate report ----

inline constexpr int crfShowFileName = 1;  // the file name in the warning line
inline constexpr int crfFrameWarning = 2;  // a warning framed by "!" lines and blank lines
inline constexpr int crfEmptyIfValid = 4;  // empty text when there is nothing to warn about
inline constexpr int crfSkipIssuer = 8;    // no issuer line

// Issuer and validity lines, with a warning when the certificate has expired or expires within
// daysWarn days of Now(). Every line starts with prefix and ends with CR LF.
std::string CertReportText(const TCertInfo& info, int flags, std::string_view prefix, int daysWarn);

}  // namespace tarvik
