/*
 * Plays clips from the shared clip list into mixer slots and runs the operator panel that steers
 * them. aviplay_dispatch hands each message to a handler: loading reads the list, a tick turns
 * show_time into a frame number, and the frame handler fetches, deinterlaces and fits that picture
 * into the render frame. A slot takes a clip through aviplay_select_clip and gives it up through
 * aviplay_release; the clip's use count decides when its file and buffers go. Clips, their buffers
 * and their loop flags are shared between slots, so pixels are only touched under the clip's lock.
 * Panel callbacks change the same parameters as keys, MIDI and saved settings do.
 */
#include "sources/media/aviplay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/frame.h"
#include "base/log.h"
#include "base/midi.h"
#include "base/util.h"
#include "gfx/font.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "mixer/input_state.h"
#include "mixer/mixer_state.h"
#include "mixer/sources.h"
#include "sources/media/picture_sources.h"

// The parameter block the panel callbacks work on directly; aviplay_dispatch also passes it on
// with its size. Handlers that serve a slot take their block from call->params instead.
static AviplayParams aviplay_params;
// Switch this on before the load message: aviplay_load reads thumbnails only when it is set.
// Preview sampling tests it on each frame.
static int aviplay_gui_screen = 0;

// The share hand-off between slot 0 (engine thread) and slot 1 (a render worker), under one lock:
// slot 1's tick asks, slot 0's frame fills the buffer, slot 1's frame takes it.
static struct {
    // Guards all the fields below; the frame handler does not hold it together with a clip lock.
    std::mutex lock;
    // Set by slot 1's tick, cleared when slot 0 has filled the buffer or slot 1 lets its clip go.
    uint8_t request;
    // What slot 1 wants, in the units of current_frame. Both sides compare the two numbers with
    // their own before they copy, so a picture of another moment is never handed over.
    int32_t clip, frame;
    // The buffer holds the requested frame and has not been taken yet; one fill serves one take.
    uint8_t ready;
    // One full render frame, allocated at load. It may be null, so both copies test it first.
    uint32_t* buffer;
} aviplay_share;

void aviplay_set_gui_screen(int on) { aviplay_gui_screen = on; }

// Null for an empty slot (clip -1) and for an index beyond the present list, so callers need only
// one test.
static AviClip* clip_of(const AviplayParams* p) {
    return p->clip >= 0 && p->clip < aviplay_clip_count ? &aviplay_clips[p->clip] : nullptr;
}
// in_point, out_point and the range count source frames, while current_frame of a deinterlaced
// clip counts fields, two per source frame. This converts to the second unit: source frame 10
// becomes 20 when deinterlaced and stays 10 otherwise.
static int doubled(const AviClip* c, int v) { return c && c->deinterlace ? v * 2 : v; }

// Fills one byte offset into the source per output pixel, in 16.16 fixed point, turning the
// bottom-up source upright on the way. For 320x240 on 640x480, b is 480, d is 32631 and e is
// 32768: output row 0 reads source row 239, the top of the picture, row 479 reads source row 0,
// and each source pixel covers two columns. The map must hold render_width x render_height
// entries.
void aviplay_build_stretch_map(int32_t* map, int w, int h) {
    const int W = render_width, H = render_height;
    memset(map, 0, (size_t)W * (size_t)H * sizeof(int32_t));
    if (w <= 0 || h <= 0) return;
    // Height of the picture at full output width with its proportions kept; 640x360 on a 640x480
    // output gives 360 rows with 60 left over above and below. A clip too tall for that is
    // squeezed to H rows while its columns still span the whole width. The lower bound of 1 keeps
    // the division below defined for very flat clips.
    int b = (int)((int64_t)h * W / w);
    if (b > H) b = H;
    if (b < 1) b = 1;
    const int top = (H - b) / 2;
    // The step runs over h - 1 source rows, not h, so the walk down from the last row never goes
    // below row 0.
    const int64_t d = (((int64_t)h << 16) - 65536) / b;
    const int64_t e = ((int64_t)w << 16) / W;
    for (int i = 0; i < b; i++) {
        int64_t y = (((int64_t)h << 16) - 65536) - i * d;
        int32_t* row = map + (size_t)(top + i) * W;
        for (int k = 0; k < W; k++) row[k] = (int32_t)((y >> 16) * w * 4 + ((k * e) >> 16) * 4);
    }
}

static void aviplay_free_clip_buffers(AviClip* c) {
    free_mem(&c->stretch_map);
    free_mem(&c->deinterlace_buffer);
}

// Makes what the clip needs and does not have yet; buffers already there are kept. It reads the
// clip's width and height, so the clip must be open.
static void aviplay_alloc_clip_buffers(AviClip* c) {
    const int W = render_width, H = render_height;
    if (c->deinterlace && !c->deinterlace_buffer) alloc_mem(&c->deinterlace_buffer, (size_t)c->width * 4 * c->height);
    const int fits = c->width <= W && c->height <= H;
    // Sizes aviplay_output can copy or double without a map. On a 640x480 output, 640x360 and
    // 320x240 are plain, while 352x288 needs a map. zoom_all forces the map for plain sizes too,
    // but nostretch on a clip that fits comes first and goes without.
    const int plain = !c->zoom_all && ((c->width == W && c->height <= H) || (c->width == W / 2 && c->height <= H / 2));
    if (!(c->nostretch && fits) && !plain && !c->stretch_map) {
        alloc_mem(&c->stretch_map, (size_t)W * 4 * H);
        if (c->stretch_map) aviplay_build_stretch_map(c->stretch_map, c->width, c->height);
    }
}

// The slot lets go of its clip: closed when no slot uses it and it is not a preload clip.
static void aviplay_release(ModuleCall* call, AviplayParams* p) {
    // Withdraws slot 1's pending request, so slot 0 does not copy a frame for a clip that was let
    // go.
    if (call->slot == 1) {
        std::lock_guard<std::mutex> hold(aviplay_share.lock);
        aviplay_share.request = 0;
    }
    if (AviClip* c = clip_of(p)) {
        // The count is unsigned, so it is tested before it goes down; below 0 it would wrap to 255
        // and the clip would never be closed.
        if (c->use_count > 0) c->use_count--;
        if (c->use_count == 0 && !c->preload) aviplay_close_clip(p->clip);
        // A preload clip keeps its file open but loses its buffers here; the next first user
        // builds them again in aviplay_select_clip.
        if (c->use_count == 0) aviplay_free_clip_buffers(c);
    }
    // With clip at -1 a second release finds no clip and leaves the use counts alone.
    p->clip = -1;
    p->current_frame = 0;
    aviplay_panel.fade_shown[0] = aviplay_panel.fade_shown[1] = -1;  // the panel's readouts redraw
}

// Puts clip `index` into the slot. A bad index or a clip already marked corrupt leaves the slot as
// it was, but a clip that fails to open leaves it empty, because the old one is released first.
// Callers that need to know compare p->clip afterwards.
static void aviplay_select_clip(ModuleCall* call, AviplayParams* p, int index) {
    if (index < 0 || index >= aviplay_clip_count) return;
    AviClip* c = &aviplay_clips[index];
    if (c->corrupt) return;
    aviplay_release(call, p);
    if (!c->preload || !c->open) aviplay_open_clip(index);
    if (!c->open) {
        p->clip = -1;
        return;
    }
    // Only the first user builds the buffers; later slots on the same clip share them.
    if (c->use_count == 0) aviplay_alloc_clip_buffers(c);
    // the range stays inside the clip and at least one frame long
    const int start = clamp_int(c->start_frame < 0 ? 0 : c->start_frame, 0, c->frame_count - 1);
    int length = c->frame_count - start;
    // end_frame is exclusive and is pulled into the clip. With 100 frames, start 10 and end 20
    // give length 10, frames 10 to 19; start 90 and end 200 give 10, frames 90 to 99; an end
    // before the start gives a single frame.
    if (c->end_frame >= 0) length = clamp_int(c->end_frame - start, 1, c->frame_count - start);
    p->clip = index;
    // time_base and frame_base together form the clock's anchor: the tick counts frames from
    // frame_base by the time passed since time_base. Code that moves a playing slot sets both.
    p->time_base = show_time;
    p->range_start = start;
    p->range_length = length;
    // Both points are relative to range_start, so 0 and length - 1 mean the whole range.
    p->in_point = 0;
    p->out_point = length - 1;
    p->direction = 0;
    // With keep_position the slot goes on from the frame last asked of this clip's reader, made
    // range-relative and clamped into the range; otherwise it starts at the in point.
    p->frame_base = p->current_frame =
        p->keep_position ? clamp_int(c->reader.last_frame - start, 0, length - 1) : doubled(c, p->in_point);
    // The count is one byte and stops at 255 instead of wrapping to 0, which would read as unused.
    if (c->use_count < 255) c->use_count++;
    p->direct_stream = c->direct_stream;
    p->rewind_forward = p->rewind_backward = p->offset = 0;
}

// First clip whose path or name equals `name` exactly, or -1. `except` skips one index, so a clip
// looking for its neighbour does not find itself; pass -1 to search them all.
static int aviplay_find(const char* name, int except) {
    // An empty name would match the first clip that has no name.
    if (!name[0]) return -1;
    for (int i = 0; i < aviplay_clip_count; i++)
        if (i != except && (!strcmp(aviplay_clips[i].path, name) || !strcmp(aviplay_clips[i].name, name))) return i;
    return -1;
}

