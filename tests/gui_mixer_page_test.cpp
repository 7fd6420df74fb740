// The mixer page and the output page driven headless: each widget shows its mixer value after a
// pass and writes it back from mouse input at its cell; the transition and blur lists record
// their events; the outline keys, the outline style table and the zone markers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/frame.h"
#include "base/util.h"
#include "core/engine.h"
#include "core/timeline.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/page_mixer.h"
#include "gui/page_fx.h"
#include "gui/page_output.h"
#include "gui/panel.h"
#include "mixer/faders.h"
#include "mixer/input_state.h"
#include "mixer/mixer.h"
#include "mixer/sources.h"
#include "mixer/transitions.h"

namespace {

constexpr uint32_t BACKGROUND = 0x123456;

class GuiPages : public ::testing::Test {
protected:
    void SetUp() override {
        gui_font_load();  // without a pack the glyphs are blank; the cell planes are what we read
        gui_panels_reset();
        gui_origin_full();
        gui_redraw_count = 2;
        gui_windowed_on = 0;
        gui_clip = {0, 0, GUI_WIDTH - 1, GUI_HEIGHT - 1};
        surface.assign((size_t)GUI_WIDTH * GUI_HEIGHT, BACKGROUND);
        mixer_reset();
        timeline_clear();
        recording_on = 1;
        engine.norecord = 0;
        engine.caps_lock = 0;
        show_time = 5000;
    }
    void TearDown() override {
        gui_panels_reset();
        gui_surface_set(nullptr, 0);
        timeline_clear();
    }
    void pass(int n = 3) {
        for (int i = 0; i < n; i++) gui_main_frame(surface.data(), GUI_WIDTH * 4);
    }
    void show_mixer_page() {
        mixer_page_build();
        gui_panel_show(&mixer_page_panel);
        pass();
    }
    static const GuiPageEntry* row_at(int kind, int x, int y) {
        for (const GuiPageEntry* e = mixer_page; e->kind != -1; e++)
            if (e->kind == kind && e->x == x && e->y == y) return e;
        return nullptr;
    }
    static int glyph(int column, int row) { return gui_cells.glyph[row * GUI_COLUMNS + column]; }
    static std::string cells_text(int column, int row, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += (char)glyph(column + i, row);
        return s;
    }
    // A press and a release at pixel (dx, dy) of the widget at page cell (x, y), or a wheel there.
    static void drive(int x, int y, int dx, int dy, int wheel, int click) {
        int px = (MIXER_PAGE_COLUMN + x) * 8 + dx, py = (MIXER_PAGE_ROW + y) * 8 + dy;
        gui_main_input_mouse(px, py, click, 0, wheel, 0);
        gui_main_input_mouse(px, py, 0, 0, 0, 0);
    }
    std::vector<uint32_t> surface;
};

TEST_F(GuiPages, MixerPageHas125Rows) {
    int rows = 0;
    while (mixer_page[rows].kind != -1) rows++;
    EXPECT_EQ(rows, 125);
    for (int i = 0; i < rows; i++) EXPECT_NE(mixer_page[i].data, nullptr) << "row " << i;
    // the list's captions are the first 16 transitions
    const GuiChoiceRecord* list = (const GuiChoiceRecord*)row_at(GUI_KIND_CHOICE, 1, 15)->data;
    ASSERT_EQ(list->count, 16);
    for (int i = 0; i < 16; i++) EXPECT_STREQ(list->items[i].caption, fader_transitions[i].name);
}

// Bars: the lit part of the picture after a pass, then a press or the wheel at a pixel of the bar.
struct BarCase {
    const char* what;
    int x, y;
    int32_t* field;
    int set;
    int lit;       // rows lit from the bottom (vertical) or columns from the left (horizontal)
    int dx, dy, wheel;
    int expected;  // the field after the input
};

TEST_F(GuiPages, BarsShowAndWriteTheirValues) {
    const BarCase cases[] = {
        {"cross_fade", 1, 1, &mixer.cross_fade, 128, 32, 2, 0, 0, 255},
        {"cross_fade2", 21, 1, &mixer.cross_fade2, 64, 16, 2, 10, 1, 68},
        {"fader_key_level", 3, 10, &mixer.fader_key_level, 127, 48, 0, 3, 0, 0},
        {"fader2_key_level", 23, 10, &mixer.fader2_key_level, 0, 0, 47, 3, 0, 127},
        {"cross_fade3", 14, 24, &mixer.cross_fade3, 255, 128, 64, 3, 0, 128},
        {"contrast", 54, 0, &mixer.contrast, 32, 24, 95, 2, 0, 127},
        {"brightness", 54, 1, &mixer.brightness, 64, 48, 10, 2, 1, 65},
        {"blur", 54, 6, &mixer.blur, 10, 7, 0, 0, 0, 0},
        {"time_distort", 54, 9, &mixer.time_distort, 127, 96, 64, 0, 0, 85},
        {"key_down", 61, 13, &mixer.key_down, 255, 32, 0, 31, 0, 0},
        {"key_up", 63, 13, &mixer.key_up, 0, 0, 0, 0, 0, 255},
        {"key_color", 65, 13, &mixer.key_color, 128, 16, 1, 5, 1, 136},
        {"cross_fade_gen_rand", 41, 20, &mixer.cross_fade_gen.rand, 127, 32, 0, 31, 0, 0},
        {"mouse_gen_hold", 69, 20, &mixer.mouse_gen.hold, 0, 0, 0, 0, 0, 127},
    };
    show_mixer_page();
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.what);
        const GuiPageEntry* e = row_at(GUI_KIND_BAR, c.x, c.y);
        ASSERT_NE(e, nullptr);
        GuiBarRecord* bar = (GuiBarRecord*)e->data;
        *c.field = c.set;
        pass();
        const uint8_t* p = (const uint8_t*)bar->picture.pixels;
        ASSERT_NE(p, nullptr);
        int w = bar->picture.width, h = bar->picture.height;
        if ((bar->style & 3) == GUI_BAR_VERTICAL) {
            if (c.lit > 0) { EXPECT_EQ(p[(h - c.lit) * w], 255); }
            if (c.lit < h) { EXPECT_EQ(p[(h - c.lit - 1) * w], 64); }
        } else {
            if (c.lit > 0) { EXPECT_EQ(p[c.lit - 1], 255); }
            if (c.lit < w) { EXPECT_EQ(p[c.lit], 64); }
        }
        drive(c.x, c.y, c.dx, c.dy, c.wheel, c.wheel ? 0 : 1);
        EXPECT_EQ(*c.field, c.expected);
        EXPECT_FALSE(gui_capture.active);
    }
}

