/*
 * Loads two pictures and a tab-separated volcano list, keeps the list sorted by its last column
 * and indexes it by latitude band. The index points into the record array, so it is built after
 * the sort and cleared whenever the array is freed. The tick turns the integer settings of a
 * call's block into the derived values stored in the same block, and the frame handler fills the
 * frame with one grey.
 */
#include "sources/scenes/earth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/files.h"
#include "base/frame.h"
#include "base/util.h"
#include "gfx/gfxlib.h"
#include "gfx/picture_files.h"
#include "mixer/module_panel.h"
#include "sources/scenes/scene_table.h"

static EarthParams earth_params;

EarthData earth_data;

static const char* const EARTH_VOLCANO_FILE = "earth\\volcanos.txt";
constexpr int EARTH_LINE_MAX = 1024;
// Columns 0 to 5 are split out; column 2 is not stored.
constexpr int EARTH_FIELDS = 6;

// The copy outlives the line buffer, which is reused for every line. It is null when memory runs
// out, and the caller owns it.
static char* earth_text_copy(const char* text) {
    size_t n = strlen(text) + 1;
    char* copy = nullptr;
    alloc_mem(&copy, n);
    if (copy) memcpy(copy, text, n);
    return copy;
}

// The texts go first, since their pointers live in the array. Clearing the index matters as much
// as the count, because its slots would otherwise point into freed memory. With an empty list this
// does no harm, so a read can start with it.
void earth_free_volcanos() {
    for (int i = 0; i < earth_data.volcano_count; i++) {
        free_mem(&earth_data.volcanos[i].name);
        free_mem(&earth_data.volcanos[i].text);
    }
    free_mem(&earth_data.volcanos);
    earth_data.volcano_count = 0;
    memset(earth_data.index, 0, sizeof earth_data.index);
}

// Slot j holds the band (90 - (j + 1) x 0.140625, 90 - j x 0.140625] of column 3.
static void earth_build_index() {
    for (int i = 0; i < earth_data.volcano_count; i++) {
        const VolcanoRecord* r = &earth_data.volcanos[i];
        // Slots count down from the north pole: 90 gives slot 0 and 45 gives 45 / 0.140625 = 320.
        // Exactly -90 gives 1280, one past the last slot, and is left out.
        const double j = floor((90.0 - r->c3) / EARTH_BAND);
        // Written as a negated range test so that a NaN is skipped as well, before the conversion
        // to int.
        if (!(j >= 0.0 && j < EARTH_INDEX_SLOTS)) continue;
        EarthIndexSlot* slot = &earth_data.index[(int)j];
        // Records arrive in ascending c5, so a band with more than 16 keeps those with the lowest
        // keys and drops the rest from the index only; they stay in the list.
        if (slot->count < EARTH_INDEX_DEPTH) slot->records[slot->count++] = r;
    }
}

void earth_read_volcanos(const char* text, int size) {
    earth_free_volcanos();
    int capacity = std::min(table_line_count(text, size), EARTH_VOLCANOS_MAX);
    alloc_mem(&earth_data.volcanos, sizeof(VolcanoRecord) * (size_t)capacity);
    if (!earth_data.volcanos) return;
    int position = 0, number = 0;
    char line[EARTH_LINE_MAX];
    while (earth_data.volcano_count < capacity && buf_read_line(text, size, &position, line, EARTH_LINE_MAX, 0)) {
        // The header is counted too, so the number reported for a skipped record is its place
        // among the lines read.
        if (++number == 1) continue;  // the header
        char* f[EARTH_FIELDS];
        // The initialiser below takes column 4 before column 3 because VolcanoRecord declares c4
        // first.
        table_split(line, '\t', f, EARTH_FIELDS);
        // a latitude past the poles is kept here; the index has no band for it
        VolcanoRecord r = {earth_text_copy(f[0]), earth_text_copy(f[1]), (float)table_atof(f[4]),
                           (float)table_atof(f[3]), table_atoi(f[5])};
        // One of the two copies may have succeeded, so both are released before the record is
        // dropped.
        if (!r.name || !r.text) {
            free_mem(&r.name);
            free_mem(&r.text);
            table_skip(EARTH_VOLCANO_FILE, number, "no memory for its texts");
            continue;
        }
        // The list takes over both texts here; earth_free_volcanos releases them.
        earth_data.volcanos[earth_data.volcano_count++] = r;
    }
    // records of one key keep their file order
    std::stable_sort(earth_data.volcanos, earth_data.volcanos + earth_data.volcano_count,
                     [](const VolcanoRecord& a, const VolcanoRecord& b) { return a.c5 < b.c5; });
    // Sorting moves records within the array, so pointers taken any earlier would end up at other
    // records.
    earth_build_index();
}

