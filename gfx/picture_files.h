// Pictures by data name: the pack first, then the "dat\" folder.
#pragma once

struct Picture;

// Reads a TGA or JPEG picture by its name's ending. 0, or 1 with "FILEREAD ERROR: %s" logged.
int load_picture(const char* name, Picture* picture);
