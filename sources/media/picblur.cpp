/*
 * Shows a frame-sized window cut from a larger picture and blends it into an image kept per slot,
 * so earlier frames linger as a trail. Loading builds one shared table of entries from list files;
 * "load" parameter lines append to it later. For each frame the picture may first be scaled into
 * the slot's work picture, then the window is placed, the kept image is optionally moved upwards,
 * the window is blended in, and the flash and colour cut write the output. Downscales of colour
 * pictures are postponed until a window reads them, so they must be settled before their source
 * pixels go. Keys, controllers, parameter lines and the panel just change the parameter block,
 * which the next frame reads.
 */
#include "sources/media/picblur.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/files.h"
#include "mixer/input_state.h"
#include "base/log.h"
#include "base/options.h"
#include "base/midi.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "mixer/sources.h"
#include "sources/media/picture_sources.h"
#include "sources/media/picture_panels.h"

// The block handed to module_dispatch. Reset and the panel callbacks address it directly, while
// the other handlers work on call->params.
static PicblurParams picblur_params;

// Entries 0 to picblur_count - 1 are in use, in load order, and the pic parameter is an index into
// them. An entry past the count may hold leftovers of a rejected line, so fill code clears it
// first.
PicblurEntry picblur_entries[PICBLUR_MAX_ENTRIES];
int32_t picblur_count = 0;
// One per slot, allocated as a square of picblur_work_side. The scaler then sets width and height
// to the scaled size, and width is also the row stride, so the rows lie packed at the start of the
// allocation.
Picture picblur_work_pictures[4];
// Size of the picture the slot last took its window from. It is saved with the parameters and
// serves the scaler as a fallback when a computed size would be smaller than the frame.
int32_t picblur_slot_width[4];
int32_t picblur_slot_height[4];
int32_t picblur_work_side = PICBLUR_WORK_SIDE;

// Indexed by the colour cut 0 to 7; entry c is 2^(7-c) - 1, the low bits the cut gives up. Cut 5
// gives 3, so the upper six bits of a channel survive; cut 7 gives 0 and changes nothing.
const uint8_t picblur_cut_table[8] = {127, 63, 31, 15, 7, 3, 1, 0};

// A work picture's box downscale is drawn only where a window reads it: the first window after
// the scale changed, then (should the scale stay) all of it. A pixel's colour depends on the
// picture alone and its alpha is kept, so drawing it late or twice leaves the bytes the whole
// downscale leaves.
struct PicblurPendingScale {
    // Stays set after the first window is drawn, because the rest of the picture is still missing;
    // it is cleared once the whole is drawn or the job is dropped.
    bool pending;
    bool windowed;  // one window drawn
    // Borrowed from the entry's picture, not owned: the pixels must outlive the pending downscale
    // or be finished with first.
    const uint32_t* src;
    int sw, sh;
    const void* work;  // the work picture's pixels and size it was meant for
    int dw, dh;
    // x1 and y1 are exclusive. A new job starts with 0, 0, 0, 0, which contains no window.
    int x0, y0, x1, y1;  // drawn so far
};
// Indexed by slot like the work pictures; the two must be swapped together.
static PicblurPendingScale picblur_pending[4];

static void picblur_pending_finish(PicblurPendingScale* q) {
    if (!q->pending) return;
    // The whole target is drawn, including a window that is already there; redrawing it yields the
    // same bytes.
    q->pending = false;
    gfx_downscale_box_rect((uint32_t*)q->work, q->dw, q->dh, q->src, q->sw, q->sh, 0, 0, q->dw, q->dh);
}

// Before the pixels of a picture are freed or replaced: every downscale still to draw from them.
static void picblur_pending_finish_from(const void* pixels) {
    // Several slots may be scaling the same picture, so every slot is checked, not just the
    // current one.
    for (PicblurPendingScale& q : picblur_pending)
        if (q.pending && q.src == pixels) picblur_pending_finish(&q);
}

// The window x0, y0 (W x H) of slot's work picture drawn where it is not yet. True when the first
// window is due: the caller draws its rows (picblur_pending_window_rows) in the bands that read them.
static bool picblur_pending_window(int slot, int x0, int y0, int W, int H) {
    PicblurPendingScale* q = &picblur_pending[slot];
    if (!q->pending) return false;
    const Picture* work = &picblur_work_pictures[slot];
    // Pixels, width and height together identify the target, since the scaler changes the size of
    // a work picture without allocating it anew.
    if (work->pixels != q->work || work->width != q->dw || work->height != q->dh) {
        q->pending = false;  // the picture was replaced under it: nothing of it is read any more
        return false;
    }
    // The window lies inside what is already drawn, as when the position stands still from one
    // frame to the next.
    if (x0 >= q->x0 && y0 >= q->y0 && x0 + W <= q->x1 && y0 + H <= q->y1) return false;
    // A second, different window means the view is moving at a steady scale. Drawing everything
    // once is then cheaper than following each new window.
    if (q->windowed) {
        picblur_pending_finish(q);
        return false;
    }
    // The rectangle is recorded as drawn before its rows are, so a caller that gets true must draw
    // all H rows in the same frame; otherwise later frames would read stale pixels.
    q->windowed = true;
    q->x0 = x0, q->y0 = y0, q->x1 = x0 + W, q->y1 = y0 + H;
    return true;
}

// Rows y0 .. y1 - 1 of the first window: each output row from source rows of its own.
static void picblur_pending_window_rows(const PicblurPendingScale* q, int y0, int y1) {
    // y0 and y1 count from the top of the window, hence the added q->y0. Bands can call this at
    // the same time as long as their row ranges do not overlap.
    gfx_downscale_box_rect_rows((uint32_t*)q->work, q->dw, q->dh, q->src, q->sw, q->sh, q->x0, q->y0 + y0, q->x1,
                                q->y0 + y1);
}

// A bank line's list may name further banks; a list that names itself would never end.
static constexpr int PICBLUR_LIST_DEPTH = 8;

// ---- catalogue ----

// Word n of a blank-separated text (runs of blanks count as one), empty when there is none.
static void word_at(const char* text, int n, char* out, size_t size) {
    // n counts from 0 and size must be at least 1. Clearing out first makes the early return below
    // mean "no such word".
    out[0] = 0;
    const char* p = text;
    for (int i = 0;; i++) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) return;
        const char* end = p;
        while (*end && *end != ' ' && *end != '\t') end++;
        if (i == n) {
            size_t len = (size_t)(end - p);
            // A word too long for out is cut, so callers that must not accept a cut name compare
            // its length against their own field.
            if (len >= size) len = size - 1;
            memcpy(out, p, len);
            out[len] = 0;
            return;
        }
        p = end;
    }
}

static const char* picblur_dir() {
    if (!option_present(OPT_PICBLUR_DIR)) return nullptr;
    const char* dir = option_text(OPT_PICBLUR_DIR);
    // An empty option counts as absent, so callers build a path without a folder instead of one
    // with two separators in a row.
    return dir && *dir ? dir : nullptr;
}

