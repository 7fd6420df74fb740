/*
 * Formats log messages, echoes them to stderr when asked, and stores a canned line in a ring for
 * each one. The variadic calls meet in log_vformat, which echoes the real text first and then has
 * log_store_canned advance the cycle. Readers copy or count under the same lock that the store
 * takes, so they see whole rows and a matching total.
 */
#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/util.h"
#include "platform/plat.h"

// Nineteen lines of 51 or 52 characters built from the production's title; each log call stores the next.
const char* const log_canned_lines[LOG_CANNED_COUNT] = {
    "quorvane :: vellantrope engine :: pellox collective",
    "quorvane :: the light is mixed, the sound is played",
    "quorvane :: four sources, three faders, one picture",
    "quorvane :: twenty-six ways from one frame to next.",
    "quorvane :: every frame is a new frame of the show.",
    "quorvane :: the timeline knows where the show goes.",
    "quorvane :: pictures turn, bend, blur and fade out.",
    "quorvane :: fifty frames a second, give or take it.",
    "quorvane :: the music leads and the pictures follow",
    "quorvane :: posteffects chained, one slot after one",
    "quorvane :: a grid connects what the models render.",
    "quorvane :: the master source watches from the top.",
    "quorvane :: command lines are the script of a show.",
    "quorvane :: lumakey, strobo, stripe, shift and map.",
    "quorvane :: text banners scroll across the picture.",
    "quorvane :: the render workers share out the slots.",
    "quorvane :: the spectrum moves the lights in time..",
    "quorvane :: nothing is taken, everything is made...",
    "quorvane :: end of the cycle, back to the first one",
};

uint8_t log_canned_index = 0;
int log_stopped = 0;
void (*log_title_callback)(const char* text) = nullptr;

// The newest LOG_RING_LINES lines: line k of the log (from 0 since the reset) is row k modulo the
// ring's size, so the oldest kept line is total - kept.
struct LogRing {
    char rows[LOG_RING_LINES][LOG_LINE_MAX];
    int64_t total;  // lines stored since the reset, dropped ones included
};

// Guards the ring, the canned index and the echo's writes. It is not recursive, so code holding it
// must not log.
static std::mutex log_lock;
static LogRing log_ring;
static int log_echo = -1;  // -1: not yet read from VELL_LOG

// Takes no lock itself: its callers already hold log_lock, and locking again would deadlock.
static int64_t log_kept() { return log_ring.total < LOG_RING_LINES ? log_ring.total : LOG_RING_LINES; }

static void log_store_canned() {
    std::lock_guard<std::mutex> guard(log_lock);
    const char* line = log_canned_lines[log_canned_index];
    log_canned_index++;
    if (log_canned_index >= LOG_CANNED_COUNT) log_canned_index = 0;
    // Runs with log_lock held, so the callback must not log or call the ring's readers.
    if (log_title_callback) log_title_callback(line);
    text_copy(log_ring.rows[log_ring.total % LOG_RING_LINES], line, LOG_LINE_MAX);
    log_ring.total++;
}

static void log_echo_text(const char* text, int always) {
    // The environment is read once, at the first message that gets here; a log_set_echo before
    // that settles the value and the variable is not consulted.
    if (log_echo < 0) {
        const char* e = plat_env("VELL_LOG");
        log_echo = (e && !strcmp(e, "stderr")) ? 1 : 0;
    }
    if (log_echo || always) {
        // Locked for the write alone and released before the canned line is stored, because
        // log_store_canned takes the same lock.
        std::lock_guard<std::mutex> guard(log_lock);
        fprintf(stderr, "%s\n", text);
        fflush(stderr);
    }
}

// user: the line goes to stderr whatever VELL_LOG says, and even once the log has stopped
static void log_vformat(const char* format, va_list ap, size_t limit, int user) {
    if (log_stopped && !user) return;
    char text[1024];
    // The limit counts the final zero, so 128 lets through at most 127 characters and longer
    // messages are cut.
    if (limit > sizeof text) limit = sizeof text;
    vsnprintf(text, limit, format, ap);
    log_echo_text(text, user);
    if (!log_stopped) log_store_canned();
}

void log_line(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    log_vformat(format, ap, 1024, 0);
    va_end(ap);
}

void log_user(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    log_vformat(format, ap, 1024, 1);
    va_end(ap);
}

void log_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    log_vformat(format, ap, 128, 0);  // log_printf formats into 128 bytes
    va_end(ap);
}

void log_int(int value) { log_printf("%d", value); }

void log_text(const char* text) { log_line("%s", text); }

void log_set_echo(int on) { log_echo = on ? 1 : 0; }

// One banner row: the text centred in the 48 columns between the asterisks.
static void log_banner_row(const char* text) {
    int len = (int)strlen(text);
    // An odd blank goes to the right: a text of 39 characters gets 4 before it and 5 after. The
    // text must fit in 48 columns, since printf takes a negative width as left-justified padding
    // and the row would grow.
    int left = (48 - len) / 2;
    log_line("*%*s%s%*s*", left, "", text, 48 - len - left, "");
}

void log_banner() {
    const char* version = "0.77.0.0 beta";
    const char* config = "vellantrope.ini";
    const char* rule = "**************************************************";
    log_line("%s", rule);
    log_banner_row("vellantrope engine :: pellox collective");
    log_banner_row("www.pellox.example/quorvane");
    log_line("*     build: %s%*s*", version, (int)(36 - strlen(version)), "");
    // Padding is used just for names below 33 characters, which keeps the width positive; 15
    // characters get 20 blanks, for a row of 50 columns.
    if (strlen(config) < 33)
        log_line("*    config: %s%*s *", config, (int)(35 - strlen(config)), "");
    else
        log_line("*    config: %s%s *", config, "");
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char date[48], clock[48];
    // tm_mon counts from 0 and tm_year from 1900, hence the additions.
    snprintf(date, sizeof date, "%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    log_line("* execution: %s * %s               *", date, clock);
    log_line("%s", rule);
}

int log_copy_last(int n, char (*out)[LOG_LINE_MAX]) {
    std::lock_guard<std::mutex> guard(log_lock);
    int64_t have = log_kept();
    // Asking for more than is kept gives what there is, and a negative n gives none; out needs a
    // row for each line copied.
    if (n < have) have = n < 0 ? 0 : n;
    for (int64_t i = 0; i < have; i++)
        text_copy(out[i], log_ring.rows[(log_ring.total - have + i) % LOG_RING_LINES], LOG_LINE_MAX);
    return (int)have;
}

int64_t log_count() {
    std::lock_guard<std::mutex> guard(log_lock);
    return log_ring.total;
}

int64_t log_dropped() {
    std::lock_guard<std::mutex> guard(log_lock);
    return log_ring.total - log_kept();
}

// Also lets a stopped log store again, but leaves the echo setting and the title callback as they
// are.
void log_reset() {
    std::lock_guard<std::mutex> guard(log_lock);
    memset(&log_ring, 0, sizeof log_ring);
    log_canned_index = 0;
    log_stopped = 0;
}
