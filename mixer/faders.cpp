/*
 * Owns the fader maps and luma ramps, and drives the transition of each of the three faders.
 * Start-up frees the old maps, loads new ones from the list or one fallback picture, then makes
 * the slot frames, ramps and work buffers. Select and input share one path: find the fader's
 * fields, look up its transition by name, point the current mouse at its zone, and run the
 * transition on a FaderCall copy. Argument text the transition leaves in that copy goes back to
 * the mixer state and into the fader group's sequence ring.
 */
#include "mixer/faders.h"
#include "mixer/mixer.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/files.h"
#include "mixer/input_state.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/picture_files.h"
#include "gfx/scale.h"
#include "mixer/mixer_state.h"
#include "mixer/transitions.h"

FaderState faders;
// Only sets 0..3 are built by faders_init. The rest hold zeros until luma_ramp_build is called for
// them.
LumaRampSet luma_ramp_sets[LUMA_RAMP_SETS];

uint32_t* fader_get_none() { return nullptr; }
// Both inputs start on a real function, so a caller can call through them without a null test and
// gets a null frame.
uint32_t* (*fader_input_a)() = fader_get_none;
uint32_t* (*fader_input_b)() = fader_get_none;

// ---------------------------------------------------------------------------------------------
// Fader maps

void fader_maps_free() {
    for (int i = 0; i < faders.map_count; i++) {
        picture_free(&faders.maps[i].map);
        picture_free(&faders.maps[i].thumbnail);
        faders.maps[i].key = 0;
    }
    faders.map_count = 0;
}

// Ownership of the pixels passes here in every case: a refused picture is freed, a taken one moves
// into the list and the caller's record is cleared, so a later picture_free by the caller cannot
// free the map.
int fader_map_add(uint8_t key, Picture* picture, const char* name) {
    if (faders.map_count >= FADER_MAPS_MAX) {
        picture_free(picture);
        return 0;
    }
    // The map transitions and the time distortion read one byte per pixel of the render size.
    if (picture->kind != PICTURE_KIND_GRAY8 || !picture->pixels || picture->width != render_width ||
        picture->height != render_height) {
        log_line("faders: map %s skipped: not an 8-bit picture of %dx%d", name, render_width, render_height);
        picture_free(picture);
        return 0;
    }
    FaderMap* m = &faders.maps[faders.map_count];
    m->key = key;
    m->map = *picture;
    *picture = Picture{};
    picture_create8(&m->thumbnail, FADER_THUMB_W, FADER_THUMB_H);
    // A map whose thumbnail could not be allocated is still kept; fader_map_capture tests the
    // thumbnail's pixels for the same reason.
    if (m->thumbnail.pixels)
        fadermap_thumbnail((const uint8_t*)m->map.pixels, (uint8_t*)m->thumbnail.pixels);
    faders.map_count++;
    return 1;
}

int fader_map_count() { return faders.map_count; }

int fader_map_key(int index) {
    if (index < 0 || index >= faders.map_count) return 0;
    return faders.maps[index].key;
}

FaderMap* fader_map_get(int index) {
    if (faders.map_count <= 0) return nullptr;
    // An index past the end gives the last map and a negative one the first, so a stored index
    // stays usable after a shorter list loads. With 5 maps, index 9 gives map 4.
    return &faders.maps[clamp_int(index, 0, faders.map_count - 1)];
}

int fader_map_capture(int index, const uint32_t* frame, const uint8_t* sum_to_grey, int thumbnail) {
    if (!frame || !sum_to_grey || index < 0 || index >= faders.map_count) return 0;
    FaderMap* m = &faders.maps[index];
    // a map of another render size would be written past its end
    if (!m->map.pixels || m->map.width != render_width || m->map.height != render_height) return 0;
    uint8_t* dst = (uint8_t*)m->map.pixels;
    // The bands share no output rows, so they can run at once. The largest sum is 3 x 255 = 765,
    // inside the 768-entry table.
    const size_t row = (size_t)render_width;
    // in bands: a table read a pixel on one thread was the whole cost
    band_rows(render_height, [&](int y0, int y1) {
        // in locals: a byte store may alias a captured pointer, which the loop would then reload
        const uint32_t* src = frame;
        const uint8_t* grey = sum_to_grey;
        uint8_t* out = dst;
        for (size_t i = (size_t)y0 * row, end = (size_t)y1 * row; i < end; i++) {
            const uint32_t p = src[i];
            out[i] = grey[(p & 255) + (p >> 8 & 255) + (p >> 16 & 255)];
        }
    });
    if (thumbnail && m->thumbnail.pixels) fadermap_thumbnail(dst, (uint8_t*)m->thumbnail.pixels);
    return 1;
}