// Formats into out; 0 when the text did not fit (a cut path would name another file).
static int path_format(char* out, size_t size, const char* format, const char* a, const char* b = "",
                       const char* c = "") {
    // snprintf returns the length the whole text would need, so n equal to size already means the
    // last character was lost. Arguments the format does not use are ignored, which lets shorter
    // formats leave b and c at their defaults.
    int n = snprintf(out, size, format, a, b, c);
    if (n < 0 || (size_t)n >= size) {
        log_line("picblur: path too long: %s%s%s", a, b, c);
        out[0] = 0;
        return 0;
    }
    return 1;
}

// Loads a picture into the entry, on a zero canvas of at least render size. 1 on success.
static int picblur_load_picture(int index, const char* path, int register_it) {
    // The entry's picture is assigned just before success, so a failed load leaves whatever the
    // entry held.
    PicblurEntry* e = &picblur_entries[index];
    Picture loaded = {};
    if (load_picture(path, &loaded) || !loaded.pixels || (loaded.kind != PICTURE_KIND_BGRA32 &&
                                                          loaded.kind != PICTURE_KIND_GRAY8)) {
        picture_free(&loaded);
        return 0;
    }
    if (loaded.width >= render_width && loaded.height >= render_height) {
        // Ownership of the pixels moves to the entry; loaded must not be freed on this path.
        e->picture = loaded;
    } else {
        // Each side is raised to the frame's on its own. With a 1280 x 720 frame a 640 x 1200
        // picture gets a 1280 x 1200 canvas and is copied to left 320, top 0. The frame code
        // relies on this: a window of frame size then fits into the picture.
        int cw = loaded.width > render_width ? loaded.width : render_width;
        int ch = loaded.height > render_height ? loaded.height : render_height;
        int bytes = loaded.kind == PICTURE_KIND_GRAY8 ? 1 : 4;
        Picture canvas = {};
        if (bytes == 1)
            picture_create8(&canvas, cw, ch);
        else
            picture_create32(&canvas, cw, ch);
        if (!canvas.pixels) {
            picture_free(&loaded);
            picture_free(&canvas);
            return 0;
        }
        int left = (cw - loaded.width) / 2, top = (ch - loaded.height) / 2;
        for (int y = 0; y < loaded.height; y++)
            memcpy((uint8_t*)canvas.pixels + ((size_t)(top + y) * cw + left) * bytes,
                   (const uint8_t*)loaded.pixels + (size_t)y * loaded.width * bytes, (size_t)loaded.width * bytes);
        picture_free(&loaded);
        e->picture = canvas;
    }
    // Registered after padding, so the library gets the picture as the entry holds it, canvas
    // included.
    if (register_it) piclib_add(&e->picture, path, "picblur");
    return 1;
}

// The browse folder's first file (or file n) into the entry; the entry keeps no pixels on failure.
static void picblur_browse_load(PicblurEntry* e, int index, int n) {
    char pattern[160], path[300];
    if (!path_format(pattern, sizeof pattern, "%s\\*.jpg", e->folder)) return;
    const char* name = file_nth(pattern, n);
    if (!name) {
        // the entry stays and shows black: the list names a folder whose pictures are not on disk
        log_line("picblur access error: %s", pattern);
        return;
    }
    if (!path_format(path, sizeof path, "%s\\%s", e->folder, name)) return;
    // browse pictures change size and kind in place, so no other module may adopt them
    picblur_load_picture(index, path, 0);
}

// Appends to the shared table and calls itself for "bank" lines, so the entries of a nested bank
// stand where its line stood in the list. Prefix is empty or ends with a backslash.
static void picblur_read_list(const char* prefix, uint8_t bank, int depth) {
    const char* dir = picblur_dir();
    char list_path[300];
    int ok = dir ? path_format(list_path, sizeof list_path, "pictures\\%s\\%slist.txt", dir, prefix)
                 : path_format(list_path, sizeof list_path, "pictures\\%slist.txt", prefix);
    if (!ok) return;
    // The outermost list has depth 0, so lists at depths 0 to 7 are read and the eighth nesting is
    // refused.
    if (depth >= PICBLUR_LIST_DEPTH) {
        log_line("picblur: banks nested too deep at %s", list_path);
        return;
    }
    char* buffer = nullptr;
    int size = file_exists(list_path) ? file_load(list_path, &buffer) : -1;
    if (size < 0 || !buffer) {
        log_line("picblur access error: %s", list_path);
        return;
    }
    int position = 0;
    char line[PICBLUR_LINE_MAX];
    // The count is tested before every line because a nested list can fill the table as well.
    while (picblur_count < PICBLUR_MAX_ENTRIES &&
           buf_read_whole_line(buffer, size, &position, line, sizeof line, 1, list_path)) {
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        char first[LINE_FIELD_MAX];
        line_key(line, first);
        if (!strcmp(first, "bank")) {
            char number[LINE_FIELD_MAX], folder[LINE_FIELD_MAX], nested[LINE_FIELD_MAX + 2];
            line_value(line, number);
            line_value2(line, folder);
            // The new prefix holds this line's folder alone: a bank inside a bank is looked up
            // from the picture root, not from the outer bank's folder.
            if (!path_format(nested, sizeof nested, "%s\\", folder)) continue;
            picblur_read_list(nested, (uint8_t)atoi(number), depth + 1);
            continue;
        }
        int index = picblur_count;
        PicblurEntry* e = &picblur_entries[index];
        // The count advances only when a line is accepted, so this element may still hold the data
        // of a line that failed.
        memset(e, 0, sizeof *e);
        // Kept in upper case because the key handler compares it directly with the key character.
        e->letter = (uint8_t)toupper((unsigned char)line[0]);
        e->bank = bank;
        char word[LINE_FIELD_MAX];
        word_at(line, 1, word, sizeof word);
        if (!strcmp(word, "<browse>")) {
            char folder[LINE_FIELD_MAX];
            word_at(line, 2, folder, sizeof folder);
            e->browse = 1;
            // For a browse entry the folder name stands in for the file name: the panel shows it
            // and the "pic" parameter finds the entry by it.
            text_copy(e->file, folder, sizeof e->file);
            // an absent picblur_dir leaves no empty folder between the separators
            int fits = dir ? path_format(e->folder, sizeof e->folder, "pictures\\%s\\%s", dir, folder)
                           : path_format(e->folder, sizeof e->folder, "pictures\\%s", folder);
            if (fits) picblur_browse_load(e, index, 0);
            // Counted even when no picture could be loaded. The frame code tests for missing
            // pixels, and browsing can still bring in a file later.
            picblur_count++;
            continue;
        }
        char path[400];
        // Rejected rather than cut, since the stored name is what a saved "pic" line is matched
        // against.
        if (strlen(word) >= sizeof e->file) {
            log_line("picblur: file name too long: %s", word);
            continue;
        }
        text_copy(e->file, word, sizeof e->file);
        int fits = dir ? path_format(path, sizeof path, "pictures\\%s\\%s%s", dir, prefix, word)
                       : path_format(path, sizeof path, "pictures\\%s%s", prefix, word);
        // A picture that fails to load leaves the count alone, and the next line reuses the
        // element.
        if (fits && picblur_load_picture(index, path, 1)) picblur_count++;
    }
    free_mem(&buffer);
}

