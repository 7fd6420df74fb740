// The in-memory log. Each call stores the next of the fixed canned lines, not the message;
// with VELL_LOG=stderr the real formatted message is written to stderr as well.
#pragma once
#include <cstdint>

constexpr int LOG_CANNED_COUNT = 19;
extern const char* const log_canned_lines[LOG_CANNED_COUNT];
extern uint8_t log_canned_index;
extern int log_stopped;  // while set nothing is stored; the ring allocates nothing, so only a caller sets it

// The log keeps only its newest lines, in a ring. Its readers ask for the last few (the splash 7,
// the monitor page 5), and every stored line is one of the 19 canned texts, so an older line tells
// no reader anything: 64 rows hold three whole canned cycles in 4 KB, and a script that logs
// thousands of lines a frame no longer grows the process.
constexpr int LOG_RING_LINES = 64;
constexpr int LOG_LINE_MAX = 64;  // a canned line (at most 52 characters) and its zero

// Shows a log line as the main window title while the engine does not run; set by the windows code.
extern void (*log_title_callback)(const char* text);

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line the user must see: logged as log_line, and written to stderr even without VELL_LOG.
void log_user(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_int(int value);
void log_banner();
// Plain text, never used as a format.
void log_text(const char* text);

// Copies the last n stored lines (oldest first, at most LOG_RING_LINES) under the log lock;
// returns how many were copied.
int log_copy_last(int n, char (*out)[LOG_LINE_MAX]);
// Lines logged since the last reset, those the ring has dropped included: it changes with every
// line, so a reader can tell that something was logged.
int64_t log_count();
// Lines the ring has let go since the last reset (always its oldest) to make room for new ones.
int64_t log_dropped();
// Drops every stored line, zeroes both counts and restarts the canned cycle (tests and fuzz
// targets, per input).
void log_reset();
// Turns the stderr echo on or off (VELL_LOG=stderr turns it on at start).
void log_set_echo(int on);
