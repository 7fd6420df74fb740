// A module's list of library pictures and the look-ups its parameters use.
#pragma once
#include <cstdint>

#include "gfx/picture.h"

// A module's picture list: its own fixed array of `capacity` entries and the count in use.
// Own pictures come first (loaded from the list file), then the adopted ones of other modules.
struct PictureList {
    Picture** pictures;
    int32_t capacity;
    int32_t count;
};

// Index of a picture in the list, -1 when it is not there.
int picture_list_index(const PictureList* list, const Picture* picture);
// A picture parameter by name: the list index of the library picture of that file name, or -1
// when the library has no such name or the picture is not in this list.
int picture_list_find_name(const PictureList* list, const char* name);
// The library file name of entry `index` ("unknown" when it is outside the list or unregistered).
const char* picture_list_name(const PictureList* list, int index);
// The entry, or null outside the list.
Picture* picture_list_get(const PictureList* list, int index);
// The picture at index, or the list's first entry for an index outside the list: a parameter
// block that did not come from the module's reset may hold any index.
const Picture* picture_list_get_or_first(const PictureList* list, int index);
