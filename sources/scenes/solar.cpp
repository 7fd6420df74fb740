/*
 * Reads a comma-separated table of bodies and, for each frame, places those that name "Sun" as
 * their parent on circles around the frame centre, with a dot for each. Loading fills the table,
 * which the frame only reads; the places go into the parameter block, at the same index as the
 * body. An angle comes from the time since the reset, not from the last place, so a dropped frame
 * does not slow the motion. A parent's place must be set before its children are drawn.
 */
#include "sources/scenes/solar.h"

#include <algorithm>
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
constexpr double SOLAR_FAR = 1e9;  // a place past this is kept out of the int the blit takes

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
    // Zeroed after the frees, so no record keeps a pointer to a freed name.
    memset(solar_bodies, 0, sizeof solar_bodies);
    solar_body_count = 0;
}

// Column 3 is a decimal kept as an integer: cut towards zero, held to the int32 range.
static int32_t solar_truncate(double v) {
    return (int32_t)std::clamp(std::trunc(v), (double)INT32_MIN, (double)INT32_MAX);
}

void solar_read_table(const char* text, int size) {
    solar_free_table();
    int position = 0, number = 0;
    char line[SOLAR_LINE_MAX];
    while (solar_body_count < SOLAR_BODIES_MAX && buf_read_line(text, size, &position, line, SOLAR_LINE_MAX, 0)) {
        // number counts the header too, so a skipped line is logged by its place among all lines
        // read.
        if (++number == 1) continue;  // the header
        char* f[SOLAR_FIELDS];
        table_split(line, ',', f, SOLAR_FIELDS);
        SolarBody b = {};
        // The fields point into line, which the next read overwrites, so the names need copies of
        // their own. A short line still makes a body: what is missing reads as empty text or 0.
        b.name = solar_text_copy(f[0]);
        b.parent = solar_text_copy(f[2]);
        if (!b.name || !b.parent) {
            free_mem(&b.name);
            free_mem(&b.parent);
            table_skip(SOLAR_FILE, number, "no memory for its names");
            continue;
        }
        b.c3 = solar_truncate(table_atof(f[3]));
        b.period = (float)table_atof(f[4]);
        b.c5 = (float)table_atof(f[5]);
        b.c6 = (float)table_atof(f[6]);
        b.c7 = table_atoi(f[7]);
        b.c12 = (float)table_atof(f[12]);
        // A blank field means 1.0, while a written 0 stays 0 and puts the body on its parent.
        b.distance = table_trim(f[13])[0] ? (float)table_atof(f[13]) : 1.0f;
        solar_bodies[solar_body_count++] = b;
    }
}

void solar_draw_orbits(uint32_t* frame, double period_scale, double distance_scale, SolarParams* p,
                       const char* parent) {
    const int e = show_time - p->start_time;
    int parent_index = -1;
    // The first body of that name wins. Names compare byte for byte, so a blank before one in the
    // table prevents the match.
    for (int i = 0; i < solar_body_count && parent_index < 0; i++)
        if (!strcmp(solar_bodies[i].name, parent)) parent_index = i;
    if (parent_index < 0) return;
    const float px = p->pos[parent_index][0], py = p->pos[parent_index][1];
    const Picture* sprite = &dot_sprites[SOLAR_DOT_COLOUR][SOLAR_DOT_SIZE];
    for (int j = 0; j < solar_body_count; j++) {
        const SolarBody* b = &solar_bodies[j];
        // without a period the angle has no value: such a body stays where it was and is not drawn
        if (strcmp(b->parent, parent) || b->period == 0.0f) continue;
        // With period_scale 1000, a body of period 365.26 turns once in 1000 units of show_time.
        // At angle 0 it lies on the +y side of its parent.
        const double angle = e * (365.26 / b->period) * SOLAR_2PI / period_scale;
        const double distance = b->distance * distance_scale;
        const double x = px + distance * sin(angle), y = py + distance * cos(angle);
        // a body this far out is off every frame: it keeps its last place and draws nothing
        if (!(fabs(x) < SOLAR_FAR && fabs(y) < SOLAR_FAR)) continue;
        p->pos[j][0] = (float)x;
        p->pos[j][1] = (float)y;
        // the sprite goes where the table says: the stored f32 place, truncated
        gfx_blit_alpha(frame, (int)p->pos[j][0], (int)p->pos[j][1], -1, -1, sprite, 0, 0, 1, 0, 255);
    }
}

// Handlers, in message order.

static int solar_load(ModuleCall*) {
    char* text = nullptr;
    int size = file_load(SOLAR_FILE, &text);
    if (size < 0) {
        // A failed load leaves an empty table, so the frame finds no parent and stays cleared.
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
    // Slot 0 alone gets the centre, so the orbits are centred when "Sun" is the table's first
    // body.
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

static const ModuleHandlers solar_handlers = {
    .load = solar_load, .reset = solar_reset, .frame = solar_frame, .panel = {&solar_panel, "BLACK", solar_page},
};

void solar_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(solar_handlers, message, call, &solar_params, (int32_t)sizeof solar_params);
}
