/*
 * Finds the running executable through the /proc/self/exe link and derives its file name and
 * folder from that path.
 */
#include "platform/program_path.h"

#include <unistd.h>

#include <climits>

#include "platform/files.h"

namespace tarvik {

std::string ExecutablePath() {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from n. A failed read gives an
    // empty path and so an empty name and folder.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string ExecutableFileName() {
    return ExtractFileName(ExecutablePath());
}

std::string ExecutableDir() {
    return IncludeTrailingSlash(ExtractFilePath(ExecutablePath()));
}

std::string ProgramName() {
    return "TarvikSet";
}

}  // namespace tarvik
