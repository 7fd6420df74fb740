#include "sources/scenes/t_qr.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "gfx/raster.h"
#include "mixer/module_panel.h"

static TQrParams qr_params;

static const ParamKey qr_keys[] = {
    PARAM_KEY(TQrParams, qr, PARAM_BYTE, .lo = 0, .hi = 1),
    PARAM_KEY(TQrParams, qr_only, PARAM_BYTE, .lo = 0, .hi = 1),
    {},
};

QrData qrdata;

constexpr double QR_2PI = 6.283185306;
static const uint8_t QR_ORANGE[3] = {255, 64, 0};
static const uint8_t QR_BLUE[3] = {32, 128, 255};
static const uint8_t QR_WHITE[3] = {255, 255, 255};

static double qr_phase(int u, int period) { return QR_2PI * (u % period) / period; }

// gfx_blit_alpha of a region at one level, by alpha, done by the row-ordered column blit.
static void qr_blit(uint32_t* T, int x, int y, int w, const Picture* pic, int sx, int level) {
    uint8_t levels[4096];
    if (w == -1) w = pic->width;
    if (w > 4096) w = 4096;  // the frame starts within 4096 columns of any region drawn here
    memset(levels, (uint8_t)clamp_int(level, 0, 255), (size_t)(w > 0 ? w : 0));
    gfx_blit_alpha_columns(T, x, y, w, -1, pic, sx, 0, levels, 0);
}

// Handlers, in message order.

static int qr_load(ModuleCall*) {
    Picture* pictures[5] = {&qrdata.qr, &qrdata.code, &qrdata.code_col, &qrdata.lines, &qrdata.stripe};
    const char* names[5] = {"tirn\\qrbanner\\pic_290.tga", "tirn\\qrbanner\\code.tga", "tirn\\qrbanner\\code_col.tga",
                            "tirn\\qrbanner\\lines.tga", "tirn\\qrbanner\\stripe.tga"};
    for (int i = 0; i < 5; i++) {
        picture_free(pictures[i]);
        load_picture(names[i], pictures[i]);
    }
    memset(qrdata.line_bytes, 0, sizeof qrdata.line_bytes);
    const Picture& L = qrdata.lines;
    const size_t bytes = L.pixels ? (size_t)L.width * L.height * (L.kind == PICTURE_KIND_BGRA32 ? 4 : 1) : 0;
    if (bytes < QR_LINE_BYTES)
        log_line("> t_qr < lines.tga holds %d of %d bytes; the rest read as 0", (int)bytes, QR_LINE_BYTES);
    memcpy(qrdata.line_bytes, L.pixels ? L.pixels : qrdata.line_bytes, bytes < QR_LINE_BYTES ? bytes : QR_LINE_BYTES);
    return 0;
}

static int qr_reset(ModuleCall*) {
    qr_params.colour_b = qr_params.colour_g = qr_params.colour_r = 192;
    qr_params.unused = 0;
    qr_params.phase = 0.0f;
    qr_params.qr = 0;
    qr_params.qr_only = 0;
    return 0;
}

static int qr_tick(ModuleCall* call) {
    TQrParams* p = (TQrParams*)call->params;
    if (!p) return 0;
    p->phase += call->elapsed * 0.25f;
    while (p->phase > 5000) p->phase -= 5000;
    return 0;
}