// Numbers: the three digits at their cells, then the wheel over them.
struct NumberCase {
    const char* what;
    int kind, x, y;
    int offset;  // cells of caption before the digits
    int32_t* field;
    int set;
    const char* digits;
    int wheel, expected;
};

TEST_F(GuiPages, NumbersShowAndWriteTheirValues) {
    const NumberCase cases[] = {
        {"cross_fade", GUI_KIND_NUMBER, 1, 9, 0, &mixer.cross_fade, 7, "007", 1, 8},
        {"cross_fade2", GUI_KIND_NUMBER, 21, 9, 0, &mixer.cross_fade2, 250, "250", 1, 251},
        {"cross_fade3", GUI_KIND_NUMBER, 14, 25, 0, &mixer.cross_fade3, 99, "099", -1, 98},
        {"contrast", GUI_KIND_NUMBER, 66, 0, 0, &mixer.contrast, 127, "127", 1, 127},
        {"colorize_color", GUI_KIND_NUMBER, 66, 4, 0, &mixer.colorize_color, 200, "200", -1, 199},
        {"key_down", GUI_KIND_NUMBER, 68, 13, 0, &mixer.key_down, 5, "005", 1, 6},
        {"cross_fade_gen_rand", GUI_KIND_NUMBER, 41, 25, 0, &mixer.cross_fade_gen.rand, 12, "012", 1, 13},
        {"gen_hold", GUI_KIND_NUMBER, 74, 28, 0, &mixer.gen.hold, 100, "100", -1, 99},
        {"fader_map", GUI_KIND_NUMBER_FMT, 1, 11, 6, &mixer.fader_map, 3, "003", 1, 4},
        {"fader2_rotate_add", GUI_KIND_NUMBER_FMT, 30, 10, 6, &mixer.fader2.rotate_add, 42, "042", 1, 43},
        {"fader_seq_delay", GUI_KIND_NUMBER_FMT, 1, 12, 3, &mixer.fader.seq_delay, 9, "009", 1, 10},
        {"time_distort_map", GUI_KIND_NUMBER_FMT, 63, 10, 3, &mixer.time_distort_map, 17, "017", -1, 16},
    };
    show_mixer_page();
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(row_at(c.kind, c.x, c.y), nullptr);
        *c.field = c.set;
        pass();
        EXPECT_EQ(cells_text(MIXER_PAGE_COLUMN + c.x + c.offset, MIXER_PAGE_ROW + c.y, 3), c.digits);
        // the value is printed once: no digit follows the three
        int after = glyph(MIXER_PAGE_COLUMN + c.x + c.offset + 3, MIXER_PAGE_ROW + c.y);
        EXPECT_FALSE(after >= '0' && after <= '9') << after;
        drive(c.x, c.y, 2, 2, c.wheel, 0);
        EXPECT_EQ(*c.field, c.expected);
    }
}

