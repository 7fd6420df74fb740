#include "base/band_pool.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

constexpr int POOL_THREADS_MAX = 64;
constexpr int POOL_BANDS_MAX = 255;
// Passes that may run at once: the engine thread's and the render workers'. A caller that finds
// every lane taken runs its pass serially.
constexpr int POOL_LANES = 4;

// One pass being run. The claim word holds the pass number (upper bits) and which bands are taken:
// a thread takes a band by one compare-exchange, and the number in the word keeps a thread that
// read an earlier pass's word from taking a band of the next one. A pass of up to 32 bands keeps
// a bit a band, so each thread can take the bands it had in the pass before (their rows are still
// in its caches); a longer one keeps its band count and the next band to take.
struct alignas(64) BandLane {
    std::atomic<uint64_t> claim{0};
    std::atomic<uint32_t> pending{0};  // bands not yet done; the caller waits on it
    std::atomic<bool> busy{false};
    // Written before the pass is published and read only by a thread holding one of its bands,
    // so they hold still while read.
    BandKernel kernel = nullptr;
    void* context = nullptr;
    int rows = 0;
};

struct BandPool {
    std::thread threads[POOL_THREADS_MAX];
    int thread_count = 1;  // the calling thread included
    int bands = 0;
    BandLane lanes[POOL_LANES];
    std::atomic<uint32_t> pass{0};  // raised by every pass published; workers wait on it
    std::atomic<bool> stopping{false};
};

BandPool pool;
thread_local bool in_band = false;
thread_local int pool_index = 0;  // 0 on a calling thread, 1.. on the pool's own

// The word: number << 38 | mask bands << 32 | low. With mask bands 2..32 the low word has a bit a
// band taken (the bits past the last band set from the start); with 0 it is bands << 8 | next.
constexpr int MASK_BANDS_MAX = 32;
constexpr int NUMBER_SHIFT = 38;

uint64_t claim_word(uint64_t number, int bands) {
    if (bands > MASK_BANDS_MAX) return number << NUMBER_SHIFT | (uint64_t)bands << 8;
    const uint32_t past = bands == 32 ? 0u : ~((1u << bands) - 1);
    return number << NUMBER_SHIFT | (uint64_t)bands << 32 | past;
}

// The band a thread takes from word c (and the word after it), or -1 when every band is taken:
// first of its own share of the bands, then the last free one, away from the shares' first bands
// that their threads take next.
int band_to_take(uint64_t c, int* bands, uint64_t* after) {
    const int mask_bands = (int)(c >> 32 & 63);
    if (!mask_bands) {
        *bands = (int)(c >> 8 & 255);
        const int next = (int)(c & 255);
        *after = c + 1;
        return next < *bands ? next : -1;
    }
    *bands = mask_bands;
    const uint32_t free = ~(uint32_t)c;
    if (!free) return -1;
    const int n = pool.thread_count, t = pool_index < n ? pool_index : 0;
    // band b is thread b * n / bands's: the caller's share always holds band 0
    const int b0 = (t * mask_bands + n - 1) / n, b1 = ((t + 1) * mask_bands + n - 1) / n;
    const uint32_t own = (uint32_t)((((uint64_t)1 << (b1 - b0)) - 1) << b0) & free;
    const int band = own ? __builtin_ctz(own) : 31 - __builtin_clz(free);
    *after = c | (uint64_t)1 << band;
    return band;
}

