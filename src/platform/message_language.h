#pragma once
// The system's own messages (strerror) in the desktop's language; numbers, dates and sorting
// stay the program's own whatever the desktop says.
#include <string>

namespace tarvik {

// LC_MESSAGES from the environment, a UTF-8 LC_CTYPE (the system's texts are then UTF-8 like
// the program's own), every other category "C". Returns the LC_MESSAGES locale now in force
// ("C" when the environment names one that is not installed).
std::string UseDesktopMessageLanguage();

}  // namespace tarvik
