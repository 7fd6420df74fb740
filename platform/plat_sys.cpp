#include "platform/plat.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <type_traits>

static int (*fake_clock)() = nullptr;
static void (*fake_sleep)(int) = nullptr;

// The millisecond clock counts from its first reading; plat_sleep_until_ms works on the same origin.
static std::chrono::steady_clock::time_point ticks_origin() {
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

int plat_ticks_ms() {
    if (fake_clock) return fake_clock();
    using namespace std::chrono;
    return (int)duration_cast<milliseconds>(steady_clock::now() - ticks_origin()).count();
}

void plat_sleep_ms(int ms) {
    if (fake_sleep) {
        fake_sleep(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void plat_set_fake_clock(int (*clock)(), void (*sleep)(int ms)) {
    fake_clock = clock;
    fake_sleep = sleep;
}

// a lock-free atomic store is all a handler may do here: it runs on whichever thread the signal hits
static std::atomic<int> quit_signalled{0};
static_assert(std::atomic<int>::is_always_lock_free);

static void quit_signal_handler(int) { quit_signalled.store(1, std::memory_order_relaxed); }

void plat_quit_signals_install() {
    struct sigaction action = {};
    action.sa_handler = quit_signal_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // a closed terminal: the show ends as it would for any other request, not killed mid-frame
    sigaction(SIGHUP, &action, nullptr);
}

int plat_quit_signalled() { return quit_signalled.load(std::memory_order_relaxed); }

const char* plat_env(const char* name) {
    const char* v = getenv(name);
    return (v && v[0]) ? v : nullptr;
}

// The folder of the lock: the user's runtime folder, else a folder of the user's own under the home
// folder. A lock in the shared /tmp could be held, or pointed elsewhere, by any local user.
static std::string instance_lock_folder() {
    if (const char* run = plat_env("XDG_RUNTIME_DIR")) return run;
    const char* home = plat_env("HOME");
    if (!home) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !home[0]) return std::string();
    std::string dir = std::string(home) + "/.vellantrope";
    mkdir(dir.c_str(), 0700);
    // it must be our own real folder, not a link or someone else's
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return std::string();
    if ((st.st_mode & 077) != 0) chmod(dir.c_str(), 0700);
    return dir;
}

static std::string instance_path;  // the lock file last tried

int plat_instance_create(const char* name) {
    std::string& path = instance_path;
    path.clear();
    if (const char* over = plat_env("VELL_INSTANCE_LOCK")) {
        path = over;
    } else {
        std::string dir = instance_lock_folder();
        if (dir.empty()) return -2;
        path = dir + "/";
        for (const char* p = name; *p; p++) path += (*p == ' ' || *p == '/') ? '_' : *p;
        path += ".lock";
    }
    // a link in the lock's place is not followed
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -2;  // no lock file to be had: run without the guard
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void plat_instance_close(int handle) {
    if (handle >= 0) close(handle);
}

std::string plat_exe_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = 0;
    return std::string(buf);
}

std::string plat_current_dir() {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return std::string();
    return std::string(buf);
}

int plat_cpu_count() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? (int)n : 1;
}

void plat_message_box(const char* text, const char* caption) {
    fprintf(stderr, "%s: %s\n", caption, text);
    const char* video = plat_env("VELL_VIDEO");
    bool headless = video && !strcmp(video, "headless");
    if (!headless && (plat_env("DISPLAY") || plat_env("WAYLAND_DISPLAY")))
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

extern char** environ;
static PlatSpawner fake_spawner = nullptr;

void plat_set_fake_spawner(PlatSpawner spawner) { fake_spawner = spawner; }

int plat_process_spawn(const char* path, const char* const* argv, const char* cwd) {
    if (fake_spawner) return fake_spawner(path, argv, cwd);
    if (!path || !path[0] || !argv || !argv[0]) return EINVAL;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return ENOMEM;
    }
    int err = 0;
    if (cwd && cwd[0]) err = posix_spawn_file_actions_addchdir_np(&actions, cwd);
    // the window system's connection and every other descriptor stay ours; only 0..2 are passed on
    if (!err) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // a session of its own, so that it outlives us; no signal blocked or ignored as ours may be
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    if (!err) err = posix_spawnattr_setsigmask(&attr, &none);
    if (!err) err = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (!err) err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // glibc reports a failed exec (a missing file, no right to run it, a bad folder) as the result
    if (!err) err = posix_spawn(&pid, path, &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return err;
}

const char* plat_instance_path() { return instance_path.c_str(); }

void plat_sleep_until_ms(int ms, int early_us) {
    if (fake_clock) {
        // a fake clock counts whole milliseconds: the sleep ends at the last one the margin leaves
        int rest = ms - (early_us + 999) / 1000 - fake_clock();
        if (rest > 0 && fake_sleep) fake_sleep(rest);
        return;
    }
    using namespace std::chrono;
    static_assert(std::is_same_v<steady_clock::duration::period, std::nano>);
    // steady_clock is CLOCK_MONOTONIC: its count is the monotonic clock's nanoseconds
    int64_t until = duration_cast<nanoseconds>(ticks_origin().time_since_epoch()).count() + (int64_t)ms * 1000000 -
                    (int64_t)early_us * 1000;
    if (until <= 0) return;
    timespec deadline = {(time_t)(until / 1000000000), (long)(until % 1000000000)};
    // an absolute deadline: a signal that wakes the sleep early does not lengthen it when taken again
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
