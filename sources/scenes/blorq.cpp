/*
 * Hosts small visuals and passes module messages to the one whose number is stored in the
 * parameter record. The router picks a plug's handler table by number and indexes it by message.
 * Pictures of the plugs are loaded up front, and choosing a plug resets its state. Both plugs work
 * on module-wide state that their frame handlers also change, so the host holds blorq_lock around
 * tick, key, frame and reset calls.
 */
#include "sources/scenes/blorq.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "gfx/raster.h"
#include "mixer/input_state.h"

static BlorqParams blorq_params;

LavaState lava;
ChinaState china;

// The plugs keep their state module-wide; frames and ticks take turns.
static std::mutex blorq_lock;

static const uint8_t BLORQ_BLACK[3] = {0, 0, 0};
static const uint8_t CHINA_WAVE[3] = {255, 128, 0};
constexpr uint32_t BLORQ_WHITE_KEY = 0xFFFFFF;

// Frees the old picture first, so a repeated load message replaces the pictures rather than
// leaking them.
static void blorq_picture(Picture* p, const char* name) {
    picture_free(p);
    load_picture(name, p);
}

// ---------------------------------------------------------------------------------------------
// lava

static const ParamKey lava_keys[] = {
    PARAM_KEY(LavaState, pos_random, PARAM_BYTE, .lo = 0, .hi = 255),
    PARAM_KEY(LavaState, pos_shift, PARAM_BYTE, .lo = 0, .hi = 255),
    PARAM_KEY(LavaState, text, PARAM_BYTE, .lo = 0, .hi = 255),
    {},
};

static int lava_load(ModuleCall*) {
    blorq_picture(&lava.texture, "blorq\\lava\\lava.tga");
    blorq_picture(&lava.text_mask, "blorq\\lava\\text.tga");
    blorq_picture(&lava.box, "blorq\\lava\\box.tga");
    blorq_picture(&lava.box_key, "blorq\\lava\\box_.tga");
    // the mask is read as 80 x 45 bytes; a shorter picture leaves the rest outside the text
    memset(lava.mask, 0, sizeof lava.mask);
    const Picture& t = lava.text_mask;
    // The size in bytes, not pixels: a 32-bit picture counts four per pixel. The copy below is one
    // flat run that ignores the picture's width, so rows line up with the cells only for 80 bytes
    // per row. An 8-bit 80 x 45 picture gives exactly 3600.
    const size_t bytes = t.pixels ? (size_t)t.width * t.height * (t.kind == PICTURE_KIND_BGRA32 ? 4 : 1) : 0;
    if (t.pixels && bytes < sizeof lava.mask)
        log_line("> -blorq- < lava text mask holds %d of %d bytes", (int)bytes, (int)sizeof lava.mask);
    if (t.pixels) memcpy(lava.mask, t.pixels, bytes < sizeof lava.mask ? bytes : sizeof lava.mask);
    return 0;
}

// Clears motion, cells and switches but leaves the pictures and the mask, which only a load
// message fills.
static int lava_reset(ModuleCall*) {
    memset(lava.offset, 0, sizeof lava.offset);
    memset(lava.cell, 0, sizeof lava.cell);
    lava.pos_random = lava.pos_shift = lava.text = lava.last_random = 0;
    return 0;
}

static int lava_tick(ModuleCall* call) {
    // Zero means standing still, and it would also be a division by zero in the loop below.
    if (!lava.pos_shift) return 0;
    for (int n = 0; n < call->elapsed; n++)
        for (int i = 0; i < LAVA_COLUMNS; i++) lava.offset[i] = (lava.offset[i] + i % lava.pos_shift) % 720;
    return 0;
}