// Picks by counting twice: the first pass counts the group's members, the second walks to the
// drawn one. With 3 members and r = 1 the first member lowers r to 0 and the second is taken. A
// group without members switches the countdown off.
static void aviplay_random_in_group(ModuleCall* call, AviplayParams* p) {
    int count = 0;
    for (int i = 0; i < aviplay_clip_count; i++) count += p->group_name[0] && !strcmp(aviplay_clips[i].group, p->group_name);
    if (!count) {
        p->group_countdown = 0;
        return;
    }
    int r = util_rand() % count;
    // r-- stands last in the condition, so only members of the group use up the count.
    for (int i = 0; i < aviplay_clip_count; i++)
        if (p->group_name[0] && !strcmp(aviplay_clips[i].group, p->group_name) && r-- == 0) {
            aviplay_select_clip(call, p, i);
            break;
        }
    p->group_countdown = p->group_interval;
}

// While paused the tick works from paused_frame and ignores the clock. Resuming anchors the clock
// anew at the shown frame; without that the clip would jump ahead by the time spent in pause.
static void aviplay_toggle_pause(AviplayParams* p) {
    if (p->paused) {
        p->paused = 0;
        p->time_base = show_time;
        p->frame_base = p->current_frame;
    } else {
        p->paused = 1;
        p->paused_frame = p->current_frame;
    }
}

// The operator panel.

AviplayPanel aviplay_panel;
static std::mutex aviplay_preview_lock;  // the frame handlers of other threads fill the previews

AviplayParams* aviplay_static_params() { return &aviplay_params; }

// Falls back to slot 0 when the selection is outside 0 to 3, so the result can index the four
// previews and colours.
static int panel_slot() {
    int s = panel_selected_slot();
    return s >= 0 && s < 4 ? s : 0;
}
// aviplay_select_clip and aviplay_release expect a ModuleCall; clicks on the panel do not come
// with one, so this makes a zeroed one for the edited slot.
static ModuleCall panel_call() {
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = (uint8_t)panel_slot();
    call.params = &aviplay_params;
    return call;
}
static void slot_rgb(int slot, uint8_t* rgb) {
    static const uint8_t colours[4][3] = {{0xFF, 0x40, 0x40}, {0x40, 0xFF, 0x40}, {0x40, 0x40, 0xFF}, {0xC0, 0xC0, 0xC0}};
    memcpy(rgb, colours[slot & 3], 3);
}
static void fade_mark() { aviplay_panel.fade_shown[0] = aviplay_panel.fade_shown[1] = -1; }

// Slot 0 gets the remainder rather than its own division, so the two sides always add up to 100: a
// cross_fade of 128 gives 50 and 50, 255 gives 0 and 100.
int aviplay_fade_percent(int slot) {
    int p = clamp_int(mixer.cross_fade, 0, 255) * 100 / 255;
    return slot == 0 ? 100 - p : p;
}

// A marker's frame from a track pixel and back; a range of fewer than 2 frames sits at 0.
static int track_to_frame(int x, int width, const AviplayParams* p) {
    if (p->range_length < 2 || width < 2) return 0;
    // The last pixel maps to the last frame. For 101 frames on 160 pixels, x = 159 gives 100 and x
    // = 80 gives 50. The product is taken in 64 bits, as long ranges would overflow an int.
    return (int)((int64_t)x * (p->range_length - 1) / (width - 1));
}
static int frame_to_track(int v, int width, const AviplayParams* p) {
    if (p->range_length < 2 || width < 2) return 0;
    // Rounds down, so a round trip may lose a pixel: with 101 frames, pixel 80 gives frame 50,
    // which gives pixel 79. The clamp keeps positions outside the range on the track.
    return clamp_int((int)((int64_t)v * (width - 1) / (p->range_length - 1)), 0, width - 1);
}
// The way back from doubled(): fields 20 and 21 of a deinterlaced clip are both source frame 10.
static int halved(const AviClip* c, int v) { return c && c->deinterlace ? v / 2 : v; }

// Transport zones.
int aviplay_transport_state(int zone) {
    const AviplayParams* p = &aviplay_params;
    const int clip = clip_of(p) != nullptr;
    switch (zone) {
    case 0: return p->rewind_backward != 0;
    case 1: return p->rewind_forward != 0;
    case 2: return clip && p->direction == 1 && !p->paused;
    case 3: return clip && p->direction == 0 && !p->paused;
    case 4: return p->paused != 0;
    // Asking also counts down: a click sets the counter to 4, so the zone reads as lit for the
    // next four queries. Calling this more than once per pass shortens the blink.
    case 5: case 6: case 8: case 9: {
        int32_t* b = &aviplay_panel.blink[zone == 5 ? 0 : zone == 6 ? 1 : zone == 8 ? 2 : 3];
        if (*b <= 0) return 0;
        (*b)--;
        return 1;
    }
    case 7: return !clip;
    default: return 0;
    }
}

void aviplay_transport_click(int zone) {
    AviplayParams* p = &aviplay_params;
    AviClip* c = clip_of(p);
    switch (zone) {
    case 0:
        if (p->rewind_backward) {
            p->rewind_backward = 0;
        } else {
            // The rewind amounts are added to or taken from time_base on each tick until switched
            // off. The two directions exclude each other, so starting one clears the other.
            p->rewind_backward = 500;
            p->rewind_forward = 0;
        }
        break;
    case 1:
        if (p->rewind_forward) {
            p->rewind_forward = 0;
        } else {
            p->rewind_forward = 250;
            p->rewind_backward = 0;
        }
        break;
    case 2: case 3:
        if (!c) break;
        // The anchor moves to the shown frame before the direction turns. Otherwise the time since
        // the old anchor would be counted the other way and the picture would jump.
        p->time_base = show_time;
        p->frame_base = p->current_frame;
        p->direction = zone == 2 ? 1 : 0;
        p->paused = 0;
        break;
    case 4: aviplay_toggle_pause(p); break;
    case 5: case 6:
        // The tick applies a step only while paused, so one set during playback would wait and
        // fire at the next pause.
        if (!p->paused) break;
        p->step = zone == 5 ? -1 : 1;
        aviplay_panel.blink[zone - 5] = 4;
        break;
    case 7: {
        if (!c) break;
        ModuleCall call = panel_call();
        aviplay_release(&call, p);
        p->paused = 0;
        p->rewind_forward = p->rewind_backward = 0;
        // A running group countdown means random play is on, so stopping one clip brings in
        // another member straight away.
        if (p->group_countdown) aviplay_random_in_group(&call, p);
        fade_mark();
        break;
    }
    case 8: case 9: {
        if (!c) break;
        int f = halved(c, p->current_frame);
        // At least one frame stays between the points: with out at 10, frame 8 is accepted as in
        // and 9 is refused; with in at 10, 12 is accepted as out and 11 is refused.
        if (zone == 8 && f < p->out_point - 1) p->in_point = f;
        if (zone == 9 && f > p->in_point + 1) p->out_point = f;
        aviplay_panel.blink[zone == 8 ? 2 : 3] = 4;
        break;
    }
    default: break;
    }
}

// Markers on the 160-pixel track.
int aviplay_marker_in(int width) {
    const AviplayParams* p = &aviplay_params;
    // -1 tells the caller that there is no clip and so no marker position.
    return clip_of(p) ? frame_to_track(p->in_point, width, p) : -1;
}
int aviplay_marker_out(int width) {
    const AviplayParams* p = &aviplay_params;
    return clip_of(p) ? frame_to_track(p->out_point, width, p) : -1;
}
int aviplay_marker_position(int width) {
    const AviplayParams* p = &aviplay_params;
    const AviClip* c = clip_of(p);
    // The track is laid out in source frames, so the field count is halved first.
    return c ? frame_to_track(halved(c, p->current_frame), width, p) : -1;
}
void aviplay_marker_in_set(int x, int width) {
    AviplayParams* p = &aviplay_params;
    const AviClip* c = clip_of(p);
    if (!c) return;
    int f = track_to_frame(x, width, p);
    // The in marker may not pass the playing position or reach the out marker; a drag beyond
    // either leaves the old value.
    if (f <= halved(c, p->current_frame) && f < p->out_point) p->in_point = f;
}
void aviplay_marker_out_set(int x, int width) {
    AviplayParams* p = &aviplay_params;
    const AviClip* c = clip_of(p);
    if (!c) return;
    int f = track_to_frame(x, width, p);
    // Mirror of the in marker: not before the playing position and not at or before the in marker.
    if (f >= halved(c, p->current_frame) && f > p->in_point) p->out_point = f;
}
void aviplay_marker_position_set(int x, int width) {
    AviplayParams* p = &aviplay_params;
    const AviClip* c = clip_of(p);
    if (!c) return;
    int f = track_to_frame(x, width, p);
    if (p->paused) {
        // While paused the tick rebuilds current_frame from paused_frame, so a direct write would
        // be lost. The drag is turned into a step instead: from paused_frame 40 to frame 25 the
        // step is -15.
        p->step = doubled(c, f) - p->paused_frame;
    } else if (f >= p->in_point && f <= p->out_point) {
        // Moves base and position together with the clock. Positions outside the in and out points
        // are ignored, as the next tick would treat them as the end of the clip.
        p->frame_base = p->current_frame = doubled(c, f);
        p->time_base = show_time;
    }
}
// The in marker is grabbed to the left of its column and the out marker to the right, so both can
// still be picked when they stand close together. Their boxes cover only the lowest rows, 19 to
// 23, which leaves rows 3 to 15 to the position marker.
static int grab_in(int position, int) { return panel_mouse_in(position - 5, 19, position, 23); }
static int grab_out(int position, int) { return panel_mouse_in(position, 19, position + 5, 23); }
static int grab_position(int position, int) { return panel_mouse_in(position - 4, 3, position + 4, 15); }
// The three markers lie side by side in the icons picture: out at column 0, in at 10, position at
// 20. The fallback drawn in panel_picture uses the same columns.
static void marker_in_draw(int x, int y) { panel_blit_gray8(x - 5, y + 5, 6, 19, &aviplay_panel.icons, 10, 0); }
static void marker_out_draw(int x, int y) { panel_blit_gray8(x, y + 5, 6, 19, &aviplay_panel.icons, 0, 0); }
static void marker_position_draw(int x, int y) { panel_blit_gray8(x - 4, y, 9, 16, &aviplay_panel.icons, 20, 0); }

