#pragma once
// Where the running program is and what it is called.
#include <string>

namespace tarvik {

class FrameParams;

std::string ExecutablePath();      // full path of the running executable (/proc/self/exe)
std::string ExecutableFileName();  // its file name, e.g. "TarvikSet" or "tarvikset-cli"
std::string ExecutableDir();       // its folder, one trailing "/"
// "TarvikSet" for the window and the CLI alike: names the settings and log files.
std::string ProgramName();

// APPDIR: the folder of -appdir=DIR (/appdir:DIR), relative to the current folder, else the
// executable's folder; absolute, one trailing "/".
std::string AppDirFrom(const FrameParams& params);

}  // namespace tarvik
