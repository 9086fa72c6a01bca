// eet-simulator: a local EET v3 service on 127.0.0.1 for tests and offline trials of a card.
#include <httplib.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <pthread.h>
#include <signal.h>
#include <xmlsec/base64.h>
#include <xmlsec/openssl/app.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/xmlsec.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/message_language.h"
#include "sim_answer.h"
#include "sim_certs.h"
#include "sim_options.h"
#include "sim_request.h"
#include "sim_xml.h"
#include "version.h"

namespace tarvik::sim {
namespace {

// Guards standard output so lines from concurrent handler threads and the main thread come out
// whole.
std::mutex gOutMutex;

// std::endl flushes, so whoever reads the output sees each line at once.
void Say(const std::string& line) {
    std::lock_guard lock(gOutMutex);
    std::cout << line << std::endl;
}

// The answer followed by extra blanks, sent piece by piece: the service itself never holds it.
void StreamOversized(httplib::Response& res, const std::string& answer, std::uint64_t extra) {
    // The state lives in a shared pointer because the provider lambda is stored and called
    // repeatedly; progress must carry from call to call. Example: extra 100000 gives the answer,
    // then 65536 blanks, then 34464, then done.
    struct State {
        std::string answer;
        std::uint64_t left;
        bool answerSent = false;
    };
    auto state = std::make_shared<State>(State{answer, extra});
    res.set_chunked_content_provider(
        "text/xml;charset=UTF-8", [state](std::size_t, httplib::DataSink& sink) {
            // One 64 KiB block of spaces shared by every call; each later call sends at most that
            // much.
            static const std::string kBlanks(64 * 1024, ' ');
            if (!state->answerSent) {
                state->answerSent = true;
                return sink.write(state->answer.data(), state->answer.size());
            }
            if (state->left == 0) {
                sink.done();
                return true;
            }
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(state->left, kBlanks.size()));
            state->left -= n;
            return sink.write(kBlanks.data(), n);
        });
}

// Stops waiting handlers as soon as the process is asked to end.
class StopSignal {
  public:
    // The flag is set under the lock before notifying, so every handler in WaitFor wakes and sees
    // it.
    void Raise() {
        {
            std::lock_guard lock(m_);
            stopped_ = true;
        }
        cv_.notify_all();
    }
    // Waits up to ms (forever when negative); false when stopped meanwhile.
    bool WaitFor(int ms) {
        std::unique_lock lock(m_);
        // The predicate covers spurious wakeups and a Raise that came before the wait began.
        auto stopped = [this] { return stopped_; };
        if (ms < 0)
            cv_.wait(lock, stopped);
        else
            cv_.wait_for(lock, std::chrono::milliseconds(ms), stopped);
        // True means the time ran out while no stop was asked.
        return !stopped_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool stopped_ = false;
};

// Initialises libxml2, xmlsec and its OpenSSL part for the life of Run and shuts them down in
// reverse order; copying is deleted so the shutdown happens once.
struct CryptoLibraries {
    bool ok = false;
    CryptoLibraries() {
        xmlInitParser();
        // The && chain stops at the first failed step; ok stays false and Run ends with 1.
        ok = xmlSecInit() >= 0 && xmlSecOpenSSLAppInit(nullptr) >= 0 && xmlSecOpenSSLInit() >= 0;
        // Signature values and certificates on one line, as the public service writes them.
        xmlSecBase64SetDefaultLineSize(0);
    }
    ~CryptoLibraries() {
        xmlSecOpenSSLShutdown();
        xmlSecOpenSSLAppShutdown();
        xmlSecShutdown();
        xmlCleanupParser();
    }
    CryptoLibraries(const CryptoLibraries&) = delete;
    CryptoLibraries& operator=(const CryptoLibraries&) = delete;
};

void Dump(const std::string& dir, const std::string& name, const std::string& text) {
    // Without a dump folder nothing is written; otherwise each file is written as raw bytes,
    // replacing any earlier one of the same name.
    if (dir.empty()) return;
    std::ofstream out(std::filesystem::path(dir) / name, std::ios::binary | std::ios::trunc);
    out << text;
}

// The steps run in order: libraries, certificates, optional schema, dump folder, server key and
// certificate, TLS limits, the handler, binding, the signal waiter and listening; any failure
// before listening prints a message and returns 1.
int Run(const SimOptions& o) {
    CryptoLibraries libs;
    if (!libs.ok) {
        std::cerr << "eet-simulator: knihovnu xmlsec nelze inicializovat\n";
        return 1;
    }
    SimCertificates certs;
    try {
        certs = EnsureSimCertificates(o.certDir);
    } catch (const std::filesystem::filesystem_error& e) {
        std::cerr << "eet-simulator: certifikáty služby ve složce " << o.certDir
                  << " nelze připravit: " << e.code().message() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "eet-simulator: " << e.what() << "\n";
        return 1;
    }
    XmlPtr<xmlSchema> schema;
    // Without a schema file the handler passes a null schema to CheckRequest.
    if (!o.schemaFile.empty()) {
        std::string error;
        schema = LoadSchema(o.schemaFile, error);
        if (!schema) {
            std::cerr << "eet-simulator: " << error << "\n";
            return 1;
        }
    }
    if (!o.dumpDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.dumpDir, ec);
        if (ec) {
            std::cerr << "eet-simulator: složku " << o.dumpDir
                      << " nelze vytvořit: " << ec.message() << "\n";
            return 1;
        }
    }

