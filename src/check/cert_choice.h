#pragma once
// Choosing a taxpayer's certificate, one service for the window (its button and a template) and
// "card set": the file read and judged by the one verdict, the DIČ taken from its CN, and the
// "X" that clears the name but keeps the path.
#include <string>
#include <string_view>

#include "card/card_config.h"
#include "check/cert_verdict.h"

namespace tarvik {

// What choosing a certificate does with a DIČ the taxpayer already has.
enum class TDicFromCert {
    dcReplace,  // the certificate's CN replaces it
    dcKeep,     // it stays, even when the CN differs
};

// A CN that may become a DIČ: one without control characters, which would reach a terminal and
// the card as they are.
bool CnUsableAsDic(std::string_view cn);

// What a choice found and did to the DIČ.
struct TCertChoice {
    bool read = false;  // a password was given, so the file was read: verdict says what it is
    TCertVerdict verdict;
    bool dicTaken = false;    // the DIČ became the certificate's CN
    bool dicDiffers = false;  // the DIČ now differs from the CN of a certificate that opened
};

// Makes file taxpayer t's certificate. With a password the file is read as reading says; the CN
// of a certificate that opens decides the DIČ as dic says (a CN that is no usable DIČ leaves it
// alone), also when EET cannot take the certificate: the caller decides what that means.
TCertChoice ChooseCertificate(TaxpayerSettings& t, const std::string& file,
                              const std::string& password, TDicFromCert dic, TCertReading reading);

// "X": the certificate's name and password go; the path stays for the save and the test.
void ClearCertificateName(TaxpayerSettings& t);

}  // namespace tarvik
