#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "platform/core_dumps.h"
#include "platform/message_language.h"

namespace {

// Whether stdout is a pipe whose reader has gone away.
bool ReaderGone() {
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

// The results count only when they reached stdout: flushed and closed without a write error. A
// reader that went away (a closed pipe) ends the program quietly, as other tools do; any other
// failure (a full disk) is told. Either way the exit code is no longer 0.
int DeliverStdout(int code) {
    errno = 0;
    bool ok =
        static_cast<bool>(std::cout.flush()) && std::fflush(stdout) == 0 && !std::ferror(stdout);
    int error = ok ? 0 : errno;
    const bool gone = !ok && (error == EPIPE || ReaderGone());
    if (std::fclose(stdout) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return code;
    if (!gone && error != EPIPE)
        std::cerr << "Výstup programu nelze zapsat: "
                  << (error != 0 ? std::strerror(error) : "chyba zápisu") << "\n";
    return code == tarvik::cli::kExitOk ? tarvik::cli::kExitFailed : code;
}

}  // namespace

int main(int argc, char** argv) {
    // Passwords pass through this process; a failure leaves dumps as the system has them.
    (void)tarvik::DisableCoreDumps();
    // A reader that goes away must not end the program in the middle of writing a card.
    std::signal(SIGPIPE, SIG_IGN);
    tarvik::UseDesktopMessageLanguage();
    const std::vector<std::string> args(argv, argv + argc);
    const int code =
        tarvik::cli::RunCli(args, {std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1});
    return DeliverStdout(code);
}
