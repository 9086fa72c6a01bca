// The EET request of the taxpayer test without the network: control codes (PKP, BKP), the
// Trzba message in its SOAP envelope and the WS-Security signature, with a certificate made
// for the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/terr.h"
#include "eetclient/eet_client.h"
#include "support/app_folders_in_temp.h"
#include "support/cert_factory.h"

namespace {

using namespace tarvik;

struct Taxpayer {
    test::AppFoldersInTemp folders;
    std::string p12 = folders.Path("taxpayer.p12");
    const std::string password = "Heslo-77";

    Taxpayer() {
        const auto now = std::chrono::system_clock::now();
        const test::TestCert ca = test::MakeCert(test::CASpec("Bench CA", "Zkušební autorita",
                                                              now - std::chrono::hours(24),
                                                              now + std::chrono::hours(24 * 900)));
        test::MakeCert(test::TaxpayerSpec("CZ00000019", now - std::chrono::hours(24),
                                          now + std::chrono::hours(24 * 300)),
                       &ca)
            .WritePkcs12(p12, password, test::P12Kind::TripleDes);
    }
};

void BM_EetRequestBuildAndSign(benchmark::State& state) {
    Taxpayer taxpayer;
    TErr err;
    TEETCzech client(err);
    client.InitEETServer(std::string(kEETPlaygroundAddress), taxpayer.p12, taxpayer.password, "",
                         "", 5000);
    client.InitCompany("CZ00000019", "", "1", false, false);
    for (auto _ : state) {
        TEETXMLReqRespData data;
        if (!client.PrepareTestRequest(data) || !client.SignRequest(data)) {
            state.SkipWithError(("the request failed: " + err.EStr()).c_str());
            return;
        }
        benchmark::DoNotOptimize(data.XMLDataRequest.data());
    }
}
BENCHMARK(BM_EetRequestBuildAndSign)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
