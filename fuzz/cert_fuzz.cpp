// Certificate files from anywhere: PKCS#12, PEM and DER, by the kind the name says or found
// out. Everything that loads goes through the subject fields, the validity dates and the
// report; its UTC and local validity must name the same instants (local time is UTC here).
#include <string>

#include "app/terr.h"
#include "crypto/certificates.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik;
    if (size < 1) return 0;
    const std::string& scratch = fuzz::ScratchDir();
    static const char* const kNames[] = {"cert.bin", "cert.pem", "cert.der", "cert.p12"};
    const auto type = static_cast<TCertDataType>(data[0] & 3);
    const std::string password = (data[0] & 4) != 0 ? "eet" : "";
    const std::string path = scratch + kNames[data[0] & 3];
    const std::string_view bytes = fuzz::AsText(data + 1, size - 1);
    fuzz::WriteFile(path, bytes);

    TErr err;
    TCertInfo info;
    if (GetCertInfo(err, path, password, "", type, info)) {
        if (ToLocalDateTime(info.NotAfterUTC) != info.NotAfterLoc ||
            ToLocalDateTime(info.NotBeforeUTC) != info.NotBeforeLoc)
            fuzz::Broken("UTC and local validity differ: " + FormatCertDateTime(info.NotAfterLoc));
        CertReportText(info, crfFrameWarning | crfShowFileName, "  ", 30);
    }
    std::string value;
    (void)GetCertSubject(err, path, password, "O", value, type);  // only that it returns

    TCertData cert;
    cert.certdata = std::string(bytes);
    cert.password = password;
    cert.DataType = type;
    cert.FailIfExpired = (data[0] & 8) != 0;
    cert.attrcheckregex = (data[0] & 16) != 0 ? "CN=CZ[0-9]+" : "";
    cert.certdescr = "Certifikát";
    try {
        libeay32dyn::X509Ptr x509;
        LoadCertificate(cert, x509);
    } catch (const std::exception&) {
    }
    return 0;
}