// Takes and runs bands of the lane's pass until none is left. True when it ran one.
bool run_bands(BandLane& lane) {
    bool ran = false;
    uint64_t c = lane.claim.load(std::memory_order_acquire);
    for (;;) {
        int bands;
        uint64_t after;
        const int band = band_to_take(c, &bands, &after);
        if (band < 0) return ran;
        if (!lane.claim.compare_exchange_weak(c, after, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        const int rows = lane.rows;
        in_band = true;
        lane.kernel(lane.context, (int)((int64_t)rows * band / bands), (int)((int64_t)rows * (band + 1) / bands));
        in_band = false;
        ran = true;
        if (lane.pending.fetch_sub(1, std::memory_order_acq_rel) == 1) lane.pending.notify_one();
        c = lane.claim.load(std::memory_order_acquire);
    }
}

// A thread that has just finished watches the word a while before it sleeps, so a pass published
// meanwhile needs no wake-up call (notify finds nobody waiting and costs one load). The passes of a
// frame come in bursts with a slot's own serial steps between them, which take up to a few hundred
// microseconds: a thread asleep through them would cost every following pass a wake-up. Between
// looks the thread yields, so the engine thread or a render worker that waits for this processor
// runs meanwhile. True once the word has left seen, false when the time ran out first.
constexpr auto SPIN_TIME = std::chrono::microseconds(500);

template <class T>
bool spin_while(const std::atomic<T>& word, T seen) {
    const auto until = std::chrono::steady_clock::now() + SPIN_TIME;
    for (;;) {
        for (int k = 0; k < 32; k++) {
            if (word.load(std::memory_order_acquire) != seen) return true;
#if defined(__SSE2__)
            _mm_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        sched_yield();
    }
}

// The pass number is read before the stop flag and the claim words, so a pass or a stop published
// after that read ends the wait at once.
void worker_loop() {
    for (;;) {
        const uint32_t seen = pool.pass.load(std::memory_order_acquire);
        if (pool.stopping.load(std::memory_order_acquire)) return;
        for (bool ran = true; ran;) {
            ran = false;
            for (BandLane& lane : pool.lanes) ran |= run_bands(lane);
        }
        if (!spin_while(pool.pass, seen)) pool.pass.wait(seen, std::memory_order_acquire);
    }
}

}  // namespace

int band_pool_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n ? (int)n : 1;
}

void band_pool_start(int threads) {
    band_pool_stop();
    if (threads <= 0) threads = band_pool_processors();
    if (threads > POOL_THREADS_MAX) threads = POOL_THREADS_MAX;
    pool.stopping = false;
    pool.thread_count = threads;
    for (int k = 1; k < threads; k++)
        pool.threads[k] = std::thread([k] {
            pool_index = k;
            worker_loop();
        });
}

void band_pool_stop() {
    if (pool.thread_count <= 1) return;
    pool.stopping.store(true, std::memory_order_release);
    pool.pass.fetch_add(1, std::memory_order_acq_rel);
    pool.pass.notify_all();
    for (int k = 1; k < pool.thread_count; k++)
        if (pool.threads[k].joinable()) pool.threads[k].join();
    pool.thread_count = 1;
    pool.stopping = false;
}

int band_pool_threads() { return pool.thread_count; }

void band_pool_set_bands(int bands) { pool.bands = bands < 0 ? 0 : bands > POOL_BANDS_MAX ? POOL_BANDS_MAX : bands; }

int band_pool_bands() { return pool.bands ? pool.bands : pool.thread_count; }

void band_pool_run(int rows, int bands, BandKernel kernel, void* context) {
    if (rows <= 0 || !kernel) return;
    if (bands <= 0) bands = band_pool_bands();
    if (bands > POOL_BANDS_MAX) bands = POOL_BANDS_MAX;
    if (bands > rows) bands = rows;
    BandLane* lane = nullptr;
    if (bands > 1 && !in_band && pool.thread_count > 1)
        for (BandLane& l : pool.lanes) {
            bool idle = false;
            if (l.busy.compare_exchange_strong(idle, true, std::memory_order_acquire)) {
                lane = &l;
                break;
            }
        }
    if (!lane) {
        kernel(context, 0, rows);
        return;
    }
    lane->kernel = kernel;
    lane->context = context;
    lane->rows = rows;
    lane->pending.store((uint32_t)bands, std::memory_order_relaxed);
    const uint64_t number = (lane->claim.load(std::memory_order_relaxed) >> NUMBER_SHIFT) + 1;
    lane->claim.store(claim_word(number, bands), std::memory_order_release);
    pool.pass.fetch_add(1, std::memory_order_release);
    pool.pass.notify_all();
    run_bands(*lane);
    // the last bands run on other threads: meanwhile this one takes bands of the other passes
    // rather than watch its own
    for (uint32_t left = lane->pending.load(std::memory_order_acquire); left;
         left = lane->pending.load(std::memory_order_acquire)) {
        bool ran = false;
        for (BandLane& other : pool.lanes)
            if (&other != lane) ran |= run_bands(other);
        if (!ran && !spin_while(lane->pending, left)) break;
    }
    for (uint32_t left = lane->pending.load(std::memory_order_acquire); left;
         left = lane->pending.load(std::memory_order_acquire))
        lane->pending.wait(left, std::memory_order_acquire);
    lane->busy.store(false, std::memory_order_release);
}

int band_parts(int rows, int64_t busy_top, int64_t busy_end, bool rest, BandPart* part) {
    int parts = 0;
    // three splits of at most 64 stay below BAND_PARTS_MAX
    auto split = [&](int64_t a, int64_t b, int n) {
        n = n < 1 ? 1 : n > 64 ? 64 : n;
        for (int k = 0; k < n && a < b; k++) {
            const int64_t e = a + (b - a) / (n - k);
            if (e > a) part[parts++] = {(int)a, (int)e};
            a = e;
        }
    };
    if (busy_top < 0) busy_top = 0;
    if (busy_end > rows) busy_end = rows;
    const bool busy = busy_top < busy_end;
    if (busy) split(busy_top, busy_end, 2 * band_pool_bands());
    if (rest) {
        split(0, busy ? busy_top : rows, band_pool_bands());
        if (busy) split(busy_end, rows, band_pool_bands());
    }
    return parts;
}
