// A millisecond clock for tests: every read advances it by a set step, every sleep by its length.
#pragma once

struct FakeClock {
    // Puts the fake clock in place of the real one, starting at `start`.
    static void install(int start, int step_per_read);
    static void remove();
    static void set(int now);
    static void set_step(int step_per_read);
    static int now();    // the current value, without counting a read
    static int reads();  // clock reads since install
};
