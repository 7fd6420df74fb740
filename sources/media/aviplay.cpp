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
#include "gfx/gfxlib.h"
#include "gfx/pixel_ops.h"
#include "gfx/scale.h"
#include "mixer/input_state.h"
#include "mixer/sources.h"
#include "sources/media/picture_sources.h"

static AviplayParams aviplay_params;
static int aviplay_gui_screen = 0;

// The share hand-off between slot 0 (engine thread) and slot 1 (a render worker), under one lock:
// slot 1's tick asks, slot 0's frame fills the buffer, slot 1's frame takes it.
static struct {
    std::mutex lock;
    uint8_t request;
    int32_t clip, frame;
    uint8_t ready;
    uint32_t* buffer;
} aviplay_share;

void aviplay_set_gui_screen(int on) { aviplay_gui_screen = on; }

static AviClip* clip_of(const AviplayParams* p) {
    return p->clip >= 0 && p->clip < aviplay_clip_count ? &aviplay_clips[p->clip] : nullptr;
}
static int doubled(const AviClip* c, int v) { return c && c->deinterlace ? v * 2 : v; }

void aviplay_build_stretch_map(int32_t* map, int w, int h) {
    const int W = render_width, H = render_height;
    memset(map, 0, (size_t)W * (size_t)H * sizeof(int32_t));
    if (w <= 0 || h <= 0) return;
    int b = (int)((int64_t)h * W / w);
    if (b > H) b = H;
    if (b < 1) b = 1;
    const int top = (H - b) / 2;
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

static void aviplay_alloc_clip_buffers(AviClip* c) {
    const int W = render_width, H = render_height;
    if (c->deinterlace && !c->deinterlace_buffer) alloc_mem(&c->deinterlace_buffer, (size_t)c->width * 4 * c->height);
    const int fits = c->width <= W && c->height <= H;
    const int plain = !c->zoom_all && ((c->width == W && c->height <= H) || (c->width == W / 2 && c->height <= H / 2));
    if (!(c->nostretch && fits) && !plain && !c->stretch_map) {
        alloc_mem(&c->stretch_map, (size_t)W * 4 * H);
        if (c->stretch_map) aviplay_build_stretch_map(c->stretch_map, c->width, c->height);
    }
}

// The slot lets go of its clip: closed when no slot uses it and it is not a preload clip.
static void aviplay_release(ModuleCall* call, AviplayParams* p) {
    if (call->slot == 1) {
        std::lock_guard<std::mutex> hold(aviplay_share.lock);
        aviplay_share.request = 0;
    }
    if (AviClip* c = clip_of(p)) {
        if (c->use_count > 0) c->use_count--;
        if (c->use_count == 0 && !c->preload) aviplay_close_clip(p->clip);
        if (c->use_count == 0) aviplay_free_clip_buffers(c);
    }
    p->clip = -1;
    p->current_frame = 0;
}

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
    if (c->use_count == 0) aviplay_alloc_clip_buffers(c);
    // the range stays inside the clip and at least one frame long
    const int start = clamp_int(c->start_frame < 0 ? 0 : c->start_frame, 0, c->frame_count - 1);
    int length = c->frame_count - start;
    if (c->end_frame >= 0) length = clamp_int(c->end_frame - start, 1, c->frame_count - start);
    p->clip = index;
    p->time_base = show_time;
    p->range_start = start;
    p->range_length = length;
    p->in_point = 0;
    p->out_point = length - 1;
    p->direction = 0;
    p->frame_base = p->current_frame =
        p->keep_position ? clamp_int(c->reader.last_frame - start, 0, length - 1) : doubled(c, p->in_point);
    if (c->use_count < 255) c->use_count++;
    p->direct_stream = c->direct_stream;
    p->rewind_forward = p->rewind_backward = p->offset = 0;
}

static int aviplay_find(const char* name, int except) {
    if (!name[0]) return -1;
    for (int i = 0; i < aviplay_clip_count; i++)
        if (i != except && (!strcmp(aviplay_clips[i].path, name) || !strcmp(aviplay_clips[i].name, name))) return i;
    return -1;
}

static void aviplay_random_in_group(ModuleCall* call, AviplayParams* p) {
    int count = 0;
    for (int i = 0; i < aviplay_clip_count; i++) count += p->group_name[0] && !strcmp(aviplay_clips[i].group, p->group_name);
    if (!count) {
        p->group_countdown = 0;
        return;
    }
    int r = util_rand() % count;
    for (int i = 0; i < aviplay_clip_count; i++)
        if (p->group_name[0] && !strcmp(aviplay_clips[i].group, p->group_name) && r-- == 0) {
            aviplay_select_clip(call, p, i);
            break;
        }
    p->group_countdown = p->group_interval;
}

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

