#pragma once
// The frame's two global log hooks (level 3 and level 9). The start-up points them at the
// application log; error objects and the dialog front end log through them, so they do not
// depend on the log class. Until set, both write nothing.
#include <cstdint>
#include <functional>
#include <string_view>

namespace tarvik {

// noPrepare: the text is logged as it is instead of passing the error-text builder.
using TFrameLogHook = std::function<void(std::string_view sender, std::int32_t errNr,
                                         std::string_view text, bool noPrepare)>;

namespace detail {
inline TFrameLogHook gFrameLogHook;   // level 3
inline TFrameLogHook gFrameLogPHook;  // level 9
}  // namespace detail

// Sets both hooks; empty functions switch them off. Call at start-up, before other threads.
inline void SetFrameLogHooks(TFrameLogHook level3, TFrameLogHook level9) {
    detail::gFrameLogHook = std::move(level3);
    detail::gFrameLogPHook = std::move(level9);
}

// Level 3: normal entries, errors, dialog lines.
inline void FrameLog(std::string_view sender, std::int32_t errNr, std::string_view text,
                     bool noPrepare = false) {
    if (detail::gFrameLogHook) detail::gFrameLogHook(sender, errNr, text, noPrepare);
}

// Level 9: details.
inline void FrameLogP(std::string_view sender, std::int32_t errNr, std::string_view text,
                      bool noPrepare = false) {
    if (detail::gFrameLogPHook) detail::gFrameLogPHook(sender, errNr, text, noPrepare);
}

}  // namespace tarvik