// The n-th blank-separated field of line (0-based) into out; 0 when the line has fewer.
static int list_field(const char* line, int n, char* out, size_t size) {
    const char* p = line;
    for (int i = 0;; i++) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) return 0;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t') p++;
        if (i == n) {
            size_t len = (size_t)(p - start);
            // A field too long for the buffer is cut to leave room for the closing zero; it is not
            // refused.
            if (len >= size) len = size - 1;
            memcpy(out, start, len);
            out[len] = 0;
            return 1;
        }
    }
}

// The file field becomes part of a data path: it must stay inside the maps' folder.
static int map_name_allowed(const char* file) {
    return file[0] != '\\' && file[0] != '/' && !strchr(file, ':') && !strstr(file, "..");
}

void fader_maps_read_list(const char* text, int size) {
    constexpr int MAP_LINE_MAX = 129;  // lines of up to 128 characters
    char line[MAP_LINE_MAX];
    char key[MAP_LINE_MAX];
    char file[MAP_LINE_MAX];
    char path[MAP_LINE_MAX + 32];
    int position = 0;
    // The count is tested first, so reading stops once the list is full and later lines are not
    // looked at.
    while (faders.map_count < FADER_MAPS_MAX &&
           buf_read_whole_line(text, size, &position, line, MAP_LINE_MAX, 0, "vellantrope\\fadermaps\\list.txt")) {
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (!list_field(line, 0, key, sizeof key)) continue;
        if (!list_field(line, 1, file, sizeof file)) {
            log_line("faders: map line without a file: %s", line);
            continue;
        }
        if (!map_name_allowed(file)) {
            log_line("faders: map name refused: %s", file);
            continue;
        }
        snprintf(path, sizeof path, "vellantrope\\fadermaps\\%s", file);
        Picture picture = {};
        if (load_picture(path, &picture) != 0) {
            picture_free(&picture);
            continue;
        }
        // Only the first character of the key field counts, upper-cased: "ab" and "A" both give
        // 'A'.
        fader_map_add((uint8_t)toupper((unsigned char)key[0]), &picture, path);
    }
}

// ---------------------------------------------------------------------------------------------
// Luma ramps

