#include "sources/scenes/gridconnect.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/band_pool.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/line_batch.h"
#include "gfx/pipeline3d.h"
#include "gfx/raster.h"
#include "gfx/sys3d.h"
#include "mixer/module_panel.h"
#include "mixer/sources.h"

static GridconnectParams gridconnect_params;

Model3d gridconnect_model;
GridconnectSlot gridconnect_slots[GRIDCONNECT_SLOTS];

static const char* const GRIDCONNECT_MODEL = "gridconnect\\grid.3d";

// Parameter keys in the order they are written, with their ranges.
#define GRIDCONNECT_KEY(name, lo_, hi_) PARAM_KEY(GridconnectParams, name, PARAM_INT, .lo = lo_, .hi = hi_)
static const ParamKey gridconnect_keys[] = {
    GRIDCONNECT_KEY(type, 0, 1),          GRIDCONNECT_KEY(col_bg_r, 0, 255),  GRIDCONNECT_KEY(col_bg_g, 0, 255),
    GRIDCONNECT_KEY(col_bg_b, 0, 255),    GRIDCONNECT_KEY(col_pen_r, 0, 255), GRIDCONNECT_KEY(col_pen_g, 0, 255),
    GRIDCONNECT_KEY(col_pen_b, 0, 255),   GRIDCONNECT_KEY(distance, -1000, 1000),
    {},
};
#undef GRIDCONNECT_KEY

constexpr double GRID_PI = 3.141592653;
constexpr double GRID_2PI = 6.283185306;
constexpr int GRID_LINE_ALPHA = 64;

int gridconnect_draw_edge(uint32_t* frame, int, Face3d* face) {
    static const uint8_t white[3] = {255, 255, 255};
    tri_wire(frame, face, white, 255);
    return 0;
}

static void gridconnect_object_free(Object3d* o) {
    free_mem(&o->vertices);
    free_mem(&o->faces);
    free_mem(&o->vertex_list);
    free_mem(&o->normal_list);
    free_mem(&o->face_list);
    memset(o, 0, sizeof *o);
}

static void gridconnect_slot_free(GridconnectSlot* g) {
    gridconnect_object_free(&g->object);
    for (GridconnectPoint*& set : g->sets) free_mem(&set);
    g->count = 0;
}

// A slot's copy of the grid: the file vertices in file order, without faces. The module never
// renders faces, and without them culling lists only the vertices inside the view, so no vertex
// at or behind the camera is ever projected; the others keep their last screen positions.
static void gridconnect_slot_make(GridconnectSlot* g, const Object3d* src) {
    int n = 0;
    for (int j = 0; j < src->vertex_count; j++) n += !src->vertices[j].is_normal;
    if (n == 0) return;
    Object3d* o = &g->object;
    mat4_identity(&o->matrix);
    alloc_mem(&o->vertices, sizeof(Vertex3d) * (size_t)n);
    // culling fills the work lists up to SLIST_NUM entries, whatever the object's size
    alloc_mem(&o->vertex_list, sizeof(Vertex3d*) * SLIST_NUM);
    alloc_mem(&o->normal_list, sizeof(Vertex3d*) * SLIST_NUM);
    alloc_mem(&o->face_list, sizeof(Face3d*) * SLIST_NUM);
    bool ok = o->vertices && o->vertex_list && o->normal_list && o->face_list;
    for (GridconnectPoint*& set : g->sets) {
        alloc_mem(&set, sizeof(GridconnectPoint) * (size_t)n);
        ok = ok && set;
    }
    if (!ok) {
        gridconnect_slot_free(g);
        return;
    }
    int k = 0;
    for (int j = 0; j < src->vertex_count; j++) {
        if (src->vertices[j].is_normal) continue;
        o->vertices[k] = src->vertices[j];
        o->vertices[k].index = k;
        k++;
    }
    o->vertex_count = n;
    o->face_count = 0;
    g->count = n;
}

// Handlers, in message order.

static int gridconnect_load(ModuleCall*) {
    for (GridconnectSlot& g : gridconnect_slots) gridconnect_slot_free(&g);
    for (int i = 0; i < gridconnect_model.object_count; i++) gridconnect_object_free(&gridconnect_model.objects[i]);
    free_mem(&gridconnect_model.objects);
    model3d_load(GRIDCONNECT_MODEL, &gridconnect_model);
    if (gridconnect_model.object_count < 1) return 0;  // no grid: the frame shows the background only
    for (GridconnectSlot& g : gridconnect_slots) gridconnect_slot_make(&g, &gridconnect_model.objects[0]);
    return 0;
}

