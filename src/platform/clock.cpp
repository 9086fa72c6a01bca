/*
 * Gives the program its current time, either from the system clocks or from a fixed time that
 * ScopedClockOverride sets for the whole process. One mutex guards that optional fixed time. Each
 * override saves what it replaced and restores it when destroyed, so nested overrides must end in
 * reverse order of creation.
 */
#include "platform/clock.h"

#include <mutex>
#include <optional>

namespace tarvik {

namespace {

// Function-local statics are built on first use, so the lock and the time exist whenever any
// caller first needs them.
std::mutex& OverrideLock() {
    static std::mutex m;
    return m;
}

std::optional<TimePoint>& OverrideTime() {
    static std::optional<TimePoint> t;
    return t;
}

}  // namespace

TimePoint Now() {
    {
        std::lock_guard lock(OverrideLock());
        if (OverrideTime()) return *OverrideTime();
    }
    return std::chrono::system_clock::now();
}

// The override branch counts from the system clock's epoch and the other branch from the steady
// clock's, so only differences taken within one mode are meaningful.
std::int64_t TickCountMs() {
    {
        std::lock_guard lock(OverrideLock());
        if (OverrideTime()) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       OverrideTime()->time_since_epoch())
                .count();
        }
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ScopedClockOverride::ScopedClockOverride(TimePoint fixed) {
    std::lock_guard lock(OverrideLock());
    hadPrevious_ = OverrideTime().has_value();
    if (hadPrevious_) previous_ = *OverrideTime();
    OverrideTime() = fixed;
}

ScopedClockOverride::~ScopedClockOverride() {
    std::lock_guard lock(OverrideLock());
    if (hadPrevious_) {
        OverrideTime() = previous_;
    } else {
        OverrideTime().reset();
    }
}

void ScopedClockOverride::Set(TimePoint t) {
    std::lock_guard lock(OverrideLock());
    OverrideTime() = t;
}

void ScopedClockOverride::Advance(std::chrono::milliseconds by) {
    std::lock_guard lock(OverrideLock());
    if (OverrideTime()) *OverrideTime() += by;
}

}  // namespace tarvik
