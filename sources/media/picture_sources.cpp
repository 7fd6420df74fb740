/*
 * Fills picture lists, from a text file of names or from pictures that other owners put in the
 * shared library, and gives the sources that draw them their common helpers. Event helpers turn a
 * key or controller message into a step that wraps round the list. A frame starts with
 * picture_source_frame_pick or picture_source_frame_begin, which choose the picture and the slot's
 * persistent image, and ends with picture_source_frame_end, which saves the result there. The
 * filters, stepping, wave and clipping functions keep no state of their own.
 */
#include "sources/media/picture_sources.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/frame.h"
#include "base/files.h"
#include "mixer/input_state.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/picture_files.h"

static int picture_has_pixels(const Picture* p) {
    return p && p->pixels && p->width > 0 && p->height > 0;
}

int picture_fits_32bit(const Picture* p) { return picture_has_pixels(p) && p->kind == PICTURE_KIND_BGRA32; }

int picture_fits_any(const Picture* p) { return picture_has_pixels(p); }

// Compares with the render size at the moment of the call, so that size must be set before a list
// is loaded or adopted through this filter.
int picture_fits_screen_32bit(const Picture* p) {
    return picture_fits_32bit(p) && p->width >= render_width && p->height >= render_height;
}

int picture_fits_1024_32bit(const Picture* p) {
    return picture_fits_32bit(p) && p->width == 1024 && p->height == 1024;
}

// Has no bounds check: both callers test count against capacity first.
static void picture_list_append(PictureList* list, Picture* picture) {
    list->pictures[list->count++] = picture;
}

// Returns the number of pictures added, which may be 0, or -1 when the list file itself can't be
// loaded. A bad entry is logged and skipped without ending the load. Both path_format and
// error_format are used as printf formats with one string argument.
int picture_list_load(PictureList* list, const PictureListFile* file, const char* owner) {
    char* buffer = nullptr;
    int size = file_load(file->list_name, &buffer);
    if (size < 0) {
        if (file->missing_message) log_line("%s", file->missing_message);
        return -1;
    }
    int line_max = file->line_max > 1 ? file->line_max : 512;
    char* line = nullptr;
    alloc_mem(&line, (size_t)line_max);
    // the path is the line put into the module's folder form, so it can be longer than the line
    size_t path_size = (size_t)line_max + strlen(file->path_format) + 1;
    char* path = nullptr;
    alloc_mem(&path, path_size);
    int added = 0;
    int position = 0;
    while (line && path && list->count < list->capacity &&
           buf_read_whole_line(buffer, size, &position, line, line_max, 1, file->list_name)) {
        // Without skip_comments even an empty line is put into path_format and tried as a picture.
        if (file->skip_comments && (!line[0] || line[0] == '#' || line[0] == ';')) continue;
        snprintf(path, path_size, file->path_format, line);
        Picture* picture = nullptr;
        alloc_mem(&picture, sizeof(Picture));
        if (!picture) break;
        // load_picture returns 0 on success, and the filter runs only then, so it never sees a
        // picture that failed to load.
        int fits = load_picture(path, picture) == 0 && (!file->filter || file->filter(picture));
        if (!fits) {
            log_line(file->error_format, path);
            picture_free(picture);
            free_mem(&picture);
            continue;
        }
        // a full library leaves the picture to its owner alone: it cannot be named or adopted
        piclib_add(picture, path, owner);
        picture_list_append(list, picture);
        added++;
    }
    free_mem(&path);
    free_mem(&line);
    free_mem(&buffer);
    return added;
}

// Appends the library's own pointers, not copies, and doesn't look for duplicates, so a second
// call on the same list would append the same pictures again.
int PICTURE_LIST_ADOPT(PictureList* list, const char* owner, PictureFilter filter) {
    int adopted = 0;
    int foreign = piclib_count_foreign(owner);
    for (int n = 0; n < foreign && list->count < list->capacity; n++) {
        Picture* picture = piclib_nth_foreign(n, owner);
        if (!picture || (filter && !filter(picture))) continue;
        picture_list_append(list, picture);
        adopted++;
    }
    return adopted;
}

void param_write_picture(ModuleCall* call, const char* key, const Picture* picture) {
    param_write_text(call, key, picture ? piclib_name(picture) : "unknown");
}

uint8_t picture_source_key_down(const ModuleCall* call) {
    const InputState* in = (const InputState*)call->event;
    if (!in || in->kind != 2 || in->ctrl) return 0;
    return in->key_char;
}

// Leaves delta untouched when it returns 0. The arrays hold eight entries per slot, so slot 2 with
// controller 3 reads entry 19; the cast makes the step signed, a byte of 255 giving -1.
int picture_source_controller(const ModuleCall* call, int n, int* delta) {
    const InputState* in = (const InputState*)call->event;
    if (!in || in->kind != 4 || n < 0 || n >= 8 || call->slot >= 4) return 0;
    int entry = call->slot * 8 + n;
    if (!in->midi_delta_arrived[entry]) return 0;
    *delta = (int8_t)in->midi_delta[entry];
    return 1;
}

