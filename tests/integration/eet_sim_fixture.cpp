#include "eet_sim_fixture.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tarvik::test {

namespace {

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env{"TZ=Europe/Prague"};
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 3) != "TZ=") env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& outFile,
            const std::string& errFile) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string ReadIfThere(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const TempDir& dir) {
    const std::string out = dir.dir() + "program-out.txt";
    const std::string err = dir.dir() + "program-err.txt";
    ProgramRun run;
    const pid_t pid = Spawn(argv, ChildEnvironment(env), out, err);
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.out = ReadIfThere(out);
    run.err = ReadIfThere(err);
    return run;
}

EetSimulator::EetSimulator(const std::filesystem::path& certDir,
                           const std::vector<std::string>& switches)
    : certDir_(certDir) {
    static int started = 0;
    const std::string name = "simulator-" + std::to_string(++started);
    outFile_ = certDir.parent_path() / (name + "-out.txt");
    std::vector<std::string> argv{BinPath("eet-simulator").string(), "--port", "0", "--cert-dir",
                                  certDir.string()};
    argv.insert(argv.end(), switches.begin(), switches.end());
    pid_ = Spawn(argv, ChildEnvironment({}), outFile_.string(),
                 (certDir.parent_path() / (name + "-err.txt")).string());
    if (pid_ <= 0) return;
    // Waits for the ready line; certificates are made on the first start, which takes a moment.
    const std::string marker = "listening on https://127.0.0.1:";
    for (int i = 0; i < 6000; ++i) {
        const std::string out = output();
        const std::size_t at = out.find(marker);
        const std::size_t end = at == std::string::npos ? at : out.find('\n', at);
        if (end != std::string::npos) {
            url_ = out.substr(at + 13, end - at - 13);
            port_ = std::stoi(out.substr(at + marker.size()));
            return;
        }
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

int EetSimulator::Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HttpAnswer PostSoap(const EetSimulator& sim, const std::string& body, int timeoutMs, bool tls13) {
    httplib::SSLClient client("127.0.0.1", sim.port());
    client.set_ca_cert_path(sim.caFile().c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(std::chrono::milliseconds(timeoutMs));
    client.set_read_timeout(std::chrono::milliseconds(timeoutMs));
    SSL_CTX* ctx = client.ssl_context();
    const int version = tls13 ? TLS1_3_VERSION : TLS1_2_VERSION;
    SSL_CTX_set_min_proto_version(ctx, version);
    SSL_CTX_set_max_proto_version(ctx, version);
    HttpAnswer a;
    const auto res =
        client.Post(sim.url().substr(sim.url().find("/eet/")), body, "application/soap+xml");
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
