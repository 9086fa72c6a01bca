#pragma once
// Named markers of running instances: "mutexes" as flock'ed lock files and a named POSIX shared
// memory block. "Local\NAME" lives in $XDG_RUNTIME_DIR (else /tmp, per user), "Global\NAME"
// in /tmp.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik {

// Held until destroyed (or the process ends).
class NamedMutex {
  public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens the marker; ExistedBefore() tells whether another live process holds it. A folder
    // given holds the lock files instead of /tmp and the runtime folder (tests).
    [[nodiscard]] bool Create(std::string_view name, std::string* error = nullptr,
                              std::string_view folder = {});
    void Release();

    bool IsOpen() const { return fd_ >= 0; }
    bool ExistedBefore() const { return existed_; }
    const std::string& LockPath() const { return path_; }

  private:
    int fd_ = -1;
    bool existed_ = false;
    std::string path_;
};

// Mapped until destroyed; the block is removed when the last instance holding it lets go.
class NamedSharedMemory {
  public:
    NamedSharedMemory() = default;
    ~NamedSharedMemory();
    NamedSharedMemory(NamedSharedMemory&& other) noexcept;
    NamedSharedMemory& operator=(NamedSharedMemory&& other) noexcept;
    NamedSharedMemory(const NamedSharedMemory&) = delete;
    NamedSharedMemory& operator=(const NamedSharedMemory&) = delete;

    // Opens or creates the block (zero-filled when created); CreatedHere() tells which. folder:
    // as for NamedMutex.
    [[nodiscard]] bool Create(std::string_view name, std::size_t size = 1024,
                              std::string* error = nullptr, std::string_view folder = {});
    void Release();

    bool IsOpen() const { return data_ != nullptr; }
    bool CreatedHere() const { return created_; }
    char* Data() const { return static_cast<char*>(data_); }
    std::size_t Size() const { return size_; }

  private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool created_ = false;
    int holdFd_ = -1;  // shared lock: "an instance holds the block"
    std::string shmName_;
    std::string lockBase_;
};

}  // namespace tarvik