int picture_step_prev(int index, int count) {
    if (count <= 0) return index;
    return index - 1 < 0 ? count - 1 : index - 1;
}

int picture_step_next(int index, int count) {
    if (count <= 0) return index;
    // an index outside the list (a stale block) still lands inside it
    int next = (index + 1) % count;
    // The remainder keeps the sign of a negative index: -5 in a list of 3 gives -4 % 3 = -1, moved
    // up to 2.
    return next < 0 ? next + count : next;
}

// The remainder is taken in integers, before the conversion to double. With period 1000, t = 250
// and t = 1250 both give the full amplitude; period 0 means no swing.
double periodic_swing(int t, int period, double amplitude) {
    if (period == 0) return 0.0;
    return amplitude * sin(PICTURE_2PI * (double)(t % period) / (double)period);
}

double periodic_turn(int t, int period) {
    if (period == 0) return 0.0;
    return PICTURE_2PI * (double)(t % period) / (double)period;
}

// A period below 1 becomes 1, where the remainder is 0 and so is the result.
double periodic_sine(int64_t x, int32_t period) {
    if (period < 1) period = 1;
    return sin(PICTURE_2PI * (double)(x % period) / period);
}


// Cuts only the left and top. With sx = -10, x = 5 and w = 100 it leaves sx = 0, x = 15 and w =
// 90, so source and target stay aligned. False means nothing is left to draw; the right and bottom
// edges are up to the caller.
bool picture_origin_cut(int* x, int* y, int* w, int* h, int* sx, int* sy) {
    if (*sx < 0) {
        *x -= *sx;
        *w += *sx;
        *sx = 0;
    }
    if (*sy < 0) {
        *y -= *sy;
        *h += *sy;
        *sy = 0;
    }
    return *w > 0 && *h > 0;
}

// Null means the list is empty and the frame is already cleared, so the caller has nothing to
// draw. The kept image is only handed over, not copied, which suits a draw that does both copies
// itself, like picslicer_frame_draw. The slot_frames parameter hides the global of that name.
const Picture* picture_source_frame_pick(ModuleCall* call, const PictureList* list, uint32_t* const* slot_frames,
                                         int keep_bg, int photo, uint32_t** kept) {
    *kept = nullptr;
    if (list->count == 0) {
        frame_clear(*call->frame);
        return nullptr;
    }
    uint32_t* S = call->slot < 4 ? slot_frames[call->slot] : nullptr;
    if (keep_bg && S) *kept = S;
    return picture_list_get_or_first(list, photo);
}

const Picture* picture_source_frame_begin(ModuleCall* call, const PictureList* list, uint32_t* const* slot_frames,
                                          int keep_bg, int photo, uint32_t** kept) {
    const Picture* P = picture_source_frame_pick(call, list, slot_frames, keep_bg, photo, kept);
    if (*kept) frame_copy(*call->frame, *kept);
    return P;
}

// Pass the kept pointer that the pick or begin call returned; null, when no background is kept,
// makes this do nothing.
void picture_source_frame_end(const uint32_t* target, uint32_t* kept) {
    if (kept) frame_copy(kept, target);
}

// Exchanges pointers, not pixels: a value of *call->frame read before the call refers to the work
// frame afterwards, so read it again.
void picture_source_swap_work(ModuleCall* call) {
    if (call->slot >= 4 || !call->frame) return;
    swap_ptr(call->frame, &work_frames[call->slot]);
}

// A mode outside the range goes to the last mode here and to mode 0 in layer_blend_next.
int layer_blend_prev(int mode) { return mode <= 0 || mode >= LAYER_BLEND_MODE_COUNT ? LAYER_BLEND_MODE_COUNT - 1 : mode - 1; }

int layer_blend_next(int mode) { return mode < 0 || mode >= LAYER_BLEND_MODE_COUNT - 1 ? 0 : mode + 1; }

// With an empty list the picture indices stay as they are, while Z and X still step the blend
// mode.
void layer_keys(const ModuleCall* call, int count, int32_t* pic1, int32_t* pic2, int32_t* blend) {
    switch (picture_source_key_down(call)) {
    case 'Q': *pic1 = picture_step_prev(*pic1, count); break;
    case 'W': *pic1 = picture_step_next(*pic1, count); break;
    case 'A': *pic2 = picture_step_prev(*pic2, count); break;
    case 'S': *pic2 = picture_step_next(*pic2, count); break;
    case 'Z': *blend = layer_blend_prev(*blend); break;
    case 'X': *blend = layer_blend_next(*blend); break;
    default: break;
    }
}
