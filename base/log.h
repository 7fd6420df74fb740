// The in-memory log. Each call stores the next of the fixed canned lines, not the message;
// with VELL_LOG=stderr the real formatted message is written to stderr as well.
#pragma once
#include <cstdint>

struct LogNode {
    char* text;  // null in the tail node
    LogNode* prev;
    LogNode* next;
};

constexpr int LOG_CANNED_COUNT = 19;
extern const char* const log_canned_lines[LOG_CANNED_COUNT];
extern uint8_t log_canned_index;
extern int log_stopped;
extern LogNode log_first;  // static head of the list
extern LogNode* log_tail;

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

// Copies the last n stored lines (oldest first) under the log lock; returns how many were copied.
int log_copy_last(int n, char (*out)[64]);
int log_count();
// Drops every stored line and restarts the canned cycle (tests only).
void log_reset();
// Turns the stderr echo on or off (VELL_LOG=stderr turns it on at start).
void log_set_echo(int on);
