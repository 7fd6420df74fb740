// Allocation, text utilities and small helpers shared by every subsystem.
#pragma once
#include <cstddef>
#include <cstdint>

extern uint8_t alloc_failed;  // set when an allocation fails
extern int loaded_bytes;      // bytes allocated by alloc_mem plus bytes loaded from files

// Adds to loaded_bytes, saturating: per-frame allocations would otherwise overflow it in a long show.
void loaded_bytes_add(long long bytes);

// Zero-filled allocation; stores null and logs "ALLOC_MEM ERROR [size:%d]" on failure.
void alloc_mem_raw(void** out, size_t size);
template <class T>
inline void alloc_mem(T** out, size_t size) {
    void* p = nullptr;
    alloc_mem_raw(&p, size);
    *out = static_cast<T*>(p);
}
// The same, the block starting on a cache line (MEM_LINE bytes), so that rows of whole lines
// never split a vector load or store; its pages are written at once. Freed by free_mem.
constexpr size_t MEM_LINE = 64;
void alloc_mem_lines_raw(void** out, size_t size);
template <class T>
inline void alloc_mem_lines(T** out, size_t size) {
    void* p = nullptr;
    alloc_mem_lines_raw(&p, size);
    *out = static_cast<T*>(p);
}
// Writes a zero into every page of a block alloc_mem gave (it reads zero already) so that its
// pages are the process's own from now on: a page first read and later written takes a
// copy-on-write fault and a flush of every thread's address cache, which in the middle of the show
// stalls a frame.
void mem_commit(void* p, size_t size);
// Frees a block from alloc_mem and nulls the pointer.
void free_mem_raw(void** p);
template <class T>
inline void free_mem(T** p) {
    void* v = *p;
    free_mem_raw(&v);
    *p = nullptr;
}

// Line fields are copied into out buffers of at least LINE_FIELD_MAX bytes.
constexpr int LINE_FIELD_MAX = 256;

void text_trim_lower(char* text);
void line_key(const char* line, char* out);
void line_value(const char* line, char* out);
void line_value2(const char* line, char* out);
void line_value3(const char* line, char* out);
void line_value4(const char* line, char* out);
void line_field(const char* line, char* out, int n, char separator, int trim);
void line_field_quoted(const char* line, char* out, int n, char separator, char quote);
char char_lower(char c);
// inline: the pixel loops clamp their levels with it
inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
int atoi_clamped(const char* text, int lo, int hi);
int round_half_up(double x);
int parse_on_flag(const char* text);
int parse_bool_strict(const char* text);
int parse_level_1_4(const char* text);
void swap_int(int* a, int* b);
template <class T>
inline void swap_ptr(T** a, T** b) {
    T* t = *a;
    *a = *b;
    *b = t;
}
int angle_512(int x1, int y1, int x2, int y2);
int angle_1024(int x1, int y1, int x2, int y2);
void date_time_stamp(char* out);  // "DDMMYY-HHMMSS", out holds at least 14 bytes
int time_of_day_ms();

// Random numbers. A draw made while a slot renders comes from that slot's own stream, seeded
// from the run's seed and the slot, so renders on several threads draw the same numbers in
// whatever order the threads run; every other draw takes the process-wide rand().
int util_rand();
void util_rand_seed(unsigned seed);  // srand and the slot streams
// Makes slot's stream the calling thread's while no render of another slot holds it; returns
// what util_rand_stream_leave needs to put it back.
int util_rand_stream_enter(int slot);
void util_rand_stream_leave(int previous);
constexpr int UTIL_RAND_STREAMS = 4;

struct ModuleCall;
// The entry of every message or placeholder slot that does nothing.
int empty_handler(ModuleCall* call);
void empty_handler();

// Everything after the n-th ',' of the text, or null (also for a null text).
const char* after_comma(const char* text, int n);

// Bounded copy: always terminated, never more than size - 1 characters.
void text_copy(char* dst, const char* src, size_t size);
