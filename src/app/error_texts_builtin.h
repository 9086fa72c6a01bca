#pragma once
// The compiled-in error texts: INI-style lines as in the override files, escapes unresolved.
#include <string_view>

namespace tarvik {

extern const std::string_view kBuiltinErrorTexts;

}  // namespace tarvik
