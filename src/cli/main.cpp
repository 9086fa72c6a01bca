#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "platform/message_language.h"

int main(int argc, char** argv) {
    tarvik::UseDesktopMessageLanguage();
    const std::vector<std::string> args(argv, argv + argc);
    return tarvik::cli::RunCli(args, {std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1});
}