static void qr_background(uint32_t* T, const TQrParams* p) {
    const int W = render_width, H = render_height, t = show_time;
    const uint8_t* L = qrdata.line_bytes;
    const uint8_t fill[3] = {(uint8_t)p->colour_r, (uint8_t)p->colour_g, (uint8_t)p->colour_b};
    gfx_fill(T, fill);
    const int A = 3000 - W / 2;
    const int o1 = (int)(sin(qr_phase(t, 220000)) * A + A), o2 = (int)(sin(qr_phase(t, 250000)) * A + A);
    const int o3 = (int)(sin(qr_phase(t, 110000)) * A + A), o4 = (int)(sin(qr_phase(t, 170000)) * A + A);
    // every index stays below 9000 for render widths up to 6000
    auto at = [&](int i) -> int { return i >= 0 && i < QR_LINE_BYTES ? L[i] : 0; };
    // The scan lines are steep: kept as runs and drawn row by row, in bands, they give the bytes of
    // the lines drawn one after another.
    thread_local std::vector<LineAlphaRun> runs;
    runs.clear();
    bool steep = true;
    auto add = [&](int xa, int xb, const uint8_t* rgb, int alpha) {
        LineAlphaRun r;
        const int got = line_alpha_run(&r, xa, 0, xb, H - 1, rgb, alpha, 0);
        if (got > 0) runs.push_back(r);
        if (got < 0) steep = false;
    };
    for (int x = 0; x < W; x++) {
        if (at(x + o3) & 1) {
            const int a = at(x + o1);
            add(x - 1, x - 1, QR_ORANGE, a >> 3);
            add(x, x, QR_ORANGE, a >> 2);
            add(x + 1, x + 1, QR_ORANGE, a >> 3);
        }
        if (at(3000 + x + o4) & 1) {
            const int a = at(3000 + x + o2);
            add(x - 1, x + 1, QR_BLUE, a >> 2);
            add(x, x, QR_BLUE, a >> 1);
            add(x - 1, x + 1, QR_BLUE, a >> 2);
        }
    }
    if (steep) {
        const LineAlphaRun* list = runs.data();
        const int count = (int)runs.size();
        band_rows(H, [&](int y0, int y1) { line_alpha_runs(T, list, count, y0, y1); });
    } else {
        // a frame too low for the lines to be steep draws them one by one
        for (int x = 0; x < W; x++) {
            if (at(x + o3) & 1) {
                const int a = at(x + o1);
                line_alpha(T, x - 1, 0, x - 1, H - 1, QR_ORANGE, a >> 3, 0);
                line_alpha(T, x, 0, x, H - 1, QR_ORANGE, a >> 2, 0);
                line_alpha(T, x + 1, 0, x + 1, H - 1, QR_ORANGE, a >> 3, 0);
            }
            if (at(3000 + x + o4) & 1) {
                const int a = at(3000 + x + o2);
                line_alpha(T, x - 1, 0, x + 1, H - 1, QR_BLUE, a >> 2, 0);
                line_alpha(T, x, 0, x, H - 1, QR_BLUE, a >> 1, 0);
                line_alpha(T, x - 1, 0, x + 1, H - 1, QR_BLUE, a >> 2, 0);
            }
        }
    }
    const Picture& cc = qrdata.code_col;
    const int D = qrdata.code.height - H;
    if (cc.width > 0) {
        for (int x = 0; x < W; x += 8) {
            const double a1 = 5.0 * x, s1 = sin(qr_phase(t - D, 22000));
            qr_blit(T, x, -(int)(a1 + s1 * a1), 16, &cc, x % cc.width, 255 * x / W);
            const double a2 = 5.0 * (W - x), s2 = sin(qr_phase(t - D, 20000));
            qr_blit(T, x, -(int)(a2 + s2 * a2), 16, &cc, x % cc.width, 255 * (W - x) / W);
        }
    }
    const Picture& code = qrdata.code;
    const int A2 = (code.height - H) / 2, cw = code.width;
    qr_blit(T, (W - cw) / 2, -(int)(A2 + A2 * sin(qr_phase(t, 15000))), -1, &code, 0, 255);
    qr_blit(T, 0, -(int)(A2 + A2 * sin(qr_phase(t, 17000))), -1, &code, 0, 255);
    qr_blit(T, W - cw, -(int)(A2 + A2 * sin(qr_phase(t, 20000))), -1, &code, 0, 255);
    for (int x = 0; x < W; x += 16) {
        const int y = (int)(0.5 * H * sin(qr_phase(t - x, 2000)) + H - 4 * at(x + o1) - 4 * at(x + o2));
        const int w = at(3000 + x + o3) % 64;
        if (w > 0) qr_blit(T, x, y, w, &qrdata.stripe, 0, at(3000 + x + o2) >> 2);
    }
}

