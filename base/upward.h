// The floors below reach the floors above through tables of calls (gui_calls, panel_calls,
// mixer_engine_requests, the sources' table) that one start-up call fills. A call through a table
// before that is a forgotten install: the program says so once per table and goes on without the
// call; the tests' main makes it fatal, so that the forgotten install fails the run.
#pragma once

extern int upward_unset_fatal;

// Reports a call through the named table before its install.
void upward_call_unset(const char* table);
// True when the entry is set; otherwise reports the table and answers false.
bool upward_entry_set(bool set, const char* table);
