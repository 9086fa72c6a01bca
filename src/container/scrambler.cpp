#include "container/scrambler.h"

#include "platform/base64.h"

namespace tarvik {
namespace {

uint32_t SwapHalves(uint32_t key) {
    return (key >> 16) | (key << 16);
}

constexpr uint32_t kInverseOf3 = 0xAAAAAAABu;  // 3 * kInverseOf3 == 1 (mod 2^32)

uint32_t PowerOf3(std::size_t e) {
    uint32_t result = 1;
    uint32_t base = 3;
    for (; e != 0; e >>= 1) {
        if ((e & 1) != 0) result *= base;
        base *= base;
    }
    return result;
}

// The scrambler XORs the little-endian word k_i = K * 3^i at every offset i of the text, the
// words overlapping, so byte p receives byte 0 of k_p, byte 1 of k_(p-1), byte 2 of k_(p-2)
// and byte 3 of k_(p-3). Key streams give that byte for p going up or down.
class KeyStream {
  public:
    // Positioned at p (0 <= p < n).
    KeyStream(uint32_t key, std::size_t p) : pos_(p) {
        const uint32_t kp = key * PowerOf3(p);
        k_[0] = kp;
        for (std::size_t d = 1; d < 4; ++d) k_[d] = p >= d ? k_[d - 1] * kInverseOf3 : 0;
    }
    unsigned char Byte() const {
        return static_cast<unsigned char>(k_[0] ^ (k_[1] >> 8) ^ (k_[2] >> 16) ^ (k_[3] >> 24));
    }
    void Up() {
        k_[3] = k_[2];
        k_[2] = k_[1];
        k_[1] = k_[0];
        k_[0] *= 3u;
        ++pos_;
    }
    void Down() {
        k_[0] = k_[1];
        k_[1] = k_[2];
        k_[2] = k_[3];
        k_[3] = pos_ >= 4 ? k_[3] * kInverseOf3 : 0;
        --pos_;
    }

  private:
    uint32_t k_[4];
    std::size_t pos_;
};

// The first run scrambles the text, the second its reversal; the four padding bytes of the
// classic description only ever receive bytes that are cut off, so the result at j is
// text[n-1-j] ^ first(n-1-j) ^ second(j). Pairs j and n-1-j are swapped in one pass.
void ScrambleWithFirstKey(char* text, std::size_t n, uint32_t k1) {
    if (n == 0) return;
    auto* p = reinterpret_cast<unsigned char*>(text);
    const uint32_t k2 = SwapHalves(k1);
    KeyStream firstUp(k1, 0), secondUp(k2, 0);
    KeyStream firstDown(k1, n - 1), secondDown(k2, n - 1);
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    for (; lo < hi; ++lo, --hi) {
        const unsigned char a = p[lo];
        const unsigned char b = p[hi];
        p[lo] = static_cast<unsigned char>(b ^ firstDown.Byte() ^ secondUp.Byte());
        p[hi] = static_cast<unsigned char>(a ^ firstUp.Byte() ^ secondDown.Byte());
        firstUp.Up();
        secondUp.Up();
        firstDown.Down();
        secondDown.Down();
    }
    if (lo == hi) p[lo] = static_cast<unsigned char>(p[lo] ^ firstUp.Byte() ^ secondUp.Byte());
}

}  // namespace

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
