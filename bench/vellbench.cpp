// The benchmark program: the memcpy baseline first, then every registered benchmark.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace {

// x_memcpy is a plain ratio: the console reporter would print it with a seconds unit, since
// the framework computes it as an inverted rate.
class RatioConsoleReporter : public benchmark::ConsoleReporter {
public:
    RatioConsoleReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown = runs;
        for (Run& run : shown) {
            auto it = run.counters.find("x_memcpy");
            if (it != run.counters.end()) it->second.flags = benchmark::Counter::kDefaults;
        }
        ConsoleReporter::ReportRuns(shown);
    }
};

bool console_format(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0) return std::strcmp(argv[i] + 19, "console") == 0;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool console = console_format(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_render_size();
    bench_measure_memcpy();
    benchmark::AddCustomContext("memcpy_1280x720_us", std::to_string(bench_memcpy_seconds() * 1e6));
    RatioConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(console ? &reporter : nullptr);
    benchmark::Shutdown();
    return 0;
}