// A "load" line: "<letter> <file> [name=<display name>]".
static void picblur_add_picture_line(const char* value) {
    if (picblur_count > PICBLUR_MAX_ENTRIES - 1) return;
    // The new entry goes to bank 0 through the clearing below, and its file is opened by the path
    // as given, without the "pictures" folder the lists use.
    int index = picblur_count;
    PicblurEntry* e = &picblur_entries[index];
    memset(e, 0, sizeof *e);
    char word[LINE_FIELD_MAX];
    word_at(value, 0, word, sizeof word);
    e->letter = (uint8_t)toupper((unsigned char)word[0]);
    word_at(value, 1, word, sizeof word);
    if (!word[0] || strlen(word) >= sizeof e->file) {
        log_line("picblur: bad load line: %s", value);
        return;
    }
    text_copy(e->file, word, sizeof e->file);
    // Further words are scanned until the first empty one. Blanks separate words, so a display
    // name cannot contain any; if "name=" occurs twice, the last one wins.
    for (int n = 2;; n++) {
        char extra[LINE_FIELD_MAX];
        word_at(value, n, extra, sizeof extra);
        if (!extra[0]) break;
        const char* found = strstr(extra, "name=");
        if (found) text_copy(e->name, strchr(found, '=') + 1, sizeof e->name);
    }
    if (picblur_load_picture(index, e->file, 1))
        picblur_count++;
    else
        memset(e, 0, sizeof *e);
}

// Returns -1 for a bank without entries, which makes the digit keys ignore it.
static int picblur_first_in_bank(int bank) {
    for (int i = 0; i < picblur_count; i++)
        if (picblur_entries[i].bank == bank) return i;
    return -1;
}

// ---- handlers, in message order ----

static int picblur_load(ModuleCall*) {
    // The entries' pixels go first and the pending downscales that may point to them are dropped
    // just below; nothing may draw from them in between.
    for (int i = 0; i < picblur_count; i++) picture_free(&picblur_entries[i].picture);
    picblur_count = 0;
    // the work pictures are made anew
    for (PicblurPendingScale& q : picblur_pending) q.pending = false;
    const char* dir = option_present(OPT_PICBLUR_DIR) ? option_text(OPT_PICBLUR_DIR) : nullptr;
    if (!dir || strcmp(dir, "<none>")) picblur_read_list("", 0, 0);
    frame_alloc_kept(SLOT_KEEPER_PICBLUR);
    for (int s = 0; s < 4; s++) {
        // Made at the full square once; later scaling changes just the recorded width and height,
        // never the capacity.
        picture_create32(&picblur_work_pictures[s], picblur_work_side, picblur_work_side);
        mem_commit(picblur_work_pictures[s].pixels, (size_t)picblur_work_side * picblur_work_side * 4);
        picblur_slot_width[s] = picblur_slot_height[s] = 0;
    }
    return 0;
}

static int picblur_reset(ModuleCall* call) {
    PicblurParams& p = picblur_params;
    memset(&p, 0, sizeof p);
    p.pic = 0;
    // The first entry may come from a nested bank, so its own bank is taken; stepping from it then
    // finds its neighbours.
    p.bank = picblur_count > 0 ? picblur_entries[0].bank : 0;
    p.pos_x = p.pos_y = 0.5f;
    p.blur = 64;
    p.color_cut = 7;
    p.red_on = p.green_on = p.blue_on = 1;
    p.scale = 255;
    // -1 matches no entry, so the first frame that needs scaling cannot mistake the work picture's
    // old contents for its own.
    p.scale_cached = 255;
    p.pic_cached = -1;
    p.cache_slot = call->slot;
    p.scale_anim_time = 1000;
    // The kept image is cleared too, otherwise the trail of the previous use would be blended into
    // the first frames.
    if (call->slot < 4 && picblur_slot_frames[call->slot])
        memset(picblur_slot_frames[call->slot], 0, frame_bytes());
    return 0;
}

static int picblur_tick(ModuleCall* call) {
    PicblurParams* p = (PicblurParams*)call->params;
    if (!p) return 0;
    // Added one step at a time, so the rounding of the float is the same however the time is split
    // into ticks. An elapsed total of 2000 turns the circle by about one radian.
    for (int i = 0; i < call->elapsed; i++) p->rot_pos += 0.0005f;
    if (!p->scale_anim) {
        // Forgetting the run makes the swing start from full scale when the animation is switched
        // on again.
        p->anim_running = 0;
        return 0;
    }
    if (!p->anim_running) {
        p->anim_running = 1;
        p->anim_start = show_time;
    }
    // At least 2, so that half is at least 1 and the division below never has a zero divisor.
    int period = p->scale_anim_time < 2 ? 2 : p->scale_anim_time;
    // a show time before the start (the clock went back) still lands inside the period
    int e = (int)(((int64_t)show_time - p->anim_start) % period);
    if (e < 0) e += period;
    int half = period / 2;
    // Folds the second half of the period back: with a period of 1000, 500 stays the turning
    // point, 501 becomes 498 and 999 becomes 0.
    if (e > half) e = period - e - 1;
    // With scale 255, scale_anim_min 55 and period 1000 this gives 255 at e 0 and 255 - 500 * 199
    // / 500 = 56 at the turn, so the swing ends one above the minimum. The 64-bit product keeps
    // long periods from overflowing.
    p->scale_now = (int)(p->scale - (int64_t)e * (p->scale - p->scale_anim_min - 1) / half);
    return 0;
}

// Steps pic to the nearest entry of the current bank before (dir -1) or after (dir 1) it.
static int picblur_step_bank(const PicblurParams* p, int from, int dir) {
    // Entries of other banks are skipped and there is no wrap: at the last entry of the bank the
    // index stays put. dir must not be 0, or the loop could run forever.
    for (int i = from + dir; i >= 0 && i < picblur_count; i += dir)
        if (picblur_entries[i].bank == p->bank) return i;
    return from;
}

static void picblur_browse_step(PicblurParams* p, int dir) {
    if (p->pic < 0 || p->pic >= picblur_count) return;
    PicblurEntry* e = &picblur_entries[p->pic];
    if (!e->browse) return;
    char pattern[160];
    if (!path_format(pattern, sizeof pattern, "%s\\*.jpg", e->folder)) return;
    // Counted anew on each step because the folder's contents may change while the program runs.
    int count = file_count(pattern);
    if (count < 1) return;
    e->browse_index = dir > 0 ? (e->browse_index + 1 >= count ? 0 : e->browse_index + 1)
                              : (e->browse_index - 1 < 0 ? count - 1 : e->browse_index - 1);
    // Catches an index left over from a fuller folder: at index 9 with 5 files left, a step back
    // gives 8, which becomes 0.
    if (e->browse_index >= count) e->browse_index = 0;
    // Must come before the free, since a postponed downscale still reads these pixels.
    picblur_pending_finish_from(e->picture.pixels);
    picture_free(&e->picture);
    picblur_browse_load(e, p->pic, e->browse_index);
}

