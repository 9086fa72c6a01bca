#include "platform/program_path.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/files.h"
#include "platform/frame_params.h"

namespace tarvik {

std::string ExecutablePath() {
    char buf[PATH_MAX];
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

std::string AppDirFrom(const FrameParams& params) {
    const auto dir = params.Value("appdir");
    if (!dir || dir->empty()) return ExecutableDir();
    const std::filesystem::path full(ExpandPath(*dir, CurrentDir()));
    return IncludeTrailingSlash(full.lexically_normal().string());
}

}  // namespace tarvik
