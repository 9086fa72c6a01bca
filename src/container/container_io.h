#pragma once
// Whole files in and out of memory for the container codec: one buffer per file, sized once,
// so that a large package never sits in memory twice.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tarvik {

// Bytes in one heap block that can give back its tail (decoding in place shrinks a package).
class TByteBuffer {
  public:
    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_.get(), size_}; }
    // Keeps the first size bytes and releases the rest of the block.
    void Shrink(std::size_t size);

  private:
    friend bool ReadFileToBuffer(const std::string&, TByteBuffer&, std::string*);
    struct Free {
        void operator()(char* p) const noexcept;
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
};

// Reads the whole file; error receives the system's message on failure.
bool ReadFileToBuffer(const std::string& path, TByteBuffer& out, std::string* error);

// Reads a regular file into out (its capacity is reused); a link or anything else that is not a
// regular file is refused, also when it replaced the file after the folder was listed.
bool ReadRegularFile(const std::string& path, std::string& out, std::string* error);

}  // namespace tarvik