static void picblur_letter_key(PicblurParams* p, uint8_t k) {
    switch (k) {
    case 'A': if (p->rand_size) p->rand_size -= 2; break;
    case 'S': p->rand_size += 2; break;
    case 'D': if (p->rot_size) p->rot_size -= 2; break;
    case 'F': p->rot_size += 2; break;
    case 'G': if (p->shift_size) p->shift_size -= 1; break;
    case 'H': p->shift_size += 1; break;
    // Cycles through the types 0, 1 and 2 that picblur_cut_row tells apart.
    case 'B': p->color_cut_type = (uint8_t)((p->color_cut_type + 1) % 3); break;
    case 'C': p->blur_flash = !p->blur_flash; break;
    case 'E': p->fire = !p->fire; break;
    case 'R': p->flash = !p->flash; break;
    case 'J': p->red_on = !p->red_on; break;
    case 'K': p->green_on = !p->green_on; break;
    case 'L': p->blue_on = !p->blue_on; break;
    case 'M': if (p->color_cut < 7) p->color_cut++; break;
    case 'N': if (p->color_cut > 0) p->color_cut--; break;
    case 'V': p->color_cut_rand = !p->color_cut_rand; break;
    // Steps of 4 keep the byte inside the blend range: from the default 64, X stops at 124 and Z
    // at 4.
    case 'X': if (p->blur < 123) p->blur += 4; break;
    case 'Z': if (p->blur > 4) p->blur -= 4; break;
    case 'T':
        // Centres the window and ends jitter, circling and offset together; the scale is left
        // alone.
        p->pos_x = p->pos_y = 0.5f;
        p->rand_size = p->rot_size = p->shift_size = 0;
        break;
    case 'Y':
        // Lands between 0.1 and 0.1 + 255 * 0.003125 = 0.896875, which keeps the window off the
        // outermost edges of its travel.
        p->pos_x = (float)((util_rand() % 256) * 0.003125 + 0.1);
        p->pos_y = (float)((util_rand() % 256) * 0.003125 + 0.1);
        break;
    case 'Q': p->pic = picblur_step_bank(p, p->pic, -1); break;
    case 'W': p->pic = picblur_step_bank(p, p->pic, 1); break;
    default: break;
    }
}

static int picblur_key(ModuleCall* call) {
    PicblurParams* p = (PicblurParams*)call->params;
    const InputState* in = (const InputState*)call->event;
    if (!p || !in) return 0;
    if (in->kind == 2 && !in->rctrl && !in->ralt) {
        uint8_t k = in->key_char;
        if (in->lctrl) {
            // Letters need not be unique: the first entry of the current bank with this letter is
            // taken, and a later duplicate can be reached by stepping.
            for (int i = 0; i < picblur_count; i++)
                if (picblur_entries[i].letter == k && picblur_entries[i].bank == p->bank) {
                    p->pic = i;
                    break;
                }
        } else if (in->lalt) {
            if (k == 'S') p->gray_rescale = !p->gray_rescale;
            if (k == 'W') picblur_browse_step(p, 1);
            if (k == 'Q') picblur_browse_step(p, -1);
        } else if (!in->ctrl) {
            picblur_letter_key(p, k);
        }
        if (k >= '0' && k <= '9') {
            // The modifier picks the tens: 3 alone is bank 3, with left control 13, with left alt
            // 23. The bank and the picture change together, so pic lies in the bank it is stepped
            // through.
            int bank = k - '0' + (in->lctrl ? 10 : in->lalt ? 20 : 0);
            int first = picblur_first_in_bank(bank);
            if (first >= 0) {
                p->bank = (uint8_t)bank;
                p->pic = first;
            }
        }
        return 0;
    }
    if (in->kind == 3 && in->mouse_left && render_width > 0 && render_height > 0) {
        // The pointer's place in the frame becomes a fraction of the window's travel, not a
        // picture coordinate: the middle of the frame always means the middle of the picture.
        p->pos_x = (float)in->mouse_x / (float)render_width;
        p->pos_y = (float)in->mouse_y / (float)render_height;
        return 0;
    }
    if (in->kind == 4 && call->slot < 4) {
        int delta;
        if (picture_source_controller(call, 0, &delta)) {
            // A controller may report several steps at once; each is taken singly so that every
            // one skips foreign banks and stops at the bank's end.
            for (; delta < 0; delta++) p->pic = picblur_step_bank(p, p->pic, -1);
            for (; delta > 0; delta--) p->pic = picblur_step_bank(p, p->pic, 1);
        }
        if (picture_source_controller(call, 2, &delta))
            p->scale = clamp_int(p->scale + delta * (in->lctrl ? 16 : 4), 0, 255);
        if (midi_touchpad_on_slot(call->slot)) {
            int v = midi_value("midi_touchpad_x");
            // Maps 0 to 127 onto 0 to 1; a negative value leaves the position as it is. The
            // vertical axis is turned round, so a larger value moves the window up.
            if (v >= 0) p->pos_x = (float)v / 127.0f;
            v = midi_value("midi_touchpad_y");
            if (v >= 0) p->pos_y = 1.0f - (float)v / 127.0f;
        }
    }
    return 0;
}

