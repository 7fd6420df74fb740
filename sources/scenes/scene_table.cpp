#include "sources/scenes/scene_table.h"

#include <cmath>
#include <cstdlib>

#include "base/log.h"

int table_split(char* line, char separator, char** fields, int max) {
    int count = 0;
    char* p = line;
    while (true) {
        if (count < max) fields[count] = p;
        count++;
        while (*p && *p != separator) p++;
        if (!*p) break;
        *p++ = 0;
    }
    return count;
}

char* table_trim(char* field) {
    while (*field == ' ' || *field == '\t') field++;
    char* end = field;
    while (*end) end++;
    while (end > field && (end[-1] == ' ' || end[-1] == '\t')) *--end = 0;
    return field;
}

// The number at the start of the field; 0 when there is none.
static int table_number(const char* field, double* out) {
    while (*field == ' ' || *field == '\t') field++;
    char* end = nullptr;
    double v = strtod(field, &end);
    if (end == field) return 0;
    *out = v;
    return 1;
}

int table_real(const char* field, double lo, double hi, double* out) {
    double v;
    if (!table_number(field, &v) || !std::isfinite(v) || v < lo || v > hi) return 0;
    *out = v;
    return 1;
}

int table_int(const char* field, int64_t lo, int64_t hi, int32_t* out) {
    double v;
    if (!table_number(field, &v) || !std::isfinite(v)) return 0;
    v = std::trunc(v);
    if (v < (double)lo || v > (double)hi) return 0;
    *out = (int32_t)v;
    return 1;
}

void table_skip(const char* file, int line_number, const char* why) {
    log_line("%s: line %d skipped (%s)", file, line_number, why);
}

int table_line_count(const char* text, int size) {
    int lines = 1;
    for (int i = 0; i < size; i++) lines += text[i] == '\n';
    return lines;
}
