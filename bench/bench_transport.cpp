// The EET exchange on its worker thread: how long the caller takes to see a finished worker.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "eetclient/soap_transport.h"

namespace {

// The worker's exchange takes range(0) microseconds; Send returns as soon as it notices.
void WorkerAnswerTaken(benchmark::State& state) {
    const auto work = std::chrono::microseconds(state.range(0));
    tarvik::TSOAPSender sender;
    sender.Exchange = [work](const tarvik::TSOAPCall&, std::string& res, std::string&) {
        if (work.count() > 0) std::this_thread::sleep_for(work);
        res = "<answer/>";
        return 1;
    };
    std::string res;
    std::string err;
    for (auto _ : state) {
        if (sender.Send("bench", "https://127.0.0.1/", "<request/>", res, err, "a", 5000) != 1)
            state.SkipWithError("no answer");
    }
}
BENCHMARK(WorkerAnswerTaken)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
