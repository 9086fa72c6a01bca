/*
 * Builds an EET client for one taxpayer with both EET switches on and the caller's cancel flag,
 * then runs its server connection test; the second overload also renders that result as report
 * text and returns whether the test passed.
 */
#include "eetclient/taxpayer_test.h"

#include "eetclient/eet_client.h"

namespace tarvik {

TTaxpayerTestResult RunTaxpayerTest(TErr& err, std::string_view sender,
                                    const TTaxpayerTestInput& input) {
    TEETCzech client(err);
    client.EET_EnabledGlobal = true;
    client.EET_EnabledSubject = true;
    client.SOAPCancel = input.Cancel;
    // The time limit is given in seconds and passed on multiplied by 1000, so 30 becomes 30000.
    client.InitEETServer(input.ServerAddress, input.CertFile, input.Password, "", "",
                         input.MDOTimeoutSec * 1000);
    client.InitCompany(input.DicPopl, input.DicPover, input.PlaceID, false, false);
    return client.TestEETServerConnect(sender);
}

bool RunTaxpayerTest(TErr& err, std::string_view sender, const TTaxpayerTestInput& input,
                     std::string& report) {
    const TTaxpayerTestResult result = RunTaxpayerTest(err, sender, input);
    report = TaxpayerTestReport(result);
    return result.Ok;
}

}  // namespace tarvik
