#include "base/upward.h"

#include <cstdlib>
#include <cstring>

#include "base/log.h"

int upward_unset_fatal = 0;

// One line per table is enough to name the forgotten install; a frame calls through it many times.
constexpr int UPWARD_TABLES_MAX = 8;
static const char* upward_reported[UPWARD_TABLES_MAX];

void upward_call_unset(const char* table) {
    int i = 0;
    for (; i < UPWARD_TABLES_MAX && upward_reported[i]; i++)
        if (!strcmp(upward_reported[i], table)) break;
    if (i < UPWARD_TABLES_MAX && upward_reported[i] && !upward_unset_fatal) return;
    if (i < UPWARD_TABLES_MAX) upward_reported[i] = table;
    log_user("!! %s called before its install", table);
    if (upward_unset_fatal) abort();
}

bool upward_entry_set(bool set, const char* table) {
    if (!set) upward_call_unset(table);
    return set;
}