// The track, repainted every pass under the markers.
static void aviplay_gui_draw_timeline(int x, int y, GuiCustomRecord*) {
    static const uint8_t box[3] = {0x20, 0x20, 0x28}, track[3] = {0x50, 0x50, 0x58};
    const AviplayParams* p = &aviplay_params;
    // Wipes the strips above and below the track, where the markers were drawn on the last pass.
    panel_fill(x - 5, y, 170, 8, box);
    panel_fill(x - 5, y + 16, 170, 8, box);
    if (!clip_of(p)) {
        panel_pattern_fill(x, y + 8, 160, 8, 10);
        // The preview stands 88 pixels left of the track (page columns 1 and 12, 8 pixels each),
        // so without a clip it is patterned over from here as well.
        panel_pattern_fill(x - 88, y, 80, 60, 10);
        return;
    }
    uint8_t slot[3];
    slot_rgb(panel_slot(), slot);
    // The three fills below cover the 160 pixels exactly once: with in at 40 and out at 100 they
    // are 40, 61 and 59 wide.
    int in = frame_to_track(p->in_point, 160, p), out = frame_to_track(p->out_point, 160, p);
    if (in > 0) panel_fill(x, y + 8, in, 8, track);
    if (out >= in) panel_fill(x + in, y + 8, out - in + 1, 8, slot);
    if (out < 159) panel_fill(x + out + 1, y + 8, 159 - out, 8, track);
}

// Wheel over the preview or the track while paused.
void aviplay_gui_timeline_hover(GuiPictureRecord*) {
    AviplayParams* p = &aviplay_params;
    const GuiInput* in = panel_input();
    if (!p->paused || !in->wheel) return;
    // Coordinates count from the preview's corner: 0 to 79 is the preview itself, and 88 to 247
    // the 160 pixels of track beside it.
    if (panel_mouse_in(0, 0, 79, 59) || panel_mouse_in(88, 0, 247, 22)) p->step = in->wheel;
}

// The text lies in a static buffer that the next call overwrites. A clip without a name shows its
// path.
const char* aviplay_gui_title(int, int*) {
    static char text[192];
    const AviClip* c = clip_of(&aviplay_params);
    if (!c) return "** * no video ** *";
    snprintf(text, sizeof text, "> %s <", c->name[0] ? c->name : c->path);
    return text;
}

// Position as hours, minutes, seconds and milliseconds from the start of the range. Frame 100 at a
// rate of 25 is 4000 ms and shows 00 : 00 : 04 . 000. Deinterlaced clips need no special case:
// their field count and their effective rate are both doubled. The result is a static buffer.
const char* aviplay_gui_time_text() {
    static char text[48];
    const AviplayParams* p = &aviplay_params;
    const AviClip* c = clip_of(p);
    // Written as a negated comparison so that a NaN rate is turned away along with 0 and negative
    // ones.
    if (!c || !(c->effective_rate > 0)) return "-- : -- : -- . ---";
    double ms = (double)p->current_frame * 1000.0 / c->effective_rate;
    if (!std::isfinite(ms) || ms < 0) ms = 0;
    // 359999999 ms is 99:59:59.999, the most the two-digit hours can show, and it fits an int for
    // the conversion below.
    if (ms > 359999999.0) ms = 359999999.0;
    int t = (int)ms;
    snprintf(text, sizeof text, "%02d : %02d : %02d . %03d", t / 3600000, t / 60000 % 60, t / 1000 % 60, t % 1000);
    return text;
}

// The text last painted. aviplay_build_gui empties it, because a newly made picture has to be
// painted even when the time has not changed.
static char time_shown[48];
static void time_update(GuiPictureRecord* r) {
    const char* t = aviplay_gui_time_text();
    if (!strcmp(t, time_shown) || !aviplay_panel.text.pixels) return;
    text_copy(time_shown, t, sizeof time_shown);
    // The size must match the 80x8 one-byte picture made in aviplay_build_gui.
    memset(aviplay_panel.text.pixels, 0, 80 * 8);
    font_printf(&aviplay_panel.text, 255, 0, 1, FONT_6X6_PROP, "%s", t);
    r->redraw = 2;
}

// Scratch pad.
void aviplay_pad_update(int* x, int* y) {
    // Turns the current values back into a point on the pad, with 64, 64 as rest. Rewind takes two
    // units per pixel: rewind_forward 60 shows at x = 94.
    const AviplayParams* p = &aviplay_params;
    *x = p->rewind_backward ? 64 - p->rewind_backward / 2 : 64 + p->rewind_forward / 2;
    *y = p->offset == 0 ? 64 : p->offset < 0 ? p->offset + 48 : p->offset + 80;
}
// Points between 60 and 67 across and 48 and 80 down are a dead zone that gives 0. Outside it, x =
// 30 gives rewind_backward 60, x = 100 gives rewind_forward 66 and y = 20 gives offset -28. An
// offset is added to the position on each tick but does not accumulate.
void aviplay_pad_set(int x, int y) {
    AviplayParams* p = &aviplay_params;
    p->rewind_backward = x < 60 ? 120 - 2 * x : 0;
    p->rewind_forward = x > 67 ? 2 * x - 134 : 0;
    p->offset = y < 48 ? y - 48 : y > 80 ? y - 80 : 0;
}

static int pingpong_get() {
    const AviClip* c = clip_of(&aviplay_params);
    return c && c->pingpong ? 1 : 0;
}
// The flag belongs to the clip, not to the slot, so it changes for every slot that plays the clip.
// Without a clip nothing happens.
static void pingpong_set(int i) {
    if (AviClip* c = clip_of(&aviplay_params)) c->pingpong = (uint8_t)(i != 0);
}
static int loop_get() {
    const AviClip* c = clip_of(&aviplay_params);
    return c && c->loop ? 1 : 0;
}
static void loop_set(int i) {
    if (AviClip* c = clip_of(&aviplay_params)) c->loop = (uint8_t)(i != 0);
}

// The preview of the edited slot: rendered here when no frame of the slot came this pass. Its
// input takes the wheel over the preview and the track beside it.
static GuiPictureRecord preview_record = {nullptr, aviplay_gui_timeline_hover, nullptr, 0};
static void aviplay_gui_draw_preview(int) {
    const int slot = panel_slot();
    AviplayParams* p = &aviplay_params;
    preview_record.picture = &aviplay_panel.previews[slot];
    if (clip_of(p)) {
        int ready;
        {
            // The lock covers only the look at the flag. It must be free again before the slot is
            // rendered, since the frame handler takes it to store the preview and the mutex is not
            // recursive.
            std::lock_guard<std::mutex> hold(aviplay_preview_lock);
            ready = aviplay_panel.preview_ready[slot];
        }
        if (!ready) {
            // Allocated on first use and kept for later passes, sized for the render dimensions of
            // that moment.
            static uint32_t* scratch;
            if (!scratch) alloc_mem(&scratch, (size_t)render_width * 4 * render_height);
            if (scratch) {
                // the slot's own mouse position must not follow the GUI's pointer
                const int mx = input_state.mouse_x, my = input_state.mouse_y;
                input_state.mouse_x = input_state.mouse_y = 0;
                source_render_slot_plain(slot, &scratch);
                input_state.mouse_x = mx;
                input_state.mouse_y = my;
            }
        }
        std::lock_guard<std::mutex> hold(aviplay_preview_lock);
        if (aviplay_panel.preview_ready[slot]) {
            aviplay_panel.preview_ready[slot] = 0;
            preview_record.redraw = 2;
            // The selected cell of the key grid shows the running picture, so its small copy
            // follows each new preview.
            if (aviplay_panel.selected_cell >= 0) thumb_copy(&aviplay_panel.work_thumb, &aviplay_panel.previews[slot]);
        }
    }
    for (int side = 0; side < 2; side++) aviplay_panel.fade_shown[side] = aviplay_fade_percent(side == 0 ? 0 : 1);
}

// Declared ahead because the grid builder resets its hover, while the record itself needs the
// functions defined further down.
extern GuiGridRecord aviplay_grid_record;
// Key grid: three rows of ten cells by the keyboard's letter rows.
static const char grid_letters[] = "QWERTYUIOPASDFGHJKL?ZXCVBNM???";
// Pixels each row is moved to the right, like the staggered rows of a keyboard. Drawing and hit
// test both add it, so they have to stay in step.
static const int grid_row_shift[3] = {0, 7, 28};