static int lava_key(ModuleCall* call) {
    const InputState* in = (const InputState*)call->event;
    if (!in) return 0;
    static const char random_keys[] = "YTREWQ", shift_keys[] = "ASDFGH";
    // The position in the string gives the value: Y is 1 and Q is 6, and in the other row A is 1
    // and H is 6. A zero character is kept out because strchr would find the string's terminator
    // and yield 7.
    const char* r = in->key_char ? strchr(random_keys, in->key_char) : nullptr;
    const char* s = in->key_char ? strchr(shift_keys, in->key_char) : nullptr;
    if (r) lava.pos_random = (uint8_t)(r - random_keys + 1);
    if (s) lava.pos_shift = (uint8_t)(s - shift_keys + 1);
    if (in->key_char == 'L') lava.text = !lava.text;
    return 0;
}

// Applies a pending scatter request, ages the mosaic, then draws in layers: texture columns, text
// cells, and the line graph on top.
static int lava_frame(ModuleCall* call) {
    uint32_t* T = *call->frame;
    const int H = render_height;
    if (lava.pos_random) {
        // above 6 the divisor is negative; the remainder keeps the dividend's sign
        const int divisor = 721 - 120 * lava.pos_random;
        for (int& o : lava.offset) o = util_rand() % divisor % 720;
        lava.last_random = lava.pos_random;
        lava.pos_random = 0;
    }
    if (lava.text) {
        // Up to 192 cells a frame gain a step and two lose one, so the text fills in and then
        // keeps flickering a little. The pace follows drawn frames, not elapsed time.
        for (int k = 0; k < 192; k++) {
            const int r = util_rand() % LAVA_ROWS;
            const int c = util_rand() % LAVA_COLUMNS;
            if (lava.cell[r][c] < 2) lava.cell[r][c]++;
        }
        for (int k = 0; k < 2; k++) {
            const int r = util_rand() % LAVA_ROWS;
            const int c = util_rand() % LAVA_COLUMNS;
            if (lava.cell[r][c] > 0) lava.cell[r][c]--;
        }
    }
    for (int i = 0; i < LAVA_COLUMNS; i++) gfx_blit(T, 16 * i, 0, 16, H, &lava.texture, 16 * i % 1280, lava.offset[i] % 720);
    for (int r = 0; r < LAVA_ROWS; r++)
        for (int c = 0; c < LAVA_COLUMNS; c++) {
            // The text switch is not asked here: turning it off only freezes the cells, and those
            // already raised stay visible until a reset. Cells outside the mask age as well but
            // are not drawn.
            if (!lava.cell[r][c] || !lava.mask[r][c]) continue;
            if (lava.cell[r][c] == 1)
                gfx_blit_key(T, 16 * c, 16 * r, -1, -1, &lava.box_key, 0, 0, BLORQ_WHITE_KEY);
            else
                gfx_blit(T, 16 * c, 16 * r, -1, -1, &lava.box, 0, 0);
        }
    // Joins neighbouring columns, using their offsets as heights. It stops one short because each
    // step reads column i + 1.
    for (int i = 0; i + 1 < LAVA_COLUMNS; i++)
        line_alpha(T, 16 * i, lava.offset[i] % 720, 16 * (i + 1), lava.offset[i + 1] % 720, BLORQ_BLACK, 255, 0);
    return 0;
}

static int lava_write_params(ModuleCall* call) {
    // the request is cleared once applied: what was applied is what the line keeps
    param_write_int(call, "pos_random", lava.last_random);
    param_write_int(call, "pos_shift", lava.pos_shift);
    param_write_int(call, "text", lava.text);
    return 0;
}

