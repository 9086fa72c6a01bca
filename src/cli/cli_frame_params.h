#pragma once
// The frame parameters tarvikset-cli takes before its command word, checked before anything is
// started, so a typo never lets the program run on another card or with other settings.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_command.h"

namespace tarvik::cli {

// Whether arg is a frame parameter the program knows, in any form the frame reads ("-debug",
// "--appdir=X", "/appdir:X"); used to tell that one stands after the command.
bool IsFrameParameter(std::string_view arg);

// The usage error of the words args[1..first) before the command word at args[first]: an
// unknown or misspelt name, a value missing or given to a switch, a parameter given twice, an
// option of a command put before it. Nothing when they are all right. The help and version
// switches are left to the caller.
std::optional<std::string> FrameParametersError(const std::vector<std::string>& args,
                                                std::size_t first,
                                                const std::vector<TCliCommand>& commands);

}  // namespace tarvik::cli