// Switches: the glyph of the switch part of the caption, then a click on the caption.
struct SwitchCase {
    const char* what;
    int x, y;
    int offset;  // cell of the glyph that tells the state
    int32_t* field;
    int set;
    int shown;  // glyph
    int expected;
};

TEST_F(GuiPages, SwitchesShowAndWriteTheirValues) {
    const SwitchCase cases[] = {
        {"cross_fade_gen", 7, 1, 4, &mixer.cross_fade_gen.on, 0, 160, 1},
        {"fader_seq_play", 13, 1, 4, &mixer.fader.seq_play, 1, 162, 0},
        {"fader_outline", 7, 2, 4, &mixer.fader.outline, 0, 160, 1},
        {"fader_outline_fade", 7, 3, 4, &mixer.fader.outline_fade, 1, 162, 0},
        // fader 1's fade direction row is 0..1: "down" stores 0
        {"fader_outline_fade_dir", 13, 3, 4, &mixer.fader.outline_fade_dir, 1, 24, 0},
        {"fader2_outline_fade_dir", 33, 3, 4, &mixer.fader2.outline_fade_dir, 1, 24, -1},
        {"fader_map_3rd", 13, 4, 4, &mixer.fader_map_3rd, 0, 160, 1},
        {"fader_rotate", 13, 5, 4, &mixer.fader.rotate, 0, 160, 1},
        {"fader2_rotate_dir", 33, 6, 4, &mixer.fader2.rotate_dir, -1, 25, 1},
        {"cross_fade2_gen", 27, 1, 4, &mixer.cross_fade2_gen.on, 1, 162, 0},
        {"fader2_outline", 27, 2, 4, &mixer.fader2.outline, 0, 160, 1},
        {"cross_fade3_gen", 18, 25, 4, &mixer.cross_fade3_gen.on, 0, 160, 1},
        {"contrast_gen", 70, 0, 4, &mixer.contrast_gen, 0, 160, 1},
        {"brightness_gen", 70, 1, 4, &mixer.brightness_gen, 1, 162, 0},
        {"colorize_gen", 70, 2, 4, &mixer.colorize_gen, 0, 160, 1},
        {"colorize_color_gen", 70, 4, 4, &mixer.colorize_color_gen, 0, 160, 1},
        {"blur_gen", 70, 6, 4, &mixer.blur_gen, 0, 160, 1},
        {"blur_seq_play", 70, 7, 4, &mixer.blur_seq_play, 0, 160, 1},
        {"time_distort_gen", 70, 9, 4, &mixer.time_distort_gen, 1, 162, 0},
        {"gray", 41, 11, 5, &mixer.gray, 0, 160, 1},
        {"key_level_clear", 65, 12, 4, &mixer.key_level_clear, 0, 160, 1},
        {"mouse_gen", 63, 29, 3, &mixer.mouse_gen.on, 0, 160, 1},
        {"gen_on", 74, 29, 3, &mixer.gen.on, 1, 162, 0},
    };
    show_mixer_page();
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(row_at(GUI_KIND_CYCLE, c.x, c.y), nullptr);
        *c.field = c.set;
        pass();
        EXPECT_EQ(glyph(MIXER_PAGE_COLUMN + c.x + c.offset, MIXER_PAGE_ROW + c.y), c.shown);
        drive(c.x, c.y, 1, 1, 0, 1);
        EXPECT_EQ(*c.field, c.expected);
    }
}

