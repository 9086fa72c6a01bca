#pragma once
// The "Test" action of a taxpayer page, without any window: the EET test with the taxpayer's
// values as they stand, shared by the window and the command line.
#include <string>
#include <string_view>

#include "app/terr.h"
#include "eetclient/soap_transport.h"
#include "eetclient/test_result.h"

namespace tarvik {

// One taxpayer's values as the window or the card holds them.
struct TTaxpayerTestInput {
    std::string ServerAddress;
    int MDOTimeoutSec = 0;
    std::string CertFile;  // CertPath, else card folder + CertName
    std::string Password;
    std::string DicPopl;
    std::string DicPover;
    std::string PlaceID;
    // Raised by another thread: the test ends at once with a report that says so.
    TSOAPCancel Cancel;
};

// Runs the EET test with err as the client's error object. TaxpayerTestReport gives its report.
TTaxpayerTestResult RunTaxpayerTest(TErr& err, std::string_view sender,
                                    const TTaxpayerTestInput& input);

// The same; report receives the report's text.
bool RunTaxpayerTest(TErr& err, std::string_view sender, const TTaxpayerTestInput& input,
                     std::string& report);

}  // namespace tarvik
