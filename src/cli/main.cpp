#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "platform/core_dumps.h"

int main(int argc, char** argv) {
    // Passwords pass through this process; a failure leaves dumps as the system has them.
    tarvik::DisableCoreDumps();
    const std::vector<std::string> args(argv, argv + argc);
    return tarvik::cli::RunCli(args, {std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1});
}
