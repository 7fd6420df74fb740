/*
 * Translates between names, list indexes and pictures, comparing pictures by pointer.
 */
#include "gfx/picture_list.h"

int picture_list_index(const PictureList* list, const Picture* picture) {
    // A failed piclib_find arrives here as null and must not match an empty slot.
    if (!picture) return -1;
    for (int i = 0; i < list->count; i++)
        if (list->pictures[i] == picture) return i;
    return -1;
}

int picture_list_find_name(const PictureList* list, const char* name) {
    return picture_list_index(list, piclib_find(name));
}

Picture* picture_list_get(const PictureList* list, int index) {
    if (index < 0 || index >= list->count) return nullptr;
    return list->pictures[index];
}

const Picture* picture_list_get_or_first(const PictureList* list, int index) {
    const Picture* picture = picture_list_get(list, index);
    // Slot 0 is read whatever count says, so the array needs at least one element.
    return picture ? picture : list->pictures[0];
}

const char* picture_list_name(const PictureList* list, int index) {
    const Picture* picture = picture_list_get(list, index);
    return picture ? piclib_name(picture) : "unknown";
}
