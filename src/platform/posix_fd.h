#pragma once
// A POSIX file descriptor closed on every path.
#include <unistd.h>

#include <string_view>

namespace tarvik {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now so the caller sees the error of close().
    [[nodiscard]] bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

// Writes all of bytes, through short writes and interruptions; false with errno set.
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);

}  // namespace tarvik
