// Walking a family's table of forms: every form this processor has is run beside the scalar
// reference (the table's last row) on the same input; a form it lacks is reported as skipped.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/forms.h"

// Widths that leave every remainder of 4, 8 and 16 lanes, and one wider than a frame row.
inline constexpr int form_odd_widths[] = {1, 2, 3, 5, 7, 8, 15, 16, 17, 31, 33, 63, 64, 65, 127, 129, 1283};

// check(form, reference) compares the two; a gtest failure inside names the form.
template <class Fn, int N, class Check>
void forms_walk(const char* family, const Form<Fn> (&rows)[N], Check&& check) {
    static_assert(N >= 1, "a table holds at least its reference");
    EXPECT_EQ(rows[N - 1].level, SIMD_SCALAR) << family << ": the last row is the scalar reference";
    int ran = 0;
    for (int i = 0; i < N - 1; i++) {
        if (!form_machine_has(rows[i].level, rows[i].needs)) {
            // Not ctest's skip mark: the forms that did run passed, and the test says so.
            std::printf("[ not here ] %s/%s: this processor lacks it, skipped\n", family, rows[i].name);
            testing::Test::RecordProperty(std::string("skipped_") + rows[i].name, family);
            continue;
        }
        SCOPED_TRACE(std::string(family) + "/" + rows[i].name);
        check(rows[i].fn, rows[N - 1].fn);
        ran++;
    }
    if (ran == 0 && N > 1) GTEST_SKIP() << family << ": no form beside the reference runs on this processor";
}

// A buffer of n values with guard words on both sides; intact() tells whether a kernel wrote
// outside its n values.
template <class T>
struct Guarded {
    static constexpr int GUARD = 16;
    std::vector<T> all;
    explicit Guarded(size_t n, T fill = T()) : all(n + 2 * GUARD, fill) {
        for (int i = 0; i < GUARD; i++) {
            std::memset(&all[i], 0xA5, sizeof(T));
            std::memset(&all[n + GUARD + i], 0x5A, sizeof(T));
        }
    }
    T* data() { return all.data() + GUARD; }
    const T* data() const { return all.data() + GUARD; }
    size_t size() const { return all.size() - 2 * GUARD; }
    bool intact() const {
        for (int i = 0; i < GUARD; i++) {
            T a, b;
            std::memset(&a, 0xA5, sizeof(T));
            std::memset(&b, 0x5A, sizeof(T));
            if (std::memcmp(&all[i], &a, sizeof(T)) || std::memcmp(&all[size() + GUARD + i], &b, sizeof(T)))
                return false;
        }
        return true;
    }
};

// Restores the level in force after a test that changes it.
struct LevelScope {
    int saved = forms_level();
    explicit LevelScope(int level) { forms_set_level(level); }
    ~LevelScope() { forms_set_level(saved); }
};
