/*
 * Supplies small shared helpers: zeroed memory with a running byte count, bounded text copies,
 * fields cut from separated lines, number and flag parsing, angles, local time and random numbers.
 * The allocators report through alloc_failed and loaded_bytes rather than a return value. Random
 * draws use one state per slot, seeded by util_rand_seed; a thread picks its slot with
 * util_rand_stream_enter and gives it up with util_rand_stream_leave.
 */
#include "base/util.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/log.h"

uint8_t alloc_failed = 0;
int loaded_bytes = 0;

// Both allocators end here. On failure *out is null, alloc_failed is set and loaded_bytes stays as
// it was.
static void alloc_mem_done(void** out, void* p, size_t size) {
    *out = p;
    if (!p) {
        alloc_failed = 1;
        log_line("ALLOC_MEM ERROR [size:%d]", (int)size);
        return;
    }
    loaded_bytes_add((long long)size);
}

void alloc_mem_raw(void** out, size_t size) {
    // calloc(0) may give null; a zero-byte block is still a valid block
    alloc_mem_done(out, calloc(size ? size : 1, 1), size);
}

void alloc_mem_lines_raw(void** out, size_t size) {
    void* p = nullptr;
    if (posix_memalign(&p, MEM_LINE, size ? size : 1) != 0) p = nullptr;
    if (p) memset(p, 0, size);
    alloc_mem_done(out, p, size);
}

// Writes zeros, so it must run before the block holds data. For 5000 bytes starting 4000 into a
// page, the loop writes at offsets 0 and 4096, and only the last write, at 4999, reaches the third
// page.
void mem_commit(void* p, size_t size) {
    if (!p || size == 0) return;
    // a zero into every page the block reaches, the last one too when the block starts mid-page
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    for (size_t i = 0; i < size; i += 4096) b[i] = 0;
    b[size - 1] = 0;
}

// Sums in 64 bits and holds the total within 0 to INT_MAX, so the count cannot wrap.
void loaded_bytes_add(long long bytes) {
    long long sum = (long long)loaded_bytes + bytes;
    loaded_bytes = sum > INT_MAX ? INT_MAX : (sum < 0 ? 0 : (int)sum);
}

void free_mem_raw(void** p) {
    free(*p);
    *p = nullptr;
}

// The size counts the closing zero: "speed" with size 4 becomes "spe". A null src gives an empty
// string, and size 0 writes nothing.
void text_copy(char* dst, const char* src, size_t size) {
    if (!size) return;
    size_t n = 0;
    if (src)
        while (n + 1 < size && src[n]) {
            dst[n] = src[n];
            n++;
        }
    dst[n] = 0;
}

char char_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

void text_trim_lower(char* text) {
    size_t len = strlen(text);
    size_t start = 0;
    while (start < len && text[start] == ' ') start++;
    while (len > start && text[len - 1] == ' ') len--;
    size_t n = 0;
    for (size_t i = start; i < len; i++) text[n++] = char_lower(text[i]);
    text[n] = 0;
}

// The out buffer must hold LINE_FIELD_MAX bytes; longer fields are cut. For " Speed , 5" with ','
// and trim, field 0 is "speed", field 1 is "5" and field 2 is empty.
void line_field(const char* line, char* out, int n, char separator, int trim) {
    const char* p = line;
    for (int i = 0; i < n; i++) {
        p = strchr(p, separator);
        if (!p) {
            out[0] = 0;
            return;
        }
        p++;
    }
    const char* end = strchr(p, separator);
    size_t len = end ? (size_t)(end - p) : strlen(p);
    if (len > (size_t)LINE_FIELD_MAX - 1) len = LINE_FIELD_MAX - 1;
    memcpy(out, p, len);
    out[len] = 0;
    if (trim) text_trim_lower(out);
}

void line_key(const char* line, char* out) { line_field(line, out, 0, ',', 1); }
void line_value(const char* line, char* out) { line_field(line, out, 1, ',', 1); }
void line_value2(const char* line, char* out) { line_field(line, out, 2, ',', 1); }
void line_value3(const char* line, char* out) { line_field(line, out, 3, ',', 1); }
void line_value4(const char* line, char* out) { line_field(line, out, 4, ',', 1); }

// A separator inside quotes does not split: in a,"b,c",d field 1 is b,c and field 2 is d. A quote
// counts only as the first character of a field, and a missing field leaves out empty.
void line_field_quoted(const char* line, char* out, int n, char separator, char quote) {
    const char* p = line;
    int field = 0;
    out[0] = 0;
    while (true) {
        const char* start = p;
        const char* end;
        const char* next;
        if (*p == quote) {
            start = p + 1;
            end = strchr(start, quote);
            if (!end) end = start + strlen(start);
            // the field runs on to the next separator after the closing quote
            next = *end ? strchr(end + 1, separator) : nullptr;
        } else {
            end = strchr(p, separator);
            if (!end) end = p + strlen(p);
            next = *end ? end : nullptr;
        }
        if (field == n) {
            size_t len = (size_t)(end - start);
            if (len > (size_t)LINE_FIELD_MAX - 1) len = LINE_FIELD_MAX - 1;
            memcpy(out, start, len);
            out[len] = 0;
            text_trim_lower(out);
            return;
        }
        if (!next) return;
        p = next + 1;
        field++;
    }
}