// Handlers, in message order.

static int aviplay_load(ModuleCall*) {
    aviplay_list_read();
    if (aviplay_gui_screen && aviplay_list_name()[0]) aviplay_thumbnails_load(aviplay_list_name());
    for (int i = 0; i < aviplay_clip_count; i++)
        if (aviplay_clips[i].preload && !aviplay_clips[i].open) aviplay_open_clip(i);
    {
        std::lock_guard<std::mutex> hold(aviplay_share.lock);
        aviplay_share.request = aviplay_share.ready = 0;
        free_mem(&aviplay_share.buffer);
        alloc_mem(&aviplay_share.buffer, (size_t)render_width * 4 * render_height);
    }
    aviplay_params.clip = -1;
    aviplay_params.current_frame = 0;
    return 0;
}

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

static int aviplay_position(double x) {
    if (!std::isfinite(x)) return 0;
    if (x > 1e9) x = 1e9;
    if (x < -1e9) x = -1e9;
    return round_half_up(x);
}

static int aviplay_tick(ModuleCall* call) {
    AviplayParams* p = (AviplayParams*)call->params;
    if (!p) return 0;
    AviClip* c = clip_of(p);
    if (!c) return 0;
    if (p->group_countdown) {
        p->group_countdown -= call->elapsed;
        if (p->group_countdown < 1) {
            aviplay_random_in_group(call, p);
            if (!(c = clip_of(p))) return 0;
        }
    }
    const int forward = p->direction == 0;
    if (p->rewind_forward) p->time_base += forward ? -p->rewind_forward : p->rewind_forward;
    if (p->rewind_backward) p->time_base += forward ? p->rewind_backward : -p->rewind_backward;
    if (p->speed == p->speed_pending) {
        p->speed_pending = -1;
        p->speed_now = p->speed;
        p->time_base = show_time;
        p->frame_base = p->current_frame;
    }
    if (p->speed != p->speed_now) p->speed_pending = p->speed;
    if (p->paused) {
        p->paused_frame += p->step;
        p->step = 0;
        p->current_frame = p->paused_frame + p->offset;
    } else {
        double per_frame = 1000.0 / ((p->speed_now + 128) * c->effective_rate * 0.0078125);
        double frames = (double)(show_time - p->time_base) / per_frame * (forward ? 1 : -1);
        p->current_frame = p->frame_base + p->offset + aviplay_position(frames);
    }
    const int in = doubled(c, p->in_point), out = doubled(c, p->out_point);
    const int span = out - in + 1 > 0 ? out - in + 1 : 1;
    if (p->current_frame > out) {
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
                p->current_frame = in + (p->current_frame - out) % span - 1;
                if (!p->rewind_forward) p->direction = 0;
            }
        } else {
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
    if (k >= '0' && k <= '9') {
        p->bank = 10 + k - '0';
        return;
    }
    if (!c) return;
    const int in = doubled(c, p->in_point), out = doubled(c, p->out_point);
    switch (k) {
    case 'E': p->keep_position = !p->keep_position; break;
    case 'R':
        p->frame_base = p->current_frame = in + util_rand() % (out - in + 1 > 0 ? out - in + 1 : 1);
        p->time_base = show_time;
        break;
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
            text_copy(p->group_name, c->group, sizeof p->group_name);
        }
        break;
    case 'S': {
        int fd = open("avi_list.txt", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            char line[160];
            int n = snprintf(line, sizeof line, "_ _ %s\n", c->path);
            if (write(fd, line, (size_t)n) != n) log_line("aviplay: avi_list.txt not written");
            close(fd);
        }
        break;
    }
    case 'D': {
        std::lock_guard<std::mutex> hold(aviplay_clip_locks[p->clip]);
        aviplay_free_clip_buffers(c);
        c->deinterlace = !c->deinterlace;
        c->effective_rate = c->deinterlace ? c->effective_rate * 2 : c->effective_rate / 2;
        aviplay_alloc_clip_buffers(c);
        break;
    }
    case 'F': c->field_order = !c->field_order; break;
    case 'I': {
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
    if (in->kind == 2) {
        if (k == ' ' && !in->ctrl) {
            if (in->alt) {
                aviplay_toggle_pause(p);
            } else {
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
        if (p->paused && in->wheel) p->step = (in->lctrl ? 4 : 1) * in->wheel * (in->shift ? 25 : 1);
    } else if (in->kind == 4) {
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
            p->group_interval = interval < 0 ? 100 : interval;
            if (p->group_countdown > p->group_interval) p->group_countdown = p->group_interval;
            log_int(p->group_interval);
        }
        if (midi_touchpad_on_slot(call->slot)) {
            int x = midi_value("midi_touchpad_x");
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
    if (c->stretch_map) {
        mmx_gather((const uint8_t*)src, T, (const uint32_t*)c->stretch_map);
    } else if (c->nostretch && w <= W && h <= H) {
        frame_clear(T);
        const int x0 = (W - w) / 2, y0 = (H - h) / 2;
        for (int y = 0; y < h; y++)
            memcpy(T + (size_t)(y0 + y) * W + x0, fetched + (size_t)(h - 1 - y) * w, (size_t)w * 4);
    } else if (w == W / 2 && h <= H / 2) {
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
            if (2 * w < W) d[W - 1] = 0;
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
    if (!c || !c->open) {
        frame_clear(T);
        return 0;
    }
    const int in = doubled(c, p->in_point), out = doubled(c, p->out_point);
    int f = p->current_frame;
    if (p->rand_frame) f = p->current_frame - 16 - util_rand() % 32;
    f = clamp_int(f, in, out);
    if (p->mouse_position) {
        const InputState* ev = &input_state;
        f = clamp_int(in + (int)((int64_t)ev->mouse_x * (out - in) / 639), in, out);
    }
    const size_t bytes = (size_t)render_width * 4 * render_height;
    if (call->slot == 1) {
        std::lock_guard<std::mutex> hold(aviplay_share.lock);
        if (aviplay_share.ready && aviplay_share.buffer && aviplay_share.clip == p->clip &&
            aviplay_share.frame == p->current_frame) {
            memcpy(T, aviplay_share.buffer, bytes);
            aviplay_share.ready = 0;
            return 0;
        }
    }
    {
        std::lock_guard<std::mutex> hold(aviplay_clip_locks[p->clip]);
        c->shown_frame = f;
        const int n = clamp_int(p->range_start + (c->deinterlace ? f / 2 : f), 0, c->frame_count - 1);
        const uint32_t* fetched = aviplay_get_frame(p->clip, n);
        p->pixels = fetched;
        if (!fetched) return 0;
        const uint32_t* src = fetched;
        if (c->deinterlace && c->deinterlace_buffer) {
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
        if (aviplay_share.request && aviplay_share.buffer && aviplay_share.clip == p->clip &&
            aviplay_share.frame == p->current_frame) {
            memcpy(aviplay_share.buffer, T, bytes);
            aviplay_share.request = 0;
            aviplay_share.ready = 1;
        }
    }
    return 0;
}

static int aviplay_write_params(ModuleCall* call) {
    const AviplayParams* p = (const AviplayParams*)call->params;
    if (!p) return 0;
    if (const AviClip* c = clip_of(p)) {
        param_write_text(call, "file", c->path);
        param_write_int(call, "frame", p->current_frame);
        param_write_flag(call, "dir_forward", p->direction == 0);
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
        char third[LINE_FIELD_MAX];
        line_value2(call->line, third);
        if (!strcmp(third, "prev") && clip_of(p))
            p->frame_base = p->current_frame = aviplay_clips[n].reader.last_frame;
    } else if (!strcmp(k, "frame")) {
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

static int aviplay_copied(ModuleCall* call) {
    const AviplayParams* p = (const AviplayParams*)call->params;
    if (p)
        if (AviClip* c = clip_of(p))
            if (c->use_count < 255) c->use_count++;
    return 0;
}

static int aviplay_shutdown(ModuleCall*) {
    for (int i = 0; i < aviplay_clip_count; i++)
        if (aviplay_clips[i].use_count || aviplay_clips[i].preload) aviplay_close_clip(i);
    avi_exit();
    return 0;
}

// No BUILD_GUI handler: the operator panel kinds are not in this build, and nothing sends it.
static const ModuleHandlers aviplay_handlers = {
    .load = aviplay_load, .reset = aviplay_reset, .tick = aviplay_tick, .key = aviplay_key, .frame = aviplay_frame,
    .write_params = aviplay_write_params, .read_param = aviplay_read_param, .unload = aviplay_unload,
    .copied = aviplay_copied, .shutdown = aviplay_shutdown,
};

void aviplay_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(aviplay_handlers, message, call, &aviplay_params, (int32_t)sizeof aviplay_params);
    // a slot's message tells the framework whether the slot is shown straight on the output
    if (call->params && message != MODULE_MSG_LOAD && message != MODULE_MSG_SHUTDOWN)
        call->drs_request = ((const AviplayParams*)call->params)->direct_stream;
}
