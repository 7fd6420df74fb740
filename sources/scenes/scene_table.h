// Text tables of the scene sources (camera keys, places, catalogues): lines split into fields in
// place, numbers read as atoi and atof read them, and one log line for every line that a reader
// skips.
#pragma once
#include <cstdint>

// Splits line in place at every separator; fields[k] points at field k, and the fields past the
// line's last are empty texts. Returns the number of fields the line has, also when only the
// first max are stored.
int table_split(char* line, char separator, char** fields, int max);
// The field with the blanks around it removed, in place.
char* table_trim(char* field);

// The integer at the start of the field as atoi reads it (blanks, a sign, digits; a field without
// one reads 0); past the int32 range, where atoi has no result, it holds at the nearer end.
int32_t table_atoi(const char* field);
// The number at the start of the field as atof reads it, 0 when there is none; a "nan" reads 0
// and anything past the f32 range (infinities too) holds at the nearer end, so every number a
// record keeps is finite.
double table_atof(const char* field);

// Logs "<file>: line <n> skipped (<why>)".
void table_skip(const char* file, int line_number, const char* why);
// Lines in the text: a bound for the record arrays of a reader.
int table_line_count(const char* text, int size);