static int gridconnect_reset(ModuleCall*) {
    gridconnect_params.type = 0;
    gridconnect_params.col_bg_b = 0;
    gridconnect_params.col_bg_g = 0;
    gridconnect_params.col_bg_r = 0;
    gridconnect_params.col_pen_b = 192;
    gridconnect_params.col_pen_g = 192;
    gridconnect_params.col_pen_r = 192;
    gridconnect_params.distance = -150;
    return 0;
}

static double gridconnect_swing(int t, int period) { return sin(GRID_2PI * (t % period) / period); }

// Places the six faces and copies their screen positions into the slot's point sets.
static void gridconnect_project_sets(GridconnectSlot* g, int context, int distance, int t) {
    Matrix4 camera;
    mat4_identity(&camera);
    mat4_translate(&camera, 0.0f, 100.0f, (float)distance);
    Object3d* o = &g->object;
    Matrix4* m = &o->matrix;
    mat4_identity(m);
    mat4_translate(m, 0.0f, 100.0f, 0.0f);
    mat4_rotate_x(m, (float)(GRID_PI * gridconnect_swing(t, 50000)));
    mat4_rotate_y(m, (float)(GRID_PI * gridconnect_swing(t, 40000)));
    mat4_rotate_z(m, (float)(GRID_PI * gridconnect_swing(t, 30000)));
    const float quarter = (float)(GRID_PI / 2);
    for (int k = 0; k < GRIDCONNECT_SETS; k++) {
        // each change acts in the grid's own frame, before the tumble; together they close the cube
        switch (k) {
        case 1: mat4_translate(m, 0.0f, -200.0f, 0.0f); break;
        case 2:
            mat4_translate(m, 0.0f, 100.0f, -100.0f);
            mat4_rotate_x(m, quarter);
            break;
        case 3: mat4_translate(m, 0.0f, 200.0f, 0.0f); break;
        case 4:
            mat4_translate(m, 100.0f, -100.0f, 0.0f);
            mat4_rotate_z(m, quarter);
            break;
        case 5: mat4_translate(m, 0.0f, 200.0f, 0.0f); break;
        default: break;
        }
        if (obj3d_cull(context, o, &camera) == 0 && obj3d_transform(o, &camera) == 0) obj3d_project(o);
        GridconnectPoint* set = g->sets[k];
        for (int i = 0; i < g->count; i++) {
            set[i].x = (float)o->vertices[i].sx;
            set[i].y = (float)o->vertices[i].sy;
        }
    }
}

// The lines of a frame, a list a slot (slots may draw at once); kept from frame to frame so that
// nothing is allocated once the list has grown to the grid's size.
static std::vector<LineAlphaSegment> gridconnect_lines[GRIDCONNECT_SLOTS];

// The background and the lines in one banded pass: each band fills its rows and draws every
// line's part of them, in the lines' order. Without the row form the lines go whole after the fill.
static void gridconnect_paint(uint32_t* T, const uint8_t* bg, const std::vector<LineAlphaSegment>& lines) {
    const int n = (int)lines.size();
    const bool line_rows = n > 0 && line_alpha_segments_rows_usable(1);
    band_rows(render_height, [&](int y0, int y1) {
        gfx_fill_rows(T, bg, y0, y1);
        if (line_rows) line_alpha_segments_rows(T, lines.data(), n, 1, y0, y1);
    });
    if (n > 0 && !line_rows) line_alpha_segments(T, lines.data(), n, 1);
}

