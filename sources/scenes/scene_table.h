// Text tables of the scene sources (camera keys, places, catalogues): lines split into fields in
// place, numbers read as the tables' own readers read them, and one log line for every line that
// a reader skips.
#pragma once
#include <cstdint>

// Splits line in place at every separator; fields[k] points at field k. Returns the number of
// fields the line has, also when only the first max are stored.
int table_split(char* line, char separator, char** fields, int max);
// The field with the blanks around it removed, in place.
char* table_trim(char* field);

// A decimal number in the field (blanks around it allowed, trailing text ignored, as atof reads
// it). 1 when the field holds a finite number within lo..hi, else 0.
int table_real(const char* field, double lo, double hi, double* out);
// The same for an integer; a decimal part is cut, as the tables' integer columns are read.
int table_int(const char* field, int64_t lo, int64_t hi, int32_t* out);

// Logs "<file>: line <n> skipped (<why>)".
void table_skip(const char* file, int line_number, const char* why);
// Lines in the text: a bound for the record arrays of a reader.
int table_line_count(const char* text, int size);
