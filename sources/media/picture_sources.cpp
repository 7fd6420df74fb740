#include "sources/media/picture_sources.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/engine.h"
#include "base/files.h"
#include "core/input.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/picture_files.h"
#include "gfx/pixel_ops.h"
#include "mixer/faders.h"
#include "mixer/transitions.h"

static int picture_has_pixels(const Picture* p) {
    return p && p->pixels && p->width > 0 && p->height > 0;
}

int picture_fits_32bit(const Picture* p) { return picture_has_pixels(p) && p->kind == PICTURE_KIND_BGRA32; }

int picture_fits_any(const Picture* p) { return picture_has_pixels(p); }

int picture_fits_screen_32bit(const Picture* p) {
    return picture_fits_32bit(p) && p->width >= render_width && p->height >= render_height;
}

int picture_fits_1024_32bit(const Picture* p) {
    return picture_fits_32bit(p) && p->width == 1024 && p->height == 1024;
}

static void picture_list_append(PictureList* list, Picture* picture) {
    list->pictures[list->count++] = picture;
}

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
        if (file->skip_comments && (!line[0] || line[0] == '#' || line[0] == ';')) continue;
        snprintf(path, path_size, file->path_format, line);
        Picture* picture = nullptr;
        alloc_mem(&picture, sizeof(Picture));
        if (!picture) break;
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

int picture_list_index(const PictureList* list, const Picture* picture) {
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
    return picture ? picture : list->pictures[0];
}

const char* picture_list_name(const PictureList* list, int index) {
    const Picture* picture = picture_list_get(list, index);
    return picture ? piclib_name(picture) : "unknown";
}

int param_int(const char* value) {
    const char* p = value;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;  // saturate, no overflow
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return (int)v;
}

int param_int_clamped(const char* value, int lo, int hi) { return clamp_int(param_int(value), lo, hi); }

float param_real(const char* value) {
    const char* p = value;
    double sign = 1.0;
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1.0 : 1.0;
    double v = 0.0;
    for (; *p >= '0' && *p <= '9'; p++) v = v * 10.0 + (*p - '0');
    if (*p == '.') {
        double scale = 0.1;
        for (p++; *p >= '0' && *p <= '9'; p++, scale *= 0.1) v += (*p - '0') * scale;
    }
    v *= sign;
    // a string of digits too long for a float ends at the largest one, never at infinity
    if (v > 3.0e38) v = 3.0e38;
    if (v < -3.0e38) v = -3.0e38;
    return (float)v;
}

void param_write_picture(ModuleCall* call, const char* key, const Picture* picture) {
    param_write_text(call, key, picture ? piclib_name(picture) : "unknown");
}

uint8_t picture_source_key_down(const ModuleCall* call) {
    const InputState* in = (const InputState*)call->event;
    if (!in || in->kind != 2 || in->ctrl) return 0;
    return in->key_char;
}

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
    return next < 0 ? next + count : next;
}

double periodic_swing(int t, int period, double amplitude) {
    if (period == 0) return 0.0;
    return amplitude * sin(PICTURE_2PI * (double)(t % period) / (double)period);
}

double periodic_turn(int t, int period) {
    if (period == 0) return 0.0;
    return PICTURE_2PI * (double)(t % period) / (double)period;
}

double periodic_sine(int64_t x, int32_t period) {
    if (period < 1) period = 1;
    return sin(PICTURE_2PI * (double)(x % period) / period);
}


void picture_source_swap_work(ModuleCall* call) {
    if (call->slot >= 4 || !call->frame) return;
    swap_ptr(call->frame, &work_frames[call->slot]);
}

// The ten modes. Kernels take whole frames of the render size.

static void blend_const(int, uint32_t** a, uint32_t** b, int level) { mmx_blend_const(*a, *b, level, -1); }

static void blend_luma_ramp(int slot, uint32_t** a, uint32_t** b, int level) {
    // the slot's own ramp set, so slots on other threads never share one
    luma_ramp_build(slot, 0);
    mmx_blend_luma_ramp(luma_ramp_sets[slot].blend, *a, *b, level, -1);
}

static void blend_lumashade(int slot, uint32_t** a, uint32_t** b, int level) { lumashade_kernel(slot, *a, *b, level); }

static void blend_multiply(int, uint32_t** a, uint32_t** b, int level) { mmx_multiply_crossfade(*a, *b, level); }

static void blend_add_fold(int, uint32_t** a, uint32_t** b, int level) { mmx_add_fold_crossfade(*a, *b, level, -1); }

static void blend_add(int, uint32_t** a, uint32_t** b, int level) { mmx_add_crossfade(*a, *b, level, -1); }

static void blend_dif(int, uint32_t** a, uint32_t** b, int level) { mmx_dif_crossfade(*a, *b, level); }

static void blend_offset(int, uint32_t** a, uint32_t** b, int level) {
    // B is warped by itself as the offset map; the upper half fades the warp back towards A
    if (level <= 126) {
        mmx_offset_warp(*b, *a, *b, level);
    } else {
        mmx_offset_warp(*b, *a, *b, 255 - level);
        mmx_blend_const(*b, *a, 2 * level - 256, -1);
    }
    swap_ptr(a, b);
}

static void blend_lumacut(int, uint32_t** a, uint32_t** b, int level) { lumacut_copy_above(*a, *b, level); }

static void blend_lumacutinv(int, uint32_t** a, uint32_t** b, int level) {
    lumacutinv_copy_below(*a, *b, 255 - level);
}

const LayerBlendMode LAYER_BLEND_MODES[LAYER_BLEND_MODE_COUNT] = {
    blend_const, blend_luma_ramp, blend_lumashade, blend_multiply, blend_add_fold,
    blend_add,   blend_dif,       blend_offset,    blend_lumacut,  blend_lumacutinv,
};

void layer_blend(int mode, int slot, uint32_t** a, uint32_t** b, int level) {
    if (mode < 0 || mode >= LAYER_BLEND_MODE_COUNT || level <= 0 || level >= 255) return;
    if (slot < 0 || slot >= 4) return;
    LAYER_BLEND_MODES[mode](slot, a, b, level);
}

int layer_blend_prev(int mode) { return mode <= 0 || mode >= LAYER_BLEND_MODE_COUNT ? LAYER_BLEND_MODE_COUNT - 1 : mode - 1; }

int layer_blend_next(int mode) { return mode < 0 || mode >= LAYER_BLEND_MODE_COUNT - 1 ? 0 : mode + 1; }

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
