#include "sources/scenes/solar.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "mixer/module_panel.h"
#include "sources/scenes/scene_table.h"

static SolarParams solar_params;

SolarBody solar_bodies[SOLAR_BODIES_MAX];
int solar_body_count;

static const char* const SOLAR_FILE = "solarsystem\\solarsystem.txt";
constexpr int SOLAR_LINE_MAX = 1024;
constexpr int SOLAR_FIELDS = 14;
constexpr double SOLAR_2PI = 6.283185306;
constexpr int SOLAR_DOT_COLOUR = 2;
constexpr int SOLAR_DOT_SIZE = 20;  // 68 x 68 pixels

static char* solar_text_copy(const char* text) {
    size_t n = strlen(text) + 1;
    char* copy = nullptr;
    alloc_mem(&copy, n);
    if (copy) memcpy(copy, text, n);
    return copy;
}

void solar_free_table() {
    for (int i = 0; i < solar_body_count; i++) {
        free_mem(&solar_bodies[i].name);
        free_mem(&solar_bodies[i].parent);
    }
    memset(solar_bodies, 0, sizeof solar_bodies);
    solar_body_count = 0;
}

void solar_read_table(const char* text, int size) {
    solar_free_table();
    int position = 0, number = 0;
    char line[SOLAR_LINE_MAX];
    while (solar_body_count < SOLAR_BODIES_MAX && buf_read_line(text, size, &position, line, SOLAR_LINE_MAX, 0)) {
        if (++number == 1) continue;  // the header
        char* f[SOLAR_FIELDS];
        int n = table_split(line, ',', f, SOLAR_FIELDS);
        // the distance column may be left off; every other column up to 12 is needed
        if (n < 13) {
            table_skip(SOLAR_FILE, number, "too few columns");
            continue;
        }
        SolarBody b = {};
        double period, distance = 1.0, c5, c6, c12;
        int32_t c3, c7;
        const char* d = n > 13 ? table_trim(f[13]) : "";
        bool ok = table_int(f[3], INT32_MIN, INT32_MAX, &c3) && table_real(f[4], -1e30, 1e30, &period) &&
                  table_real(f[5], -1e30, 1e30, &c5) && table_real(f[6], -1e30, 1e30, &c6) &&
                  table_int(f[7], INT32_MIN, INT32_MAX, &c7) && table_real(f[12], -1e30, 1e30, &c12) &&
                  (!d[0] || table_real(d, -1e6, 1e6, &distance));
        if (!ok) {
            table_skip(SOLAR_FILE, number, "a number out of range");
            continue;
        }
        b.name = solar_text_copy(f[0]);
        b.parent = solar_text_copy(f[2]);
        if (!b.name || !b.parent) {
            free_mem(&b.name);
            free_mem(&b.parent);
            continue;
        }
        b.c3 = c3;
        b.period = (float)period;
        b.c5 = (float)c5;
        b.c6 = (float)c6;
        b.c7 = c7;
        b.c12 = (float)c12;
        b.distance = (float)distance;
        solar_bodies[solar_body_count++] = b;
    }
}

void solar_draw_orbits(uint32_t* frame, double period_scale, double distance_scale, SolarParams* p,
                       const char* parent) {
    const int e = show_time - p->start_time;
    int parent_index = -1;
    for (int i = 0; i < solar_body_count && parent_index < 0; i++)
        if (!strcmp(solar_bodies[i].name, parent)) parent_index = i;
    if (parent_index < 0) return;
    const float px = p->pos[parent_index][0], py = p->pos[parent_index][1];
    const Picture* sprite = &dot_sprites[SOLAR_DOT_COLOUR][SOLAR_DOT_SIZE];
    for (int j = 0; j < solar_body_count; j++) {
        const SolarBody* b = &solar_bodies[j];
        // without a period the angle has no value: such a body stays where it was and is not drawn
        if (strcmp(b->parent, parent) || b->period == 0.0f) continue;
        const double angle = e * (365.26 / b->period) * SOLAR_2PI / period_scale;
        const double distance = b->distance * distance_scale;
        const float x = (float)(px + distance * sin(angle)), y = (float)(py + distance * cos(angle));
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        p->pos[j][0] = x;
        p->pos[j][1] = y;
        gfx_blit_alpha(frame, (int)x, (int)y, -1, -1, sprite, 0, 0, 1, 0, 255);
    }
}

// Handlers, in message order.

static int solar_load(ModuleCall*) {
    char* text = nullptr;
    int size = file_load(SOLAR_FILE, &text);
    if (size < 0) {
        solar_free_table();
        return 0;
    }
    solar_read_table(text, size);
    free_mem(&text);
    return 0;
}

static int solar_reset(ModuleCall*) {
    solar_params.start_time = show_time;
    return 0;
}

static int solar_frame(ModuleCall* call) {
    SolarParams* p = (SolarParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    frame_clear(*call->frame);
    p->pos[0][0] = (float)(render_width / 2);
    p->pos[0][1] = (float)(render_height / 2);
    solar_draw_orbits(*call->frame, 1000.0, 50.0, p, "Sun");
    return 0;
}

// The panel: the background alone.
static const GuiPageEntry solar_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {-1, 0, 0, nullptr},
};
static GuiPanel solar_panel;

static int solar_build_gui(ModuleCall* call) {
    call->panel = panel_build_once(&solar_panel, "BLACK", solar_page);
    return 0;
}

static const ModuleHandlers solar_handlers = {
    .load = solar_load, .reset = solar_reset, .frame = solar_frame,
    .build_gui = solar_build_gui,
};

void solar_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(solar_handlers, message, call, &solar_params, (int32_t)sizeof solar_params);
}