// Texts that must stay whole on the page: no widget drawn over them.
TEST_F(GuiPages, MasterTextsStandClear) {
    mixer.time_distort_type = 0;
    mixer.fader.rotate_add = 42;
    mixer.fader_map = 7;
    show_mixer_page();
    struct Case {
        int x, y;
        const char* text;
    } cases[] = {
        {54, 3, "COLORIZE"},   // the painted bars' captions, below them
        {54, 5, "CLRZ COLOR"},
        {50, 6, "BLUR"},       // a horizontal bar's caption, left of it
        {42, 10, "norm"},
        {48, 10, "fast"},
        {54, 10, "framemap"},
        {63, 10, "map000"},
        {16, 10, "042"},       // lrot's digits, then nothing up to fader 2's key level
        {7, 11, "007 inv"},
    };
    for (const Case& c : cases) {
        std::string got = cells_text(MIXER_PAGE_COLUMN + c.x, MIXER_PAGE_ROW + c.y, (int)strlen(c.text));
        for (char& ch : got)
            if ((unsigned char)ch == 0xFF) ch = ' ';  // a cell never printed
        EXPECT_EQ(got, c.text) << c.x << "," << c.y;
    }
    EXPECT_EQ(cells_text(MIXER_PAGE_COLUMN + 19, MIXER_PAGE_ROW + 10, 2), "\xff\xff");
    // the bars' pictures cover none of those rows' captions
    for (int y : {3, 5}) EXPECT_EQ(row_at(GUI_KIND_BAR, 54, y), nullptr);
    // the master effects keep to columns 41..75: nothing printed from 76 up to the focus labels
    for (int y = 0; y < 12; y++)
        for (int x = 76; x < 90; x++) EXPECT_EQ(glyph(MIXER_PAGE_COLUMN + x, MIXER_PAGE_ROW + y), 0xFF) << x << "," << y;
    // and their bars end at 75
    for (const GuiPageEntry* e = mixer_page; e->kind != -1; e++) {
        if (e->kind == GUI_KIND_BAR && e->x >= 41 && e->y < 12) {
            EXPECT_LE(e->x + ((const GuiBarRecord*)e->data)->width - 1, 75) << e->y;
        }
    }
}

TEST_F(GuiPages, MixSwitchAndTimeDistortSwitches) {
    show_mixer_page();
    mixer_set_view_mode(0);
    pass();
    EXPECT_EQ(glyph(MIXER_PAGE_COLUMN + 13, MIXER_PAGE_ROW + 2), 136);
    drive(13, 2, 1, 1, 0, 1);
    EXPECT_EQ(mixer.view_mode, 5);
    pass();
    EXPECT_EQ(glyph(MIXER_PAGE_COLUMN + 13, MIXER_PAGE_ROW + 2), 138);
    drive(33, 2, 1, 1, 0, 1);
    EXPECT_EQ(mixer.view_mode, 6);

    // the type list and the on/off switch: off and on again brings back the type
    mixer.time_distort_type = 0;
    pass();
    drive(42 + 6, 10, 1, 1, 0, 1);  // "fast"
    EXPECT_EQ(mixer.time_distort_type, 2);
    pass();
    drive(70, 10, 1, 1, 0, 1);
    EXPECT_EQ(mixer.time_distort_type, 0);
    pass();
    drive(70, 10, 1, 1, 0, 1);
    EXPECT_EQ(mixer.time_distort_type, 2);
}

