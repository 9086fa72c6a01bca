#pragma once
// Catches what goes to the frame's log hooks for the lifetime of the object.
#include <cstdint>
#include <string>
#include <vector>

#include "app/log_hooks.h"

namespace tarvik::test {

struct CapturedLogLine {
    int level = 0;
    std::string sender;
    std::int32_t errNr = 0;
    std::string text;
    bool noPrepare = false;
};

class LogCapture {
  public:
    LogCapture() { SetFrameLogHooks(Hook(3), Hook(9)); }
    ~LogCapture() { SetFrameLogHooks({}, {}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts in order, of every level.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& line : lines) texts.push_back(line.text);
        return texts;
    }

    std::vector<CapturedLogLine> lines;

  private:
    TFrameLogHook Hook(int level) {
        return [this, level](std::string_view sender, std::int32_t errNr, std::string_view text,
                             bool noPrepare) {
            lines.push_back({level, std::string(sender), errNr, std::string(text), noPrepare});
        };
    }
};

}  // namespace tarvik::test
