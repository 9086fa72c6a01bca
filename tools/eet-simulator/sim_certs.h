#pragma once
// The simulator's own certificates: a CA that clients are told to trust, the TLS server
// certificate for localhost/127.0.0.1 and the certificate that signs the answers.
#include <string>

namespace tarvik::sim {

struct SimCertificates {
    std::string caFile;  // PEM; what a client puts into its trusted CA setting
    std::string serverCertPem;
    std::string serverKeyPem;
    std::string serviceCertPem;
    std::string serviceKeyPem;
};

// Reuses the set in dir when complete, otherwise makes a new one there. Throws
// std::runtime_error with the reason on failure.
SimCertificates EnsureSimCertificates(const std::string& dir);

}  // namespace tarvik::sim
