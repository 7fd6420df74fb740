// JPEG pictures through libjpeg: files on disk or stored raw inside the data pack.
#pragma once
#include <cstdio>

struct Picture;
struct jpeg_common_struct;

// offset 0: the JPEG starts at the file's start; else that many bytes before its end.
// RGB gives a 32-bit picture (alpha 255), grey an 8-bit one; 0, or -1 (picture untouched) for
// missing files, corrupt data and any other colour space.
int jpeg_load(const char* path, int offset, Picture* picture);
// The same from an open stream at its current position (the stream stays open).
int jpeg_load_stream(FILE* file, Picture* picture);
// libjpeg's error exit: logs the library's message and jumps back into the loader, which fails.
void jpeg_error_exit(jpeg_common_struct* cinfo);
