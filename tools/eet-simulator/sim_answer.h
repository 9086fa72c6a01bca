#pragma once
// The signed Odpoved envelope, shaped like the public service's answers.
#include <chrono>
#include <optional>
#include <string>

#include "sim_request.h"

namespace tarvik::sim {

struct AnswerStyle {
    std::string prefix = "soapenv";  // prefix of the SOAP envelope namespace
    bool sign = true;
    bool tamper = false;  // one byte of the body changed after signing
    std::optional<int> warning;
    bool errorText = true;     // Chyba carries the text of its code
    std::string entityTarget;  // when set, an external entity pointing here is declared and used
};

struct ServiceKey {
    std::string keyPem;
    std::string certPem;
};

// Texts of the EET error codes as the service sends them.
std::string EetErrorText(int code);
std::string EetWarningText(int code);

// "YYYY-MM-DDTHH:MM:SS+HH:MM" in local time.
std::string FormatXmlDateTime(std::chrono::system_clock::time_point t);

// Throws std::runtime_error when the answer cannot be signed.
std::string BuildAnswer(const RequestFacts& facts, const AnswerStyle& style, const ServiceKey& key,
                        std::chrono::system_clock::time_point now);

// A SOAP fault, for answers with an HTTP error status.
std::string BuildFault(const std::string& text);

}  // namespace tarvik::sim
