// The key of a certificate and what the EET service takes: RSA 2048, valid now, the CN equal to
// the DIČ; what a certificate chosen for a taxpayer tells of that.
#include <openssl/evp.h>

#include "crypto/certificates.h"

namespace tarvik {
namespace lib = libeay32dyn;

namespace {

// EETKeyProblem accepts a key only when its type name equals exactly this string and its size is
// exactly this many bits.
constexpr std::string_view kEETKeyType = "RSA";
constexpr int kEETKeyBits = 2048;

// RSA-PSS gets its own name, so such a key fails the exact "RSA" comparison. Other kinds use the
// library's short name; EVP_PKEY_NONE, or an id the library cannot name, gives an empty string,
// which EETKeyProblem reports as a key of unknown kind.
std::string KeyTypeName(int id) {
    switch (id) {
        case EVP_PKEY_RSA:
            return "RSA";
        case EVP_PKEY_RSA_PSS:
            return "RSA-PSS";
        case EVP_PKEY_EC:
            return "EC";
        case EVP_PKEY_DSA:
            return "DSA";
        case EVP_PKEY_ED25519:
            return "Ed25519";
        case EVP_PKEY_ED448:
            return "Ed448";
        default:
            break;
    }
    const char* name = id != EVP_PKEY_NONE ? lib::OBJ_nid2sn(id) : nullptr;
    return name != nullptr ? name : "";
}

}  // namespace

// Both outputs are reset first, so a certificate without a readable public key yields "" and 0.
void CertKeyOf(const X509* x509, std::string& type, int& bits) {
    type.clear();
    bits = 0;
    const EVP_PKEY* key = lib::X509_get0_pubkey(x509);
    if (key == nullptr) return;
    type = KeyTypeName(lib::EVP_PKEY_get_base_id(key));
    bits = lib::EVP_PKEY_get_bits(key);
}

std::string EETKeyProblem(const TCertInfo& info) {
    // Only a certificate read as PKCS#12 is judged; a PEM or DER read never yields a key problem.
    if (info.ReadAs != ctP12) return {};
    if (info.KeyType == kEETKeyType && info.KeyBits == kEETKeyBits) return {};
    std::string key = info.KeyType.empty() ? "neznámého druhu" : info.KeyType;
    // A size of 0 is left out, so an unknown key reads only "neznámého druhu".
    if (info.KeyBits > 0) key += " " + std::to_string(info.KeyBits) + " bitů";
    return "Klíč certifikátu je " + key + ", EET přijímá jen klíč RSA 2048 bitů: použijte " +
           "certifikát EET s klíčem RSA 2048 bitů.";
}

// The key problem comes before the validity problem, and empty texts are dropped, so an empty
// vector means neither check objected.
std::vector<std::string> EETCertProblems(const TCertInfo& info) {
    std::vector<std::string> problems;
    for (std::string problem : {EETKeyProblem(info), ValidityProblem(info)})
        if (!problem.empty()) problems.push_back(std::move(problem));
    return problems;
}

bool CnNamesDic(std::string_view cn, std::string_view dic) {
    return cn == dic;
}

TChosenCert ReadChosenCert(TErr& err, const std::string& fileName, const std::string& password) {
    TChosenCert chosen;
    chosen.opened = GetCertInfo(err, fileName, password, "", ctDetect, chosen.info);
    if (chosen.opened) {
        chosen.problems = EETCertProblems(chosen.info);
    } else if (std::string why; PasswordNotToBlame(CertFileFault(fileName, password, &why))) {
        chosen.problems.push_back(why);
    }
    return chosen;
}

std::string ChosenCertProblemText(const std::string& certName,
                                  const std::vector<std::string>& problems) {
    std::string text = "Certifikát " + certName + " nelze pro EET použít:";
    for (const std::string& problem : problems) text += "\n" + problem;
    return text;
}

}  // namespace tarvik
