// show/timedemo: the whole show, headless, on fixed 40-ms steps with no pacing and the render
// workers, as the real program plays it; frames per second and the frame-time percentiles.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The show is about 220 s: 5500 steps of 40 ms.
constexpr int kShowFrames = 5500;

// Runs the real program once as a child process and takes its timings from a file the child
// writes, one whole number of microseconds per frame. The reported time is the sum of those
// numbers, so time the file does not list is left out.
void show_timedemo(benchmark::State& state) {
    const std::string bin = std::string(VELL_BINARY_DIR) + "/vellantrope";
    const std::string show = std::string(VELL_BINARY_DIR) + "/show";
    if (!std::filesystem::exists(show)) {
        state.SkipWithError("no run folder");
        return;
    }
    // A writable array, because mkdtemp replaces the X's in place; dir points into it.
    char dir_template[] = "/tmp/vell_timedemo.XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string times_path = std::string(dir) + "/times";
    // The program is started after the cd, so its path has to be absolute. The 1 stands apart from
    // the >, so the shell passes it to the program as an argument.
    const std::string command = "cd '" + show + "' && VELL_VIDEO=headless VELL_AUDIO=silent VELL_SEED=1 " +
                                "VELL_OPTIONS='fps25;fps_nolimit;noloader;render_mth=4' VELL_FRAMES=" +
                                std::to_string(kShowFrames) + " VELL_FRAME_TIMES='" + times_path +
                                "' VELL_INSTANCE_LOCK='" + dir + "/lock' '" + bin + "' 1 > /dev/null 2>&1";
    std::vector<double> ms;
    for (auto _ : state) {
        const int status = system(command.c_str());
        // Breaks rather than returns, so the scratch folder is still removed below.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the show did not end cleanly");
            break;
        }
        std::ifstream in(times_path);
        ms.clear();
        double total = 0;
        for (long long us; in >> us;) {
            ms.push_back((double)us / 1000.0);
            total += (double)us / 1e6;
        }
        state.SetIterationTime(total);
    }
    std::filesystem::remove_all(dir);
    // Guards the division by sum, the size() - 1 and the back() that follow.
    if (ms.empty()) return;
    double sum = 0;
    for (double v : ms) sum += v;
    std::sort(ms.begin(), ms.end());
    // Nearest rank in the sorted times: for 5500 frames, 0.99 x 5499 + 0.5 = 5444.51 picks index
    // 5444.
    auto pct = [&](double p) { return ms[std::min(ms.size() - 1, (size_t)(p * (double)(ms.size() - 1) + 0.5))]; };
    state.counters["frames"] = (double)ms.size();
    state.counters["fps"] = (double)ms.size() * 1000.0 / sum;
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(show_timedemo)->Name("show/timedemo")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