// Maps the 30 cells to clips of the current bank and finds the cell of the playing clip. It works
// only when the bank differs from the one last built; setting grid_bank to -1 forces a rebuild.
void aviplay_gui_build_key_grid(int) {
    AviplayParams* p = &aviplay_params;
    if (p->bank == aviplay_panel.grid_bank) return;
    aviplay_panel.grid_bank = p->bank;
    aviplay_grid_record.hover = -2;  // the grid redraws whole
    aviplay_panel.selected_cell = -1;
    for (int i = 0; i < 30; i++) aviplay_panel.grid_map[i] = -1;
    for (int k = 0; k < aviplay_clip_count; k++) {
        const AviClip* c = &aviplay_clips[k];
        // '?' marks both a clip without a key and a cell without a letter, so it must never count
        // as a match.
        if (c->bank != p->bank || c->key == '?') continue;
        for (int i = 0; i < 30; i++)
            if (grid_letters[i] != '?' && grid_letters[i] == c->key) {
                // When two clips share bank and key, the later one in the list takes the cell.
                aviplay_panel.grid_map[i] = k;
                if (k == p->clip) {
                    aviplay_panel.selected_cell = i;
                    aviplay_panel.selected_time = show_time;
                }
            }
    }
}

// Cells 19 and 27 to 29 hold '?' and are not keys.
static int grid_used(int i) { return i >= 0 && i < 30 && grid_letters[i] != '?'; }
static int grid_hit(int i, int x, int y) {
    x -= grid_row_shift[i / 10];
    return x >= 0 && x < 36 && y >= 0 && y < 27;
}

// Also called on each pass for the selected cell. Picture choice goes from the live thumbnail
// (selected cell only) to the clip's stored one to a plain fill.
static void grid_cell_draw(int i, int, int x, int y, int hover) {
    static const uint8_t empty[3] = {0x18, 0x18, 0x20}, outline[3] = {0xFF, 0xFF, 0xFF};
    x += grid_row_shift[i / 10];
    const int k = aviplay_panel.grid_map[i];
    const AviClip* c = k >= 0 ? &aviplay_clips[k] : nullptr;
    const int selected = i == aviplay_panel.selected_cell;
    if (selected && aviplay_panel.work_thumb.pixels)
        panel_blit(x, y, 36, 27, &aviplay_panel.work_thumb, 0, 0);
    else if (c && c->thumbnail.pixels)
        panel_blit(x, y, 36, 27, &c->thumbnail, 0, 0);
    else
        panel_fill(x, y, 36, 27, empty);
    if (hover) {
        panel_rect(x, y, 36, 27, outline);
        panel_rect(x + 1, y + 1, 34, 25, outline);
    }
    // the selected cell's letter blinks every half second
    const int letter_on = !selected || ((show_time - aviplay_panel.selected_time) / 500) % 2 == 0;
    if (letter_on) {
        uint8_t rgb[3];
        slot_rgb(panel_slot(), rgb);
        panel_glyph_outlined(x + 13, y + 9, (uint8_t)grid_letters[i], rgb);
    }
    if (!c) return;
    // Small marks for sound, previous, next and group, cut from the info strip at columns 0, 9, 14
    // and 19; the fallback strip in panel_picture has its edges there too.
    if (c->sound) panel_blit(x + 25, y + 2, 9, 9, &aviplay_panel.info, 0, 0);
    if (c->prev[0]) panel_blit(x + 2, y + 17, 5, 9, &aviplay_panel.info, 9, 0);
    if (c->next[0]) panel_blit(x + 29, y + 17, 5, 9, &aviplay_panel.info, 14, 0);
    if (c->group[0]) panel_blit(x + 2, y + 2, 6, 7, &aviplay_panel.info, 19, 0);
}

void aviplay_grid_click(int cell, int, int button) {
    if (button != 0 || cell < 0 || cell >= 30 || aviplay_panel.grid_map[cell] < 0) return;
    ModuleCall call = panel_call();
    // A clip chosen by hand ends random play in the group.
    aviplay_params.group_countdown = 0;
    aviplay_select_clip(&call, &aviplay_params, aviplay_panel.grid_map[cell]);
    fade_mark();
    // The selection can be refused, for a corrupt clip for instance; the highlight moves only when
    // the slot really holds the clicked clip.
    if (aviplay_params.clip == aviplay_panel.grid_map[cell]) {
        aviplay_panel.selected_cell = cell;
        aviplay_panel.selected_time = show_time;
    }
}

GuiGridRecord aviplay_grid_record = {10, 3, 0, 0, grid_used, 36, 27, grid_cell_draw, aviplay_grid_click, grid_hit, -1, -1, 0};
// The live thumbnail and the blinking letter of the selected cell, every pass.
static void aviplay_gui_draw_selected_cell(int x, int y, GuiCustomRecord*) {
    const int i = aviplay_panel.selected_cell;
    // Repaints over the grid with the grid's own hover state, so the outline is not lost. The row
    // shift is added inside grid_cell_draw.
    if (i >= 0 && i < 30) grid_cell_draw(i, 1, x + (i % 10) * 36, y + (i / 10) * 27, i == aviplay_grid_record.hover);
}

// Banks.
static int bank_units_state(int i) { return aviplay_params.bank % 10 == i; }
// Replaces the last digit only: bank 47 with 3 clicked becomes 43.
static void bank_units_click(int i) { aviplay_params.bank = aviplay_params.bank / 10 * 10 + i; }
static int bank_tens_get() { return aviplay_params.bank / 10; }
// Replaces the tens only: bank 47 with 8 chosen becomes 87.
static void bank_tens_set(int i) { aviplay_params.bank = clamp_int(i, 0, 9) * 10 + aviplay_params.bank % 10; }
// The middle entry always reads as chosen, which makes the outer two work as down and up buttons.
static int bank_step_get() { return 1; }
static void bank_step_set(int i) {
    // Wraps at both ends: 0 goes down to 99, and 99 goes up to 0.
    if (i == 0) aviplay_params.bank = aviplay_params.bank == 0 ? AVIPLAY_BANKS - 1 : aviplay_params.bank - 1;
    if (i == 2) aviplay_params.bank = (aviplay_params.bank + 1) % AVIPLAY_BANKS;
}
static int bank_view_get() { return 0; }
static void bank_view_set(int) {}

static void aviplay_panel_bg(int column, int row, GuiCustomRecord*) {
    static const uint8_t rgb[3] = {0x10, 0x10, 0x14};
    panel_fill(column * 8 + 1, row * 8 - 4, 374, 187, rgb);
    panel_clear_cells(column, row);
}

static GuiCustomRecord timeline_record = {0, aviplay_gui_draw_timeline, nullptr, nullptr, 0};
static GuiCustomRecord selected_record = {0, aviplay_gui_draw_selected_cell, nullptr, nullptr, 0};
static void preview_hook(int mode) {
    aviplay_gui_draw_preview(mode);
    // the track and the selected cell repaint every pass: the markers and the letter move over them
    timeline_record.refresh_count = 1;
    selected_record.refresh_count = 1;
}
static GuiTextCbRecord title_record = {"", aviplay_gui_title, 0, nullptr, 0};

static GuiHookRecord preview_hook_record = {2, preview_hook};
static GuiCustomRecord bg_record = {0, nullptr, aviplay_panel_bg, nullptr, 0};
static const char* fps_label = "FPS";
// Writes straight into the speed parameter; aviplay_tick takes a new value over once it has stayed
// the same for a tick. 0 is normal speed, 128 double speed and -128 standstill.
static GuiBarRecord speed_bar = {GUI_BAR_VERTICAL, "", 3, 4, -128, 128, &aviplay_params.speed, 0, 0, nullptr, {}};
static GuiZone transport_zones[10];
static GuiZonesRecord transport_record = {10, 0, 0, &aviplay_panel.buttons, 11, -1, aviplay_transport_state,
                                          aviplay_transport_click, transport_zones};
static GuiMarkerRecord in_marker = {aviplay_marker_in, 160, aviplay_marker_in_set, marker_in_draw, grab_in, -1, 0, 0};
static GuiMarkerRecord out_marker = {aviplay_marker_out, 160, aviplay_marker_out_set, marker_out_draw, grab_out, -1, 0, 0};
static GuiMarkerRecord position_marker = {aviplay_marker_position, 160, aviplay_marker_position_set,
                                          marker_position_draw, grab_position, -1, 0, 0};
static const char* scratch_label = "scratch";
static GuiXyPadCbRecord scratch_pad = {53, 53, 0, 127, 0, 127, aviplay_pad_update, aviplay_pad_set, nullptr, 0, {}, 64, 64, -1, -1};
static GuiPictureRecord time_record = {&aviplay_panel.text, nullptr, time_update, 0};
static const GuiCaption pingpong_items[] = {{"#00#NORM#03#~166~loop", "plain loop"}, {"#00#PONG#03#~166~loop", "ping-pong loop"}};
static GuiCycleRecord pingpong_record = {2, 0, pingpong_get, pingpong_set, pingpong_items};
static const GuiCaption loop_items[] = {{"#03#~166~#05#~160~~161~", "the clip ends"}, {"#03#~166~#01#~162~~163~", "the clip loops"}};
static GuiCycleRecord loop_record = {2, 0, loop_get, loop_set, loop_items};
static GuiHookRecord grid_hook_record = {2, aviplay_gui_build_key_grid};
static GuiZone bank_zones[10];
static GuiZonesRecord bank_units_record = {10, 0, 0, &aviplay_panel.banks, 11, -1, bank_units_state, bank_units_click, bank_zones};
static const GuiCaption bank_tens_items[] = {
    {"#01#00+", "banks 0-9"},   {"#01#10+", "banks 10-19"}, {"#01#20+", "banks 20-29"}, {"#01#30+", "banks 30-39"},
    {"#01#40+", "banks 40-49"}, {"#01#50+", "banks 50-59"}, {"#01#60+", "banks 60-69"}, {"#01#70+", "banks 70-79"},
    {"#01#80+", "banks 80-89"}, {"#01#90+", "banks 90-99"},
};
static GuiSelectorCbRecord bank_tens_record = {10, bank_tens_get, bank_tens_set, -1, bank_tens_items};
static const GuiCaption bank_step_items[] = {
    {"#01#-#00#/#01#+", "bank down"}, {"#01#-#00#/#01#+", "bank"}, {"#01#-#00#/#01#+", "bank up"}};