// Fills the slot's work picture with the entry's picture at scale s. 0 when it cannot.
static int picblur_scale_picture(const PicblurParams* p, int slot, int s) {
    // p->pic must be a valid index; the frame code checks it before calling. On success the work
    // picture has its new size, though its colour pixels may still be pending.
    const Picture* src = &picblur_entries[p->pic].picture;
    Picture* work = &picblur_work_pictures[slot];
    if (!work->pixels || !src->pixels) return 0;
    const int W = render_width, H = render_height, w = src->width, h = src->height;
    const int side = picblur_work_side;
    int nw = w, nh = h;
    // A picture that matches the frame in one direction is not scaled, as shrinking it would leave
    // that side too short for the window.
    if (w != W && h != H) {
        int fw = (int)((int64_t)w * H / h);
        // Runs from frame height at scale 0 towards full size. For 2000 x 1500 in an 800 x 600
        // frame, fw is 800 and scale 128 gives 800 + 600 = 1400 by 600 + 450 = 1050.
        nw = fw + (int)(((int64_t)s * (w - fw)) >> 8);
        nh = H + (int)(((int64_t)s * (h - H)) >> 8);
        // A tall picture can become too narrow: 1000 x 2000 in 800 x 600 has fw 300, and scale 128
        // gives a width of 650. The slot's last size is then kept; if that is 0 the clamps below
        // raise it.
        if (nw < W || nh < H) {
            nw = picblur_slot_width[slot];
            nh = picblur_slot_height[slot];
        } else {
            picblur_slot_width[slot] = nw;
            picblur_slot_height[slot] = nh;
        }
    }
    // the window must fit the scaled picture, and the scaled picture the work picture
    nw = clamp_int(nw, W, w < side ? w : side);
    nh = clamp_int(nh, H, h < side ? h : side);
    // A window wider or higher than the scaled picture would read past its rows, so such a size is
    // refused and the caller clears the frame.
    if (nw < W || nh < H) return 0;
    work->width = nw;
    work->height = nh;
    if (nw == w && nh == h && src->kind == PICTURE_KIND_BGRA32) {
        memcpy(work->pixels, src->pixels, (size_t)w * h * 4);
    } else if (src->kind == PICTURE_KIND_GRAY8) {
        if (nw == w && nh == h) {
            const uint8_t* g = (const uint8_t*)src->pixels;
            uint32_t* out = (uint32_t*)work->pixels;
            // The multiplication copies the grey value into three channels, 0x40 becoming
            // 0x404040, and the work picture's own alpha byte is kept.
            for (size_t i = 0; i < (size_t)w * h; i++) out[i] = g[i] * 0x010101u | (out[i] & 0xFF000000u);
        } else {
            gfx_downscale_gray8((uint32_t*)work->pixels, nw, nh, (const uint8_t*)src->pixels, w, h);
        }
    } else {
        // drawn where the windows read it
        picblur_pending[slot] = {true, false, (const uint32_t*)src->pixels, w, h, work->pixels, nw, nh, 0, 0, 0, 0};
        return 1;
    }
    // The work picture has just been filled directly; a leftover downscale drawn later would
    // overwrite it.
    picblur_pending[slot].pending = false;
    return 1;
}

// Moves the image up in place: each channel becomes a quarter each of the pixel one row below, the
// two diagonal neighbours two rows below and the pixel three rows below. Going from top to bottom,
// the rows it reads are still untouched. The outer columns, the last three rows and alpha stay as
// they are.
void picblur_fire(uint32_t* q, int W, int H) {
    uint8_t* b = (uint8_t*)q;
    const size_t row = (size_t)W * 4;
    for (int y = 0; y <= H - 4; y++)
        for (int x = 1; x <= W - 2; x++)
            for (int c = 0; c < 3; c++) {
                size_t i = (size_t)y * row + (size_t)x * 4 + c;
                // Shifting before adding keeps the sum within a byte, at most 4 * 63 = 252. The
                // lost remainders slowly darken the trail: an even area of 103 becomes 100.
                b[i] = (uint8_t)((b[i + row] >> 2) + (b[i + 2 * row - 4] >> 2) + (b[i + 2 * row + 4] >> 2) +
                                 (b[i + 3 * row] >> 2));
            }
}

// The flash and the colour cut of one row of the slot's image into the frame.
struct PicblurCut {
    int type;  // 0 mask over the cut, 1 mask below it, 2 threshold
    // k is the run of low bits type 0 sets in each channel. What mask holds depends on the type:
    // whole channels for type 0, the upper bits of the enabled channels for type 1; type 2 does
    // not use it.
    uint32_t k, mask;
    int limit;
    bool flash;
};

// Reads q and writes t, four pixels at a time where SSE2 exists. Both loops must give the same
// bytes, so a change to one needs the same change in the other.
static void picblur_cut_row(uint32_t* t, uint32_t* q, int n, const PicblurCut& c) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i invert = _mm_set1_epi32(0x00FFFFFF), mask = _mm_set1_epi32((int)c.mask);
    const __m128i k = _mm_set1_epi32((int)(c.k * 0x010101u)), byte = _mm_set1_epi32(255);
    const __m128i limit = _mm_set1_epi32(c.limit);
    for (; i + 4 <= n; i += 4) {
        __m128i v = _mm_loadu_si128((const __m128i*)(q + i));
        // The inversion goes back into the slot's image, not just into the output, so the next
        // frame blends its window into the inverted picture.
        if (c.flash) {
            v = _mm_xor_si128(v, invert);
            _mm_storeu_si128((__m128i*)(q + i), v);
        }
        __m128i out;
        if (c.type == 1) {
            out = _mm_and_si128(v, mask);
        } else if (c.type == 2) {
            // Each channel is isolated in a 32-bit lane before adding, so the sum of up to 765
            // cannot spill into a neighbour.
            const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, byte), _mm_and_si128(_mm_srli_epi32(v, 8), byte)),
                                              _mm_and_si128(_mm_srli_epi32(v, 16), byte));
            // A true comparison sets all 32 bits, giving the same opaque white as the plain loop.
            // The channel switches have no influence on this type.
            out = _mm_cmpgt_epi32(sum, limit);
        } else {
            out = _mm_and_si128(_mm_or_si128(v, k), mask);
        }
        _mm_storeu_si128((__m128i*)(t + i), out);
    }
#endif
    // Finishes the last n % 4 pixels after the vector loop, or does the whole row without SSE2.
    for (; i < n; i++) {
        if (c.flash) q[i] ^= 0x00FFFFFFu;
        const uint32_t v = q[i];
        if (c.type == 1) {
            t[i] = v & c.mask;
        } else if (c.type == 2) {
            int sum = (int)(v & 255) + (int)(v >> 8 & 255) + (int)(v >> 16 & 255);
            t[i] = sum > c.limit ? 0xFFFFFFFFu : 0u;
        } else {
            t[i] = (v | c.k * 0x010101u) & c.mask;
        }
    }
}

constexpr int PICBLUR_WINDOW_ROWS = 8;

// Position, angle and the like can come from parameter text. A NaN would pass both comparisons of
// a clamp, and converting it to int is undefined.
static double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

static int window_origin(double v, int shift, int excess) {
    // The clamp is done in double, before the conversion, so huge offsets cannot overflow an int.
    // With excess 100 and shift 40, 130.7 gives 90 and 20 gives 0.
    v = std::trunc(finite_or_zero(v)) - shift;
    if (v < 0) return 0;
    if (v > excess) return excess;
    return (int)v;
}