// The fader's events: the last one recorded.
static std::string last_event(const char* key) {
    std::string found;
    for (TimelineEvent* e = &timeline_first; e && e->key; e = e->next)
        if (!strcmp(e->key, key)) found = std::string(e->key) + "|" + (e->value ? e->value : "") + "|" + std::to_string(e->time);
    return found;
}

TEST_F(GuiPages, TransitionListRecordsFaderEvents) {
    show_mixer_page();
    // a click on "stripe" (item 2, first column) of fader 1's list
    drive(1, 15 + 2, 2, 2, 0, 1);
    EXPECT_STREQ(mixer.fader_name, "stripe");
    EXPECT_EQ(last_event("fader"), "fader|stripe|5000");
    EXPECT_EQ(mixer_page_fader1_transition_get(), 2);
    pass();
    EXPECT_EQ(cells_text(MIXER_PAGE_COLUMN + 2, MIXER_PAGE_ROW, 6), "stripe");
    // lumakey comes with the argument "luma"
    drive(1, 15 + 7, 2, 2, 0, 1);
    EXPECT_STREQ(mixer.fader_name, "lumakey");
    EXPECT_EQ(last_event("fader"), "fader|lumakey,luma|5000");
    // fader 2's list, second column: "mapalfa" (item 11)
    show_time = 6100;
    drive(21 + 10, 15 + 3, 2, 2, 0, 1);
    EXPECT_STREQ(mixer.fader2_name, "mapalfa");
    EXPECT_EQ(last_event("fader2"), "fader2|mapalfa|6100");
    mixer_page_fader2_transition_set(8);
    EXPECT_EQ(last_event("fader2"), "fader2|lumashade,luma|6100");
    // outside the table: nothing
    int before = timeline_count();
    mixer_page_fader1_transition_set(26);
    mixer_page_fader1_transition_set(-1);
    EXPECT_EQ(timeline_count(), before);
    // a name not in the table has the unknown caption
    text_copy(mixer.fader_name, "nosuch", MIXER_NAME_MAX);
    EXPECT_STREQ(mixer_page_fader1_transition_caption(0, nullptr), "~154~#01#???");
    EXPECT_EQ(mixer_page_fader1_transition_get(), -1);
}

TEST_F(GuiPages, BlurRingWrapsAfterEight) {
    static const char* const names[6] = {"motion", "lumasatur", "luma", "horizontal", "vertical", "gausian"};
    mixer.blur_seq_write = 0;
    for (int i = 0; i < 9; i++) mixer_page_blur_set((i + 1) % 6);
    // types 1, 2, 3, 4, 5, 0, 1, 2 fill the ring; the ninth (3) goes over the first
    EXPECT_EQ(mixer.blur_seq_write, 1);
    EXPECT_STREQ(mixer.blur_seq_names[0], "horizontal");
    EXPECT_STREQ(mixer.blur_seq_names[1], "luma");
    EXPECT_STREQ(mixer.blur_seq_names[5], "motion");
    EXPECT_STREQ(mixer.blur_seq_names[7], "luma");
    EXPECT_STREQ(mixer.blur_name, "horizontal");
    EXPECT_EQ(mixer_page_blur_get(), 3);
    int blurs = 0;
    for (TimelineEvent* e = &timeline_first; e && e->key; e = e->next) blurs += !strcmp(e->key, "blur");
    EXPECT_EQ(blurs, 9);
    // a write index out of the ring's range lands inside it
    mixer.blur_seq_write = 13;
    mixer_page_blur_set(5);
    EXPECT_STREQ(mixer.blur_seq_names[5], names[5]);
    EXPECT_EQ(mixer.blur_seq_write, 6);
    mixer.blur_seq_write = -3;
    mixer_page_blur_set(3);
    EXPECT_STREQ(mixer.blur_seq_names[5], names[3]);
    // a click on the list's "vertical"
    show_mixer_page();
    drive(42 + 12, 8, 2, 2, 0, 1);
    EXPECT_STREQ(mixer.blur_name, "vertical");
    EXPECT_EQ(last_event("blur"), "blur|vertical|5000");
}