static GuiSelectorCbRecord bank_step_record = {3, bank_step_get, bank_step_set, -1, bank_step_items};
static const GuiCaption bank_view_items[] = {{"-BANX-", "banks"}, {"-GROUPS-", "groups"}, {"PLAYLIST", "playlist"}};
static GuiSelectorCbRecord bank_view_record = {3, bank_view_get, bank_view_set, -1, bank_view_items};

// The hook that picks the preview picture and sets the refresh counts stands ahead of the records
// it prepares, the grid builder ahead of the grid, and the track ahead of the markers that lie on
// it.
static const GuiPageEntry aviplay_page[] = {
    {GUI_KIND_HOOK, 0, 0, &preview_hook_record},
    {GUI_KIND_CUSTOM, 0, 0, &bg_record},
    {GUI_KIND_PICTURE, 1, 0, &preview_record},
    {GUI_KIND_TEXT_CB, 1, 9, &title_record},
    {GUI_KIND_LABEL, 33, 0, (void*)&fps_label},
    {GUI_KIND_BAR, 33, 1, &speed_bar},
    {GUI_KIND_ZONES, 14, 3, &transport_record},
    {GUI_KIND_CUSTOM, 12, 0, &timeline_record},
    {GUI_KIND_MARKER, 12, 0, &in_marker},
    {GUI_KIND_MARKER, 12, 0, &out_marker},
    {GUI_KIND_MARKER, 12, 0, &position_marker},
    {GUI_KIND_LABEL, 37, 0, (void*)&scratch_label},
    {GUI_KIND_XYPAD_CB, 37, 1, &scratch_pad},
    {GUI_KIND_PICTURE, 1, 8, &time_record},
    {GUI_KIND_CYCLE, 12, 8, &pingpong_record},
    {GUI_KIND_CYCLE, 21, 8, &loop_record},
    {GUI_KIND_HOOK, 0, 0, &grid_hook_record},
    {GUI_KIND_CUSTOM, 1, 12, &selected_record},
    {GUI_KIND_GRID, 1, 12, &aviplay_grid_record},
    {GUI_KIND_ZONES, 9, 10, &bank_units_record},
    {GUI_KIND_SELECTOR_CB, 1, 10, &bank_tens_record},
    {GUI_KIND_SELECTOR_CB, 24, 10, &bank_step_record},
    {GUI_KIND_SELECTOR_CB, 36, 10, &bank_view_record},
    {-1, 0, 0, nullptr},
};

// Panel pictures: the data files, or small ones made here when they are missing.
static void picture_boxes(Picture* p, int w, int h, int count, int step, const uint32_t* colours, int states) {
    picture_create32(p, w, h);
    if (!p->pixels) return;
    uint32_t* px = (uint32_t*)p->pixels;
    // Each state is a row 11 pixels high and each box takes `step` pixels across; the loops leave
    // a gap around the box. With step 12 a box is 9x9, and four states of ten boxes fill the
    // 120x44 picture.
    for (int s = 0; s < states; s++)
        for (int i = 0; i < count; i++)
            for (int y = 1; y < 10; y++)
                for (int x = 1; x < step - 2; x++) px[(s * 11 + y) * w + i * step + x] = colours[s];
}

static void panel_picture(const char* name, Picture* p, int which) {
    if (load_picture(name, p) == 0 && p->pixels) return;
    static const uint32_t states[4] = {0x404048, 0x40C040, 0x606068, 0x60E060};
    switch (which) {
    case 0: picture_boxes(p, 120, 44, 10, 12, states, 4); break;
    case 1:
        picture_boxes(p, 120, 44, 10, 12, states, 4);
        for (int s = 0; s < 4; s++)
            for (int i = 0; i < 10; i++) font_printf(p, 0xFFFFFF, i * 12 + 3, s * 11 + 2, FONT_6X6, "%d", i);
        break;
    case 2: {
        picture_create8(p, 29, 19);
        if (!p->pixels) break;
        uint8_t* px = (uint8_t*)p->pixels;
        for (int y = 0; y < 19; y++)
            for (int x = 0; x < 29; x++)
                if ((x < 6 || (x >= 10 && x < 16)) || (x >= 20 && y < 16)) px[y * 29 + x] = 200;
        break;
    }
    case 3: {
        static const uint32_t marks[4] = {0x40FFFF, 0xFFC040, 0xFFC040, 0xFF40FF};
        // Column borders of the four marks, widths 9, 5, 5 and 6, as grid_cell_draw cuts them out.
        static const int edges[5] = {0, 9, 14, 19, 25};
        picture_create32(p, 25, 9);
        if (!p->pixels) break;
        uint32_t* px = (uint32_t*)p->pixels;
        for (int m = 0; m < 4; m++)
            for (int y = 0; y < 9; y++)
                for (int x = edges[m]; x < edges[m + 1]; x++) px[y * 25 + x] = marks[m];
        break;
    }
    default: {
        picture_create32(p, 36, 27);
        if (!p->pixels) break;
        uint32_t* px = (uint32_t*)p->pixels;
        for (int y = 0; y < 27; y++)
            for (int x = 0; x < 36; x++) px[y * 36 + x] = (x * 27 / 36 == y || (35 - x) * 27 / 36 == y) ? 0xFF2020 : 0x301010;
        break;
    }
    }
}

static void panel_pictures_free() {
    AviplayPanel& a = aviplay_panel;
    for (Picture& p : a.previews) picture_free(&p);
    picture_free(&a.text);
    picture_free(&a.work_thumb);
    picture_free(&a.buttons);
    picture_free(&a.icons);
    picture_free(&a.banks);
    picture_free(&a.info);
    picture_free(&a.corrupt);
}

// Can run again: the old pictures are freed first and all drawing state starts over. The pictures
// have to exist before the panel is built and shown, since its records point at them.
static int aviplay_build_gui(ModuleCall* call) {
    AviplayPanel& a = aviplay_panel;
    panel_pictures_free();
    a.built = 0;
    memset(a.preview_ready, 0, sizeof a.preview_ready);
    memset(a.blink, 0, sizeof a.blink);
    fade_mark();
    for (Picture& p : a.previews) picture_create32(&p, 80, 60);
    panel_picture("vellantrope\\gui\\aviplay\\buttons.tga", &a.buttons, 0);
    panel_picture("vellantrope\\gui\\aviplay\\icons.tga", &a.icons, 2);
    panel_picture("vellantrope\\gui\\aviplay\\banks.tga", &a.banks, 1);
    panel_picture("vellantrope\\gui\\aviplay\\info.tga", &a.info, 3);
    panel_picture("vellantrope\\gui\\aviplay\\corrupt.tga", &a.corrupt, 4);
    for (int i = 0; i < aviplay_clip_count; i++) {
        AviClip* c = &aviplay_clips[i];
        // Corrupt clips without a thumbnail get the cross. The copy takes four bytes per pixel, so
        // another picture kind is skipped.
        if (!c->corrupt || c->thumbnail.pixels || !a.corrupt.pixels || a.corrupt.kind != PICTURE_KIND_BGRA32) continue;
        picture_create32(&c->thumbnail, a.corrupt.width, a.corrupt.height);
        if (c->thumbnail.pixels)
            memcpy(c->thumbnail.pixels, a.corrupt.pixels, (size_t)a.corrupt.width * a.corrupt.height * 4);
    }
    picture_create8(&a.text, 80, 8);
    picture_create32(&a.work_thumb, THUMB_W, THUMB_H);
    time_shown[0] = 0;
    for (int i = 0; i < 10; i++) {
        transport_zones[i] = {i * 12, 0, i * 12 + 10, 10, nullptr, -1, 0};
        bank_zones[i] = {i * 12, 0, i * 12 + 10, 10, nullptr, -1, 0};
    }
    panel_build(&a.panel, "AVIPLAY", 0, 0, 0, 0, aviplay_page);
    for (int i = 0; i < 30; i++) a.grid_map[i] = -1;
    a.selected_cell = -1;
    // No bank is -1, so the next pass of aviplay_gui_build_key_grid fills the map.
    a.grid_bank = -1;
    a.built = 1;
    call->panel = &a.panel;
    panel_show(&a.panel);
    return 0;
}

void aviplay_panel_free() {
    panel_pictures_free();
    aviplay_panel.built = 0;
}

// The frame of the GUI's edited slot goes to its preview.
static void aviplay_preview_sample(ModuleCall* call, const uint32_t* frame) {
    // There are four previews, so slots from 4 up have none to fill.
    if (!aviplay_gui_screen || !aviplay_panel.built || call->slot >= 4) return;
    // Only the slot being edited is shown, so the others skip the scaling.
    if (panel_selected_slot() != call->slot) return;
    std::lock_guard<std::mutex> hold(aviplay_preview_lock);
    Picture* p = &aviplay_panel.previews[call->slot];
    if (!p->pixels) return;
    gfx_sample_80x60((uint32_t*)p->pixels, frame);
    aviplay_panel.preview_ready[call->slot] = 1;
}

