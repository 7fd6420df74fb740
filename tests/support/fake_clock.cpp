/*
 * Replaces the platform clock with a counter kept in atomics, so code on several threads can read
 * it and sleep on it.
 */
#include "tests/support/fake_clock.h"

#include <atomic>
#include <thread>

#include "platform/plat.h"

static std::atomic<int> clock_now{0};
static std::atomic<int> clock_step{0};
static std::atomic<int> clock_reads{0};

static int fake_read() {
    clock_reads++;
    // Returns the time before the step is added: from 100 with step 5, reads give 100, then 105.
    return clock_now.fetch_add(clock_step.load());
}

static void fake_sleep(int ms) {
    clock_now += ms;
    std::this_thread::yield();
}

void FakeClock::install(int start, int step_per_read) {
    clock_now = start;
    clock_step = step_per_read;
    clock_reads = 0;
    plat_set_fake_clock(fake_read, fake_sleep);
}

void FakeClock::remove() { plat_set_fake_clock(nullptr, nullptr); }
void FakeClock::set(int now) { clock_now = now; }
void FakeClock::set_step(int step_per_read) { clock_step = step_per_read; }
int FakeClock::now() { return clock_now; }
int FakeClock::reads() { return clock_reads; }
