#include "sources/media/banner.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/files.h"
#include "mixer/input_state.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/ttf.h"
#include "sources/media/picture_sources.h"

static BannerParams banner_params;

BannerTable banner_table;

// The entries' pictures are module-wide and rewritten by every frame: two slots showing banners
// at once take turns, so neither pastes a picture the other is half-way through re-rendering.
static std::mutex banner_render_lock;

constexpr int BANNER_LINE_MAX = 1024;  // list lines of up to 1023 characters

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated word of *p into word (at most size - 1 characters, the rest of a
// longer word skipped); 0 when no word is left.
static int next_word(const char** p, char* word, size_t size) {
    const char* s = *p;
    while (*s && is_blank(*s)) s++;
    if (!*s) return 0;
    size_t n = 0;
    for (; *s && !is_blank(*s); s++)
        if (n + 1 < size) word[n++] = *s;
    word[n] = 0;
    *p = s;
    return 1;
}

// "banner\" + name into out; 0 when it does not fit, since a cut name would name another file.
static int banner_path(char* out, size_t size, const char* name) {
    int n = snprintf(out, size, "banner\\%s", name);
    if (n < 0 || (size_t)n >= size) {
        out[0] = 0;
        log_line("Banner: file name too long: %s", name);
        return 0;
    }
    return 1;
}

void banner_parse_line(const char* line) {
    if (banner_table.count >= BANNER_MAX || !line) return;
    BannerEntry* e = &banner_table.entries[banner_table.count];
    memset(e, 0, sizeof *e);
    e->spacing = 1.1f;
    e->shift = 1.6f;
    e->length = -1;

    char word[BANNER_LINE_MAX];
    const char* p = line;
    int file_ok = 0;
    if (next_word(&p, word, sizeof word)) e->key = (uint8_t)toupper((unsigned char)word[0]);
    if (next_word(&p, word, sizeof word)) file_ok = banner_path(e->file, sizeof e->file, word);
    int font_ok = 1;
    while (next_word(&p, word, sizeof word)) {
        const char* v;
        if ((v = strstr(word, "name="))) {
            text_copy(e->name, v + 5, sizeof e->name);
        } else if ((v = strstr(word, "font="))) {
            font_ok = banner_path(e->font, sizeof e->font, v + 5);
        } else if ((v = strstr(word, "size="))) {
            e->size = param_int(v + 5);
        } else if ((v = strstr(word, "spacing="))) {
            e->spacing = param_real(v + 8);
        } else if ((v = strstr(word, "shift="))) {
            e->shift = param_real(v + 6);
        } else if (strstr(word, "unicode")) {
            e->unicode = 1;
        }
    }
    // the entry counts whatever happens to its file, so later lines keep their places
    banner_table.count++;
    if (!file_ok || !font_ok) return;

    char* buffer = nullptr;
    int size = file_load(e->file, &buffer);
    if (size < 0) return;
    e->buffer = buffer;
    e->text = buffer;
    e->length = size;
    if (e->unicode) {
        // the byte-order mark is not text; a file shorter than it holds none
        e->text = buffer + (size >= 2 ? 2 : size);
        e->length = size >= 2 ? size - 2 : 0;
    }
    std::lock_guard<std::mutex> guard(banner_render_lock);
    // an entry whose text could not be rendered has no picture to show and stays unselectable
    if (ttf_render_text(e->text, e->unicode, e->length, e->font, (uint8_t)e->size, e->spacing, e->shift,
                        &e->picture, 0, 0, 0) == 0 &&
        e->picture.pixels)
        e->loaded = 1;
}

int banner_reveal_bytes(int length, int e, int time_show) {
    if (length <= 0) return 0;
    if (e >= time_show) return length;
    // before the stamp (show time went back) nothing is revealed yet; 64 bits, since length x e
    // outgrows an int for long texts and long reveals
    if (e < 0 || time_show <= 0) return 0;
    int64_t n = ((int64_t)length * e - e) / time_show + 1;
    if (n < 0) return 0;
    return n > length ? length : (int)n;
}

static int banner_find_loaded(const char* name) {
    for (int i = 0; i < banner_table.count; i++)
        if (banner_table.entries[i].loaded && !strcmp(banner_table.entries[i].name, name)) return i;
    return -1;
}

// Handlers, in message order.

static int banner_load(ModuleCall* call) {
    banner_table.count = 0;
    char* buffer = nullptr;
    int size = file_load("banner\\list.txt", &buffer);
    if (size < 0) {
        log_line("Banner: error load dat\\banner\\list.txt");
        call->load_failed = 1;
        return 0;
    }
    char line[BANNER_LINE_MAX];
    int position = 0;
    while (banner_table.count < BANNER_MAX &&
           buf_read_whole_line(buffer, size, &position, line, sizeof line, 1, "banner\\list.txt")) {
        if (line[0] == ';' || line[0] == '#') continue;
        banner_parse_line(line);
    }
    free_mem(&buffer);
    return 0;
}

// Reset and unload: no banner, centred; the other fields stay as they are.
static int banner_reset(ModuleCall*) {
    banner_params.banner = -1;
    banner_params.pos_x = -1;
    banner_params.pos_y = -1;
    return 0;
}

static int banner_key(ModuleCall* call) {
    BannerParams* p = (BannerParams*)call->params;
    const InputState* in = (const InputState*)call->event;
    if (!p || !in || in->kind != 2) return 0;
    const uint8_t key = in->key_char;
    if (!in->ctrl) {
        for (int i = 0; i < banner_table.count; i++) {
            const BannerEntry& e = banner_table.entries[i];
            if (e.loaded && e.key == key) {
                p->banner = i;
                p->show = 0;
                p->time_show = 5000;
                break;
            }
        }
    }
    if (key == 'S') {
        p->show = 1;
        p->show_start = show_time;
    } else if (key == 'H') {
        p->show = 2;
    }
    return 0;
}

// The cleared frame with the picture blitted over it in one banded pass, each pixel written once:
// the blit at full level replaces what it covers, so only the rest is cleared, and a row of the
// picture is drawn while its row of the frame is being written.
static void banner_clear_and_blit(uint32_t* frame, int x, int y, const Picture* pic) {
    BlitRegion r;
    if (!gfx_blit_clip(frame, x, y, -1, -1, pic, 0, 0, PICTURE_KIND_GRAY8, &r)) {
        frame_clear(frame);
        return;
    }
    const size_t w = (size_t)render_width;
    band_rows(render_height, [&](int y0, int y1) {
        // the rows above and below the picture in one clear each
        const int top = y0 > r.y ? y0 : r.y, end = y1 < r.y + r.h ? y1 : r.y + r.h;
        if (top >= end) {
            memset(frame + y0 * w, 0, (size_t)(y1 - y0) * w * 4);
            return;
        }
        memset(frame + y0 * w, 0, (size_t)(top - y0) * w * 4);
        for (int row = top; row < end; row++) {
            uint32_t* line = frame + row * w;
            memset(line, 0, (size_t)r.x * 4);
            gfx_blit_gray8(frame, r.x, row, r.w, 1, pic, r.sx, r.sy + row - r.y, 255);
            memset(line + r.x + r.w, 0, (w - (size_t)(r.x + r.w)) * 4);
        }
        memset(frame + end * w, 0, (size_t)(y1 - end) * w * 4);
    });
}

static int banner_frame(ModuleCall* call) {
    const BannerParams* p = (const BannerParams*)call->params;
    if (!call->frame || !*call->frame) return 0;
    uint32_t* frame = *call->frame;
    if (!p || !p->show || p->banner < 0 || p->banner >= banner_table.count) {
        frame_clear(frame);
        return 0;
    }
    BannerEntry* e = &banner_table.entries[p->banner];
    if (!e->loaded || !e->picture.pixels) {
        frame_clear(frame);
        return 0;
    }
    const int n = banner_reveal_bytes(e->length, show_time - p->show_start, p->time_show);

    std::lock_guard<std::mutex> guard(banner_render_lock);
    // The renderer sizes what it draws to the revealed text; the glyphs of a text's beginning lie
    // where the whole text puts them, so the reveal is drawn through its own record over the same
    // buffer and placed by the whole text's size, and the banner does not move as it grows.
    if (!e->drawn || e->drawn_bytes != n) {
        memset(e->picture.pixels, 0, (size_t)e->picture.width * (size_t)e->picture.height);
        Picture reveal = e->picture;
        // a render that failed is tried again on the next frame
        e->drawn = ttf_render_text(e->text, e->unicode, n, e->font, (uint8_t)e->size, e->spacing, e->shift,
                                   &reveal, 0, 0, 1) == 0;
        e->drawn_record = reveal;
        e->drawn_bytes = n;
    }
    int x = p->pos_x, y = p->pos_y;
    if (p->pos_x == -1) {
        x = (render_width - e->picture.width) / 2;
        y = render_height - e->picture.height - 1;
    }
    banner_clear_and_blit(frame, x, y, &e->drawn_record);
    return 0;
}

// Parameter keys in the order they are written, after "banner"; a placed banner writes its place
// as well, then the "show" flag.
static const ParamKey banner_keys[] = {
    PARAM_KEY(BannerParams, time_show, PARAM_INT, .lo = 0, .hi = 9999999),
    {},
};
static const ParamKey banner_place_keys[] = {
    PARAM_KEY(BannerParams, pos_x, PARAM_INT),
    PARAM_KEY(BannerParams, pos_y, PARAM_INT),
    {},
};

static int banner_write_params(ModuleCall* call) {
    const BannerParams* p = (const BannerParams*)call->params;
    if (!p) return 0;
    const char* name = "";
    if (p->banner >= 0 && p->banner < banner_table.count) name = banner_table.entries[p->banner].name;
    param_write_text(call, "banner", name);
    param_keys_write(call, banner_keys, p);
    // a placed banner keeps its place: "banner" lines read back centred
    if (p->pos_x != -1) param_keys_write(call, banner_place_keys, p);
    param_write_flag(call, "show", p->show);
    return 0;
}

static int banner_read_param(ModuleCall* call) {
    BannerParams* p = (BannerParams*)call->params;
    if (!p || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    if (!strcmp(line.key, "load")) {
        banner_parse_line(line.value);
    } else if (!strcmp(line.key, "banner")) {
        int i = banner_find_loaded(line.value);
        if (i >= 0) {
            p->banner = i;
            p->pos_x = -1;
            p->pos_y = -1;
        }
    } else if (!strcmp(line.key, "show")) {
        p->show = 1;
        p->show_start = show_time;
    } else if (!param_keys_read(banner_keys, p, &line)) {
        param_keys_read(banner_place_keys, p, &line);
    }
    return 0;
}

static const ModuleHandlers banner_handlers = {
    .load = banner_load, .reset = banner_reset, .key = banner_key, .frame = banner_frame,
    .write_params = banner_write_params, .read_param = banner_read_param, .unload = banner_reset,
};

void banner_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(banner_handlers, message, call, &banner_params, (int32_t)sizeof banner_params);
}
