#pragma once
// The two-layer XOR scrambler shared by the file container (contents and whole document)
// and the service access code. Works on bytes; the Base64 forms wrap it in the container's
// Base64 (76-character lines, CR LF).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

// Scrambles bytes with key; an empty input yields an empty text.
std::string ScrambleXor(std::string_view bytes, uint32_t key);
// Inverse of ScrambleXor with the same key.
std::string UnscrambleXor(std::string_view bytes, uint32_t key);

// The same on n bytes in place (one pass, no copy).
void ScrambleXorInPlace(char* bytes, std::size_t n, uint32_t key);
void UnscrambleXorInPlace(char* bytes, std::size_t n, uint32_t key);

// Each of the two runs of the scrambler XORs a key stream into the text; the second run works
// on the text turned around. XorKeyStreamAt XORs the stream of key at the places [at, at + n)
// into bytes, so that a long text can be unscrambled a piece at a time: UnscrambleXor of n bytes
// is the stream of UnscrambleFirstRunKey(key) from 0, the bytes turned around, then the stream
// of key from 0.
void XorKeyStreamAt(char* bytes, std::size_t n, uint32_t key, uint64_t at);
uint32_t UnscrambleFirstRunKey(uint32_t key);

// ScrambleXor followed by Base64 encoding; empty for an empty input.
std::string ScrambleXorBase64(std::string_view bytes, uint32_t key);
// Base64 decoding followed by UnscrambleXor; empty when the text decodes to nothing. The box
// reads such values; the program only writes them, and tests read them back with this.
std::string UnscrambleXorBase64(std::string_view base64, uint32_t key);

}  // namespace tarvik