static int gridconnect_frame(ModuleCall* call) {
    GridconnectParams* p = (GridconnectParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    const uint8_t bg[3] = {(uint8_t)p->col_bg_r, (uint8_t)p->col_bg_g, (uint8_t)p->col_bg_b};
    const uint8_t pen[3] = {(uint8_t)p->col_pen_r, (uint8_t)p->col_pen_g, (uint8_t)p->col_pen_b};
    uint32_t* T = *call->frame;
    const int s = call->slot;
    if (s < 0 || s >= GRIDCONNECT_SLOTS) {
        gfx_fill(T, bg);
        return 0;
    }
    std::vector<LineAlphaSegment>& lines = gridconnect_lines[s];
    lines.clear();
    sys3d_set_near(s, 10);
    sys3d_set_far(s, 2000);
    sys3d_set_face_callback(s, gridconnect_draw_edge);
    GridconnectSlot* g = &gridconnect_slots[s];
    const int t = show_time;
    if (g->count > 0) gridconnect_project_sets(g, s, p->distance, t);

    GridconnectPoint* const* sets = g->sets;
    auto add = [&](int x0, int y0, int x1, int y1) {
        lines.push_back({x0, y0, x1, y1, GRID_LINE_ALPHA, {pen[0], pen[1], pen[2]}});
    };
    if (g->count > 0 && p->type == 0) {
        // each line swings between joining A to B, swapping its ends and reaching out to three
        // times its length; each point runs 10 ms behind the previous one
        for (int k = 0; k < GRIDCONNECT_SETS; k += 2)
            for (int i = 0; i < g->count; i++) {
                const GridconnectPoint a = sets[k][i], b = sets[k + 1][i];
                const float dx = a.x - b.x, dy = a.y - b.y;
                const int phase = t - 10 * i;
                const double sx = gridconnect_swing(phase, 3000), sy = gridconnect_swing(phase, 4000);
                add(sys3d_trunc(a.x - sx * dx), sys3d_trunc(a.y - sy * dy), sys3d_trunc(b.x + sx * dx),
                    sys3d_trunc(b.y + sy * dy));
            }
    } else if (g->count > 0 && p->type == 1) {
        static const int loop[GRIDCONNECT_SETS + 1] = {0, 2, 4, 1, 3, 5, 0};
        for (int i = 0; i < g->count; i++)
            for (int k = 0; k < GRIDCONNECT_SETS; k++) {
                const GridconnectPoint a = sets[loop[k]][i], b = sets[loop[k + 1]][i];
                add(sys3d_trunc(a.x), sys3d_trunc(a.y), sys3d_trunc(b.x), sys3d_trunc(b.y));
            }
    }
    gridconnect_paint(T, bg, lines);
    return 0;
}

// The panel on its dark background: the line type, the camera distance and the two colours (the
// pickers write the low byte of each 0..255 field).
static const uint8_t gridconnect_panel_dark[3] = {0x10, 0x10, 0x14};
static void gridconnect_panel_bg(int column, int row, GuiCustomRecord*) {
    panel_background(column, row, gridconnect_panel_dark);
    panel_clear_cells(column, row);
}
static GuiCustomRecord gridconnect_background = {0, nullptr, gridconnect_panel_bg, nullptr, 0};
static int gridconnect_type_get() { return gridconnect_params.type; }
static void gridconnect_type_set(int i) { gridconnect_params.type = i; }
static const GuiCaption gridconnect_type_captions[2] = {{"#02#type~166~pairs", nullptr},
                                                        {"#02#type~166~loops", nullptr}};
static GuiCycleRecord gridconnect_type_cycle = {2, 0, gridconnect_type_get, gridconnect_type_set,
                                                gridconnect_type_captions};
static GuiBarRecord gridconnect_distance_bar = {GUI_BAR_HORIZONTAL, "dist", 16, 1, -1000, 1000,
                                                &gridconnect_params.distance};
static GuiRgbRecord gridconnect_bg_colour = {(uint8_t*)&gridconnect_params.col_bg_r,
                                             (uint8_t*)&gridconnect_params.col_bg_g,
                                             (uint8_t*)&gridconnect_params.col_bg_b};
static GuiRgbRecord gridconnect_pen_colour = {(uint8_t*)&gridconnect_params.col_pen_r,
                                              (uint8_t*)&gridconnect_params.col_pen_g,
                                              (uint8_t*)&gridconnect_params.col_pen_b};
static const GuiPageEntry gridconnect_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &gridconnect_background},
    {GUI_KIND_CYCLE, 1, 1, &gridconnect_type_cycle},
    {GUI_KIND_BAR, 6, 3, &gridconnect_distance_bar},
    {GUI_KIND_RGB, 1, 5, &gridconnect_bg_colour},
    {GUI_KIND_RGB, 7, 5, &gridconnect_pen_colour},
    {-1, 0, 0, nullptr},
};
static GuiPanel gridconnect_panel;

static const ModuleHandlers gridconnect_handlers = {
    .load = gridconnect_load, .reset = gridconnect_reset, .frame = gridconnect_frame, .keys = gridconnect_keys,
    .panel = {&gridconnect_panel, "GRIDCONNECT", gridconnect_page},
};

void gridconnect_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(gridconnect_handlers, message, call, &gridconnect_params,
                    (int32_t)sizeof gridconnect_params);
}
