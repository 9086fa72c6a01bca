#pragma once
// Whether a certificate file serves a taxpayer with a password: one verdict, in Czech, for
// "cert info", "card set", "card check" and the window's certificate choice.
#include <string>
#include <string_view>
#include <vector>

#include "crypto/certificates.h"

namespace tarvik {

enum class TCertVerdictKind {
    cvUsable,         // opens, EET takes it, valid for more than the warning period
    cvEnding,         // usable, but its validity ends within the warning period
    cvMissing,        // no such file
    cvNoPassword,     // a PKCS#12 file and no password to open it with
    cvWrongPassword,  // the password does not open it (the library's word; nothing else found)
    cvUnusable,       // EET cannot take it: see problems
};

struct TCertVerdict {
    TCertVerdictKind kind = TCertVerdictKind::cvMissing;
    bool opened = false;  // info holds its data
    TCertInfo info;
    // For cvUnusable: why, each one line, Czech, without the file's name.
    std::vector<std::string> problems;

    bool Usable() const {
        return kind == TCertVerdictKind::cvUsable || kind == TCertVerdictKind::cvEnding;
    }
};

// The validity end that "cert info" and "card check" warn about.
inline constexpr int kCertWarnDays = 30;

// How a certificate file is read: what each front end has always done with a link and with the
// reading's errors. The reading has an error object of its own either way.
enum class TCertReading {
    crRegularOnly,  // a file of the card ("card check", "card set" in the card folder): only a
                    // regular file counts (a link is missing); nothing is logged
    crNamed,        // a file named on the command line outside the card: a link is followed, as
                    // the save's copy follows it, to a regular file; nothing is logged
    crAsPicked,     // the window: the file the user picked, a link too; the reading's errors go
                    // to the program's log as the window's other errors do
};

TCertVerdict JudgeCertFile(const std::string& file, const std::string& password,
                           TCertReading reading = TCertReading::crRegularOnly);

// "Heslo k certifikátu NAME nesouhlasí" (no full stop: the caller says what to do).
std::string CertPasswordMismatch(std::string_view certName);

}  // namespace tarvik
