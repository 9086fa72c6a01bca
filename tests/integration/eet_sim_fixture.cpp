/*
 * Runs the eet-simulator program as a child process for one test, listening on a port of its own
 * choosing with the given switches. Its stdout and stderr go to files beside certDir. The
 * constructor polls stdout until the ready line appears and takes the URL and port from it;
 * output() and errors() re-read those files on each call. The destructor sends SIGTERM and reaps
 * the child. PostSoap sends a raw SOAP body over TLS pinned to one protocol version, trusting the
 * simulator's CA file.
 */
#include "eet_sim_fixture.h"

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tarvik::test {

namespace {

// A missing or unreadable file yields an empty string instead of an error.
std::string ReadIfThere(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

EetSimulator::EetSimulator(const std::filesystem::path& certDir,
                           const std::vector<std::string>& switches)
    : certDir_(certDir) {
    // A process-wide counter gives each simulator its own output files, so a new instance never
    // reads an earlier one's ready line.
    static int started = 0;
    const std::string name = "simulator-" + std::to_string(++started);
    outFile_ = certDir.parent_path() / (name + "-out.txt");
    errFile_ = certDir.parent_path() / (name + "-err.txt");
    // Port 0 lets the simulator pick a free port, which it then announces in the ready line.
    std::vector<std::string> argv{BinPath("eet-simulator").string(), "--port", "0", "--cert-dir",
                                  certDir.string()};
    argv.insert(argv.end(), switches.begin(), switches.end());
    pid_ = SpawnProcess(argv, ChildEnvironment({}), outFile_.string(), errFile_.string());
    if (pid_ <= 0) return;
    // Waits for the ready line; certificates are made on the first start, which takes a moment.
    const std::string marker = "naslouchá na https://127.0.0.1:";
    // Polling every 10 ms for up to 6000 rounds bounds the wait at about a minute.
    for (int i = 0; i < 6000; ++i) {
        const std::string out = output();
        const std::size_t at = out.find(marker);
        // Only a completed line counts, so a URL still being written is never cut short.
        const std::size_t end = at == std::string::npos ? at : out.find('\n', at);
        if (end != std::string::npos) {
            // The URL begins at "https" inside the marker and runs to the newline. std::stoi reads
            // the digits after the colon and stops at the first non-digit, such as the "/" of a
            // path.
            const std::size_t url = at + marker.find("https");
            url_ = out.substr(url, end - url);
            port_ = std::stoi(out.substr(at + marker.size()));
            return;
        }
        // A child that exits before announcing itself sets pid_ to -1 and leaves url_ empty.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

EetSimulator::~EetSimulator() {
    Stop();
}

std::string EetSimulator::output() const {
    return ReadIfThere(outFile_);
}

std::string EetSimulator::errors() const {
    return ReadIfThere(errFile_);
}

// Returns the exit status only for a normal exit. Death by the signal, a failed start or a second
// call all give -1.
int EetSimulator::Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HttpAnswer PostSoap(const EetSimulator& sim, const std::string& body, int timeoutMs,
                    int tlsVersion) {
    httplib::SSLClient client("127.0.0.1", sim.port());
    client.set_ca_cert_path(sim.caFile().c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(std::chrono::milliseconds(timeoutMs));
    client.set_read_timeout(std::chrono::milliseconds(timeoutMs));
    SSL_CTX* ctx = client.ssl_context();
    // The library's default security level refuses the versions before 1.2 by itself.
    if (tlsVersion < TLS1_2_VERSION) SSL_CTX_set_security_level(ctx, 0);
    // Equal minimum and maximum versions force exactly tlsVersion for the handshake.
    SSL_CTX_set_min_proto_version(ctx, tlsVersion);
    SSL_CTX_set_max_proto_version(ctx, tlsVersion);
    HttpAnswer a;
    const auto res =
        client.Post(sim.url().substr(sim.url().find("/eet/")), body, "application/soap+xml");
    // A transport failure leaves answered false and puts the library's error name in error.
    if (!res) {
        a.error = httplib::to_string(res.error());
        return a;
    }
    a.answered = true;
    a.status = res->status;
    a.body = res->body;
    return a;
}

}  // namespace tarvik::test
