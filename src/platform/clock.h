#pragma once
// The one clock of the program, so tests can fix the time instead of sleeping.
#include <chrono>
#include <cstdint>

namespace tarvik {

using TimePoint = std::chrono::system_clock::time_point;

// The current time, or the time of the innermost ScopedClockOverride.
TimePoint Now();

// Milliseconds of a monotonic counter; under an override it follows the overridden time.
std::int64_t TickCountMs();

// Fixes Now() for its lifetime (process wide); restores the previous state when destroyed.
class ScopedClockOverride {
  public:
    explicit ScopedClockOverride(TimePoint fixed);
    ~ScopedClockOverride();
    ScopedClockOverride(const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

    void Set(TimePoint t);
    void Advance(std::chrono::milliseconds by);

  private:
    bool hadPrevious_;
    TimePoint previous_;
};

}  // namespace tarvik
