#pragma once
// A crash must not leave the certificate passwords of a session in a core file.
#include <string>

namespace tarvik {

// Switches core dumps of this process off (core size limit 0, not dumpable), which also keeps
// other processes of the same user from reading its memory. False with the system's message
// when either step fails.
[[nodiscard]] bool DisableCoreDumps(std::string* error = nullptr);

}  // namespace tarvik
