#pragma once
// Base64 (standard alphabet, "=" padding) with the line rules of the card files and containers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

enum class Base64Lines {
    None,              // one line
    AfterEach57Bytes,  // taxpayer files: CR LF after every complete 57-byte chunk, also at the end
    Lines76,           // containers: 76-character lines joined by CR LF, none at the end
};

std::string Base64Encode(std::string_view data, Base64Lines lines = Base64Lines::None);
// Appends the encoding of data to out (one allocation at most).
void Base64EncodeAppend(std::string& out, std::string_view data,
                        Base64Lines lines = Base64Lines::None);
// Writes the encoding to out, which needs Base64EncodedSize(data.size(), lines) bytes; returns
// the end of what it wrote.
char* Base64EncodeTo(std::string_view data, Base64Lines lines, char* out);
// The length of Base64Encode(data) for data of size bytes.
std::size_t Base64EncodedSize(std::size_t size, Base64Lines lines);

// Every character outside the alphabet (line breaks, "=", junk) is skipped; a dangling single
// character at the end carries no whole byte and is dropped.
std::string Base64Decode(std::string_view text);
// The same into out, which needs room for text.size() * 3 / 4 bytes and may be text.data()
// itself (decoding in place); returns the number of bytes written.
std::size_t Base64DecodeTo(std::string_view text, char* out);
// Decoding of a text that comes in pieces: the same bytes as Base64DecodeTo of the whole.
class TBase64Decoder {
  public:
    // Decodes the next piece to out, which needs room for piece.size() * 3 / 4 + 3 bytes and
    // may be piece.data() itself; returns the number of bytes written.
    std::size_t Decode(std::string_view piece, char* out);

  private:
    std::uint32_t acc_ = 0;
    int bits_ = 0;  // bits of acc_ not yet written
};

// The value (0..63) of a character of the alphabet; -1 for any other character.
int Base64CharValue(unsigned char c);

// The number of bytes Base64Decode(text) gives, without decoding.
std::size_t Base64DecodedSize(std::string_view text);

}  // namespace tarvik
