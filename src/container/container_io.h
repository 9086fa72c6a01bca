#pragma once
// Whole files in and out of memory for the container codec: one buffer per file, sized once,
// so that a large package never sits in memory twice.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik {

// Bytes in one block of memory that can give back its tail (decoding in place shrinks a
// package). Large blocks are mapped with huge pages where the system offers them: a package
// of tens of megabytes then costs a few page faults instead of thousands.
class TByteBuffer {
  public:
    TByteBuffer() = default;
    ~TByteBuffer();
    TByteBuffer(const TByteBuffer&) = delete;
    TByteBuffer& operator=(const TByteBuffer&) = delete;

    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }
    // Room for size bytes; the contents are not kept when the block has to grow. False when
    // there is no memory for it.
    bool Resize(std::size_t size);
    // Keeps the first size bytes and releases what it can of the rest of the block.
    void Shrink(std::size_t size);
    // Room for at least capacity bytes, keeping the contents. False when there is no memory.
    bool Reserve(std::size_t capacity);
    // n more bytes at the end (contents kept); returns where they begin, null when there is no
    // memory for them.
    char* Extend(std::size_t n);
    void Append(std::string_view bytes);
    // Gives the memory of the whole pages inside [begin, end) back to the system; what they
    // held is lost (reads as zeros).
    void Forget(std::size_t begin, std::size_t end);

  private:
    void Release();
    // A new block of at least capacity bytes; the old one is released.
    bool Allocate(std::size_t capacity);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

// Reads the whole file; error receives the system's message on failure.
bool ReadFileToBuffer(const std::string& path, TByteBuffer& out, std::string* error);

// Reads the whole file and decodes it as Base64 (Base64DecodeTo) into out, piece by piece:
// the text itself is never all in memory.
bool ReadBase64FileToBuffer(const std::string& path, TByteBuffer& out, std::string* error);

// Reads a regular file into out (its capacity is reused); a link or anything else that is not a
// regular file is refused, also when it replaced the file after the folder was listed.
bool ReadRegularFile(const std::string& path, TByteBuffer& out, std::string* error);

}  // namespace tarvik