static int picblur_frame(ModuleCall* call) {
    PicblurParams* p = (PicblurParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    const int slot = call->slot;
    const int W = render_width, H = render_height;
    // Slots from 4 up have no kept image and get a cleared frame; the code below may therefore
    // index the per-slot arrays by slot.
    uint32_t* q = slot < 4 ? picblur_slot_frames[slot] : nullptr;
    int s = clamp_int(p->scale_anim ? p->scale_now : p->scale, 0, 255);
    if (!q || picblur_count == 0 || p->pic < 0 || p->pic >= picblur_count ||
        !picblur_entries[p->pic].picture.pixels) {
        frame_clear(*call->frame);
        return 0;
    }
    const Picture* entry = &picblur_entries[p->pic].picture;
    const Picture* source = entry;
    // At full scale, or when the picture is no larger than the frame, the window is cut straight
    // from the entry and the work picture is not touched.
    if (s != 255 && (entry->width > W || entry->height > H)) {
        // The scaled picture is reused while scale, slot and picture are unchanged; a mismatch in
        // any of them means the work picture may hold something else.
        if (s != p->scale_cached || slot != p->cache_slot || p->pic != p->pic_cached) {
            if (!picblur_scale_picture(p, slot, s)) {
                frame_clear(*call->frame);
                return 0;
            }
            p->cache_slot = (uint8_t)slot;
            p->scale_cached = s;
        }
        // The work picture is 32-bit even when the entry is grey, so a scaled grey picture takes
        // the colour path below.
        source = &picblur_work_pictures[slot];
        p->pic_cached = p->pic;
    }
    const int sw = source->width, sh = source->height;
    picblur_slot_width[slot] = sw;
    picblur_slot_height[slot] = sh;
    const int ex = sw - W, ey = sh - H;
    if (!source->pixels || ex < 0 || ey < 0) {
        frame_clear(*call->frame);
        return 0;
    }
    // The position is a fraction of the excess: a 1400 wide source in an 800 wide frame has 600 to
    // travel, and 0.5 starts the window at 300.
    double tx = std::trunc(finite_or_zero((double)ex * p->pos_x));
    double ty = std::trunc(finite_or_zero((double)ey * p->pos_y));
    // The test also keeps the modulo from dividing by zero. Taking off half the range centres the
    // jitter on the chosen position.
    if (p->rand_size) {
        int r = p->rand_size;
        tx += util_rand() % r - r / 2;
        ty += util_rand() % r - r / 2;
    }
    // rot_size is the radius of a circle, sine across and cosine down, and shift_size then moves
    // the window left and up. The total is clamped, so near the picture's edge the circle is
    // flattened instead of leaving the picture.
    int x0 = window_origin(tx + p->rot_size * sin((double)p->rot_pos), p->shift_size, ex);
    int y0 = window_origin(ty + p->rot_size * cos((double)p->rot_pos), p->shift_size, ey);

    // Done before the blend, so what moves is the old trail while the new window is laid over it
    // unmoved.
    if (p->fire && H > 3) picblur_fire(q, W, H);

    // The cap keeps both 127 - blur and 254 - 2 * blur from going negative.
    const int blur = p->blur > 127 ? 127 : p->blur;
    const uint32_t* window = nullptr;
    const PicblurPendingScale* draw_window = nullptr;
    if (source->kind == PICTURE_KIND_BGRA32) {
        // When the window has moved since the first one, this call draws the whole downscale right
        // here, before the bands start reading. When it returns true, the bands draw the rows
        // themselves.
        if (source == &picblur_work_pictures[slot] && picblur_pending_window(slot, x0, y0, W, H))
            draw_window = &picblur_pending[slot];
        // blended into the slot's image row by row below, with the flash and the cut
        window = (const uint32_t*)source->pixels + (size_t)y0 * sw + x0;
    } else if (!coltab) {
        frame_clear(*call->frame);
        return 0;
    } else if (!p->gray_rescale || (sw == W && sh == H)) {
        const uint8_t* grey = (const uint8_t*)source->pixels;
        // The two rows complement each other: blur 64 takes row 63 for the new picture and row 64
        // for the old one. With blur_flash the new picture uses row 64 as well, which brightens
        // the trail.
        const uint8_t* in_row = coltab[127 + (p->blur_flash ? 1 : 0) - blur];
        const uint8_t* old_row = coltab[blur];
        for (int y = 0; y < H; y++) {
            const uint8_t* g = grey + (size_t)(y0 + y) * sw + x0;
            uint8_t* out = (uint8_t*)(q + (size_t)y * W);
            for (int x = 0; x < W; x++)
                for (int c = 0; c < 3; c++) {
                    // the brighter row of blur_flash can pass 255: it saturates
                    int v = in_row[g[x]] + old_row[out[x * 4 + c]];
                    out[x * 4 + c] = (uint8_t)(v > 255 ? 255 : v);
                }
        }
    } else {
        if (!picblur_scale_picture(p, slot, s)) {
            frame_clear(*call->frame);
            return 0;
        }
        p->cache_slot = (uint8_t)slot;
    }

    // The random cut is drawn afresh for each frame from 0 to 3, the coarser half of the range.
    int c = p->color_cut_rand ? util_rand() % 4 : (p->color_cut > 7 ? 7 : p->color_cut);
    PicblurCut cut;
    cut.type = p->color_cut_type;
    cut.k = picblur_cut_table[c];
    // Type 2 compares the sum of three channels with this: cut 5 gives 481, so (200, 200, 100)
    // turns white and (200, 200, 80) black.
    cut.limit = c * 96 + 1;
    cut.flash = p->flash;
    const uint32_t m = 255 - cut.k;
    // Type 1 masks away the bits the cut drops: cut 5 has m 252, and with green off the mask is
    // 0xFC00FC. The other form passes whole channels, because type 0 sets the low bits instead:
    // 0x41 at cut 4 becomes 0x47, where type 1 gives 0x40.
    cut.mask = cut.type == 1 ? (p->red_on ? m << 16 : 0) | (p->green_on ? m << 8 : 0) | (p->blue_on ? m : 0)
                             : (p->red_on ? 0xFF0000u : 0) | (p->green_on ? 0x00FF00u : 0) | (p->blue_on ? 0x0000FFu : 0);
    uint32_t* t = *call->frame;
    // every pixel from its own pixels alone: bands on the band pool, a due window's rows drawn a
    // few at a time just before the blend reads them, while they are in the second-level cache
    const int level = 254 - 2 * blur;
    band_rows(H, [&](int r0, int r1) {
        for (int c0 = r0; c0 < r1; c0 += PICBLUR_WINDOW_ROWS) {
            // The last step of a band is shorter when its height is no multiple of the step.
            const int c1 = r1 - c0 < PICBLUR_WINDOW_ROWS ? r1 : c0 + PICBLUR_WINDOW_ROWS;
            if (draw_window) picblur_pending_window_rows(draw_window, c0, c1);
            for (int y = c0; y < c1; y++) {
                uint32_t* qr = q + (size_t)y * W;
                // The window's rows are sw apart, those of the slot's image W. The level falls
                // from 254 at blur 0 to 0 at blur 127.
                if (window) mmx_blend_const(qr, window + (size_t)y * sw, level, W & ~1);
                // Runs after the blend and writes to the frame, so the colour cut does not build
                // up in the kept image.
                picblur_cut_row(t + (size_t)y * W, qr, W, cut);
            }
        }
    });
    return 0;
}

// Parameter keys in the order they are written: "pic" comes first, the slot's scale_wid and
// scale_hei between the two tables. "scale" and "scale_anim" are read with rules of their own.
#define PICBLUR_KEY(name, kind, ...) PARAM_KEY(PicblurParams, name, kind __VA_OPT__(, ) __VA_ARGS__)
// Takes the key as a separate text because it differs from the field: a "red_off" line is kept in
// red_on with the opposite sense.
#define PICBLUR_OFF(name, field) {.key = name, .offset = offsetof(PicblurParams, field), .kind = PARAM_FLAG_OFF}
// The empty element ends the table; new keys go before it.
static const ParamKey picblur_keys[] = {
    PICBLUR_KEY(pos_x, PARAM_REAL),
    PICBLUR_KEY(pos_y, PARAM_REAL),
    PICBLUR_KEY(scale, PARAM_INT),
    {},
};
static const ParamKey picblur_more_keys[] = {
    PICBLUR_KEY(scale_anim, PARAM_BYTE),
    PICBLUR_KEY(scale_anim_time, PARAM_INT, .lo = 2, .hi = 99999),
    PICBLUR_KEY(scale_anim_min, PARAM_INT, .lo = 0, .hi = 255),
    PICBLUR_KEY(shift_size, PARAM_INT),
    PICBLUR_KEY(rand_size, PARAM_INT),
    PICBLUR_KEY(rot_size, PARAM_INT),
    PICBLUR_KEY(rot_pos, PARAM_REAL),
    // the blur picks a blend-table row: it stays inside the table's 128 blend rows
    PICBLUR_KEY(blur, PARAM_BYTE, .lo = 0, .hi = 127),
    PICBLUR_KEY(blur_flash, PARAM_FLAG),
    PICBLUR_KEY(fire, PARAM_FLAG),
    PICBLUR_KEY(flash, PARAM_FLAG),
    PICBLUR_KEY(color_cut, PARAM_BYTE, .lo = 0, .hi = 7),
    PICBLUR_KEY(color_cut_type, PARAM_BYTE, .lo = 0, .hi = 2),
    PICBLUR_KEY(color_cut_rand, PARAM_FLAG),
    // what is written is read back
    PICBLUR_OFF("red_off", red_on),
    PICBLUR_OFF("green_off", green_on),
    PICBLUR_OFF("blue_off", blue_on),
    {},
};
#undef PICBLUR_KEY
#undef PICBLUR_OFF

static int picblur_write_params(ModuleCall* call) {
    const PicblurParams* p = (const PicblurParams*)call->params;
    if (!p) return 0;
    int slot = call->slot < 4 ? call->slot : 0;
    // Saved by file name, because an index would point elsewhere once the lists change.
    param_write_text(call, "pic", p->pic >= 0 && p->pic < picblur_count ? picblur_entries[p->pic].file : "unknown");
    // "scale" is in this first table and must be written before the two sizes: reading it back
    // sets them to zero, and the lines that follow restore them.
    param_keys_write(call, picblur_keys, p);
    param_write_int(call, "scale_wid", picblur_slot_width[slot]);
    param_write_int(call, "scale_hei", picblur_slot_height[slot]);
    param_keys_write(call, picblur_more_keys, p);
    return 0;
}

static int picblur_read_param(ModuleCall* call) {
    PicblurParams* p = (PicblurParams*)call->params;
    if (!p || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    const char* k = line.key;
    const char* v = line.value;
    int slot = call->slot < 4 ? call->slot : 0;
    if (!strcmp(k, "load")) {
        // Adds to the table shared by all slots, not to this parameter block. A "pic" line naming
        // the new picture has to come after it.
        picblur_add_picture_line(v);
    } else if (!strcmp(k, "pic")) {
        for (int i = 0; i < picblur_count; i++)
            if (!strcmp(picblur_entries[i].file, v) || (picblur_entries[i].name[0] && !strcmp(picblur_entries[i].name, v))) {
                p->pic = i;
                break;
            }
    } else if (!strcmp(k, "scale")) {
        p->scale = param_int_clamped(v, 0, 255);
        // Forgetting the cached picture makes the next scaled frame fill the work picture again.
        p->scale_cached = 255;
        p->pic_cached = -1;
        picblur_slot_width[slot] = picblur_slot_height[slot] = 0;
    } else if (!strcmp(k, "scale_wid")) {
        picblur_slot_width[slot] = param_int(v);
    } else if (!strcmp(k, "scale_hei")) {
        picblur_slot_height[slot] = param_int(v);
    } else if (!strcmp(k, "scale_anim")) {
        p->scale_anim = (uint8_t)param_int(v);
        // Restarts the swing from its beginning even when the animation was already running.
        p->anim_start = show_time;
    } else if (!param_keys_read(picblur_keys, p, &line)) {
        param_keys_read(picblur_more_keys, p, &line);
    }
    return 0;
}

static int picblur_swap(ModuleCall*) {
    log_line("picblur swap");
    // Exchanges what belongs to slots 0 and 1: the work pictures with their pending downscales and
    // sizes. A downscale recognises its target by the pixel pointer, so one left behind would be
    // dropped and its picture never drawn.
    Picture t = picblur_work_pictures[0];
    picblur_work_pictures[0] = picblur_work_pictures[1];
    picblur_work_pictures[1] = t;
    const PicblurPendingScale pending = picblur_pending[0];
    picblur_pending[0] = picblur_pending[1];
    picblur_pending[1] = pending;
    swap_int(&picblur_slot_width[0], &picblur_slot_width[1]);
    swap_int(&picblur_slot_height[0], &picblur_slot_height[1]);
    return 0;
}

// The operator panel: the four slots' previews (the wheel over one steps the picture through the
// current bank; the focused slot's preview shows its frame), the picture's name and the settings.
static GuiCustomRecord picblur_background = PICTURE_PANEL_BACKGROUND;
static void picblur_preview_input(GuiPictureRecord*) {
    const GuiInput* in = panel_input();
    if (!in->wheel || !panel_mouse_in(0, 0, PICTURE_PANEL_PREVIEW_W - 1, PICTURE_PANEL_PREVIEW_H - 1)) return;
    const int dir = in->wheel > 0 ? 1 : -1;
    // One step per wheel notch, each stopping at the bank's end like the Q and W keys.
    for (int n = in->wheel > 0 ? in->wheel : -in->wheel; n > 0; n--)
        picblur_params.pic = picblur_step_bank(&picblur_params, picblur_params.pic, dir);
}
static PICTURE_PANEL_PREVIEW(picblur_preview0, 0, picblur_preview_input);
static PICTURE_PANEL_PREVIEW(picblur_preview1, 1, picblur_preview_input);
static PICTURE_PANEL_PREVIEW(picblur_preview2, 2, picblur_preview_input);
static PICTURE_PANEL_PREVIEW(picblur_preview3, 3, picblur_preview_input);
// Prefers the display name to the file name. The range check matters because the table may be
// empty while pic is 0.
static const char* picblur_name_text(int, int*) {
    const int i = picblur_params.pic;
    if (i < 0 || i >= picblur_count) return "";
    const PicblurEntry* e = &picblur_entries[i];
    return e->name[0] ? e->name : e->file;
}
static GuiTextCbRecord picblur_name_label = {"", picblur_name_text};
// position in hundredths of the excess
static int picblur_pos_x_get() { return (int)lroundf(picblur_params.pos_x * 100.0f); }
// 37 is stored as 0.37. The getter rounds instead of truncating, since a float product slightly
// below a whole number would otherwise show one less.
static void picblur_pos_x_set(int v) { picblur_params.pos_x = (float)v / 100.0f; }
static GuiNumberCbRecord picblur_pos_x_number = {" x", 0, 100, picblur_pos_x_get, picblur_pos_x_set};
static int picblur_pos_y_get() { return (int)lroundf(picblur_params.pos_y * 100.0f); }
static void picblur_pos_y_set(int v) { picblur_params.pos_y = (float)v / 100.0f; }
static GuiNumberCbRecord picblur_pos_y_number = {" y", 0, 100, picblur_pos_y_get, picblur_pos_y_set};
static GuiNumberFmtRecord picblur_scale_number = PICTURE_PANEL_NUMBER("scl", 0, 255, picblur_params.scale);
static GuiNumberFmtRecord picblur_shift_size_number = PICTURE_PANEL_NUMBER("shft", 0, 4096, picblur_params.shift_size);
static GuiNumberFmtRecord picblur_rand_size_number = PICTURE_PANEL_NUMBER("rnd", 0, 4096, picblur_params.rand_size);
static GuiNumberFmtRecord picblur_rot_size_number = PICTURE_PANEL_NUMBER("rot", 0, 4096, picblur_params.rot_size);
static GuiNumberFmtRecord picblur_scale_anim_min_number =
    PICTURE_PANEL_NUMBER("amin", 0, 255, picblur_params.scale_anim_min);
// The limits repeat those of the parameter key, so the panel cannot set a period that a saved file
// would not accept.
static GuiNumberFmtRecord picblur_scale_anim_time_number =
    PICTURE_PANEL_NUMBER("atim", 2, 99999, picblur_params.scale_anim_time);
// the byte-wide settings through their own get and set
static int picblur_blur_get() { return picblur_params.blur; }
// The number record limits v to 0 to 127, so nothing is lost in the narrowing to a byte.
static void picblur_blur_set(int v) { picblur_params.blur = (uint8_t)v; }
static GuiNumberCbRecord picblur_blur_number = {" blur", 0, 127, picblur_blur_get, picblur_blur_set};
static int picblur_color_cut_get() { return picblur_params.color_cut; }
static void picblur_color_cut_set(int v) { picblur_params.color_cut = (uint8_t)v; }
// The upper limit is the last index of picblur_cut_table.
static GuiNumberCbRecord picblur_color_cut_number = {" cut", 0, 7, picblur_color_cut_get, picblur_color_cut_set};
static int picblur_color_cut_type_get() { return picblur_params.color_cut_type; }
static void picblur_color_cut_type_set(int v) { picblur_params.color_cut_type = (uint8_t)v; }
static GuiNumberCbRecord picblur_color_cut_type_number =
    {" ctyp", 0, 2, picblur_color_cut_type_get, picblur_color_cut_type_set};
static GuiToggleRecord picblur_blur_flash_toggle = PICTURE_PANEL_TOGGLE("bfl", picblur_params.blur_flash);
static GuiToggleRecord picblur_fire_toggle = PICTURE_PANEL_TOGGLE("fire", picblur_params.fire);
static GuiToggleRecord picblur_flash_toggle = PICTURE_PANEL_TOGGLE("fla", picblur_params.flash);
static GuiToggleRecord picblur_color_cut_rand_toggle = PICTURE_PANEL_TOGGLE("crnd", picblur_params.color_cut_rand);
static GuiToggleRecord picblur_red_on_toggle = PICTURE_PANEL_TOGGLE("red", picblur_params.red_on);
static GuiToggleRecord picblur_green_on_toggle = PICTURE_PANEL_TOGGLE("grn", picblur_params.green_on);
static GuiToggleRecord picblur_blue_on_toggle = PICTURE_PANEL_TOGGLE("blu", picblur_params.blue_on);
static GuiToggleRecord picblur_scale_anim_toggle = PICTURE_PANEL_TOGGLE("anim", picblur_params.scale_anim);
// Laid out as four columns 11 units apart, with the previews above the settings. The entry with
// kind -1 ends the list, so new records go before it.
static const GuiPageEntry picblur_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &picblur_background},
    {GUI_KIND_PICTURE, 0, 1, &picblur_preview0},
    {GUI_KIND_PICTURE, 11, 1, &picblur_preview1},
    {GUI_KIND_PICTURE, 22, 1, &picblur_preview2},
    {GUI_KIND_PICTURE, 33, 1, &picblur_preview3},
    {GUI_KIND_TEXT_CB, 0, 9, &picblur_name_label},
    {GUI_KIND_NUMBER_CB, 0, 11, &picblur_pos_x_number},
    {GUI_KIND_NUMBER_CB, 11, 11, &picblur_pos_y_number},
    {GUI_KIND_NUMBER_FMT, 22, 11, &picblur_scale_number},
    {GUI_KIND_NUMBER_FMT, 33, 11, &picblur_shift_size_number},
    {GUI_KIND_NUMBER_FMT, 0, 12, &picblur_rand_size_number},
    {GUI_KIND_NUMBER_FMT, 11, 12, &picblur_rot_size_number},
    {GUI_KIND_NUMBER_FMT, 22, 12, &picblur_scale_anim_min_number},
    {GUI_KIND_NUMBER_FMT, 33, 12, &picblur_scale_anim_time_number},
    {GUI_KIND_NUMBER_CB, 0, 13, &picblur_blur_number},
    {GUI_KIND_NUMBER_CB, 11, 13, &picblur_color_cut_number},
    {GUI_KIND_NUMBER_CB, 22, 13, &picblur_color_cut_type_number},
    {GUI_KIND_TOGGLE, 33, 13, &picblur_blur_flash_toggle},
    {GUI_KIND_TOGGLE, 0, 14, &picblur_fire_toggle},
    {GUI_KIND_TOGGLE, 11, 14, &picblur_flash_toggle},
    {GUI_KIND_TOGGLE, 22, 14, &picblur_color_cut_rand_toggle},
    {GUI_KIND_TOGGLE, 33, 14, &picblur_red_on_toggle},
    {GUI_KIND_TOGGLE, 0, 15, &picblur_green_on_toggle},
    {GUI_KIND_TOGGLE, 11, 15, &picblur_blue_on_toggle},
    {GUI_KIND_TOGGLE, 22, 15, &picblur_scale_anim_toggle},
    {-1, 0, 0, nullptr},
};
static GuiPanel picblur_panel;

// Ties the messages to the handlers above; a message without a handler here is left to
// module_dispatch.
static const ModuleHandlers picblur_handlers = {
    .load = picblur_load, .reset = picblur_reset, .tick = picblur_tick, .key = picblur_key, .frame = picblur_frame,
    .write_params = picblur_write_params, .read_param = picblur_read_param, .swap = picblur_swap,
    .panel = {&picblur_panel, "PICBLUR", picblur_page},
};

// The module's entry point. The block's size goes along with its address, so a field added to
// PicblurParams is covered without a change here.
void picblur_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(picblur_handlers, message, call, &picblur_params, (int32_t)sizeof picblur_params);
}
