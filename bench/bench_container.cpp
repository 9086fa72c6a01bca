// Packing and unpacking of a 20 MB card folder, and the scrambler on 20 MB: both must stay
// linear, since update packages and box data files reach tens of megabytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/terr.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "container/scrambler.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvik;

constexpr size_t kMB = 1024 * 1024;

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// A folder of 20 MB: one large firmware image (beyond the parser's default text limit) and
// a few smaller files.
class Workspace {
  public:
    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "tarvik-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        root_ = tmpl + "/";
        ForceDirectories(Src());
        ForceDirectories(Out());
        WriteFileBytes(Src() + "firmware.img", RandomBytes(14 * kMB, 1));
        for (int i = 0; i < 6; ++i)
            WriteFileBytes(Src() + "part" + std::to_string(i) + ".bin", RandomBytes(kMB, 2 + i));
    }
    ~Workspace() { DeleteTree(root_); }
    std::string Src() const { return root_ + "src/"; }
    std::string Out() const { return root_ + "out/"; }
    std::string Package() const { return root_ + "eetdata.raw"; }

  private:
    std::string root_;
};

Workspace& Shared() {
    static Workspace ws;
    return ws;
}

void BM_PackFolder20MB(benchmark::State& state) {
    Workspace& ws = Shared();
    TErr err;
    for (auto _ : state) {
        if (!FilesToXMLFile(err, ws.Package(), ws.Src(), kDefaultContainerKey, kDefaultContainerKey,
                            "data", "ueet"))
            state.SkipWithError("packing failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 20 * kMB));
}
BENCHMARK(BM_PackFolder20MB)->Unit(benchmark::kMillisecond);

void BM_UnpackFolder20MB(benchmark::State& state) {
    Workspace& ws = Shared();
    TErr err;
    if (!FilesToXMLFile(err, ws.Package(), ws.Src(), kDefaultContainerKey, kDefaultContainerKey,
                        "data", "ueet")) {
        state.SkipWithError("packing failed");
        return;
    }
    for (auto _ : state) {
        if (!FilesFromXMLFile(err, ws.Package(), ws.Out(), nullptr, kDefaultContainerKey,
                              kDefaultContainerKey, "data", "ueet"))
            state.SkipWithError(("unpacking failed: " + err.EStr()).c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 20 * kMB));
}
BENCHMARK(BM_UnpackFolder20MB)->Unit(benchmark::kMillisecond);

void BM_Scramble20MB(benchmark::State& state) {
    const std::string data = RandomBytes(20 * kMB, 9);
    for (auto _ : state) benchmark::DoNotOptimize(ScrambleXor(data, kDefaultContainerKey));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Scramble20MB)->Unit(benchmark::kMillisecond);

void BM_ScrambleBase64RoundTrip20MB(benchmark::State& state) {
    const std::string data = RandomBytes(20 * kMB, 10);
    for (auto _ : state) {
        const std::string text = ScrambleXorBase64(data, kDefaultContainerKey);
        benchmark::DoNotOptimize(UnscrambleXorBase64(text, kDefaultContainerKey));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ScrambleBase64RoundTrip20MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
