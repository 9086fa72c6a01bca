#pragma once
// The state of TLogZq, shared by log.cpp and log_settings.cpp.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "app/cached_file.h"
#include "app/log.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace tarvik {

inline constexpr std::string_view kCrLf = "\r\n";

struct TLogZq::Impl {
    // fLoggingCritSect: file names, delta time, the switch flags.
    mutable std::mutex lock;
    std::atomic<bool> enabled{true};
    std::atomic<int> disableCount{0};
    std::atomic<int> level{0};
    std::atomic<unsigned> options{0};
    std::atomic<TDisplayLogLines> display{TDisplayLogLines::dllAlwaysNoInit};
    std::atomic<int> cacheSize{0};
    std::atomic<int> writeTimeInterval{1000};
    std::atomic<int> autodeleteOlderThan{14};
    std::atomic<int> deleteOtherOlderThan{30};
    std::atomic<int> lastLinesCount{50};
    std::atomic<bool> doDeleteOnDestroy{true};

    std::string logFileName;              // full path
    std::string logJustFileNameNoSuffix;  // "TarvikSet.log" without the suffix
    TimePoint logDeltaTime{};             // subtracted from printed times
    bool deltaActive = false;
    TimePoint lastLineTime{};
    bool hasLastLine = false;
    // Each switch line is logged once per log (one log per program run).
    bool debugLogged = false;
    bool debugStdLogged = false;
    bool noDebugLogged = false;

    TCachedFileWithBak logFile;
    TCachedFileWithBak errFile;

    mutable std::mutex ringLock;
    std::deque<std::string> ring;

    // Flush timer.
    std::mutex timerLock;
    std::condition_variable timerCv;
    bool timerStop = false;
    std::thread timer;

    void StartTimer(TLogZq& owner) {
        std::lock_guard guard(timerLock);
        if (timer.joinable()) return;
        timerStop = false;
        timer = std::thread([this, &owner] {
            std::unique_lock waitLock(timerLock);
            while (!timerStop) {
                const int ms = std::max(10, writeTimeInterval.load() / 2);
                timerCv.wait_for(waitLock, std::chrono::milliseconds(ms));
                if (timerStop) break;
                waitLock.unlock();
                owner.FlushDue();
                waitLock.lock();
            }
        });
    }

    void StopTimer() {
        std::thread t;
        {
            std::lock_guard guard(timerLock);
            timerStop = true;
            t = std::move(timer);
        }
        timerCv.notify_all();
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    }

    void AddToRing(const std::string& line) {
        std::lock_guard guard(ringLock);
        ring.push_back(line);
        const auto limit = static_cast<size_t>(std::max(0, lastLinesCount.load()));
        while (ring.size() > limit) ring.pop_front();
    }

    std::string TakeRing() {
        std::lock_guard guard(ringLock);
        std::string text;
        for (const auto& l : ring) text.append(l).append(kCrLf);
        ring.clear();
        return text;
    }

    bool RingEmpty() const {
        std::lock_guard guard(ringLock);
        return ring.empty();
    }

    // Deletes files below LogDir matching `matches` and older than `days`.
    template <typename Pred>
    void DeleteOldFiles(int days, Pred matches) {
        const std::string dir = ExtractFilePath(logFile.FileName());
        if (days <= 0 || dir.empty()) return;
        // In seconds: neither a file stamped centuries ahead nor a large day count overflows.
        const auto limit =
            std::chrono::floor<std::chrono::seconds>(Now()) - std::chrono::days(days);
        for (const DirEntry& e : ListDirectory(dir, true)) {
            if (e.isDirectory || !matches(e.name)) continue;
            auto t = FileLastWriteTime(e.path);
            // One that cannot be deleted stays until the next pruning.
            if (t && std::chrono::floor<std::chrono::seconds>(*t) < limit) (void)DeleteFile(e.path);
        }
    }
};

}  // namespace tarvik