// Handlers, in message order.

static int earth_load(ModuleCall*) {
    load_picture("earth\\elevation.tga", &earth_data.elevation);
    load_picture("earth\\surface.tga", &earth_data.surface);
    char* text = nullptr;
    int size = file_load(EARTH_VOLCANO_FILE, &text);
    if (size < 0) {
        // When the file can't be read, a list from an earlier load is dropped too, not kept.
        earth_free_volcanos();
        return 0;
    }
    earth_read_volcanos(text, size);
    // The records hold their own copies of the texts, so the file buffer can go.
    free_mem(&text);
    return 0;
}

static int earth_reset(ModuleCall*) {
    // Only the settings are reset: panel_values keep what the panel last wrote, and the derived
    // fields wait for the next tick.
    EarthParams& p = earth_params;
    p.radius = 420;
    p.sphere = 256;
    p.rings = 64;
    p.height = 256;
    p.ring_step = 256;
    p.offset_x = 0;
    p.offset_y = 0;
    return 0;
}

static int earth_tick(ModuleCall* call) {
    EarthParams* p = (EarthParams*)call->params;
    if (!p) return 0;
    p->radius_f = (float)p->radius;
    // 0.0078125 is 1/128, so the reset value 256 becomes 2.0 and 64 would give 0.5.
    p->zoom = (float)(p->sphere * 0.0078125);
    p->height_scale = (float)(p->height * 0.0078125);
    p->ring_step_f = (float)(p->ring_step * 0.0078125);
    p->ring_count = p->rings;
    p->centre_x = render_width / 2 + p->offset_x;
    p->centre_y = render_height / 2 + p->offset_y;
    return 0;
}

// The ring mesh of the globe goes to a drawing step that draws nothing, so it is not computed.
static int earth_frame(ModuleCall* call) {
    if (!call->frame || !*call->frame) return 0;
    static const uint8_t grey[3] = {192, 192, 192};
    gfx_fill(*call->frame, grey);
    return 0;
}

// The panel: the nine bars, and the pad on the offsets over its cross-hair.
#define EARTH_BAR(caption, lo, hi, field) {GUI_BAR_HORIZONTAL, caption, 12, 1, lo, hi, &earth_params.field}
static GuiBarRecord earth_bars[9] = {
    EARTH_BAR("radi", 0, 800, radius),           EARTH_BAR("sphe", 1, 1024, sphere),
    EARTH_BAR("phas", 2, 128, rings),            EARTH_BAR("Emul", 1, 1024, height),
    EARTH_BAR("step", 1, 1024, ring_step),       EARTH_BAR("slo", 1, 20000, panel_values[0]),
    EARTH_BAR("sam", 1, 90, panel_values[1]),    EARTH_BAR("szm", 1, 20000, panel_values[2]),
    EARTH_BAR("sam", 1, 90, panel_values[3]),
};
#undef EARTH_BAR
static GuiXyPadRecord earth_offset_pad = {65, 65, -1280, 1280, -720, 720, &earth_params.offset_x,
                                          &earth_params.offset_y, 0, 0, gui_crosshair_icon};
// Stacks the bars in column 5 from row 1 down, so bar 8 sits on row 9.
#define EARTH_AT(i) {GUI_KIND_BAR, 5, 1 + (i), &earth_bars[i]}
static const GuiPageEntry earth_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &panel_background_widget},
    EARTH_AT(0), EARTH_AT(1), EARTH_AT(2), EARTH_AT(3), EARTH_AT(4), EARTH_AT(5), EARTH_AT(6), EARTH_AT(7), EARTH_AT(8),
    {GUI_KIND_XYPAD, 20, 1, &earth_offset_pad},
    {-1, 0, 0, nullptr},
};
#undef EARTH_AT
static GuiPanel earth_panel;

static const ModuleHandlers earth_handlers = {
    .load = earth_load, .reset = earth_reset, .tick = earth_tick, .frame = earth_frame,
    .read_param = params_read_ignore, .panel = {&earth_panel, "BLACK", earth_page},
};

void earth_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(earth_handlers, message, call, &earth_params, (int32_t)sizeof earth_params);
}
