#include "container/scrambler.h"

#include <cstring>

#include "platform/base64.h"

namespace tarvik {
namespace {

uint32_t SwapHalves(uint32_t key) {
    return (key >> 16) | (key << 16);
}

constexpr uint32_t kStep = 6561;  // 3^8
// kStep * kStepInverse == 1 (mod 2^32): Newton's steps from an odd number.
constexpr uint32_t Inverse(uint32_t a) {
    uint32_t x = a;
    for (int i = 0; i < 5; ++i) x *= 2u - a * x;
    return x;
}
constexpr uint32_t kStepInverse = Inverse(kStep);
static_assert(kStep * kStepInverse == 1u);

// The key word of offset i: key * 3^i.
uint32_t KeyWord(uint32_t key, std::size_t i) {
    uint32_t power = 1;
    for (uint32_t base = 3; i > 0; i >>= 1, base *= base)
        if ((i & 1) != 0) power *= base;
    return key * power;
}

// The stream byte of offset i: the words of offsets i-3 ... i overlap there, each with its
// own byte (little-endian).
unsigned char StreamByte(uint32_t key, std::size_t i) {
    uint32_t b = 0;
    for (std::size_t back = 0; back < 4 && back <= i; ++back)
        b ^= KeyWord(key, i - back) >> (8 * back);
    return static_cast<unsigned char>(b);
}

// The stream of eight offsets at a time from the start, forward: their words make one 64-bit
// mask, and what sticks out of it goes into the next one.
class TForwardStream {
  public:
    explicit TForwardStream(uint32_t key) {
        for (int d = 0; d < 8; ++d) k_[d] = KeyWord(key, static_cast<std::size_t>(d));
    }
    uint64_t Next() {
        uint64_t mask = carry_;
        for (int d = 0; d < 8; ++d) mask ^= uint64_t{k_[d]} << (8 * d);
        carry_ = (k_[5] >> 24) ^ (k_[6] >> 16) ^ (k_[7] >> 8);
        for (uint32_t& k : k_) k *= kStep;
        return mask;
    }

  private:
    uint32_t k_[8];
    uint64_t carry_ = 0;
};

// The same backward from offset start (at least 8), eight offsets lower at each step.
class TBackwardStream {
  public:
    TBackwardStream(uint32_t key, std::size_t start) {
        for (int d = 0; d < 8; ++d) k_[d] = KeyWord(key, start + static_cast<std::size_t>(d));
    }
    uint64_t Next() {
        uint32_t lower[8];
        for (int d = 0; d < 8; ++d) lower[d] = k_[d] * kStepInverse;
        uint64_t mask = (lower[5] >> 24) ^ (lower[6] >> 16) ^ (lower[7] >> 8);
        for (int d = 0; d < 8; ++d) {
            mask ^= uint64_t{k_[d]} << (8 * d);
            k_[d] = lower[d];
        }
        return mask;
    }

  private:
    uint32_t k_[8];
};

uint64_t Load(const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

void Store(unsigned char* p, uint64_t word) {
    std::memcpy(p, &word, 8);
}

// The stream of k1 over the text, the text reversed, the stream of k1 with its halves
// swapped over it - in one pass from both ends: byte j of the result is byte n-1-j of the
// text with the first stream's byte of n-1-j and the second's of j. The four padding bytes
// of the classic description only ever receive bytes that are cut off in the end, so the
// runs work on the text alone.
void ScrambleWithFirstKey(char* text, std::size_t n, uint32_t k1) {
    auto* p = reinterpret_cast<unsigned char*>(text);
    const uint32_t k2 = SwapHalves(k1);
    std::size_t front = 0;
    std::size_t back = n;  // the back block is [back - 8, back)
    if (n >= 16) {
        TForwardStream first(k1);
        TForwardStream second(k2);
        TBackwardStream firstBack(k1, n - 8);
        TBackwardStream secondBack(k2, n - 8);
        for (; front + 16 <= back; front += 8, back -= 8) {
            const uint64_t f = Load(p + front) ^ first.Next();
            const uint64_t b = Load(p + back - 8) ^ firstBack.Next();
            Store(p + front, __builtin_bswap64(b) ^ second.Next());
            Store(p + back - 8, __builtin_bswap64(f) ^ secondBack.Next());
        }
    }
    // Fewer than 16 bytes in the middle.
    unsigned char middle[16];
    const std::size_t m = back - front;
    for (std::size_t i = 0; i < m; ++i) middle[i] = p[front + i] ^ StreamByte(k1, front + i);
    for (std::size_t i = 0; i < m; ++i)
        p[front + i] = middle[m - 1 - i] ^ StreamByte(k2, front + i);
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