// Handlers, in message order.

static int aviplay_load(ModuleCall*) {
    // The list comes first: thumbnails and preloading both walk the clips it creates.
    aviplay_list_read();
    if (aviplay_gui_screen && aviplay_list_name()[0]) aviplay_thumbnails_load(aviplay_list_name());
    for (int i = 0; i < aviplay_clip_count; i++)
        if (aviplay_clips[i].preload && !aviplay_clips[i].open) aviplay_open_clip(i);
    {
        std::lock_guard<std::mutex> hold(aviplay_share.lock);
        aviplay_share.request = aviplay_share.ready = 0;
        // The buffer is sized by the render dimensions, so it is made anew at each load, and under
        // the lock because slot 1 may use it from a worker thread.
        free_mem(&aviplay_share.buffer);
        alloc_mem(&aviplay_share.buffer, (size_t)render_width * 4 * render_height);
    }
    aviplay_params.clip = -1;
    aviplay_params.current_frame = 0;
    return 0;
}

// Starting values: no clip, normal speed, forward rewinds off and a group interval of 10000, which
// the tick counts down by call->elapsed.
static int aviplay_reset(ModuleCall*) {
    AviplayParams* p = &aviplay_params;
    p->bank = 0;
    p->clip = -1;
    p->current_frame = 0;
    p->in_point = p->out_point = -1;
    p->speed_now = p->speed = 0;
    p->speed_pending = -1;
    p->rewind_forward = p->rewind_backward = 0;
    p->rand_frame = p->mouse_position = p->paused = p->keep_position = 0;
    p->step = p->offset = 0;
    p->group_countdown = 0;
    p->group_interval = 10000;
    p->direct_stream = 0;
    return 0;
}

// Rounds a frame distance to an int. The value is bounded to a billion either way first, because
// converting a double too large for an int is undefined; infinity and NaN count as no movement.
static int aviplay_position(double x) {
    if (!std::isfinite(x)) return 0;
    if (x > 1e9) x = 1e9;
    if (x < -1e9) x = -1e9;
    return round_half_up(x);
}

// Moves the slot on by one pass, in a fixed order: group countdown, rewind, speed change, new
// position, then what happens beyond the in or out point. Slot 1 posts its request last, when clip
// and frame are settled.
static int aviplay_tick(ModuleCall* call) {
    AviplayParams* p = (AviplayParams*)call->params;
    if (!p) return 0;
    AviClip* c = clip_of(p);
    if (!c) return 0;
    if (p->group_countdown) {
        p->group_countdown -= call->elapsed;
        if (p->group_countdown < 1) {
            aviplay_random_in_group(call, p);
            // The random choice may have changed or emptied the slot, so the clip pointer is
            // fetched again.
            if (!(c = clip_of(p))) return 0;
        }
    }
    const int forward = p->direction == 0;
    // Moving time_base into the past lengthens the elapsed time. Playing forward, 250 adds 250 ms
    // of clip per tick, or 6.25 frames at a rate of 25. Playing backward, elapsed time counts
    // down, so the signs are swapped to keep the same direction on screen.
    if (p->rewind_forward) p->time_base += forward ? -p->rewind_forward : p->rewind_forward;
    if (p->rewind_backward) p->time_base += forward ? p->rewind_backward : -p->rewind_backward;
    // A new speed is noted in one tick and adopted in the next if it has not moved since, so
    // dragging the bar does not restart the clock on each pass. Adopting it moves the anchor to
    // the shown frame; otherwise the time already passed would be recounted at the new speed.
    if (p->speed == p->speed_pending) {
        p->speed_pending = -1;
        p->speed_now = p->speed;
        p->time_base = show_time;
        p->frame_base = p->current_frame;
    }
    if (p->speed != p->speed_now) p->speed_pending = p->speed;
    if (p->paused) {
        // The step is spent once and stays in paused_frame, while the offset is only laid on top
        // and goes away when it returns to 0.
        p->paused_frame += p->step;
        p->step = 0;
        p->current_frame = p->paused_frame + p->offset;
    } else {
        // 0.0078125 is 1/128, so speed_now 0 plays at the clip's own rate: 25 per second gives 40
        // ms per frame, speed 128 gives 20 ms and -64 gives 80 ms. At -128 the divisor is 0, the
        // duration becomes infinite and the frame distance 0, so the picture stands still.
        double per_frame = 1000.0 / ((p->speed_now + 128) * c->effective_rate * 0.0078125);
        double frames = (double)(show_time - p->time_base) / per_frame * (forward ? 1 : -1);
        p->current_frame = p->frame_base + p->offset + aviplay_position(frames);
    }
    const int in = doubled(c, p->in_point), out = doubled(c, p->out_point);
    // At least 1, because the wrap below takes a remainder by it.
    const int span = out - in + 1 > 0 ? out - in + 1 : 1;
    if (p->current_frame > out) {
        // A named successor comes before looping. If it is not in the list, the slot keeps its
        // clip and a line is logged.
        if (c->next[0]) {
            int n = aviplay_find(c->next, p->clip);
            if (n >= 0)
                aviplay_select_clip(call, p, n);
            else
                log_line("AVIPLAY: next file %s not found", c->next);
        } else if (c->loop) {
            p->time_base = show_time;
            if (c->pingpong) {
                p->frame_base = p->current_frame = out;
                p->direction = 1;
            } else {
                p->frame_base = in;
                // Carries the overshoot into the next round: with in 10 and out 19 the span is 10,
                // and frame 21 becomes 10 + 2 - 1 = 11.
                p->current_frame = in + (p->current_frame - out) % span - 1;
                if (!p->rewind_forward) p->direction = 0;
            }
        } else {
            // Neither successor nor loop: the slot gives its clip up, and a running group
            // countdown picks another member at once.
            aviplay_release(call, p);
            p->paused = 1;
            p->rewind_forward = p->rewind_backward = 0;
            if (p->group_countdown) aviplay_random_in_group(call, p);
        }
    } else if (p->current_frame < in) {
        if (c->prev[0]) {
            int n = aviplay_find(c->prev, p->clip);
            if (n >= 0) {
                aviplay_select_clip(call, p, n);
                if (AviClip* nc = clip_of(p)) {
                    p->time_base = show_time;
                    // Coming in from behind, the previous clip starts at its out point and runs
                    // backward.
                    p->frame_base = p->current_frame = doubled(nc, p->out_point);
                    p->direction = 1;
                }
            } else {
                log_line("AVIPLAY: prev file %s not found for %s", c->prev, c->path);
            }
        } else if (c->loop) {
            p->time_base = show_time;
            if (c->pingpong) {
                p->frame_base = p->current_frame = in + 1;
                p->direction = 0;
            } else {
                // The same wrap downward: with in 10 and out 19, frame 8 becomes 19 - 2 + 1 = 18.
                p->frame_base = p->current_frame = out - (in - p->current_frame) % span + 1;
                if (!p->rewind_backward) p->direction = 1;
            }
        } else {
            aviplay_release(call, p);
            p->paused = 1;
            p->rewind_forward = p->rewind_backward = 0;
            if (p->group_countdown) aviplay_random_in_group(call, p);
        }
    }
    // Done on each tick with a clip, so slot 0 always sees the newest wish.
    if (call->slot == 1 && p->clip >= 0) {
        std::lock_guard<std::mutex> hold(aviplay_share.lock);
        // a buffer slot 0 filled for an earlier request is stale now
        aviplay_share.request = 1;
        aviplay_share.ready = 0;
        aviplay_share.clip = p->clip;
        aviplay_share.frame = p->current_frame;
    }
    return 0;
}

// Goes through the whole list without stopping at a match, so when several clips share bank and
// key each is selected in turn and the last one stays if it opens.
static void aviplay_select_by_key(ModuleCall* call, AviplayParams* p, char key) {
    for (int i = 0; i < aviplay_clip_count; i++) {
        const AviClip* c = &aviplay_clips[i];
        if (c->corrupt || c->bank != p->bank || c->key != key) continue;
        p->group_countdown = 0;
        aviplay_select_clip(call, p, i);
    }
}

