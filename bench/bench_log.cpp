// The log's cache: lines collected in memory against a file opened for every line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/log.h"

namespace {

// Each run gets its own temporary folder, and the log file goes into a Log subfolder of it. Cache
// size 0 is compared with 65536.
void LogLines(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "tarvik-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    {
        tarvik::TLogZq log;
        log.SetLogFileName(dir + "/Log/TarvikSet.log");
        log.SetLogToFileLevel(3);
        log.SetLogCacheSize(static_cast<int>(state.range(0)));
        for (auto _ : state) log.Log("TTarvikSet", 0, "Uložení karty: p_cust.ini zapsán");
        // Flushes the cache while the log still exists, before the folder is removed.
        log.WriteNowAll();
    }
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LogLines)->Arg(0)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
