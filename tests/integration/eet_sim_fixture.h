#pragma once
// The local EET service as a child process of a test.
#include <openssl/ssl.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/test_support.h"

namespace tarvik::test {

// bin/eet-simulator on a free port of 127.0.0.1, stopped with SIGTERM when destroyed.
class EetSimulator {
  public:
    // certDir is reused between simulators of one test so certificates are made once.
    EetSimulator(const std::filesystem::path& certDir, const std::vector<std::string>& switches);
    ~EetSimulator();
    EetSimulator(const EetSimulator&) = delete;
    EetSimulator& operator=(const EetSimulator&) = delete;

    bool started() const { return !url_.empty(); }
    const std::string& url() const { return url_; }  // the service endpoint
    std::string caFile() const { return (certDir_ / "ca.pem").string(); }
    int port() const { return port_; }
    std::string output() const;  // its stdout so far
    std::string errors() const;  // its stderr so far
    // Stops it; its exit status (-1 when it did not end by itself with a status).
    int Stop();

  private:
    std::filesystem::path certDir_;
    std::filesystem::path outFile_;
    std::filesystem::path errFile_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string url_;
};

// Posts body to url over TLS (exactly the version given) trusting caFile only; false when no
// HTTP answer came back.
struct HttpAnswer {
    bool answered = false;
    int status = 0;
    std::string body;
    std::string error;
};
HttpAnswer PostSoap(const EetSimulator& sim, const std::string& body, int timeoutMs = 10000,
                    int tlsVersion = TLS1_2_VERSION);

}  // namespace tarvik::test