static void aviplay_ctrl_key(ModuleCall* call, AviplayParams* p, uint8_t k) {
    AviClip* c = clip_of(p);
    // Handled before the clip test, so banks 10 to 19 can be reached from an empty slot.
    if (k >= '0' && k <= '9') {
        p->bank = 10 + k - '0';
        return;
    }
    if (!c) return;
    const int in = doubled(c, p->in_point), out = doubled(c, p->out_point);
    switch (k) {
    case 'E': p->keep_position = !p->keep_position; break;
    case 'R':
        // Any frame from in to out, both included; the bound of 1 guards the remainder against an
        // empty range.
        p->frame_base = p->current_frame = in + util_rand() % (out - in + 1 > 0 ? out - in + 1 : 1);
        p->time_base = show_time;
        break;
    // W, Q and T act while held: aviplay_key clears them again when the key goes up.
    case 'W': p->rewind_forward = 250; break;
    case 'Q': p->rewind_backward = 500; break;
    case 'T': p->rand_frame = 1; break;
    case 'P': c->pingpong = !c->pingpong; break;
    case 'L': c->loop = !c->loop; break;
    case 'X': p->mouse_position = 1; break;
    case 'G':
        if (!c->group[0]) break;
        if (p->group_countdown) {
            p->group_countdown = 0;
        } else {
            p->group_countdown = p->group_interval;
            // The name is copied because the slot's clip changes with each random pick, while the
            // group has to stay.
            text_copy(p->group_name, c->group, sizeof p->group_name);
        }
        break;
    case 'S': {
        // Appends one line per key press and creates the file if needed, readable and writable by
        // its owner only.
        int fd = open("avi_list.txt", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            char line[160];
            // A path has at most 127 characters, so the line needs no more than 132 and n always
            // equals what lies in the buffer.
            int n = snprintf(line, sizeof line, "_ _ %s\n", c->path);
            if (write(fd, line, (size_t)n) != n) log_line("aviplay: avi_list.txt not written");
            close(fd);
        }
        break;
    }
    case 'D': {
        // Other slots may be reading these buffers in their frame handlers, so the switch happens
        // under the clip's lock.
        std::lock_guard<std::mutex> hold(aviplay_clip_locks[p->clip]);
        // Freed before the flag turns, since aviplay_alloc_clip_buffers makes only what is not
        // there.
        aviplay_free_clip_buffers(c);
        c->deinterlace = !c->deinterlace;
        // Fields come twice as often as frames: 25 becomes 50 and, on the next press, 25 again.
        c->effective_rate = c->deinterlace ? c->effective_rate * 2 : c->effective_rate / 2;
        aviplay_alloc_clip_buffers(c);
        break;
    }
    case 'F': c->field_order = !c->field_order; break;
    case 'I': {
        // The points are kept in source frames, so the field number is halved; the limits match
        // those of the panel's in and out buttons.
        int f = c->deinterlace ? p->current_frame / 2 : p->current_frame;
        if (f < p->out_point - 1) p->in_point = f;
        break;
    }
    case 'O': {
        int f = c->deinterlace ? p->current_frame / 2 : p->current_frame;
        if (f > p->in_point + 1) p->out_point = f;
        break;
    }
    case 'Y': p->in_point = 0; break;
    // Back to the end of the range the clip was selected with, not of the whole file.
    case 'U': p->out_point = p->range_length - 1; break;
    default: break;
    }
}

static int aviplay_key(ModuleCall* call) {
    AviplayParams* p = (AviplayParams*)call->params;
    const InputState* in = (const InputState*)call->event;
    if (!p || !in) return 0;
    const uint8_t k = in->key_char;
    const int digit = k >= '0' && k <= '9';
    // Kind 2 is a key going down, 1 a key going up, 3 the mouse and 4 MIDI. Space, minus and plus
    // are tested before the modifier cases, so the bank keys work with modifiers held. Digits
    // choose the bank by modifier: plain 0 to 9, left Ctrl 10 to 19, left Alt 20 to 29, both 30 to
    // 39, Shift 40 to 49.
    if (in->kind == 2) {
        if (k == ' ' && !in->ctrl) {
            if (in->alt) {
                aviplay_toggle_pause(p);
            } else {
                // Turns the direction around at the shown frame, with the clock anchored anew so
                // that nothing jumps.
                p->direction = !p->direction;
                p->time_base = show_time;
                p->frame_base = p->current_frame;
            }
        } else if (k == '-' || k == 0xBD || k == 0x6D) {
            p->bank = p->bank == 0 ? 99 : p->bank - 1;
        } else if (k == '+' || k == 0xBB || k == 0x6B) {
            p->bank = (p->bank + 1) % AVIPLAY_BANKS;
        } else if (!in->ctrl && !in->lalt && !in->shift) {
            if (digit)
                p->bank = k - '0';
            else
                aviplay_select_by_key(call, p, (char)k);
        } else if (in->lctrl && !in->lalt && !in->shift) {
            aviplay_ctrl_key(call, p, k);
        } else if (digit && in->lalt && !in->lctrl) {
            p->bank = 20 + k - '0';
        } else if (digit && in->lalt && in->lctrl) {
            p->bank = 30 + k - '0';
        } else if (digit && in->shift && !in->lalt && !in->lctrl) {
            p->bank = 40 + k - '0';
        }
    } else if (in->kind == 1 && in->lctrl) {
        if (k == 'W') p->rewind_forward = 0;
        if (k == 'Q') p->rewind_backward = 0;
        if (k == 'T') p->rand_frame = 0;
        if (k == 'X') log_line("aviplay: fix me");
    } else if (in->kind == 3) {
        if (in->wheel_button) aviplay_toggle_pause(p);
        // Left Ctrl multiplies a wheel step by 4 and Shift by 25, so both together move 100 frames
        // per notch.
        if (p->paused && in->wheel) p->step = (in->lctrl ? 4 : 1) * in->wheel * (in->shift ? 25 : 1);
    } else if (in->kind == 4) {
        // Only the full value 127 triggers a clip; lower values, such as a released button's 0, do
        // not select again. The first clip with the number is taken.
        if (in->midi_last_value == 127)
            for (int i = 0; i < aviplay_clip_count; i++)
                if (aviplay_clips[i].midi_note == in->midi_last_controller) {
                    p->group_countdown = 0;
                    aviplay_select_clip(call, p, i);
                    break;
                }
        int delta;
        if (picture_source_controller(call, 0, &delta)) p->speed = clamp_int(p->speed + delta, -128, 128);
        if (picture_source_controller(call, 2, &delta)) {
            int interval = p->group_interval + delta * (in->lctrl ? 1000 : 100);
            // A sum below 0 becomes 100. The running countdown is then cut to the new interval, so
            // a shorter one takes effect at once.
            p->group_interval = interval < 0 ? 100 : interval;
            if (p->group_countdown > p->group_interval) p->group_countdown = p->group_interval;
            log_int(p->group_interval);
        }
        if (midi_touchpad_on_slot(call->slot)) {
            int x = midi_value("midi_touchpad_x");
            // Distance from the middle sets the rewind strength: x = 68 gives 3 forward and 127
            // gives 180, x = 59 gives 3 backward and 0 gives 180. Readings from 60 to 67 stop it,
            // and a negative reading changes nothing.
            if (x >= 64) {
                p->rewind_backward = 0;
                p->rewind_forward = x >= 68 ? 3 * x - 201 : 0;
            } else if (x >= 0) {
                p->rewind_forward = 0;
                p->rewind_backward = x <= 59 ? 180 - 3 * x : 0;
            }
            int y = midi_value("midi_touchpad_y");
            if (y >= 0) p->offset = y <= 48 ? y - 47 : (y >= 80 ? y - 79 : 0);
        }
    }
    return 0;
}

// Rows of the bottom-up source into the top-first frame.
static void aviplay_output(uint32_t* T, const AviClip* c, const uint32_t* src, const uint32_t* fetched) {
    const int W = render_width, H = render_height, w = c->width, h = c->height;
    // These cases follow the choice made in aviplay_alloc_clip_buffers: a map means stretching,
    // and the sizes it calls plain are the ones handled without a map below. A change to one needs
    // the same change in the other.
    if (c->stretch_map) {
        mmx_gather((const uint8_t*)src, T, (const uint32_t*)c->stretch_map);
    } else if (c->nostretch && w <= W && h <= H) {
        frame_clear(T);
        // Centres the clip at its own size: 320x240 on 640x480 starts at column 160, row 120. The
        // source row h - 1 - y turns the bottom-up rows over.
        const int x0 = (W - w) / 2, y0 = (H - h) / 2;
        for (int y = 0; y < h; y++)
            memcpy(T + (size_t)(y0 + y) * W + x0, fetched + (size_t)(h - 1 - y) * w, (size_t)w * 4);
    } else if (w == W / 2 && h <= H / 2) {
        // The exact half-size case at 640x480 has its own routine and needs no borders.
        if (h == H / 2 && W == 640 && H == 480) {
            gfx_upscale2x(T, src);
            return;
        }
        // H / 2 - h black rows above and below the 2 h doubled ones (and the odd row of an odd H)
        const int pad = H / 2 - h;
        memset(T, 0, (size_t)pad * W * 4);
        memset(T + (size_t)(pad + 2 * h) * W, 0, (size_t)(H - pad - 2 * h) * W * 4);
        for (int y = 0; y < h; y++) {
            const uint32_t* s = src + (size_t)(h - 1 - y) * w;
            uint32_t* d = T + (size_t)(pad + 2 * y) * W;
            for (int x = 0; x < w; x++) d[2 * x] = d[2 * x + 1] = s[x];
            // An odd output width leaves one last column that the doubling does not reach.
            if (2 * w < W) d[W - 1] = 0;
            // The finished row is copied to the one below, which completes the doubling in height.
            memcpy(d + W, d, (size_t)W * 4);
        }
    } else if (w == W && h <= H) {
        const int pad = (H - h) / 2;
        memset(T, 0, (size_t)pad * W * 4);
        memset(T + (size_t)(pad + h) * W, 0, (size_t)(H - pad - h) * W * 4);
        for (int y = 0; y < h; y++) memcpy(T + (size_t)(pad + y) * W, src + (size_t)(h - 1 - y) * w, (size_t)w * 4);
    } else {
        frame_clear(T);  // no map could be made
    }
}

