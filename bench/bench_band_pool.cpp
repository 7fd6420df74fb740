// The band pool under the show's load: several threads (the engine thread and the render workers)
// each running passes at once. Real time per round of PASSES passes on every caller.
//   copy: every pass a frame copy in row bands, as the frames' own passes;
//   rows: every pass 720 rows of arithmetic on one row in cache, so that what a round takes
//         beyond rows * callers * PASSES / threads is the pool's own cost;
//   gapped: the rows passes, each after 90 of those rows on the caller alone, as a slot's own
//         serial steps come between its passes: a pool whose threads sleep in such a gap pays a
//         wake-up for every pass.
#include <atomic>
#include <thread>
#include <vector>

#include "base/band_pool.h"
#include "bench/bench_util.h"

namespace {

constexpr int PASSES = 8;

void copy_passes(uint32_t* dst, const uint32_t* src) {
    for (int p = 0; p < PASSES; p++) bench_copy_frame_banded(dst, src);
}

// One row's worth of work that stays in the first-level cache.
void row_work(uint32_t* dst, const uint32_t* src, int y0, int y1) {
    uint32_t acc = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < BENCH_WIDTH; x++) acc = (acc ^ src[x]) * 2654435761u + (uint32_t)y;
    benchmark::DoNotOptimize(acc);
    dst[y0] = acc;
}

void row_passes(uint32_t* dst, const uint32_t* src) {
    for (int p = 0; p < PASSES; p++) band_rows(BENCH_HEIGHT, [&](int y0, int y1) { row_work(dst, src, y0, y1); });
}

void gapped_passes(uint32_t* dst, const uint32_t* src) {
    for (int p = 0; p < PASSES; p++) {
        row_work(dst, src, 0, BENCH_HEIGHT / 8);
        band_rows(BENCH_HEIGHT, [&](int y0, int y1) { row_work(dst, src, y0, y1); });
    }
}

// args: callers at once, pool threads
template <void (*passes)(uint32_t*, const uint32_t*)>
void BM_band_pool_passes(benchmark::State& state) {
    const int callers = (int)state.range(0);
    band_pool_start((int)state.range(1));
    std::vector<std::vector<uint32_t>> frames(2 * callers, std::vector<uint32_t>((size_t)BENCH_WIDTH * BENCH_HEIGHT, 1));
    // rounds given out by the timing thread; each caller answers with the round it finished
    std::atomic<int> round{0}, stop{0};
    std::vector<std::atomic<int>> done(callers);
    std::vector<std::thread> others;
    for (int c = 1; c < callers; c++)
        others.emplace_back([&, c] {
            for (int seen = 0;;) {
                round.wait(seen);
                if (stop.load()) return;
                seen = round.load();
                passes(frames[2 * c].data(), frames[2 * c + 1].data());
                done[c].store(seen);
                done[c].notify_one();
            }
        });
    for (auto _ : state) {
        const int r = round.load() + 1;
        round.store(r);
        round.notify_all();
        passes(frames[0].data(), frames[1].data());
        for (int c = 1; c < callers; c++)
            for (int seen = done[c].load(); seen != r; seen = done[c].load()) done[c].wait(seen);
    }
    stop.store(1);
    round.fetch_add(1);
    round.notify_all();
    for (std::thread& t : others) t.join();
    band_pool_stop();
    state.counters["passes"] = benchmark::Counter((double)state.iterations() * callers * PASSES,
                                                  benchmark::Counter::kIsRate);
}

benchmark::internal::Benchmark* pool_args(benchmark::internal::Benchmark* b) {
    return b->ArgNames({"callers", "threads"})
        ->Args({1, 1})
        ->Args({1, 2})
        ->Args({1, 4})
        ->Args({4, 4})
        ->Args({1, 8})
        ->Args({4, 8})
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(BM_band_pool_passes, copy_passes)->Name("band_pool/copy")->Apply([](auto* b) { pool_args(b); });
BENCHMARK_TEMPLATE(BM_band_pool_passes, row_passes)->Name("band_pool/rows")->Apply([](auto* b) { pool_args(b); });
BENCHMARK_TEMPLATE(BM_band_pool_passes, gapped_passes)->Name("band_pool/gapped")->Apply([](auto* b) { pool_args(b); });

}  // namespace
