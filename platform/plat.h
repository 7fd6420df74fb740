// Our own Linux layer: what the engine needs of the operating system, behind plat_* calls.
#pragma once
#include <cstdint>
#include <string>

// Millisecond clock (monotonic, int ms) and sleep. Tests may put a fake clock in place.
int plat_ticks_ms();
void plat_sleep_ms(int ms);
void plat_set_fake_clock(int (*clock)(), void (*sleep)(int ms));

// Single-instance event: a lock file held with flock. Returns a handle >= 0, or -1 when
// another instance holds it, -2 when no lock file can be had (the show then runs without it).
// The lock lives in XDG_RUNTIME_DIR, else in ~/.vellantrope (0700); VELL_INSTANCE_LOCK names
// another lock file (tests). A link in the lock's place is never followed.
int plat_instance_create(const char* name);
void plat_instance_close(int handle);

// The executable's own path (/proc/self/exe) and the current directory.
std::string plat_exe_path();
std::string plat_current_dir();
int plat_cpu_count();
// CPUID leaf into eax, ebx, ecx, edx; 0 when the processor has no CPUID or not that leaf.
int plat_cpuid(unsigned leaf, unsigned regs[4]);

// What the processor offers the kernels, read once. A feature whose registers the operating
// system does not save reads as absent. Levels are cumulative: each includes those below it.
enum SimdLevel { SIMD_SCALAR = 0, SIMD_SSE2 = 1, SIMD_AVX2 = 2, SIMD_AVX512 = 3, SIMD_LEVELS = 4 };
enum CpuFeature : uint32_t {
    CPU_SSE2 = 1u << 0,
    CPU_SSSE3 = 1u << 1,
    CPU_SSE41 = 1u << 2,
    CPU_SSE42 = 1u << 3,
    CPU_POPCNT = 1u << 4,
    CPU_LZCNT = 1u << 5,
    CPU_AVX = 1u << 6,
    CPU_AVX2 = 1u << 7,
    CPU_FMA = 1u << 8,
    CPU_F16C = 1u << 9,
    CPU_BMI1 = 1u << 10,
    CPU_BMI2 = 1u << 11,
    CPU_AVX512F = 1u << 12,
    CPU_AVX512BW = 1u << 13,
    CPU_AVX512VL = 1u << 14,
    CPU_AVX512DQ = 1u << 15,
    CPU_AVX512VBMI = 1u << 16,
    CPU_AVX512IFMA = 1u << 17,
};
struct PlatCpu {
    uint32_t features;  // CpuFeature bits
    int level;          // the best SimdLevel whose features are all there
};
const PlatCpu* plat_cpu();
// The features a level needs; its name ("scalar", "sse2", "avx2", "avx512").
uint32_t simd_level_features(int level);
const char* simd_level_name(int level);

// SIGTERM, SIGINT and SIGHUP only raise a flag that the engine's loops read: the show then ends as
// ESC ends it. Installed once at start-up, before SDL, which keeps a handler that is already there.
void plat_quit_signals_install();
int plat_quit_signalled();  // 1 once SIGTERM, SIGINT or SIGHUP has arrived

// Message box: stderr always, and a real box when a display is there.
void plat_message_box(const char* text, const char* caption);

// Starts the program at `path` with `argv` (null-ended) in the folder `cwd` (null: this one), in a
// session of its own, with this process's environment and no shell, and does not wait for it.
// Returns 0 once it runs, else the error number. Tests put a fake spawner in place (null: the real one).
int plat_process_spawn(const char* path, const char* const* argv, const char* cwd);
using PlatSpawner = int (*)(const char* path, const char* const* argv, const char* cwd);
void plat_set_fake_spawner(PlatSpawner spawner);

// Environment settings of the platform layer.
const char* plat_env(const char* name);  // null when unset or empty

// The lock file that plat_instance_create last tried (empty when it named none).
const char* plat_instance_path();

// Sleeps on the monotonic clock until early_us microseconds before plat_ticks_ms() reaches ms;
// returns at once when that time has passed. A fake clock is read once and slept on in whole
// milliseconds, the margin rounded up to one.
void plat_sleep_until_ms(int ms, int early_us);