static int aviplay_frame(ModuleCall* call) {
    AviplayParams* p = (AviplayParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* T = *call->frame;
    AviClip* c = clip_of(p);
    // An empty slot or a closed clip gives a black frame instead of the last picture.
    if (!c || !c->open) {
        frame_clear(T);
        return 0;
    }
    const int in = doubled(c, p->in_point), out = doubled(c, p->out_point);
    int f = p->current_frame;
    // Jumps to a random place 16 to 47 frames behind the position; the clamp holds it inside the
    // in and out points. current_frame itself does not change.
    if (p->rand_frame) f = p->current_frame - 16 - util_rand() % 32;
    f = clamp_int(f, in, out);
    if (p->mouse_position) {
        const InputState* ev = &input_state;
        // Spreads mouse columns 0 to 639 over the range and overrides the clock: with in 0 and out
        // 100, column 320 shows frame 50.
        f = clamp_int(in + (int)((int64_t)ev->mouse_x * (out - in) / 639), in, out);
    }
    const size_t bytes = (size_t)render_width * 4 * render_height;
    int shared = call->slot == 1;
    if (shared) {
        // Slot 1 takes slot 0's picture only if it is ready and both clip and frame agree;
        // otherwise it falls through and renders for itself, so it never waits for slot 0.
        std::lock_guard<std::mutex> hold(aviplay_share.lock);
        if (aviplay_share.ready && aviplay_share.buffer && aviplay_share.clip == p->clip &&
            aviplay_share.frame == p->current_frame) {
            memcpy(T, aviplay_share.buffer, bytes);
            aviplay_share.ready = 0;
        } else {
            shared = 0;
        }
    }
    if (shared) {
        aviplay_preview_sample(call, T);
        return 0;
    }
    {
        // Held until the picture is written out, because both the fetched pixels and the
        // deinterlace buffer belong to the clip and another slot could overwrite them.
        std::lock_guard<std::mutex> hold(aviplay_clip_locks[p->clip]);
        c->shown_frame = f;
        // From a slot position to a frame of the clip: with range_start 30 a deinterlaced field 21
        // reads frame 30 + 10 = 40. The clamp keeps the request inside the file.
        const int n = clamp_int(p->range_start + (c->deinterlace ? f / 2 : f), 0, c->frame_count - 1);
        const uint32_t* fetched = aviplay_get_frame(p->clip, n);
        p->pixels = fetched;
        // When no frame comes, the slot's picture is left untouched.
        if (!fetched) return 0;
        const uint32_t* src = fetched;
        if (c->deinterlace && c->deinterlace_buffer) {
            // Odd and even positions show the two fields of one source frame in turn; field_order
            // swaps which comes first. With field_order 0, odd positions use the even routine.
            if (((f & 1) ^ c->field_order) == 1)
                mmx_deinterlace_even(fetched, c->deinterlace_buffer, c->width, c->height);
            else
                mmx_deinterlace_odd(fetched, c->deinterlace_buffer, c->width, c->height);
            src = c->deinterlace_buffer;
        }
        aviplay_output(T, c, src, fetched);
    }
    if (call->slot == 0) {
        std::lock_guard<std::mutex> hold(aviplay_share.lock);
        // Filled only when slot 0 happens to show what slot 1 asked for; the request is then
        // cleared, so it is copied once.
        if (aviplay_share.request && aviplay_share.buffer && aviplay_share.clip == p->clip &&
            aviplay_share.frame == p->current_frame) {
            memcpy(aviplay_share.buffer, T, bytes);
            aviplay_share.request = 0;
            aviplay_share.ready = 1;
        }
    }
    aviplay_preview_sample(call, T);
    return 0;
}

static int aviplay_write_params(ModuleCall* call) {
    const AviplayParams* p = (const AviplayParams*)call->params;
    if (!p) return 0;
    if (const AviClip* c = clip_of(p)) {
        // The file goes first: on reading back, the lines after it apply to the clip it selects,
        // and a frame line before it would be overwritten by the selection.
        param_write_text(call, "file", c->path);
        param_write_int(call, "frame", p->current_frame);
        param_write_flag(call, "dir_forward", p->direction == 0);
        // One of the two words is always written, because the clip's own loop setting from the
        // list would otherwise stay in force when the settings are read back.
        param_write_flag(call, c->loop ? "loop" : "noloop", 1);
        param_write_flag(call, "pingpong", c->pingpong);
        param_write_flag(call, "deinterlace", c->deinterlace);
    } else {
        param_write_flag(call, "nofile", 1);
    }
    if (p->rewind_forward) param_write_int(call, "rewind_forward", p->rewind_forward);
    if (p->rewind_backward) param_write_int(call, "rewind_backward", p->rewind_backward);
    param_write_flag(call, "rand_frame", p->rand_frame);
    param_write_flag(call, "mouse_pos", p->mouse_position);
    param_write_int(call, "bank", p->bank);
    return 0;
}

// Takes one line of saved settings per call, using the keys aviplay_write_params writes and some
// more that only a hand-written line brings. Lines that concern the clip do nothing while the slot
// is empty.
static int aviplay_read_param(ModuleCall* call) {
    AviplayParams* p = (AviplayParams*)call->params;
    if (!p || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    const char* k = line.key;
    AviClip* c = clip_of(p);
    if (!strcmp(k, "nofile")) {
        aviplay_release(call, p);
    } else if (!strcmp(k, "file")) {
        int n = aviplay_find(line.value, -1);
        if (n < 0) return 0;
        aviplay_select_clip(call, p, n);
        // A third field "prev" resumes at the frame last asked of the clip's reader instead of the
        // in point.
        char third[LINE_FIELD_MAX];
        line_value2(call->line, third);
        if (!strcmp(third, "prev") && clip_of(p))
            p->frame_base = p->current_frame = aviplay_clips[n].reader.last_frame;
    } else if (!strcmp(k, "frame")) {
        // Sets only the anchor; the next tick works out current_frame from it when the slot is not
        // paused.
        p->frame_base = param_int(line.value);
        p->time_base = show_time;
    } else if (!strcmp(k, "frame_rate")) {
        // a rate of 0 or below would stop the clock for good
        if (c && param_real(line.value) > 0) c->effective_rate = param_real(line.value);
    } else if (!strcmp(k, "dir_forward")) {
        p->direction = 0;
    } else if (!strcmp(k, "dir_backward")) {
        p->direction = 1;
    } else if (!strcmp(k, "loop") || !strcmp(k, "noloop")) {
        // Both words start differently, so the first letter decides: "loop" sets the flag and
        // "noloop" clears it.
        if (c) c->loop = k[0] == 'l';
    } else if (!strcmp(k, "pingpong")) {
        if (c) c->pingpong = 1;
    } else if (!strcmp(k, "rewind_forward")) {
        p->rewind_forward = param_int(line.value);
    } else if (!strcmp(k, "rewind_backward")) {
        p->rewind_backward = param_int(line.value);
    } else if (!strcmp(k, "rand_frame")) {
        p->rand_frame = 1;
    } else if (!strcmp(k, "rand_seek")) {
        if (c) {
            const int in = doubled(c, p->in_point), out = doubled(c, p->out_point);
            p->frame_base = p->current_frame = in + util_rand() % (out - in + 1 > 0 ? out - in + 1 : 1);
        }
    } else if (!strcmp(k, "mouse_pos")) {
        p->mouse_position = 1;
    } else if (!strcmp(k, "bank")) {
        p->bank = clamp_int(param_int(line.value), 0, AVIPLAY_BANKS - 1);
    } else if (!strcmp(k, "load")) {
        // Adds to the clip list at run time: the text after the first comma is cut to 255
        // characters, trimmed, put in lower case and read like a line of the list file.
        const char* rest = after_comma(call->line, 1);
        if (rest) {
            char text[AVIPLAY_LINE_MAX];
            text_copy(text, rest, sizeof text);
            text_trim_lower(text);
            aviplay_parse_list_line(text);
        }
    }
    return 0;
}

static int aviplay_unload(ModuleCall* call) {
    AviplayParams* p = (AviplayParams*)call->params;
    if (p) aviplay_release(call, p);
    return 0;
}

// A copied parameter block names the same clip, so the clip has one more user. Without counting
// it, the first of the two slots to release would close the clip under the other.
static int aviplay_copied(ModuleCall* call) {
    const AviplayParams* p = (const AviplayParams*)call->params;
    if (p)
        if (AviClip* c = clip_of(p))
            if (c->use_count < 255) c->use_count++;
    return 0;
}

static int aviplay_shutdown(ModuleCall*) {
    // Clips in use or preloaded are closed before avi_exit ends the reader they depend on.
    for (int i = 0; i < aviplay_clip_count; i++)
        if (aviplay_clips[i].use_count || aviplay_clips[i].preload) aviplay_close_clip(i);
    avi_exit();
    return 0;
}

static const ModuleHandlers aviplay_handlers = {
    .load = aviplay_load, .reset = aviplay_reset, .tick = aviplay_tick, .key = aviplay_key, .frame = aviplay_frame,
    .write_params = aviplay_write_params, .read_param = aviplay_read_param, .unload = aviplay_unload,
    .copied = aviplay_copied, .shutdown = aviplay_shutdown, .build_gui = aviplay_build_gui,
};

// Entry point for all messages. The static block and its size go along to module_dispatch, which
// calls the matching handler from the table above.
void aviplay_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(aviplay_handlers, message, call, &aviplay_params, (int32_t)sizeof aviplay_params);
    // a slot's message tells the framework whether the slot is shown straight on the output
    if (call->params && message != MODULE_MSG_LOAD && message != MODULE_MSG_SHUTDOWN)
        call->drs_request = ((const AviplayParams*)call->params)->direct_stream;
}
