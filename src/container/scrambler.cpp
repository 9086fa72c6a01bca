#include "container/scrambler.h"

#include <algorithm>
#include <cstring>

#include "platform/base64.h"

namespace tarvik {
namespace {

uint32_t SwapHalves(uint32_t key) {
    return (key >> 16) | (key << 16);
}

// XORs the little-endian word key * 3^i at every offset i < n of p; the words overlap, and the
// bytes of the last ones that reach beyond n are dropped. Eight offsets per step: their words
// make one 64-bit mask, and what sticks out of it goes into the next step's mask.
void XorKeyStream(unsigned char* p, std::size_t n, uint32_t key) {
    constexpr uint32_t kStep = 6561;  // 3^8
    uint32_t k0 = key, k1 = k0 * 3u, k2 = k1 * 3u, k3 = k2 * 3u;
    uint32_t k4 = k3 * 3u, k5 = k4 * 3u, k6 = k5 * 3u, k7 = k6 * 3u;
    uint64_t carry = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t mask = carry ^ k0 ^ (uint64_t{k1} << 8) ^ (uint64_t{k2} << 16) ^
                              (uint64_t{k3} << 24) ^ (uint64_t{k4} << 32) ^ (uint64_t{k5} << 40) ^
                              (uint64_t{k6} << 48) ^ (uint64_t{k7} << 56);
        carry = (k5 >> 24) ^ (k6 >> 16) ^ (k7 >> 8);
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        word ^= mask;
        std::memcpy(p + i, &word, 8);
        k0 *= kStep, k1 *= kStep, k2 *= kStep, k3 *= kStep;
        k4 *= kStep, k5 *= kStep, k6 *= kStep, k7 *= kStep;
    }
    const uint32_t tail[8] = {k0, k1, k2, k3, k4, k5, k6, k7};
    uint64_t mask = carry;
    for (std::size_t d = 0; i + d < n; ++d) mask ^= uint64_t{tail[d]} << (8 * d);
    for (std::size_t d = 0; i + d < n; ++d) p[i + d] ^= static_cast<unsigned char>(mask >> (8 * d));
}

// The four padding bytes of the classic description only ever receive bytes that are cut off
// in the end, so the runs work on the text alone.
void ScrambleWithFirstKey(char* text, std::size_t n, uint32_t k1) {
    auto* p = reinterpret_cast<unsigned char*>(text);
    XorKeyStream(p, n, k1);
    std::reverse(p, p + n);
    XorKeyStream(p, n, SwapHalves(k1));
}

}  // namespace

void XorKeyStreamAt(char* bytes, std::size_t n, uint32_t key, uint64_t at) {
    uint32_t power = 1;  // 3^at
    uint32_t base = 3;
    for (uint64_t e = at; e > 0; e >>= 1, base *= base)
        if (e & 1) power *= base;
    auto* p = reinterpret_cast<unsigned char*>(bytes);
    uint32_t word = key * power;
    XorKeyStream(p, n, word);
    // The words that begin before the piece reach into its first three bytes.
    constexpr uint32_t kInverseOf3 = 0xAAAAAAABu;  // 3 * this = 1 (mod 2^32)
    for (uint64_t d = 1; d <= 3 && d <= at; ++d) {
        word *= kInverseOf3;
        for (uint64_t b = d; b <= 3 && b - d < n; ++b)
            p[b - d] ^= static_cast<unsigned char>(word >> (8 * b));
    }
}

uint32_t UnscrambleFirstRunKey(uint32_t key) {
    return SwapHalves(key);
}

void ScrambleXorInPlace(char* bytes, std::size_t n, uint32_t key) {
    ScrambleWithFirstKey(bytes, n, key);
}

void UnscrambleXorInPlace(char* bytes, std::size_t n, uint32_t key) {
    ScrambleWithFirstKey(bytes, n, SwapHalves(key));
}

std::string ScrambleXor(std::string_view bytes, uint32_t key) {
    std::string out(bytes);
    ScrambleXorInPlace(out.data(), out.size(), key);
    return out;
}

std::string UnscrambleXor(std::string_view bytes, uint32_t key) {
    std::string out(bytes);
    UnscrambleXorInPlace(out.data(), out.size(), key);
    return out;
}

std::string ScrambleXorBase64(std::string_view bytes, uint32_t key) {
    return Base64Encode(ScrambleXor(bytes, key), Base64Lines::Lines76);
}

std::string UnscrambleXorBase64(std::string_view base64, uint32_t key) {
    std::string out(base64.size() / 4 * 3 + 3, '\0');
    out.resize(Base64DecodeTo(base64, out.data()));
    UnscrambleXorInPlace(out.data(), out.size(), key);
    return out;
}

}  // namespace tarvik