TEST_F(GuiPages, MapWheelRefusedMidFadeWithGenerator) {
    fader_maps_free();
    for (int i = 0; i < 3; i++) {
        Picture p = {};
        picture_create8(&p, render_width, render_height);
        ASSERT_NE(p.pixels, nullptr);
        memset(p.pixels, 40 * i, (size_t)render_width * render_height);
        ASSERT_EQ(fader_map_add((uint8_t)('A' + i), &p, "test map"), 1);
    }
    show_mixer_page();
    struct Case {
        int gen_on, level, map, wheel, expected;
    } cases[] = {
        {1, 100, 1, 1, 1},   // generator on, mid-fade: refused
        {1, 1, 1, -1, 1},
        {1, 254, 1, 1, 1},
        {1, 0, 1, 1, 2},     // at the ends it steps
        {1, 255, 2, 1, 0},   // with wrap
        {0, 100, 0, -1, 2},  // generator off: steps, wrapping down
    };
    for (const Case& c : cases) {
        mixer.cross_fade_gen.on = c.gen_on;
        mixer.cross_fade = c.level;
        mixer.fader_map = c.map;
        drive(15, 11, 5, 5, c.wheel, 0);
        EXPECT_EQ(mixer.fader_map, c.expected) << "gen " << c.gen_on << " level " << c.level;
    }
    // the picture shows the selected map's thumbnail
    mixer.cross_fade_gen.on = 0;
    mixer.fader_map = 2;
    pass();
    const GuiPictureRecord* pic = (const GuiPictureRecord*)row_at(GUI_KIND_PICTURE, 15, 11)->data;
    EXPECT_EQ(((const uint8_t*)pic->picture->pixels)[0], 80);
    // invert asks the mixer for the inversion
    drive(11, 11, 1, 1, 0, 1);
    EXPECT_EQ(mixer.fader.invert, 1);
    // fader 2's picture steps fader2_map
    mixer.cross_fade2_gen.on = 1;
    mixer.cross_fade2 = 128;
    mixer.fader2_map = 0;
    drive(35, 11, 5, 5, 1, 0);
    EXPECT_EQ(mixer.fader2_map, 0);
    mixer.cross_fade2 = 0;
    drive(35, 11, 5, 5, 1, 0);
    EXPECT_EQ(mixer.fader2_map, 1);
    fader_maps_free();
}

TEST_F(GuiPages, FocusCaption) {
    const struct {
        int focus;
        const char* text;
    } cases[] = {{0, "#80#src1"}, {1, "#90#src2"}, {2, "#A0#src3"}, {3, "#F7#mstr"}, {4, "none"},
                 {5, "#10#mix1"}, {6, "#20#mix2"}, {7, "#E7#mix3"}, {8, "none"},     {-1, "none"}};
    int saved = input_focus;
    for (const auto& c : cases) {
        input_focus = c.focus;
        EXPECT_STREQ(focus_caption(0, nullptr), c.text) << c.focus;
    }
    input_focus = 5;
    gui_keyboard_claim = 1;
    EXPECT_STREQ(focus_caption(0, nullptr), "#B7#IGUI");
    engine.caps_lock = 1;
    EXPECT_STREQ(focus_caption(0, nullptr), "#C4#TRIG");
    engine.caps_lock = 0;
    gui_keyboard_claim = 0;
    input_focus = saved;

    gui_fx_link = 0;
    EXPECT_STREQ(fx_page_caption(0, nullptr), "#F7#mst#01# pfx");
    gui_fx_link = 1;
    EXPECT_STREQ(fx_page_caption(0, nullptr), "#F7#mst#00# #F7#src");
    gui_fx_link = 0;
}

// Output page.

TEST_F(GuiPages, OutlineStyleTable) {
    const int views[8] = {0, 7, 5, 6, 1, 2, 3, 4};
    output_page_build();
    for (int style = 0; style < 8; style++) {
        output_page_outline_select(style);
        EXPECT_EQ(mixer.view_mode, views[style]) << style;
        EXPECT_EQ(output_page_current_style(), style);
    }
    output_page_outline_select(8);
    EXPECT_EQ(mixer.view_mode, 4);
}

