#pragma once
// Signed Trzba requests made by the tests themselves, right or wrong on purpose, to see what
// the local EET service answers. Signing uses the xmlsec1 tool; PKP and BKP use libcrypto.
#include <string>

#include "support/cert_factory.h"
#include "support/test_support.h"

namespace tarvik::test {

struct TrzbaCase {
    std::string dic = "CZ00000019";
    std::string place = "1";
    std::string amount = "0.00";
    bool verification = true;
    bool wrongBkp = false;        // a well-formed BKP that is not the digest of the PKP
    bool pkpOfOtherText = false;  // PKP (with its BKP) signed over another plaintext
    bool bodyChangedAfterSigning = false;
    bool tokenOfAnotherCert = false;  // signed by signer, token carries other
};

// The request text; empty when the xmlsec1 tool failed (the reason is in err).
std::string BuildSignedTrzba(const TestCert& signer, const TestCert& other, const TrzbaCase& c,
                             const TempDir& dir, std::string& err);

// The certificate of the answer's wsse:BinarySecurityToken written as PEM to file.
bool WriteTokenCertificate(const std::string& answer, const std::filesystem::path& file);

// xmlsec1 --verify of a SOAP message whose signed body carries an Id attribute.
bool XmlsecVerifies(const std::string& message, const std::filesystem::path& certPem,
                    const TempDir& dir);

}  // namespace tarvik::test
