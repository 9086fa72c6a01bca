#include "container/container_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/base64.h"
#include "platform/posix_fd.h"

namespace tarvik {
namespace {

constexpr std::size_t kPage = 4096;
// Blocks from this size on are mapped on their own.
constexpr std::size_t kMapFrom = 1 << 20;

bool Fail(std::string* error, int err) {
    if (error != nullptr) *error = std::strerror(err);
    return false;
}

// Reads up to size bytes to buf; returns how many, or -1 with errno set.
ssize_t ReadFully(int fd, char* buf, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buf + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Opens path for reading; with noLinks a link at path is refused. Fills st. O_NONBLOCK: a FIFO
// in place of the file must not hang the open; the callers refuse what is no regular file.
int OpenForReading(const std::string& path, bool noLinks, struct stat& st, std::string* error) {
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noLinks ? O_NOFOLLOW : 0));
    if (fd < 0) {
        Fail(error, errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        Fail(error, errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TByteBuffer::~TByteBuffer() {
    Release();
}

void TByteBuffer::Release() {
    if (data_ == nullptr) return;
    if (mapped_)
        ::munmap(data_, capacity_);
    else
        std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

bool TByteBuffer::Allocate(std::size_t capacity) {
    Release();
    if (capacity >= kMapFrom) {
        const std::size_t length = (capacity + kPage - 1) / kPage * kPage;
        void* p =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        // Only a hint: without huge pages the block works the same.
        ::madvise(p, length, MADV_HUGEPAGE);
        data_ = static_cast<char*>(p);
        capacity_ = length;
        mapped_ = true;
    } else {
        data_ = static_cast<char*>(std::malloc(capacity == 0 ? 1 : capacity));
        if (data_ == nullptr) return false;
        capacity_ = capacity;
        mapped_ = false;
    }
    return true;
}

bool TByteBuffer::Resize(std::size_t size) {
    if (size > capacity_ && !Allocate(size)) return false;
    size_ = size;
    return true;
}

bool TByteBuffer::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    TByteBuffer bigger;
    if (!bigger.Allocate(capacity)) return false;
    if (size_ > 0) std::memcpy(bigger.data_, data_, size_);
    bigger.size_ = size_;
    std::swap(data_, bigger.data_);
    std::swap(size_, bigger.size_);
    std::swap(capacity_, bigger.capacity_);
    std::swap(mapped_, bigger.mapped_);
    return true;
}

char* TByteBuffer::Extend(std::size_t n) {
    if (size_ + n > capacity_ && !Reserve(std::max(size_ + n, capacity_ * 2))) return nullptr;
    char* at = data_ + size_;
    size_ += n;
    return at;
}

void TByteBuffer::Append(std::string_view bytes) {
    char* at = Extend(bytes.size());
    if (at == nullptr) throw std::bad_alloc();
    std::memcpy(at, bytes.data(), bytes.size());
}

void TByteBuffer::Shrink(std::size_t size) {
    if (size >= size_) return;
    size_ = size;
    if (!mapped_) return;
    const std::size_t keep = (size + kPage - 1) / kPage * kPage;
    if (keep < capacity_ && keep > 0) {
        ::munmap(data_ + keep, capacity_ - keep);
        capacity_ = keep;
    }
}

void TByteBuffer::Forget(std::size_t begin, std::size_t end) {
    if (!mapped_) return;
    begin = (begin + kPage - 1) / kPage * kPage;
    end = std::min(end, capacity_) / kPage * kPage;
    if (begin < end) ::madvise(data_ + begin, end - begin, MADV_DONTNEED);
}

bool ReadFileToBuffer(const std::string& path, TByteBuffer& out, std::string* error) {
    struct stat st {};
    Fd fd(OpenForReading(path, false, st, error));
    if (fd.get() < 0) return false;
    if (!S_ISREG(st.st_mode)) return Fail(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // A file that grows while it is read is cut at the size it had; the document check
    // refuses what that leaves.
    if (!out.Resize(static_cast<std::size_t>(st.st_size))) return Fail(error, ENOMEM);
    const ssize_t n = ReadFully(fd.get(), out.data(), out.size());
    if (n < 0) return Fail(error, errno);
    out.Shrink(static_cast<std::size_t>(n));
    return true;
}

bool ReadBase64FileToBuffer(const std::string& path, TByteBuffer& out, std::string* error) {
    struct stat st {};
    Fd fd(OpenForReading(path, false, st, error));
    if (fd.get() < 0) return false;
    if (!S_ISREG(st.st_mode)) return Fail(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    const auto size = static_cast<std::size_t>(st.st_size);
    // As in ReadFileToBuffer, a file that grows while it is read is cut at the size it had.
    if (!out.Resize(size / 4 * 3 + 3)) return Fail(error, ENOMEM);
    constexpr std::size_t kPiece = 1 << 18;
    const std::unique_ptr<char[]> piece(new (std::nothrow) char[kPiece]);
    if (!piece) return Fail(error, ENOMEM);
    TBase64Decoder decoder;
    std::size_t done = 0;
    std::size_t written = 0;
    while (done < size) {
        const ssize_t n = ReadFully(fd.get(), piece.get(), std::min(kPiece, size - done));
        if (n < 0) return Fail(error, errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
        written += decoder.Decode(std::string_view(piece.get(), static_cast<std::size_t>(n)),
                                  out.data() + written);
    }
    out.Shrink(written);
    return true;
}

bool ReadRegularFile(const std::string& path, TByteBuffer& out, std::string* error) {
    struct stat st {};
    Fd fd(OpenForReading(path, true, st, error));
    if (fd.get() < 0) return false;
    if (!S_ISREG(st.st_mode)) return Fail(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (!out.Resize(static_cast<std::size_t>(st.st_size))) return Fail(error, ENOMEM);
    ssize_t n = ReadFully(fd.get(), out.data(), out.size());
    if (n < 0) return Fail(error, errno);
    out.Resize(static_cast<std::size_t>(n));
    // A file that grew after the look at its size is read to its end.
    char more[65536];
    while ((n = ReadFully(fd.get(), more, sizeof more)) > 0)
        out.Append(std::string_view(more, static_cast<std::size_t>(n)));
    if (n < 0) return Fail(error, errno);
    return true;
}

}  // namespace tarvik