static void qr_code(uint32_t* T, const TQrParams* p) {
    const int W = render_width, H = render_height, t = show_time;
    const int w = qrdata.qr.width, h = qrdata.qr.height;
    const int ph = (int)p->phase;
    const int r = ph <= 1000 ? ph : ph < 4000 ? 1000 : 5000 - ph;
    const int x0 = (W - w) / 2, y0 = (H - h) / 2 - (1000 - r) / 2;
    // a phase outside 0..5000 (a block set by hand) still steps forward
    const int step = 1004 - r > 4 ? 1004 - r : 4;
    for (int y = 0; y < h + 4; y += step) {
        const int level = (int)(50 * sin(qr_phase(t, 2000)) + 50 * sin(qr_phase(t - y, 500)) + 250);
        gfx_blit_alpha2(T, x0, y0 - (1000 - r) + y, -1, 4, &qrdata.qr, 0, y, 1, 0, level < 255 ? level : 255);
    }
    if (ph > 1000 && ph < 4000) {
        for (int m = 1; m <= 9; m++) {
            int g = (int)(8 * m + 8 * m * sin(qr_phase(t, 1000 * m)));
            for (int j = 0; j <= 217; j += 31) {
                const int alpha = (uint8_t)(int)(j / 2 + (j / 2) * sin(qr_phase(t - 1000 * m, 2000)));
                gfx_rect_alpha(T, x0 - g - 1, y0 - g - 1, w + x0 + g, h + y0 + g, QR_WHITE, alpha);
                g += 1;
            }
        }
    }
}

static int qr_frame(ModuleCall* call) {
    TQrParams* p = (TQrParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* T = *call->frame;
    if (!p->qr_only) qr_background(T, p);
    if (p->qr) {
        if (p->qr_only) frame_clear(T);
        qr_code(T, p);
    }
    return 0;
}

static int qr_write_params(ModuleCall* call) {
    param_keys_write(call, qr_keys, call->params);
    return 0;
}

static int qr_read_param(ModuleCall* call) {
    param_keys_read_call(qr_keys, call);
    return 0;
}

// The panel: the background colour (the picker writes the low byte of each 0..255 field) and the two
// QR switches.
static GuiRgbRecord qr_bg_colour = {(uint8_t*)&qr_params.colour_r, (uint8_t*)&qr_params.colour_g,
                                    (uint8_t*)&qr_params.colour_b};
static GuiToggleRecord qr_toggles[2] = {
    {&qr_params.qr, 0, "qr~166~#05#~160~~161~", nullptr, "qr~166~#01#~162~~163~", nullptr},
    {&qr_params.qr_only, 0, "qr-only~166~#05#~160~~161~", nullptr, "qr-only~166~#01#~162~~163~", nullptr},
};
static const GuiPageEntry qr_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {GUI_KIND_RGB, 1, 1, &qr_bg_colour},
    {GUI_KIND_TOGGLE, 7, 1, &qr_toggles[0]},
    {GUI_KIND_TOGGLE, 7, 2, &qr_toggles[1]},
    {-1, 0, 0, nullptr},
};
static GuiPanel qr_panel;

static int qr_build_gui(ModuleCall* call) {
    call->panel = panel_build_once(&qr_panel, "BLACK", qr_page);
    return 0;
}

static const ModuleHandlers qr_handlers = {
    .load = qr_load, .reset = qr_reset, .tick = qr_tick, .frame = qr_frame,
    .write_params = qr_write_params, .read_param = qr_read_param,
    .build_gui = qr_build_gui,
};

void t_qr_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(qr_handlers, message, call, &qr_params, (int32_t)sizeof qr_params);
}