int atoi_clamped(const char* text, int lo, int hi) { return clamp_int(atoi(text), lo, hi); }

int round_half_up(double x) { return (int)floor(x + 0.5); }

int parse_on_flag(const char* text) {
    if (!strcmp(text, "off")) return 0;
    if (!strcmp(text, "on")) return 1;
    return atoi(text) != 0 ? 1 : 0;
}

int parse_bool_strict(const char* text) {
    if (!strcmp(text, "on") || !strcmp(text, "1")) return 1;
    if (!strcmp(text, "off") || !strcmp(text, "0")) return 0;
    return -1;
}

int parse_level_1_4(const char* text) {
    if (!strcmp(text, "off")) return 0;
    return clamp_int(atoi(text), 1, 4);
}

void swap_int(int* a, int* b) {
    int t = *a;
    *a = *b;
    *b = t;
}

// Quarter angle first, then the four quadrant tests in order, each later one overriding.
static int angle_steps(int x1, int y1, int x2, int y2, int vertical, double factor, int full) {
    int dx = x2 - x1, dy = y2 - y1;
    int a;
    if (dy == 0)
        a = 0;
    else if (dx == 0)
        a = vertical;
    else
        a = (int)(atan((double)abs(dy) / (double)abs(dx)) * factor / (3.141592653 / 2));
    // On an axis two tests hold and the later one wins, so their order fixes the result. With full
    // at 512, dy 0 and positive dx give 511, not 0, and dx 0 with positive dy gives 256 - 127 =
    // 129.
    int r = 0;
    if (dx >= 0 && dy >= 0) r = a;
    if (dx >= 0 && dy <= 0) r = full - 1 - a;
    if (dx <= 0 && dy <= 0) r = full / 2 + a;
    if (dx <= 0 && dy >= 0) r = full / 2 - a;
    return r;
}

// A step of (10, 10) gives 63.5, cut to 63. Equal points pass all four quadrant tests and end at
// 256.
int angle_512(int x1, int y1, int x2, int y2) { return angle_steps(x1, y1, x2, y2, 127, 127.0, 512); }

int angle_1024(int x1, int y1, int x2, int y2) {
    if (x1 == x2 && y1 == y2) return 0;  // the zero vector has no direction here
    return angle_steps(x1, y1, x2, y2, 255, 254.0, 1024);
}

void date_time_stamp(char* out) {
    time_t t = time(nullptr);
    struct tm lt;
    localtime_r(&t, &lt);
    char text[64];
    snprintf(text, sizeof text, "%02d%02d%02d-%02d%02d%02d", lt.tm_mday, lt.tm_mon + 1, lt.tm_year % 100, lt.tm_hour,
             lt.tm_min, lt.tm_sec);
    // The stamp is day, month, year, a dash, then hour, minute, second: 6 + 1 + 6 characters and
    // the closing zero make the 14 bytes out must hold.
    text_copy(out, text, 14);
}

int time_of_day_ms() {
    time_t t = time(nullptr);
    struct tm lt;
    localtime_r(&t, &lt);
    return lt.tm_hour * 3600000 + lt.tm_min * 60000 + lt.tm_sec * 1000;
}

const char* after_comma(const char* text, int n) {
    if (!text) return nullptr;
    const char* p = text;
    for (int i = 0; i < n; i++) {
        p = strchr(p, ',');
        if (!p) return nullptr;
        p++;
    }
    return p;
}

int empty_handler(ModuleCall*) { return 0; }
void empty_handler() {}

// Random streams: splitmix64 states, one per slot; a thread draws from at most one at a time.
static uint64_t rand_streams[UTIL_RAND_STREAMS];
static thread_local int rand_stream_current = -1;

static uint64_t rand_mix(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void util_rand_seed(unsigned seed) {
    srand(seed);
    for (int i = 0; i < UTIL_RAND_STREAMS; i++) {
        // The slot number goes into the low bits so that slots start apart: seed 5 gives 1281 for
        // slot 0 and 1282 for slot 1, and mixing then spreads these close values.
        uint64_t s = (uint64_t)seed << 8 | (uint64_t)(i + 1);
        rand_streams[i] = rand_mix(&s);
    }
}

// Shifting by 33 leaves 31 bits, so the cast cannot turn negative. The slot's state changes
// without a lock, so two threads must not draw from one slot at once.
int util_rand() {
    const int k = rand_stream_current;
    // 0 .. RAND_MAX like rand(): callers take it modulo a range or mask its low bits
    if (k >= 0) return (int)(rand_mix(&rand_streams[k]) >> 33) & RAND_MAX;
    return rand();
}

// The result must go back to util_rand_stream_leave. From no stream, entering 2 returns -1; a
// nested enter of 5 returns 2 and stays on 2; leaving with 2 and then -1 ends on rand() again.
int util_rand_stream_enter(int slot) {
    const int previous = rand_stream_current;
    // a slot drawn by another slot's render (a preview) stays on the outer render's stream
    if (previous < 0 && slot >= 0 && slot < UTIL_RAND_STREAMS) rand_stream_current = slot;
    return previous;
}

void util_rand_stream_leave(int previous) { rand_stream_current = previous; }
