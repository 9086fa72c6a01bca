/*
 * Starts the eet-simulator as a child process on a port it picks itself, learns its address by
 * polling the child's saved output for a marker line, and stops it when destroyed. After
 * construction a test reads url, caFile and dumps. An empty url means the service never announced
 * itself, either because it failed to start or because it exited.
 */
#pragma once
// The local EET service for the window's "Test".
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/process_runner.h"
#include "support/test_support.h"

namespace tarvik::test {

// bin/eet-simulator on a free port, saving what it receives; stopped when destroyed.
class LocalService {
  public:
    explicit LocalService(const std::filesystem::path& folder,
                          const std::vector<std::string>& switches = {})
        : out_(folder / "service-out.txt") {
        // Every request the service receives is saved under dumps, so a test can read
        // request-1.xml after the window has sent it.
        dumps = folder / "dumps";
        std::vector<std::string> args{
            BinPath("eet-simulator").string(),   "--port",     "0",           "--cert-dir",
            (folder / "service-certs").string(), "--dump-dir", dumps.string()};
        args.insert(args.end(), switches.begin(), switches.end());
        pid_ = SpawnProcess(args, ChildEnvironment({}), out_.string(),
                            (folder / "service-err.txt").string());
        const std::string marker = "naslouchá na ";
        // The loop polls up to 6000 times at 10 ms, about a minute. It ends early once url is
        // found, or when the child has already exited.
        for (int i = 0; pid_ > 0 && i < 6000 && url.empty(); ++i) {
            const std::string out = ReadBytes(out_);
            const std::size_t at = out.find(marker);
            // end stays npos while the marker is missing or its line has no newline yet, so an
            // address still being written is never taken.
            const std::size_t end = at == std::string::npos ? at : out.find('\n', at);
            // The url is the rest of the marker's line. When the child is gone, waitpid with
            // WNOHANG reaps it, and pid_ becomes -1 so the destructor does not signal a reused
            // pid.
            if (end != std::string::npos)
                url = out.substr(at + marker.size(), end - at - marker.size());
            else if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                pid_ = -1;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // caFile lies in the certificate folder handed to the service, and is set even when the
        // start failed.
        caFile = (folder / "service-certs" / "ca.pem").string();
    }
    ~LocalService() {
        if (pid_ <= 0) return;
        // SIGTERM, then a blocking waitpid, so the child is reaped before the test's temporary
        // folder goes away.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // Copying is deleted so that only one object ever stops and reaps the child.
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // What it has said so far.
    std::string Output() const { return ReadBytes(out_); }

    std::string url;
    std::string caFile;
    std::filesystem::path dumps;

  private:
    std::filesystem::path out_;
    pid_t pid_ = -1;
};

}  // namespace tarvik::test
