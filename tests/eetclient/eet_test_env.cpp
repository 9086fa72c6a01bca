/*
 * Builds the shared EET test fixtures. EetCerts creates a CA and two certificates signed by it,
 * and writes them to files. LocalEetService runs an httplib HTTPS server on a background thread
 * that records each POST and answers it through a callback. LoopbackListener keeps a listening
 * socket that is never accepted from, and UnsignedAnswer wraps inner XML in a SOAP Odpoved
 * envelope. The service's request record is guarded by a mutex, because the server thread writes
 * it while the test thread reads it.
 */
#include "eet_test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/clock.h"
#include "support/xmlsec_options_env.h"

namespace tarvik::test {
// Every certificate starts one kCertDay before now, so it is already valid when used. The taxpayer
// certificate ends validFor after now, which lets a test make it expire soon.
EetCerts::EetCerts(const std::string& folder, const std::string& dic, std::chrono::hours validFor) {
    const auto now = std::chrono::system_clock::now();
    const TestCert ca = MakeCert(
        CASpec("Test EET CA", "Testovací autorita", now - kCertDay, now + 3650 * kCertDay));
    const TestCert taxpayer = MakeCert(TaxpayerSpec(dic, now - kCertDay, now + validFor), &ca);
    // The TLS certificate names localhost both as its CN and as a subject alternative name,
    // matching the host name in Url.
    CertSpec tlsSpec{
        {{"CN", "localhost"}}, now - kCertDay, now + 30 * kCertDay, false, {"localhost"}};
    const TestCert tls = MakeCert(tlsSpec, &ca);
    // folder is joined by plain concatenation, so it must already end with a path separator.
    caPem = folder + "ca.pem";
    p12 = folder + "taxpayer.p12";
    certPem = folder + "taxpayer.pem";
    tlsCertPem = folder + "tls.pem";
    tlsKeyPem = folder + "tls.key";
    ca.WriteCertPem(caPem);
    // The taxpayer's PKCS#12 file is protected by the password member and uses AES-256.
    taxpayer.WritePkcs12(p12, password, P12Kind::Aes256);
    taxpayer.WriteCertPem(certPem);
    tls.WriteCertPem(tlsCertPem);
    tls.WriteKeyPem(tlsKeyPem);
}

struct LocalEetService::Impl {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    mutable std::mutex lock;
    SeenRequest last;
};

LocalEetService::LocalEetService(const EetCerts& certs,
                                 std::function<std::string(const std::string&)> answer)
    : d_(std::make_unique<Impl>()) {
    d_->server =
        std::make_unique<httplib::SSLServer>(certs.tlsCertPem.c_str(), certs.tlsKeyPem.c_str());
    // The handler captures the raw Impl pointer rather than this. Impl stays alive in d_ until the
    // destructor has stopped and joined the server thread.
    Impl* d = d_.get();
    d_->server->Post(".*", [d, answer](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard g(d->lock);
            d->last = {req.method, req.path, req.get_header_value("Content-Type"),
                       req.has_header("SOAPAction"), req.body};
        }
        res.set_content(answer(req.body), "text/xml; charset=utf-8");
    });
    // Allows only one request per connection, so every client request opens a new connection.
    d_->server->set_keep_alive_max_count(1);
    d_->port = d_->server->bind_to_any_port("127.0.0.1");
    // The constructor waits until the server reports that it is running, so a client started right
    // after construction finds it listening.
    d_->thread = std::thread([d] { d->server->listen_after_bind(); });
    while (!d_->server->is_running()) std::this_thread::yield();
}

// stop makes listen_after_bind return, and join waits for that. Only then may Impl and its server
// be destroyed.
LocalEetService::~LocalEetService() {
    d_->server->stop();
    d_->thread.join();
}

std::string LocalEetService::Url() const {
    return "https://localhost:" + std::to_string(d_->port) + "/eet/services/EETServiceSOAP/v3";
}

// Returns a copy. Before any request has arrived, every string is empty and hasSoapAction is
// false.
SeenRequest LocalEetService::LastRequest() const {
    std::lock_guard g(d_->lock);
    return d_->last;
}

// Port 0 in addr lets bind pick a free port, and getsockname then writes the chosen port back into
// addr. Any failing step throws.
LoopbackListener::LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no loopback listener");
    port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() {
    ::close(fd_);
}

bool LoopbackListener::Connected() const {
    // A connection waits in the queue, never accepted, even when its peer has closed it.
    pollfd pfd{fd_, POLLIN, 0};
    // A zero timeout checks without waiting. A listening socket becomes readable as soon as a
    // connection is queued.
    return ::poll(&pfd, 1, 0) > 0;
}

std::string UnsignedAnswer(const std::string& odpovedInner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:eet=\"http://fs.mfcr.cz/eet/schema/v3\"><soapenv:Body><eet:Odpoved>" +
           odpovedInner + "</eet:Odpoved></soapenv:Body></soapenv:Envelope>";
}

}  // namespace tarvik::test
