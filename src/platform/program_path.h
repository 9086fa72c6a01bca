#pragma once
// Where the running program is and what it is called.
#include <string>

namespace tarvik {

std::string ExecutablePath();      // full path of the running executable (/proc/self/exe)
std::string ExecutableFileName();  // its file name, e.g. "TarvikSet" or "tarvikset-cli"
std::string ExecutableDir();       // its folder, one trailing "/"
// "TarvikSet" for the window and the CLI alike: names the settings and log files.
std::string ProgramName();

}  // namespace tarvik
