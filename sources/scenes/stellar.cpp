/*
 * Reads a catalogue of stars and draws it as a 3D map of dots, labels, constellation figures and
 * dotted links between near neighbours. Loading does the slow work once: it renders the labels,
 * groups the stars by constellation and finds each star's nearest. The tick turns the bar values
 * into the float camera, and the frame projects every star with it. Positions and visibility are
 * written back into the star table, where the figures and links of the same frame pick them up, so
 * the star pass must come first.
 */
#include "sources/scenes/stellar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/files.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/blit_lanes.h"
#include "gfx/font.h"
#include "gfx/gfxlib.h"
#include "gfx/line_batch.h"
#include "gfx/pixel_ops.h"
#include "gfx/sys3d.h"
#include "mixer/module_panel.h"
#include "sources/scenes/scene_table.h"

static StellarParams stellar_params;

// Heap array that owns a name and a label picture per star; the first stellar_star_count records
// are complete.
StarRecord* stellar_stars;
int stellar_star_count;
// The stars of each constellation in catalogue order: members[first[g] .. first[g + 1]).
static std::vector<int32_t> stellar_members;
static int32_t stellar_first[STELLAR_CONSTELLATIONS + 1];
// The frame writes screen positions into the module-wide table: one slot at a time.
static std::mutex stellar_frame_lock;

// A genitive's index here is the group number stored in kind and used with stellar_first. The
// texts are searched for inside star names with case respected, so where one text contains
// another, the longer must stand later.
const char* const CONSTELLATION_GENITIVES[STELLAR_CONSTELLATIONS] = {
    "Andromedae", "Antliae", "Apodis", "Aquarii", "Aquilae", "Arae", "Arietis", "Aurigae", "Bootis", "Caeli",
    "Camelopardalis", "Cancri", "Canum Venaticorum", "Canis Majoris", "Canis Minoris", "Capricorni", "Carinae",
    "Casseiopeiae", "Centauri", "Cephei", "Ceti", "Chamaeleontis", "Circini", "Columbae", "Comae Berenices",
    "Coronae Australis", "Coronae Borealis", "Corvi", "Crateris", "Crucis", "Cygni", "Delphini", "Doradus",
    "Draconis", "Equulei", "Eridani", "Fornacis", "Geminorum", "Gruis", "Herculis", "Horologii", "Hydrae", "Hydri",
    "Indi", "Lacertae", "Leonis", "Leonis Minoris", "Leporis", "Librae", "Lupi", "Lyncis", "Lyrae", "Mensae",
    "Microscopii", "Monocerotis", "Muscae", "Normae", "Octantis", "Ophiuchi", "Orionis", "Pavonis", "Pegasi",
    "Persei", "Phoenicis", "Pictoris", "Piscium", "Piscis Austrini", "Puppis", "Pyxidis", "Reticuli", "Sagittae",
    "Sagittarii", "Scorpii", "Sculptoris", "Scuti", "Serpentis", "Sextantis", "Tauri", "Telescopii", "Trianguli",
    "Trianguli Australis", "Tucanae", "Ursae Majoris", "Ursae Minoris", "Velorum", "Virginis", "Volantis",
    "Vulpeculae",
};

static const char* const STELLAR_FILE = "stellarmap\\GAL_hipX_full_v2.csv";
constexpr int STELLAR_LINE_MAX = 1024;
constexpr int STELLAR_FIELDS = 11;
constexpr double STELLAR_PI = 3.141592653;
// In the units of the catalogue's coordinates: a nearest star this far away or farther gets no
// link.
constexpr double STELLAR_LINK_MAX = 100000000.0;

void stellar_free_catalogue() {
    for (int i = 0; i < stellar_star_count; i++) {
        free_mem(&stellar_stars[i].name);
        picture_free(&stellar_stars[i].label);
    }
    free_mem(&stellar_stars);
    stellar_star_count = 0;
    // The members are indices into the star array, so they must go with it.
    stellar_members.clear();
    memset(stellar_first, 0, sizeof stellar_first);
}

