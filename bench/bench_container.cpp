// The file container codec on card folders of 5, 20 and 80 MB in four files: packing,
// unpacking and listing, with throughput and the memory one operation adds at its peak
// (against the package size), and the scrambler alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "app/terr.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "container/scrambler.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvik;

constexpr size_t kMB = 1024 * 1024;

// Each 32-bit draw of mt19937 supplies four bytes, lowest byte first. The last draw is cut short
// when size is not a multiple of four: for size 6, the second draw gives only its two low bytes.
// The same seed always gives the same bytes.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t v = gen();
        for (size_t k = 0; k < 4 && i + k < size; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
    }
    return s;
}

// A card folder of megabytes MB in four files, and the update package made of it.
class Workspace {
  public:
    // Any failure aborts, because no benchmark can run without the data. Each of the four files
    // holds bytes_/4 bytes and gets seeds 1 to 4. For 5 MB that is 1,310,720 bytes each, and the
    // four add up exactly to PayloadBytes. The package is then packed once from src/ with the
    // default key for both files and data, under the update tags.
    explicit Workspace(size_t megabytes) : bytes_(megabytes * kMB) {
        std::string tmpl = (fs::temp_directory_path() / "tarvik-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own buffer.
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        root_ = tmpl + "/";
        if (!ForceDirectories(Src()) || !ForceDirectories(Out())) std::abort();
        for (int i = 0; i < 4; ++i) {
            if (!WriteFileBytes(Src() + "part" + std::to_string(i) + ".bin",
                                RandomBytes(bytes_ / 4, static_cast<unsigned>(i + 1))))
                std::abort();
        }
        TErr err;
        if (!FilesToXMLFile(err, Package(), Src(), kDefaultContainerKey, kDefaultContainerKey,
                            kUpdateFilesTag, kUpdateRootTag))
            std::abort();
    }
    ~Workspace() { (void)DeleteTree(root_); }  // a temporary folder left is no result
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    std::string Src() const { return root_ + "src/"; }
    std::string Out() const { return root_ + "out/"; }
    std::string Package() const { return root_ + "package.uef"; }
    std::string Repacked() const { return root_ + "repacked.uef"; }
    size_t PayloadBytes() const { return bytes_; }
    // Read from disk on each call. The package holds the container's overhead as well as the
    // payload.
    double PackageBytes() const { return static_cast<double>(fs::file_size(Package())); }

  private:
    std::string root_;
    size_t bytes_;
};

// Keeps one workspace per size in a static map, built on first use and kept until exit. Building
// the folder and package therefore stays out of the timed loops, and Pack, Unpack and List of one
// size share it.
Workspace& Shared(size_t megabytes) {
    static std::map<size_t, std::unique_ptr<Workspace>> spaces;
    auto& ws = spaces[megabytes];
    if (!ws) ws = std::make_unique<Workspace>(megabytes);
    return *ws;
}

// Resident memory of the process from /proc/self/status (Linux), in bytes: "VmRSS:" now,
// "VmHWM:" its peak since the last reset.
double MemoryFigure(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads whitespace-separated tokens; the wanted key is followed by its value in kB. If the
    // file or key is missing, the result is 0.
    while (status >> key) {
        double kb = 0;
        if (key == name && status >> kb) return kb * 1024;
        // Skips the rest of a line that does not start with the key, so its numbers are never
        // taken as keys.
        status.ignore(1 << 16, '\n');
    }
    return 0;
}
// Sets the peak to the memory in use now and returns that.
double ResetPeakMemory() {
    // Writing "5" to clear_refs makes the kernel reset VmHWM to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5" << std::flush;
    return MemoryFigure("VmRSS:");
}

// Runs op once per iteration and reports bytes of payload per second and the most memory one
// operation added to the process, also as a multiple of the package size.
template <class Op>
void RunCodec(benchmark::State& state, const Workspace& ws, Op op) {
    double added = 0;
    for (auto _ : state) {
        // The peak is reset before each operation, so each iteration measures only its own growth.
        // The largest growth over all iterations is kept.
        const double before = ResetPeakMemory();
        if (!op()) {
            state.SkipWithError("the operation failed");
            // Stops at the first failure, so no counters are set for a failing run.
            return;
        }
        added = std::max(added, MemoryFigure("VmHWM:") - before);
    }
    // Counts payload, not package bytes, so pack, unpack and list can be compared. Ten runs at 80
    // MB give 838,860,800 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ws.PayloadBytes()));
    state.counters["peak_added_MB"] = added / kMB;
    // For example, 40 MB added on a package of 100 MB gives 0.4.
    state.counters["added_per_package"] = added / ws.PackageBytes();
}

void BM_Pack(benchmark::State& state) {
    Workspace& ws = Shared(static_cast<size_t>(state.range(0)));
    TErr err;
    RunCodec(state, ws, [&] {
        // Writes repacked.uef, so the shared package that Unpack and List read stays untouched.
        return FilesToXMLFile(err, ws.Repacked(), ws.Src(), kDefaultContainerKey,
                              kDefaultContainerKey, kUpdateFilesTag, kUpdateRootTag);
    });
}

void BM_Unpack(benchmark::State& state) {
    Workspace& ws = Shared(static_cast<size_t>(state.range(0)));
    TErr err;
    RunCodec(state, ws, [&] {
        // Extracts into out/ on every iteration, over the files of the previous one. nullptr asks
        // for no list of written files.
        return FilesFromXMLFile(err, ws.Package(), ws.Out(), nullptr, kDefaultContainerKey,
                                kDefaultContainerKey, kUpdateFilesTag, kUpdateRootTag);
    });
}

void BM_List(benchmark::State& state) {
    Workspace& ws = Shared(static_cast<size_t>(state.range(0)));
    TErr err;
    RunCodec(state, ws, [&] {
        // The storage is built inside the timed operation, so its setup is measured too.
        TFilesXmlStorage storage(err);
        storage.XMLRootName = kUpdateRootTag;
        storage.XMLFilesTagName = kUpdateFilesTag;
        // Same key for card file and data, as the package was packed.
        storage.DecodeXORCardFile = storage.DecodeXORCardData = kDefaultContainerKey;
        uint64_t total = 0;
        const bool ok =
            storage.FilesListXMLData(ws.Package(), ws.Out(),
                                     [&](const std::string&, uint64_t size,
                                         std::optional<std::chrono::system_clock::time_point>) {
                                         total += size;
                                         return true;
                                     });
        // The sizes must add up to the payload, which shows that the listing reached all four
        // files.
        return ok && total == ws.PayloadBytes();
    });
}

// Timed by wall clock, so waiting on the disk counts.
BENCHMARK(BM_Pack)->Arg(5)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Unpack)->Arg(5)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_List)->Arg(5)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Scramble20MB(benchmark::State& state) {
    // One buffer is scrambled over and over in place, so no allocation is timed. DoNotOptimize
    // keeps the writes.
    std::string data = RandomBytes(20 * kMB, 9);
    for (auto _ : state) {
        ScrambleXorInPlace(data.data(), data.size(), kDefaultContainerKey);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Scramble20MB)->Unit(benchmark::kMillisecond);

void BM_ScrambleBase64RoundTrip20MB(benchmark::State& state) {
    const std::string data = RandomBytes(20 * kMB, 10);
    for (auto _ : state) {
        // Counts raw bytes for a scramble to Base64 text and back again.
        const std::string text = ScrambleXorBase64(data, kDefaultContainerKey);
        benchmark::DoNotOptimize(UnscrambleXorBase64(text, kDefaultContainerKey));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ScrambleBase64RoundTrip20MB)->Unit(benchmark::kMillisecond);

// The machine in the output: processor model and cores.
std::string CpuModel() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("cpu_model", CpuModel());
    benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
    benchmark::Initialize(&argc, argv);
    // Unknown arguments end the program with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