TEST_F(GuiPages, OutputPageKeys) {
    output_page_build();
    gui_panel_show(&output_page_panel);
    gui_panel_show(&monitor_page_panel);
    pass();
    mixer_set_view_mode(7);
    int redraws = output_page.frame_redraws;
    gui_main_input_key(0x78, 0x43, 0, 0, 1);  // Shift + F9
    EXPECT_EQ(mixer.view_mode, 7);
    EXPECT_EQ(output_page.frame_redraws, redraws);
    gui_main_input_key(0x70, 0x3B, 0, 0, 0);  // F1 without Shift
    EXPECT_EQ(mixer.view_mode, 7);
    gui_main_input_key(0x70, 0x3B, 0, 0, 1);  // Shift + F1, twice
    gui_main_input_key(0x70, 0x3B, 0, 0, 1);
    EXPECT_EQ(mixer.view_mode, 0);
    EXPECT_EQ(output_page.frame_redraws, redraws + 1);
    gui_main_input_key(0x77, 0x42, 0, 0, 1);  // Shift + F8
    EXPECT_EQ(mixer.view_mode, 4);

    // Shift + F12: turning the second preview off redraws the whole GUI
    engine.output_page_flag = 0;
    pass(4);
    const int far_cell = 95 * GUI_COLUMNS + 127;
    // a full redraw marks every cell changed (its previous colour forgotten)
    EXPECT_NE(gui_cells.prev_colour[far_cell], 0xFF);
    gui_main_input_key(0x7B, 0x58, 0, 0, 1);
    EXPECT_EQ(engine.output_page_flag, 1);
    EXPECT_NE(gui_cells.prev_colour[far_cell], 0xFF);
    gui_main_input_key(0x7B, 0x58, 0, 0, 1);
    EXPECT_EQ(engine.output_page_flag, 0);
    EXPECT_EQ(gui_cells.prev_colour[far_cell], 0xFF);
}

TEST_F(GuiPages, OutlineChangeLeavesTheMixerPageAlone) {
    // the outline's clear puts the background strip at y 488: the mixer page lies below it
    output_page_build();
    gui_panel_show(&output_page_panel);
    mixer_page_build();
    gui_panel_show(&mixer_page_panel);
    pass();
    const int top = MIXER_PAGE_ROW * 8;
    EXPECT_GE(top, 480 + 8 + 8);
    std::vector<uint32_t> before(surface.begin() + (size_t)top * GUI_WIDTH,
                                 surface.begin() + (size_t)(top + 8) * GUI_WIDTH);
    gui_main_input_key(0x71, 0x3C, 0, 0, 1);  // Shift + F2
    pass();
    std::vector<uint32_t> after(surface.begin() + (size_t)top * GUI_WIDTH,
                                surface.begin() + (size_t)(top + 8) * GUI_WIDTH);
    EXPECT_EQ(after, before);
    EXPECT_EQ(surface[(size_t)488 * GUI_WIDTH + 8], 0x202020u);  // the strip itself
}

TEST_F(GuiPages, MarkersScaledFromTheRenderSize) {
    int saved_w = render_width, saved_h = render_height;
    render_width = 1280;
    render_height = 720;
    output_page_build();
    gui_surface_set(surface.data(), GUI_WIDTH * 4);
    mixer_set_view_mode(0);
    const int zx[6] = {640, 1278, 200, 1000, 1000, 1000}, zy[6] = {360, 0, 100, 600, 600, 600};
    for (int i = 0; i < 6; i++) input_state.zone_x[i] = zx[i], input_state.zone_y[i] = zy[i];
    gui_set_mouse(900, 700);  // off the preview: all six markers
    output_page_markers_draw(0, 0);
    auto at = [this](int x, int y) { return surface[(size_t)y * GUI_WIDTH + x]; };
    EXPECT_EQ(at(320, 240), 0xFFFFFFu);  // zone 0 at the centre
    EXPECT_EQ(at(639, 0), 0xFF8080u);    // zone 1 at the right edge, cut at the preview
    EXPECT_EQ(at(640, 0), BACKGROUND);
    EXPECT_EQ(at(644, 0), BACKGROUND);
    EXPECT_EQ(at(100, 66), 0x80FF80u);   // zone 2: 200 x 640 / 1280, 100 x 480 / 720
    EXPECT_EQ(at(500, 400), 0x40FFFFu);  // zone 5 drawn over 3 and 4
    EXPECT_EQ(gui_clip.x1, GUI_WIDTH - 1);
    EXPECT_EQ(gui_clip.y1, GUI_HEIGHT - 1);

    // the mouse over the preview: only the zone it steers
    surface.assign(surface.size(), BACKGROUND);
    gui_set_mouse(10, 10);
    output_page_markers_draw(0, 0);
    EXPECT_EQ(at(320, 240), 0xFFFFFFu);
    EXPECT_EQ(at(100, 66), BACKGROUND);
    // a single slot in the preview: no markers
    surface.assign(surface.size(), BACKGROUND);
    mixer_set_view_mode(1);
    gui_set_mouse(900, 700);
    output_page_markers_draw(0, 0);
    EXPECT_EQ(at(320, 240), BACKGROUND);
    render_width = saved_w;
    render_height = saved_h;
}