static int lava_read_param(ModuleCall* call) {
    if (!call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    param_keys_read(lava_keys, &lava, &line);
    return 0;
}

// Indexed by message number, so the order must follow the message numbers exactly.
static const ModuleHandler lava_handlers[] = {
    lava_load, lava_reset, lava_tick, lava_key, lava_frame, lava_write_params, lava_read_param,
};

// ---------------------------------------------------------------------------------------------
// china

static int china_load(ModuleCall*) {
    blorq_picture(&china.text_a, "blorq\\china\\text1_.tga");
    blorq_picture(&china.text_b, "blorq\\china\\text2_.tga");
    blorq_picture(&china.logo, "blorq\\china\\pellox.tga");
    return 0;
}

// Columns of set a get speeds from 1 to just under 2 and move down; set b gets the same range
// negated and moves up. flash_side may keep its old value, as it is read only while the countdown
// runs.
static int china_reset(ModuleCall*) {
    for (ChinaColumn& c : china.a) {
        c.pos = (float)(util_rand() % 600);
        c.speed = (float)(util_rand() % 1024) / 1024.0f + 1.0f;
    }
    for (ChinaColumn& c : china.b) {
        c.pos = (float)(util_rand() % 600);
        c.speed = -((float)(util_rand() % 1024) / 1024.0f + 1.0f);
    }
    for (uint8_t& s : china.side) s = (uint8_t)(util_rand() % 2);
    china.clear_to_a = china.switch_to_b = 0;
    china.factor_a = china.factor_b = 1;
    china.phase = 0;
    china.countdown = 0;
    return 0;
}

// Runs one fixed step per elapsed unit, so the motion does not depend on how often ticks arrive.
static int china_tick(ModuleCall* call) {
    for (int n = 0; n < call->elapsed; n++) {
        for (int c = 0; c < LAVA_COLUMNS; c++) {
            ChinaColumn& a = china.a[c];
            a.pos += china.factor_a * a.speed;
            // One subtraction is enough: the speed stays under 2 and the factor is at most 3, so a
            // step is shorter than 6.
            if (a.pos > 2160) a.pos -= 2160;
            ChinaColumn& b = china.b[c];
            b.pos += china.factor_b * b.speed;
            if (b.pos < 0) b.pos += 2160;
        }
        // On every fourth step one random column turns to text A and one to text B. If both draws
        // hit the same column, the second write wins and it shows B.
        if (china.phase == 0) {
            china.side[util_rand() % LAVA_COLUMNS] = 0;
            china.side[util_rand() % LAVA_COLUMNS] = 1;
        }
        if (china.countdown) china.countdown--;
        china.phase = (uint8_t)((china.phase + 1) % 4);
    }
    return 0;
}

// Q and W only leave a request, which the next frame carries out; the factor keys act from the
// next tick.
static int china_key(ModuleCall* call) {
    const InputState* in = (const InputState*)call->event;
    if (!in) return 0;
    switch (in->key_char) {
    case 'A': china.factor_a = 1; break;
    case 'S': china.factor_a = 2; break;
    case 'D': china.factor_a = 3; break;
    case 'Z': china.factor_b = 1; break;
    case 'X': china.factor_b = 2; break;
    case 'C': china.factor_b = 3; break;
    case 'Q': china.clear_to_a = 1; break;
    case 'W': china.switch_to_b = 1; break;
    default: break;
    }
    return 0;
}

// Draws a line across the frame whose height at each column edge is an eighth of the position
// difference between two neighbours. Positions 900 and 500 give 400 * 0.125 = 50 pixels below the
// middle. Both ends are pinned to the middle, and dy shifts the whole line.
static void china_wave(uint32_t* T, const ChinaColumn* set, int dy) {
    const int H = render_height;
    int px = 0, py = H / 2 + dy;
    for (int k = 0; k < LAVA_COLUMNS - 1; k++) {
        const int x = 16 * (k + 1), y = (int)(H / 2 + (set[k].pos - set[k + 1].pos) * 0.125) + dy;
        line_alpha(T, px, py, x, y, CHINA_WAVE, 255, 0);
        px = x, py = y;
    }
    line_alpha(T, px, py, 1280, H / 2 + dy, CHINA_WAVE, 255, 0);
}

static int china_frame(ModuleCall* call) {
    uint32_t* T = *call->frame;
    const int H = render_height;
    // Requests are applied in the order A, then B. With both pending, the columns end on text B
    // with its flash, though set a has been moved to 0 as well.
    if (china.clear_to_a) {
        for (ChinaColumn& c : china.a) c.pos = 0;
        memset(china.side, 0, sizeof china.side);
        china.countdown = 200;
        china.flash_side = 0;
        china.clear_to_a = 0;
    }
    if (china.switch_to_b) {
        for (ChinaColumn& c : china.b) c.pos = 903;
        memset(china.side, 1, sizeof china.side);
        china.countdown = 200;
        china.flash_side = 1;
        china.switch_to_b = 0;
    }
    for (int c = 0; c < 40; c++) {
        const int x = 32 * c;
        if (china.side[c] == 0) {
            // Each column is drawn twice, 2160 apart, so text leaving at one edge is followed by
            // the other copy: position 1500 draws at 1500 and at -660.
            gfx_blit(T, x, (int)china.a[c].pos, 32, -1, &china.text_a, x, 0);
            gfx_blit(T, x, (int)(china.a[c].pos - 2160), 32, -1, &china.text_a, x, 0);
        } else {
            gfx_blit(T, x, (int)(china.b[c].pos - 2160), 32, -1, &china.text_b, x, 0);
            gfx_blit(T, x, (int)china.b[c].pos, 32, -1, &china.text_b, x, 0);
        }
    }
    for (int c = 1; c < LAVA_COLUMNS; c++)
        if (china.side[c - 1] != china.side[c]) line_alpha(T, 16 * c, 0, 16 * c, 719, BLORQ_BLACK, 255, 0);
    // The second pass lies one pixel lower, which makes the wave line two pixels thick.
    for (const ChinaColumn* set : {china.a, china.b}) {
        china_wave(T, set, 0);
        china_wave(T, set, 1);
    }
    // The chance of a logo strip is countdown / 200 per column and frame: certain at 200, about
    // half at 100, gone at 0. Columns that the tick has since flipped to the other side drop out
    // of the flash.
    if (china.countdown)
        for (int c = 0; c < LAVA_COLUMNS; c++)
            if (china.side[c] == china.flash_side && util_rand() % 200 < china.countdown)
                gfx_blit_key(T, 16 * c, 0, 16, H, &china.logo, 16 * c, 0, BLORQ_WHITE_KEY);
    return 0;
}

// It ends after the frame handler; the count check in the router drops the parameter messages for
// this plug.
static const ModuleHandler china_handlers[] = {
    china_load, china_reset, china_tick, china_key, china_frame,
};

// ---------------------------------------------------------------------------------------------
// The host

static const char blorq_key_table[BLORQ_KEY_PLUGS + 1] = "BLZPNFRHIKCWSODUGTA7890";

// The index in the table is the plug number, so L selects 1 and H selects 7. A zero character is
// tested first, since strchr would match the terminator and return 23, one past the last plug.
int blorq_key_plug(uint8_t key_char) {
    const char* k = key_char ? strchr(blorq_key_table, key_char) : nullptr;
    return k ? (int)(k - blorq_key_table) : -1;
}

// Takes no lock itself: callers already hold blorq_lock, which is not recursive, when they forward
// a tick, key, frame or reset.
void blorq_plug_call(int plug, uint8_t message, ModuleCall* call) {
    const ModuleHandler* handlers = nullptr;
    int count = 0;
    if (plug == BLORQ_PLUG_LAVA) {
        handlers = lava_handlers;
        count = (int)(sizeof lava_handlers / sizeof lava_handlers[0]);
    } else if (plug == BLORQ_PLUG_CHINA) {
        handlers = china_handlers;
        count = (int)(sizeof china_handlers / sizeof china_handlers[0]);
    }
    if (!handlers || message >= count) return;
    // The plugs' frame handlers dereference the frame pointer without a test and rely on this one.
    if (message == MODULE_MSG_FRAME && (!call->frame || !*call->frame)) return;
    handlers[message](call);
}

// Handlers, in message order.

static int blorq_load(ModuleCall* call) {
    // Goes through all the key numbers; those without a handler table are ignored. With the
    // pictures in memory, switching plugs needs only a reset.
    for (int n = 0; n < BLORQ_KEY_PLUGS; n++) blorq_plug_call(n, MODULE_MSG_LOAD, call);
    return 0;
}

static int blorq_reset(ModuleCall* call) {
    // With no plug selected, the next choice counts as new, so the plug is reset before it first
    // draws.
    blorq_params.plug = -1;
    call->tick_units = 1;
    return 0;
}

static int blorq_tick(ModuleCall* call) {
    const BlorqParams* p = (const BlorqParams*)call->params;
    if (!p) return 0;
    std::lock_guard<std::mutex> guard(blorq_lock);
    blorq_plug_call(p->plug, MODULE_MSG_TICK, call);
    return 0;
}

// Selects a plug and resets it when it is a new one.
static void blorq_select(BlorqParams* p, int plug, ModuleCall* call) {
    // Picking the plug that is already running keeps its state, so pressing its key again does not
    // restart it.
    if (plug == p->plug) return;
    p->plug = plug;
    std::lock_guard<std::mutex> guard(blorq_lock);
    blorq_plug_call(plug, MODULE_MSG_RESET, call);
}

static int blorq_key(ModuleCall* call) {
    BlorqParams* p = (BlorqParams*)call->params;
    const InputState* in = (const InputState*)call->event;
    if (!p || !in || in->kind != 2) return 0;
    // Left Ctrl is reserved for choosing a plug, and a key outside the table keeps the present
    // one. The lock is not taken here because blorq_select takes it. Keys with another Ctrl go
    // nowhere; plain keys reach the plug.
    if (in->lctrl) {
        const int plug = blorq_key_plug(in->key_char);
        const int chosen = plug >= 0 ? plug : p->plug;
        log_line("init: %d", chosen);
        blorq_select(p, chosen, call);
    } else if (!in->ctrl) {
        std::lock_guard<std::mutex> guard(blorq_lock);
        blorq_plug_call(p->plug, MODULE_MSG_KEY, call);
    }
    return 0;
}

static int blorq_frame(ModuleCall* call) {
    const BlorqParams* p = (const BlorqParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    // Only -1 clears the frame. Any other number without a handler table leaves it as it came in.
    if (p->plug == -1) {
        frame_clear(*call->frame);
        return 0;
    }
    std::lock_guard<std::mutex> guard(blorq_lock);
    blorq_plug_call(p->plug, MODULE_MSG_FRAME, call);
    return 0;
}

static int blorq_write_params(ModuleCall* call) {
    const BlorqParams* p = (const BlorqParams*)call->params;
    if (!p) return 0;
    // Written ahead of the plug's own lines, because reading sends those lines to whichever plug
    // is selected at that moment.
    param_write_int(call, "plug", p->plug);
    blorq_plug_call(p->plug, MODULE_MSG_WRITE_PARAMS, call);
    return 0;
}

static int blorq_read_param(ModuleCall* call) {
    BlorqParams* p = (BlorqParams*)call->params;
    if (!p || !call->line) return 0;
    ParamLine line;
    param_line_split(call->line, &line);
    if (!strcmp(line.key, "plug")) {
        // Unlike a key press, this line resets the plug even if the number is unchanged, so the
        // lines that follow start from the plug's reset state.
        p->plug = param_int_clamped(line.value, 0, 255);
        std::lock_guard<std::mutex> guard(blorq_lock);
        blorq_plug_call(p->plug, MODULE_MSG_RESET, call);
    } else {
        blorq_plug_call(p->plug, MODULE_MSG_READ_PARAM, call);
    }
    return 0;
}

// No panel: the host has none.
static const ModuleHandlers blorq_handlers = {
    .load = blorq_load, .reset = blorq_reset, .tick = blorq_tick, .key = blorq_key, .frame = blorq_frame,
    .write_params = blorq_write_params, .read_param = blorq_read_param,
};

void blorq_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(blorq_handlers, message, call, &blorq_params, (int32_t)sizeof blorq_params);
}