    // The PEM texts are read through memory BIOs; each OpenSSL object is freed by its unique_ptr
    // when Run returns.
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
        BIO_new_mem_buf(certs.serverCertPem.data(), static_cast<int>(certs.serverCertPem.size())),
        &BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(certs.serverKeyPem.data(), static_cast<int>(certs.serverKeyPem.size())),
        &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> serverCert(
        PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), &X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> serverKey(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!serverCert || !serverKey) {
        std::cerr << "eet-simulator: certifikát serveru ve složce " << o.certDir
                  << " nelze přečíst\n";
        return 1;
    }
    httplib::SSLServer server(serverCert.get(), serverKey.get());
    SSL_CTX* ctx = server.ssl_context();
    // tls13Only allows only TLS 1.3, oldTlsOnly allows 1.0 to 1.1, otherwise only 1.2 is accepted.
    const int minVersion = o.tls13Only    ? TLS1_3_VERSION
                           : o.oldTlsOnly ? TLS1_VERSION
                                          : TLS1_2_VERSION;
    const int maxVersion = o.tls13Only    ? TLS1_3_VERSION
                           : o.oldTlsOnly ? TLS1_1_VERSION
                                          : TLS1_2_VERSION;
    // The library's default security level no longer speaks the old versions at all.
    if (o.oldTlsOnly && server.is_valid()) SSL_CTX_set_security_level(ctx, 0);
    if (!server.is_valid() || SSL_CTX_set_min_proto_version(ctx, minVersion) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, maxVersion) != 1) {
        std::cerr << "eet-simulator: TLS nelze nastavit\n";
        return 1;
    }
    // A port in use is an error, never shared with another listener; answers leave at once
    // instead of waiting for the client's delayed acknowledgement (accepted sockets inherit it).
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });

    // Far beyond any Trzba; keeps a runaway client from filling the memory.
    server.set_payload_max_length(16 * 1024 * 1024);

    // State shared by all handler calls: the stop signal, the lock around checking and answering,
    // and the request counter.
    StopSignal stop;
    std::mutex cryptoMutex;
    std::atomic<int> counter{0};
    const ServiceKey serviceKey{certs.serviceKeyPem, certs.serviceCertPem};
    AnswerStyle style;
    style.prefix = o.prefix;
    style.sign = !o.unsigned_;
    style.tamper = o.tampered;
    style.warning = o.warning;
    style.entityTarget = o.entityTarget;
    style.errorText = !o.noErrorText;

    server.Post(kEetPath, [&](const httplib::Request& req, httplib::Response& res) {
        // The atomic counter numbers requests from 1, so the first exchange is dumped as
        // request-1.xml and answer-1.xml.
        const std::string n = std::to_string(++counter);
        Dump(o.dumpDir, "request-" + n + ".xml", req.body);
        if (o.neverAnswer) {
            Say("požadavek " + n + ": bez odpovědi");
            // The handler blocks until a stop signal, then returns 503 while the server is
            // shutting down.
            stop.WaitFor(-1);
            res.status = 503;
            return;
        }
        // If the stop comes during the delay the handler returns with the response untouched.
        if (o.delayMs > 0 && !stop.WaitFor(o.delayMs)) return;
        std::string answer;
        if (o.garbage) {
            Say("požadavek " + n + ": odpověď bajty, které nejsou XML");
            answer = std::string("\x01\x02 <<garbage>> \xff\xfe", 18) + " not XML &&& ";
            res.set_content(answer, "text/xml;charset=UTF-8");
        } else if (o.httpStatus > 0) {
            Say("požadavek " + n + ": odpověď se stavem HTTP " + std::to_string(o.httpStatus));
            answer = BuildFault("Simulovaná chyba HTTP " + std::to_string(o.httpStatus));
            res.status = o.httpStatus;
            res.set_content(answer, "text/xml;charset=UTF-8");
        } else {
            // Only one handler at a time checks a request and builds an answer with the shared
            // schema and service key.
            std::lock_guard lock(cryptoMutex);
            RequestFacts facts = CheckRequest(req.body, schema.get());
            // A forced answer code replaces the one the check found.
            if (o.answerCode) facts.code = *o.answerCode;
            Say("požadavek " + n + ": kód " + std::to_string(facts.code) +
                (facts.reason.empty() ? "" : " (" + facts.reason + ")"));
            try {
                answer = BuildAnswer(facts, style, serviceKey, std::chrono::system_clock::now());
                // The size is in mebibytes: 2 gives 2097152 blanks after the answer, in 32 blocks
                // of 64 KiB.
                if (o.oversizeMb > 0)
                    StreamOversized(res, answer, std::uint64_t(o.oversizeMb) << 20);
                else
                    res.set_content(answer, "text/xml;charset=UTF-8");
            } catch (const std::exception& e) {
                Say("požadavek " + n + ": odpověď nelze sestavit: " + e.what());
                // No answer is dumped for a response that could not be built.
                res.status = 500;
                return;
            }
        }
        // For an oversized answer only the answer itself is dumped, without the blanks.
        Dump(o.dumpDir, "answer-" + n + ".xml", answer);
    });

    // Port 0 lets the system choose a free port; a failed bind to a given port becomes -1 and ends
    // Run.
    int port = o.port;
    if (port == 0)
        port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port))
        port = -1;
    if (port <= 0) {
        std::cerr << "eet-simulator: na 127.0.0.1:" << o.port
                  << " nelze naslouchat: port je obsazený nebo nepovolený; zvolte jiný "
                     "parametrem --port\n";
        return 1;
    }

    // SIGINT and SIGTERM are blocked in every thread and taken here, so handlers wake up.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The waiter thread wakes on SIGINT or SIGTERM, frees handlers waiting in StopSignal, then
    // stops the server so listen returns.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        stop.Raise();
        server.stop();
    });

    Say("soubor důvěryhodné CA: " + certs.caFile);
    Say("naslouchá na https://127.0.0.1:" + std::to_string(port) + kEetPath);
    // Blocks until server.stop() is called from the waiter.
    const bool listened = server.listen_after_bind();
    // A failed listen sends SIGTERM to the process so the waiter leaves sigwait and the join below
    // returns.
    if (!listened) kill(getpid(), SIGTERM);
    waiter.join();
    return listened ? 0 : 1;
}

}  // namespace
}  // namespace tarvik::sim

int main(int argc, char** argv) {
    tarvik::UseDesktopMessageLanguage();
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any thread exists, so every thread inherits the mask and only the waiter's
    // sigwait takes these signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a client that closed its connection must not end the process.
    signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> args(argv + 1, argv + argc);
    // --version is looked for before parsing, so it works beside options that would fail to parse.
    for (const std::string& a : args) {
        if (a == "--version") {
            std::cout << "eet-simulator " << TARVIK_VERSION << "\n";
            return 0;
        }
    }
    tarvik::sim::SimOptions options;
    const std::string error = tarvik::sim::ParseSimOptions(args, options);
    if (!error.empty()) {
        std::cerr << "eet-simulator: " << error << "\n"
                  << tarvik::sim::kSimUsage << "Nápověda: eet-simulator --help\n";
        // Exit code 2 marks a command-line error, 1 a failure while running.
        return 2;
    }
    if (options.help) {
        std::cout << tarvik::sim::kSimUsage << tarvik::sim::kSimHelp;
        return 0;
    }
    // The schema path is resolved before Run, which loads it only when the result is not empty.
    options.schemaFile = tarvik::sim::ResolveSchemaFile(options.schemaFile);
    return tarvik::sim::Run(options);
}