TEST_F(GuiPages, PreviewMouseCapture) {
    output_page_build();
    gui_panel_show(&output_page_panel);
    gui_main_input_mouse(100, 100, 1, 0, 0, 0);
    EXPECT_TRUE(gui_capture.active);
    gui_main_input_mouse(100, 100, 0, 0, 0, 0);  // released inside: still held
    EXPECT_TRUE(gui_capture.active);
    gui_main_input_mouse(700, 100, 0, 0, 0, 0);  // outside with the buttons up: let go
    EXPECT_FALSE(gui_capture.active);
    gui_main_input_mouse(100, 100, 0, 0, 0, 0);  // moving over it takes nothing
    EXPECT_FALSE(gui_capture.active);
}

TEST_F(GuiPages, MonitorRecordsText) {
    char text[512];
    recording_on = 0;
    monitor_records_text(text, sizeof text);
    EXPECT_STREQ(text, "RECORD DISABLED");
    recording_on = 1;
    for (int i = 1; i <= 7; i++) {
        std::string key = "k" + std::to_string(i), value = "v" + std::to_string(i);
        timeline_record(i * 1000, key.c_str(), i % 2 ? value.c_str() : nullptr, 1);
    }
    show_time = 4000;
    monitor_records_text(text, sizeof text);
    EXPECT_STREQ(text,
                 "00:00:02.000,k2\r\n00:00:03.000,k3,v3\r\n00:00:04.000,k4\r\n00:00:05.000,k5,v5\r\n"
                 "00:00:06.000,k6\r\n");
    show_time = 90000;  // past the end: the last five
    monitor_records_text(text, sizeof text);
    EXPECT_EQ(std::string(text).substr(0, 17), "00:00:03.000,k3,v");
    // a short buffer stays terminated
    monitor_records_text(text, 10);
    EXPECT_EQ(strlen(text), 9u);
}

TEST_F(GuiPages, MonitorTabsDrawIntoTheBox) {
    output_page_build();
    gui_panel_show(&output_page_panel);
    gui_panel_show(&monitor_page_panel);
    pass();
    // a click on the log tab
    gui_main_input_mouse(MONITOR_X + 96 + 3, MONITOR_Y - 8 + 3, 1, 0, 0, 0);
    gui_main_input_mouse(MONITOR_X + 96 + 3, MONITOR_Y - 8 + 3, 0, 0, 0, 0);
    EXPECT_EQ(output_page.monitor_tab, 3);
    monitor_tab_select(4);
    pass();
    // "NO MIDI PRESENT" in the box: some text pixels, the box frame around it
    int lit = 0;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 90; x++) lit += surface[(size_t)(MONITOR_Y + y) * GUI_WIDTH + MONITOR_X + x] == 0xC0C0C0;
    EXPECT_GT(lit, 20);
    EXPECT_EQ(surface[(size_t)(MONITOR_Y - 1) * GUI_WIDTH + MONITOR_X + 10], 0x808080u);
    monitor_tab_select(9);
    EXPECT_EQ(output_page.monitor_tab, 4);
}

}  // namespace