static double stellar_distance2(const StarRecord& a, const StarRecord& b) {
    // The differences are taken in double: coordinates near the f32 limit would overflow an f32
    // once squared. The root is left out, as squares order the same way.
    const double dx = (double)a.x - b.x, dy = (double)a.y - b.y, dz = (double)a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// A uniform grid over the stars' box, searched in shells of cells around each star: once the best
// distance found is shorter than the distance to the next shell, no farther star can beat or tie
// it, so the neighbour is the one the full pairwise scan would pick.
void stellar_link_neighbours(StarRecord* stars, int count) {
    // Set before the early return, so a lone star also ends up without a link.
    for (int i = 0; i < count; i++) stars[i].nearest = -1;
    if (count < 2) return;
    double lo[3] = {stars[0].x, stars[0].y, stars[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
    for (int i = 1; i < count; i++) {
        const double p[3] = {stars[i].x, stars[i].y, stars[i].z};
        for (int a = 0; a < 3; a++) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
    }
    // The longest side of the box serves all three axes, so the cells are cubes. The floor of 1e-6
    // keeps the cell size above zero when all stars share one point.
    const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-6});
    // Aims at about two stars per cell if they were spread evenly: 16384 stars give a side of 20,
    // which is 8000 cells. The cap of 64 bounds the grid at 262144 cells.
    const int side = std::clamp((int)std::cbrt((double)count / 2.0), 1, 64);
    const double cell = extent / side * (1.0 + 1e-9);
    auto cell_of = [&](double v, int a) { return std::clamp((int)((v - lo[a]) / cell), 0, side - 1); };
    const int cells = side * side * side;
    std::vector<int32_t> start(cells + 1, 0), order(count);
    std::vector<int32_t> home(count);
    for (int i = 0; i < count; i++) {
        const int c = (cell_of(stars[i].x, 0) * side + cell_of(stars[i].y, 1)) * side + cell_of(stars[i].z, 2);
        home[i] = c;
        // Counted one slot ahead, so that after the running sum cell c owns order[start[c] ..
        // start[c + 1]). Cells with 2, 0 and 3 stars give starts 0, 2, 2, 5.
        start[c + 1]++;
    }
    for (int c = 0; c < cells; c++) start[c + 1] += start[c];
    // A separate write cursor per cell, because start itself is needed unchanged by the search.
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    for (int i = 0; i < count; i++) order[fill[home[i]]++] = i;  // catalogue order within a cell

    const double limit2 = STELLAR_LINK_MAX * STELLAR_LINK_MAX;
    for (int i = 0; i < count; i++) {
        // Undoes the packing of the cell number: with side 20, cell 1285 is x 3, y 4, z 5.
        const int cz = home[i] % side, cy = home[i] / side % side, cx = home[i] / (side * side);
        double best = INFINITY;
        int best_j = -1;
        // Shell 0 is the star's own cell, and shell side - 1 reaches the whole grid from any cell,
        // so a star that never meets the early stop has been compared with all others.
        for (int r = 0; r < side; r++) {
            for (int x = std::max(cx - r, 0); x <= std::min(cx + r, side - 1); x++)
                for (int y = std::max(cy - r, 0); y <= std::min(cy + r, side - 1); y++)
                    for (int z = std::max(cz - r, 0); z <= std::min(cz + r, side - 1); z++) {
                        // only the cells of shell r
                        if (std::max({abs(x - cx), abs(y - cy), abs(z - cz)}) != r) continue;
                        const int c = (x * side + y) * side + z;
                        for (int k = start[c]; k < start[c + 1]; k++) {
                            const int j = order[k];
                            if (j == i) continue;
                            const double d = stellar_distance2(stars[i], stars[j]);
                            // Shells do not visit stars in catalogue order, so a tie is settled
                            // here for the lower index.
                            if (d < best || (d == best && j < best_j)) best = d, best_j = j;
                        }
                    }
            // every star beyond shell r lies at least r cells away (a hair less, for rounding at
            // the cell borders)
            const double reach = r * cell * (1.0 - 1e-6);
            // A neighbour 1.5 cells away found in shell 1 does not end the search, since only 1
            // cell is certain by then; after shell 2 it does. The strict comparison keeps the
            // search going on a tie.
            if (best_j >= 0 && best < reach * reach) break;
        }
        if (best_j >= 0 && best < limit2) stars[i].nearest = best_j;
    }
}

static void stellar_build_members() {
    // The same counting sort as in the grid, by constellation: counts, running sum, then placing.
    // Stars with a negative kind belong to no group. It reads kind, so it must run after the
    // genitives are matched.
    stellar_members.clear();
    std::vector<int32_t> counts(STELLAR_CONSTELLATIONS + 1, 0);
    for (int i = 0; i < stellar_star_count; i++)
        if (stellar_stars[i].kind >= 0) counts[stellar_stars[i].kind + 1]++;
    stellar_first[0] = 0;
    for (int g = 0; g < STELLAR_CONSTELLATIONS; g++) stellar_first[g + 1] = stellar_first[g] + counts[g + 1];
    stellar_members.resize((size_t)stellar_first[STELLAR_CONSTELLATIONS]);
    std::vector<int32_t> fill(stellar_first, stellar_first + STELLAR_CONSTELLATIONS);
    // Walking the stars in index order keeps each group in catalogue order, which decides which
    // stars the figure lines join.
    for (int i = 0; i < stellar_star_count; i++)
        if (stellar_stars[i].kind >= 0) stellar_members[(size_t)fill[stellar_stars[i].kind]++] = i;
}

void stellar_read_catalogue(const char* text, int size) {
    stellar_free_catalogue();
    // One record per line is the most the text can yield, so the array never has to grow.
    const int capacity = std::min(table_line_count(text, size), STELLAR_STARS_MAX);
    alloc_mem(&stellar_stars, sizeof(StarRecord) * (size_t)capacity);
    if (!stellar_stars) return;
    int position = 0, number = 0;
    char line[STELLAR_LINE_MAX];
    while (stellar_star_count < capacity && buf_read_line(text, size, &position, line, STELLAR_LINE_MAX, 0)) {
        number++;
        char* f[STELLAR_FIELDS];
        table_split(line, ',', f, STELLAR_FIELDS);
        // The record is filled in place but counts only at the increment below. A line skipped for
        // lack of memory leaves its slot to the next line, which clears it first. No line is
        // passed over as a header: the first star stored is index 0, which the frame marks with a
        // ring.
        StarRecord* s = &stellar_stars[stellar_star_count];
        memset(s, 0, sizeof *s);
        alloc_mem(&s->name, STELLAR_NAME_MAX + 1);
        if (!s->name) {
            table_skip(STELLAR_FILE, number, "no memory for its name");
            continue;
        }
        text_copy(s->name, f[2], STELLAR_NAME_MAX + 1);
        s->x = (float)table_atof(f[3]);
        s->y = (float)table_atof(f[4]);
        s->z = (float)table_atof(f[5]);
        s->brightness = (float)table_atof(f[8]);
        s->c10 = (float)table_atof(f[10]);
        // Provisional: a matching genitive replaces either value with its index, so "HR 10 Cygni"
        // starts as a designation and ends in the group of Cygni.
        s->kind = strstr(s->name, "HR") || strstr(s->name, "HIP") ? STELLAR_KIND_DESIGNATION : STELLAR_KIND_NAMED;
        s->nearest = -1;
        int w = 0, h = 0;
        font_measure(&w, &h, FONT_6X6_PROP, "%s", s->name);
        // A name that measures to nothing keeps the zeroed label, of width 0.
        if (w > 0 && h > 0) {
            picture_create32(&s->label, w, h);
            // opaque white: the label is drawn by its alpha
            font_printf(&s->label, 0xFFFFFFFFu, 0, 0, FONT_6X6_PROP, "%s", s->name);
        }
        stellar_star_count++;
    }
    // a later genitive wins: "Trianguli Australis" over "Trianguli"
    for (int g = 0; g < STELLAR_CONSTELLATIONS; g++)
        for (int i = 0; i < stellar_star_count; i++)
            if (strstr(stellar_stars[i].name, CONSTELLATION_GENITIVES[g])) stellar_stars[i].kind = g;
    stellar_link_neighbours(stellar_stars, stellar_star_count);
    stellar_build_members();
}

// The camera's sines and cosines, the same for every star of a frame.
struct StellarView {
    double cx, sx, cy, sy, cz, sz;
};

static StellarView stellar_view(const StellarParams* p) {
    return {cos(p->ang_x), sin(p->ang_x), cos(p->ang_y), sin(p->ang_y), cos(p->ang_z), sin(p->ang_z)};
}

// Turns the point about y, then x, then z, and only then adds the camera offset, so cam_x and
// cam_y move along the screen's axes whatever the angles. The centre is fixed at 640, 360: with
// zoom_f 512, X 2, Y 1 and d 4 the star lands at 896, 232. Depth is written in any case, sx and sy
// only when the result is 1.
static inline int stellar_project_view(const StellarParams* p, const StellarView& v, float x, float y, float z,
                                       float* sx, float* sy, float* depth) {
    const double x1 = x * v.cy - z * v.sy, z1 = z * v.cy + x * v.sy;
    const double depth0 = z1 * v.cx - y * v.sx, y1 = y * v.cx + z1 * v.sx;
    const double X = y1 * v.sz + x1 * v.cz + p->cam_x, Y = y1 * v.cz - x1 * v.sz + p->cam_y;
    const double d = depth0 - p->cam_z;
    // a star near the f32 limit can lie past it once turned
    *depth = (float)std::clamp(d, -(double)FLT_MAX, (double)FLT_MAX);
    // Also keeps the divisions below from a zero d; written as a negation, it turns away a NaN as
    // well.
    if (!(d > 0.0 && d <= 128.0)) return 0;
    *sx = (float)sys3d_trunc(p->zoom_f * X / d + 640.0);
    *sy = (float)sys3d_trunc(360.0 - p->zoom_f * Y / d);
    return 1;
}

int stellar_project(const StellarParams* p, float x, float y, float z, float* sx, float* sy, float* depth) {
    // Works out the sines and cosines on each call; the frame computes them once and calls the
    // inner function for its many stars.
    return stellar_project_view(p, stellar_view(p), x, y, z, sx, sy, depth);
}

// Handlers, in message order.

static int stellar_load(ModuleCall*) {
    char* text = nullptr;
    int size = file_load(STELLAR_FILE, &text);
    if (size < 0) {
        // Without the file the old catalogue goes too, and the frame has no stars to draw.
        stellar_free_catalogue();
        return 0;
    }
    stellar_read_catalogue(text, size);
    free_mem(&text);
    return 0;
}

static void stellar_clear_camera(StellarParams* p) {
    // Only the derived floats are cleared; the bar values stay, and the next tick computes the
    // camera from them again. Until then zoom_f 0 projects every visible star onto the centre.
    p->cam_x = p->cam_y = p->cam_z = 0.0f;
    p->ang_x = p->ang_y = p->ang_z = 0.0f;
    p->zoom_f = 0.0f;
}

static int stellar_reset(ModuleCall*) {
    stellar_clear_camera(&stellar_params);
    return 0;
}

static int stellar_tick(ModuleCall* call) {
    StellarParams* p = (StellarParams*)call->params;
    if (!p) return 0;
    // Sixteen bar steps make one unit, so 160 becomes 10. The extra -1 on z leaves a point at the
    // origin at depth 1 when posZ is 0, in front of the camera rather than on it. Angles have 1024
    // steps to a turn: 256 is a quarter.
    p->cam_x = (float)(p->posX * 0.0625);
    p->cam_y = (float)(p->posY * 0.0625);
    p->cam_z = (float)(p->posZ * 0.0625 - 1.0);
    p->ang_x = (float)(p->angX * 2 * STELLAR_PI / 1024);
    p->ang_y = (float)(p->angY * 2 * STELLAR_PI / 1024);
    p->ang_z = (float)(p->angZ * 2 * STELLAR_PI / 1024);
    p->zoom_f = (float)p->zoom;
    return 0;
}

static int stellar_frame(ModuleCall* call) {
    const StellarParams* p = (const StellarParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* frame = *call->frame;
    // Levels 1 to 254 dim what the frame already holds, so moving stars leave trails. At 255 or
    // more no branch applies and the old pixels stay as they are.
    if (p->clear_bg)
        frame_clear(frame);  // the trail's scale of black is black
    else if (p->lvl <= 0)
        memset(frame, 0, (frame_pixels() & ~(size_t)1) * 4);  // the scale's bytes at level 0, its pixel pairs
    else if (p->lvl < 255)
        mmx_scale(frame, (uint32_t)clamp_int(p->lvl, 0, 255) * 0x01010101u);
    // Held to the end of the frame, because the line passes read the positions that the star pass
    // stores.
    std::lock_guard<std::mutex> hold(stellar_frame_lock);
    // thousands of blits against one table: it is looked at once
    const bool formula = coltab_holds_formula();
    const StellarView view = stellar_view(p);
    static const uint8_t ring_rgb[3] = {0, 128, 255};
    for (int i = 0; i < stellar_star_count; i++) {
        StarRecord* s = &stellar_stars[i];
        // A hidden star keeps the sx and sy of an earlier frame, so later passes must test visible
        // before they use them.
        s->visible = (uint8_t)stellar_project_view(p, view, s->x, s->y, s->z, &s->sx, &s->sy, &s->depth);
        if (!s->visible) continue;
        const int sx = (int)s->sx, sy = (int)s->sy;
        const double d = s->depth;
        // Nearer stars get larger sprites: depth 10 gives 27, and a zoom of 1024 adds 2. From
        // depth 64 on the zoom alone sets the size.
        int size = (d <= 64.0 ? (int)(32.0 - d / 2.0) : 0) + p->zoom / 512;
        size = clamp_int(size, 0, DOT_SIZES - 1);
        // Brightness 0.5 gives 64. The inner clamp keeps the double within int range for the cast,
        // and the lower bound of 1 applies to zero and negative brightness too.
        int b = clamp_int((int)std::clamp(128.0 * s->brightness, -1e9, 1e9), 1, 255);
        int row = 0;
        if (i == 0) {
            row = 1;
            b = 255;
            gfx_ring_blend(frame, sx, sy, 32, ring_rgb, 255);
        }
        const Picture* sprite = &dot_sprites[row][size];
        gfx_blit_alpha_lanes(frame, sx - sprite->width / 2, sy - sprite->height / 2, -1, -1, sprite, 0, 0, 0, b,
                             formula);
        const int lx = sx - s->label.width / 2;
        // Stars in a constellation and star 0 get their label at full b, other named stars at
        // half. The remaining designations get a dot but no label.
        if (s->kind >= 0 || i == 0)
            gfx_blit_alpha_lanes(frame, lx, sy, -1, -1, &s->label, 0, 0, 0xFF8000u, b, formula);
        else if (s->kind == STELLAR_KIND_NAMED)
            gfx_blit_alpha_lanes(frame, lx, sy, -1, -1, &s->label, 0, 0, 0, b / 2, formula);
    }
    // the figures and the links: thousands of short lines, a batch at a time
    static const uint8_t figure_rgb[3] = {255, 255, 0};
    LineAlphaBatch lines(frame, 1);
    for (int g = 0; g < STELLAR_CONSTELLATIONS; g++) {
        // Starts empty for each group, so no line joins two constellations. A hidden star is
        // passed over, and the visible ones on either side of it are joined directly.
        const StarRecord* prev = nullptr;
        for (int k = stellar_first[g]; k < stellar_first[g + 1]; k++) {
            const StarRecord* s = &stellar_stars[stellar_members[(size_t)k]];
            if (!s->visible) continue;
            if (prev) {
                // Farther pairs are drawn stronger: depths 20.7 and 30.5 give alpha 50.
                const int alpha = std::min(255, (int)((int)prev->depth + (double)s->depth));
                lines.add((int)prev->sx, (int)prev->sy, (int)s->sx, (int)s->sy, figure_rgb, alpha);
            }
            prev = s;
        }
    }
    // The figure lines are flushed before step changes for the dotted links.
    lines.flush();
    static const uint8_t link_rgb[3] = {255, 255, 255};
    lines.step = 2;  // dotted
    for (int i = 0; i < stellar_star_count; i++) {
        const StarRecord* s = &stellar_stars[i];
        // The test for a negative nearest must come before its use as an index. Two stars that are
        // each other's nearest add the same link twice, once from each end.
        if (!s->visible || s->nearest < 0 || !stellar_stars[s->nearest].visible) continue;
        const StarRecord* n = &stellar_stars[s->nearest];
        // Links fade with distance, opposite to the figures: depths 20 and 30 give 103, and a mean
        // of 128 gives 0.
        const int alpha = 128 - std::min(128, (int)((s->depth + (double)n->depth) / 2.0));
        lines.add((int)s->sx, (int)s->sy, (int)n->sx, (int)n->sy, link_rgb, alpha);
    }
    lines.flush();
    return 0;
}

// The panel: the camera bars, the background switch (the field clears it), alpha and trail level.
#define STELLAR_BAR(caption, lo, hi, field) {GUI_BAR_HORIZONTAL, caption, 12, 1, lo, hi, &stellar_params.field}
static GuiBarRecord stellar_bars[9] = {
    STELLAR_BAR("posX", -10240, 10240, posX), STELLAR_BAR("posY", -10240, 10240, posY),
    STELLAR_BAR("posZ", -10240, 10240, posZ), STELLAR_BAR("angX", 0, 1024, angX),
    STELLAR_BAR("angY", 0, 1024, angY),       STELLAR_BAR("angZ", 0, 1024, angZ),
    STELLAR_BAR("zoom", 0, 4096, zoom),       STELLAR_BAR("alfa", 0, 255, alfa),
    STELLAR_BAR(" lvl", 0, 255, lvl),
};
#undef STELLAR_BAR
static GuiToggleRecord stellar_clear_toggle = {&stellar_params.clear_bg, 0, "keep bg~166~#05#~160~~161~", nullptr, 
                                               "keep bg~166~#01#~162~~163~", nullptr};
// Neither button has an action in this build.
static GuiButtonRecord stellar_save_button = {"save pos", nullptr};
static GuiButtonRecord stellar_col_button = {"col", nullptr};
// The bar entries pick their records by index, so a change of order in stellar_bars moves the
// captions on the panel.
static const GuiPageEntry stellar_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    {GUI_KIND_BAR, 5, 1, &stellar_bars[0]},
    {GUI_KIND_BAR, 5, 2, &stellar_bars[1]},
    {GUI_KIND_BAR, 5, 3, &stellar_bars[2]},
    {GUI_KIND_BAR, 5, 4, &stellar_bars[3]},
    {GUI_KIND_BAR, 5, 5, &stellar_bars[4]},
    {GUI_KIND_BAR, 5, 6, &stellar_bars[5]},
    {GUI_KIND_BAR, 5, 7, &stellar_bars[6]},
    {GUI_KIND_TOGGLE, 1, 9, &stellar_clear_toggle},
    {GUI_KIND_BAR, 5, 11, &stellar_bars[7]},
    {GUI_KIND_BAR, 5, 12, &stellar_bars[8]},
    {GUI_KIND_BUTTON, 1, 14, &stellar_save_button},
    {GUI_KIND_BUTTON, 12, 14, &stellar_col_button},
    {-1, 0, 0, nullptr},
};
static GuiPanel stellar_panel;

static const ModuleHandlers stellar_handlers = {
    .load = stellar_load, .reset = stellar_reset, .tick = stellar_tick, .frame = stellar_frame,
    .read_param = params_read_ignore, .panel = {&stellar_panel, "BLACK", stellar_page},
};

void stellar_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(stellar_handlers, message, call, &stellar_params, (int32_t)sizeof stellar_params);
}
