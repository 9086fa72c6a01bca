#include "container/scrambler.h"

#include <algorithm>

#include "platform/base64.h"

namespace tarvik {
namespace {

uint32_t SwapHalves(uint32_t key) {
    return (key >> 16) | (key << 16);
}

// XORs the little-endian word k at every offset 0 .. n-1 of buf (n + 4 bytes long), with
// k tripled after each step; the words overlap.
void XorRun(std::string& buf, size_t n, uint32_t k) {
    auto* p = reinterpret_cast<unsigned char*>(buf.data());
    for (size_t i = 0; i < n; ++i) {
        p[i] ^= static_cast<unsigned char>(k);
        p[i + 1] ^= static_cast<unsigned char>(k >> 8);
        p[i + 2] ^= static_cast<unsigned char>(k >> 16);
        p[i + 3] ^= static_cast<unsigned char>(k >> 24);
        k *= 3u;
    }
}

std::string Scramble(std::string_view bytes, uint32_t key) {
    const size_t n = bytes.size();
    if (n == 0) return {};
    std::string w;
    w.reserve(n + 4);
    w.append(bytes);
    w.append(4, ' ');
    XorRun(w, n, key);
    std::reverse(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(n));
    XorRun(w, n, SwapHalves(key));
    w.resize(n);
    return w;
}

}  // namespace

std::string ScrambleXor(std::string_view bytes, uint32_t key) {
    return Scramble(bytes, key);
}

std::string UnscrambleXor(std::string_view bytes, uint32_t key) {
    return Scramble(bytes, SwapHalves(key));
}

std::string ScrambleXorBase64(std::string_view bytes, uint32_t key) {
    return Base64Encode(ScrambleXor(bytes, key), Base64Lines::Lines76);
}

std::string UnscrambleXorBase64(std::string_view base64, uint32_t key) {
    return UnscrambleXor(Base64Decode(base64), key);
}

}  // namespace tarvik
