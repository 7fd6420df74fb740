/*
 * Cuts the lines of a text table into fields in place and reads numbers from them, holding each in
 * a range the callers can store. Nothing is allocated: the fields found point into the caller's
 * line, so they last only as long as its buffer.
 */
#include "sources/scenes/scene_table.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdlib>

#include "base/log.h"

int table_split(char* line, char separator, char** fields, int max) {
    static char empty[1];
    int count = 0;
    char* p = line;
    while (true) {
        // Fields past max are still cut and counted, so "a,b,c" with max 2 stores two pointers and
        // returns 3.
        if (count < max) fields[count] = p;
        count++;
        while (*p && *p != separator) p++;
        if (!*p) break;
        *p++ = 0;
    }
    for (int k = count; k < max; k++) fields[k] = empty;
    return count;
}

char* table_trim(char* field) {
    while (*field == ' ' || *field == '\t') field++;
    char* end = field;
    while (*end) end++;
    while (end > field && (end[-1] == ' ' || end[-1] == '\t')) *--end = 0;
    return field;
}

int32_t table_atoi(const char* field) {
    const unsigned char* p = (const unsigned char*)field;
    while (isspace(*p)) p++;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (v <= INT32_MAX) v = v * 10 + (*p - '0');  // one past the range is enough to hold at its end
    if (negative) v = -v;
    return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

double table_atof(const char* field) {
    const double v = strtod(field, nullptr);
    // A NaN is the one value that differs from itself; std::clamp would let it through.
    if (v != v) return 0.0;
    return std::clamp(v, -(double)FLT_MAX, (double)FLT_MAX);
}

void table_skip(const char* file, int line_number, const char* why) {
    log_line("%s: line %d skipped (%s)", file, line_number, why);
}

int table_line_count(const char* text, int size) {
    int lines = 1;
    for (int i = 0; i < size; i++) lines += text[i] == '\n';
    return lines;
}
