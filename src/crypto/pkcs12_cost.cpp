/*
 * Estimates, without the password, how many key-derivation iterations opening a PKCS#12 costs.
 * Pkcs12Iterations takes the MAC's count, then walks each authenticated safe. Plain data safes are
 * unpacked and their bags searched, recursing into nested safe-contents bags, for shrouded key
 * bags whose algorithm parameters hold a count. Encrypted safes contribute only their own
 * algorithm's count, since their contents cannot be read. Every count meets in std::max, and 0
 * means no count was found.
 */
#include "crypto/pkcs12_cost.h"

#include <algorithm>
#include <limits>

namespace tarvik {
namespace {

namespace lib = libeay32dyn;

// The maximum, so std::max keeps it and it exceeds any limit a caller compares against.
constexpr std::int64_t kTooLarge = std::numeric_limits<std::int64_t>::max();

std::int64_t Count(const ASN1_INTEGER* iter) {
    // Absent, the count is 1.
    if (iter == nullptr) return 1;
    std::int64_t v = 0;
    // ASN1_INTEGER_get_int64 returns 1 on success; a value that does not fit in int64 gives
    // kTooLarge.
    return lib::ASN1_INTEGER_get_int64(&v, iter) == 1 ? v : kTooLarge;
}

// The DER of a parameter that is a sequence, for the d2i functions.
bool SequenceOf(const ASN1_TYPE* param, const unsigned char*& der, long& size) {
    // On false, der and size are left untouched. On true they point into param's own data, which
    // stays owned by param.
    if (param == nullptr || param->type != V_ASN1_SEQUENCE || param->value.sequence == nullptr)
        return false;
    der = param->value.sequence->data;
    size = param->value.sequence->length;
    return true;
}

// PBES1 (PKCS#12 and PKCS#5 v1.5 schemes) and PBES2 with PBKDF2; 0 for anything else, which
// derives nothing from the password here or fails on its own.
std::int64_t AlgorithmIterations(const X509_ALGOR* alg) {
    const unsigned char* der = nullptr;
    long size = 0;
    if (alg == nullptr || !SequenceOf(alg->parameter, der, size)) return 0;
    // Every algorithm other than PBES2 is read as PBES1 parameters. If they do not parse, the
    // result is 0.
    if (lib::OBJ_obj2nid(alg->algorithm) != NID_pbes2) {
        PBEPARAM* pbe = lib::d2i_PBEPARAM(nullptr, &der, size);
        if (pbe == nullptr) return 0;
        const std::int64_t n = Count(pbe->iter);
        lib::PBEPARAM_free(pbe);
        return n;
    }
    // der and size are reused below for the key function's parameters.
    PBE2PARAM* pbe2 = lib::d2i_PBE2PARAM(nullptr, &der, size);
    if (pbe2 == nullptr) return 0;
    std::int64_t n = 0;
    const X509_ALGOR* kdf = pbe2->keyfunc;
    // Only PBKDF2 yields a count. Any other key function leaves n at 0, but pbe2 is still freed.
    if (kdf != nullptr && lib::OBJ_obj2nid(kdf->algorithm) == NID_id_pbkdf2 &&
        SequenceOf(kdf->parameter, der, size)) {
        if (PBKDF2PARAM* p = lib::d2i_PBKDF2PARAM(nullptr, &der, size)) {
            n = Count(p->iter);
            lib::PBKDF2PARAM_free(p);
        }
    }
    lib::PBE2PARAM_free(pbe2);
    return n;
}

// STACK_OF types are distinct, while the OPENSSL_sk_* calls take the generic stack.
const OPENSSL_STACK* Stack(const void* s) {
    return static_cast<const OPENSSL_STACK*>(s);
}

// Other bag types, certificates and plain keys among them, contribute nothing.
std::int64_t BagsIterations(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
    std::int64_t most = 0;
    for (int i = 0; bags != nullptr && i < lib::OPENSSL_sk_num(Stack(bags)); ++i) {
        const auto* bag = static_cast<const PKCS12_SAFEBAG*>(lib::OPENSSL_sk_value(Stack(bags), i));
        const int nid = lib::PKCS12_SAFEBAG_get_nid(bag);
        if (nid == NID_pkcs8ShroudedKeyBag) {
            const X509_ALGOR* alg = nullptr;
            lib::X509_SIG_get0(lib::PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
            most = std::max(most, AlgorithmIterations(alg));
        } else if (nid == NID_safeContentsBag && depth < 8) {
            most = std::max(most, BagsIterations(lib::PKCS12_SAFEBAG_get0_safes(bag), depth + 1));
        }
    }
    return most;
}

}  // namespace

std::int64_t Pkcs12Iterations(const PKCS12* p12) {
    const ASN1_INTEGER* macIter = nullptr;
    const ASN1_OCTET_STRING* mac = nullptr;
    // Only the MAC and its count are asked for; the other outputs are passed as null.
    lib::PKCS12_get0_mac(&mac, nullptr, nullptr, &macIter, p12);
    // A MAC without a count gives 1 through Count, and no MAC gives 0.
    std::int64_t most = mac != nullptr ? Count(macIter) : 0;
    lib::Pkcs7StackPtr safes(lib::PKCS12_unpack_authsafes(p12));
    // A failed unpack leaves safes null and skips the loop, so only the MAC's count is returned.
    for (int i = 0; safes && i < lib::OPENSSL_sk_num(Stack(safes.get())); ++i) {
        auto* p7 = static_cast<PKCS7*>(lib::OPENSSL_sk_value(Stack(safes.get()), i));
        const int nid = lib::OBJ_obj2nid(p7->type);
        if (nid == NID_pkcs7_data) {
            // The unpacked bags belong to bags and are freed at the end of this block.
            lib::SafeBagStackPtr bags(lib::PKCS12_unpack_p7data(p7));
            most = std::max(most, BagsIterations(bags.get(), 0));
        } else if (nid == NID_pkcs7_encrypted && p7->d.encrypted != nullptr &&
                   p7->d.encrypted->enc_data != nullptr) {
            // What lies inside is read only after decrypting it at this count; the key bags
            // there are not seen here.
            most = std::max(most, AlgorithmIterations(p7->d.encrypted->enc_data->algorithm));
        }
    }
    return most;
}

}  // namespace tarvik
