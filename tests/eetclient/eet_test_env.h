#pragma once
// What the EET client tests share: program folders in a temporary folder, test certificates,
// a small HTTPS service on loopback and running the external XML tools.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/app_folders_in_temp.h"
#include "support/cert_factory.h"
#include "support/process_runner.h"
#include "support/test_support.h"

namespace tarvik::test {

// A CA, a taxpayer certificate (CN=dic) with its PKCS#12 file and a TLS certificate for
// "localhost", all below folder.
struct EetCerts {
    EetCerts(const std::string& folder, const std::string& dic = "CZ00000019",
             std::chrono::hours validFor = std::chrono::hours(24 * 365));
    std::string caPem;  // the CA certificate file
    std::string p12;    // the taxpayer's PKCS#12 file
    std::string password = "heslo";
    std::string certPem;     // the taxpayer's certificate file
    std::string tlsCertPem;  // the service's certificate and key files
    std::string tlsKeyPem;
};

// What the service saw of the last request.
struct SeenRequest {
    std::string method;
    std::string path;
    std::string contentType;
    bool hasSoapAction = false;
    std::string body;
};

// An HTTPS (TLS) service on 127.0.0.1 that answers every POST with answer(body).
class LocalEetService {
  public:
    LocalEetService(const EetCerts& certs, std::function<std::string(const std::string&)> answer);
    ~LocalEetService();
    // https://localhost:PORT/eet/services/EETServiceSOAP/v3
    std::string Url() const;
    SeenRequest LastRequest() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// A TCP port on 127.0.0.1 that takes connections but never reads: proof that nothing was sent.
class LoopbackListener {
  public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return port_; }
    // Whether anybody connected since the start (also one that has hung up meanwhile).
    bool Connected() const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

// An unsigned answer carrying the Odpoved inner XML given.
std::string UnsignedAnswer(const std::string& odpovedInner);

}  // namespace tarvik::test
