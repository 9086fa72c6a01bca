#pragma once
// The EET test of one taxpayer as data: its steps with their states and lines, the code of the
// service's answer and what failed. The report is rendered from it; callers that decide on the
// result read the data, never the report's wording.
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

enum class TTestStepKind {
    tskCertFile,  // the certificate file is there
    tskCertLoad,  // it opens with the password; its data and what EET cannot take
    tskCrypt,     // a test request is signed with it
    tskServer,    // the exchange with the service
};

enum class TTestStepState { tssOk, tssFailed };

struct TTestStep {
    TTestStepKind Kind = TTestStepKind::tskCertFile;
    TTestStepState State = TTestStepState::tssOk;
    // The step's lines as the report shows them, each ended by CR LF (the last may not be).
    std::string Text;
};

struct TTaxpayerTestResult {
    bool Ok = false;
    // Lines before the steps: switches that keep receipts from the service.
    std::vector<std::string> Notices;
    std::vector<TTestStep> Steps;
    // The code of the service's answer, when it answered with one.
    std::optional<int> EetCode;
    // What failed, in Czech, its lines joined by "\n"; empty when Ok.
    std::string Failure;
};

// The report's text: the notices, then the steps, each later step after a blank line.
std::string TaxpayerTestReport(const TTaxpayerTestResult& result);

}  // namespace tarvik