void luma_ramp_build(int set, int softness) {
    if (set < 0 || set >= LUMA_RAMP_SETS) return;
    // The clamp to 127 keeps the divisor 256 - 2s at 2 or more, so the divisions below cannot be
    // by zero.
    const int s = clamp_int(softness, 0, 127);
    LumaRampSet* r = &luma_ramp_sets[set];
    for (int i = 0; i < LUMA_INDICES; i++) {
        int blend, shade;
        // The ramp is flat up to 255 + s and full from 512 - s. With s = 0, index 384 has k = 128:
        // blend 255 x 128 / 256 = 127 and shade 63 x 256 = 16128. With s = 127 only 383 and 384
        // lie between the ends, with blends 0 and 127.
        if (i <= 255 + s) {
            blend = shade = 0;
        } else if (i >= 512 - s) {
            blend = 255;
            shade = 127 * 256;
        } else {
            const int k = i - 256;
            blend = 255 * (k - s) / (256 - 2 * s);
            shade = (127 * (k - s) / (256 - 2 * s)) * 256;
        }
        const uint32_t both = (uint32_t)blend | (uint32_t)blend << 16;
        // Three equal entries spare the reader a division by 3: level 100 with channel sum 301
        // reads entry 901, which belongs to index 300 = 2 x 100 + 301 / 3.
        for (int j = 0; j < 3; j++) {
            r->blend[3 * i + j] = both;
            r->shade[3 * i + j] = shade;
        }
        r->level[i] = shade;
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up

void faders_init() {
    log_line("> faders < init");
    fader_maps_free();
    fader_input_a = fader_get_none;
    fader_input_b = fader_get_none;

    char* list = nullptr;
    int size = file_load("vellantrope\\fadermaps\\list.txt", &list);
    // The fallback picture is used only when the list file fails to load. A list that loads but
    // names no usable map leaves the faders without maps.
    if (size >= 0) {
        fader_maps_read_list(list, size);
        free_mem(&list);
    } else {
        Picture picture = {};
        if (load_picture("vellantrope\\motionblur\\mask.tga", &picture) == 0)
            fader_map_add('q', &picture, "vellantrope\\motionblur\\mask.tga");
        else
            picture_free(&picture);
    }

    frame_alloc_slot_frames();
    for (int set = 0; set < 4; set++) luma_ramp_build(set, 0);
    // Each buffer is freed before it is allocated, so start-up can run again. map_3rd takes the
    // render size of this moment.
    free_mem(&faders.colorkey_set);
    alloc_mem(&faders.colorkey_set, COLORKEY_COLOURS);
    free_mem(&faders.map_3rd);
    alloc_mem(&faders.map_3rd, (size_t)render_width * render_height);
}

// ---------------------------------------------------------------------------------------------
// Select and input

static const FaderFields fader_fields_table[3] = {
    {mixer.fader_name, mixer.fader_arg, &mixer.fader, &mixer.cross_fade, &mixer.fader_key_level, &mixer.fader_map,
     &mixer.fader_map_3rd, mixer.outline_colour, 1, 1, "fader_param"},
    {mixer.fader2_name, mixer.fader2_arg, &mixer.fader2, &mixer.cross_fade2, &mixer.fader2_key_level,
     &mixer.fader2_map, nullptr, mixer.outline_colour2, 2, 1, "fader2_param"},
    {mixer.fader3_name, mixer.fader3_arg, &mixer.fader3, &mixer.cross_fade3, &mixer.fader3_key_level,
     &mixer.fader3_map, nullptr, mixer.outline_colour3, 0, 2, "fader3_param"},
};

// The table holds pointers into the mixer state, so reads and writes through it act on the live
// fields. The zone does not follow the fader number: faders 1, 2 and 3 use zones 1, 2 and 0.
const FaderFields* fader_fields(int fader) {
    return &fader_fields_table[fader == 2 || fader == 3 ? fader - 1 : 0];
}

// The second modulo brings negative values into range: -1 gives MIXER_SEQ_LEN - 1, the entry
// before entry 0.
static int seq_index(int index) { return ((index % MIXER_SEQ_LEN) + MIXER_SEQ_LEN) % MIXER_SEQ_LEN; }

// The argument is copied, so a transition edits its own text and the caller decides whether to
// store it. event and key_level stay null unless fader_input sets them.
static FaderCall fader_call(const FaderFields& f) {
    FaderCall call = {};
    call.level = *f.level;
    text_copy(call.argument, f.argument, sizeof call.argument);
    call.which = f.which;
    call.fader = &f;
    return call;
}

static void fader_select(int fader, const char* name) {
    const FaderFields& f = *fader_fields(fader);
    // The old transition is told to deselect while the fader still holds its name and argument.
    // This happens even when the new name is unknown, and also when the same transition is
    // selected again.
    const int old = fader_transition_find(f.name);
    const int row = fader_transition_find(name ? name : "");
    if (old >= 0) {
        FaderCall call = fader_call(f);
        fader_transitions[old].run(FADER_CMD_DESELECT, &call);
    }
    if (row < 0) return;
    input_select_zone(f.zone);
    FaderCall call = fader_call(f);
    // The new transition starts with an empty argument, not its predecessor's, and may fill in its
    // own default during SELECT.
    call.argument[0] = 0;
    fader_transitions[row].run(FADER_CMD_SELECT, &call);
    // The transition may have filled the whole array, so the end is forced before the text is
    // copied.
    call.argument[FADER_ARG_MAX - 1] = 0;
    text_copy(f.name, fader_transitions[row].name, MIXER_NAME_MAX);
    text_copy(f.argument, call.argument, MIXER_NAME_MAX);
    const int w = seq_index(f.group->seq_write);
    text_copy(f.group->seq_names[w], f.name, MIXER_NAME_MAX);
    text_copy(f.group->seq_args[w], f.argument, MIXER_NAME_MAX);
    f.group->seq_write = (w + 1) % MIXER_SEQ_LEN;
}

void fader1_select(const char* name) { fader_select(1, name); }
void fader2_select(const char* name) { fader_select(2, name); }
void fader3_select(const char* name) { fader_select(3, name); }

static int fader_input(int fader) {
    const FaderFields& f = *fader_fields(fader);
    const int row = fader_transition_find(f.name);
    if (row < 0) return -1;
    input_select_zone(f.zone);
    FaderCall call = fader_call(f);
    call.event = &input_state;
    call.key_level = f.key_level;
    fader_transitions[row].run(FADER_CMD_INPUT, &call);
    call.argument[FADER_ARG_MAX - 1] = 0;
    // Only a changed argument is stored and offered to the recorder, so input that leaves the text
    // alone adds no timeline event. The newest sequence entry is updated in place and seq_write
    // does not move.
    if (strcmp(call.argument, f.argument) != 0) {
        text_copy(f.argument, call.argument, MIXER_NAME_MAX);
        if (mixer_engine_request_set(mixer_engine_requests.record)) mixer_engine_requests.record(show_time, f.param_event, f.argument, 1);
        // the entry most recently written by select
        text_copy(f.group->seq_args[seq_index(f.group->seq_write - 1)], f.argument, MIXER_NAME_MAX);
    }
    return 0;
}

int fader1_input() { return fader_input(1); }
int fader2_input() { return fader_input(2); }
int fader3_input() { return fader_input(3); }
