#include "gui/page_fx.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "base/frame.h"
#include "base/util.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/page_chain.h"
#include "gui/page_combo.h"
#include "gui/panel.h"
#include "gui/widgets.h"
#include "mixer/module.h"
#include "mixer/sources.h"
#include "posteffects/posteffects.h"

const uint32_t gui_fx_colours[4] = {0xFFD8D8, 0xD8FFD8, 0xD8D8FF, 0xC8C8C8};
uint8_t gui_fx_link;
int gui_fx_key_tab = -1;
int gui_fx_key_time;
void (*gui_fx_link_slot_tab)(int tab);

GuiPanel gui_fx_panels[4];
GuiPanel master_fx_panel1, master_fx_panel2;

void gui_fx_colour_rgb(int instance, uint8_t* rgb) {
    uint32_t c = gui_fx_colours[instance & 3];
    rgb[0] = (uint8_t)(c >> 16);
    rgb[1] = (uint8_t)(c >> 8);
    rgb[2] = (uint8_t)c;
}

// ---- master_fx_page_callbacks: the master pages' get/set pairs, each on the working state ----

// The colour pickers take bytes: the low byte of a colour field that always holds 0..255.
static_assert(std::endian::native == std::endian::little, "the pickers write the low byte of the colour fields");
static uint8_t* low_byte(int32_t* field) { return reinterpret_cast<uint8_t*>(field); }

namespace master_fx_page_callbacks {

static PosteffectState* W() { return &posteffect_working_state; }

// strobo_ramp_dir goes with the switch, as the keys and the parameter lines set them
static int strobo_get() { return W()->strobo ? 1 : 0; }
static void strobo_set(int v) { W()->strobo = W()->strobo_ramp_dir = (uint8_t)(v != 0); }

static int zoom2x_get() { return W()->zoom2x ? 1 : 0; }
static void zoom2x_set(int v) { W()->zoom2x = W()->zoom2x_target = (uint8_t)(v != 0); }

static void zoom2x_pad_update(int* x, int* y) {
    *x = W()->zoom2x_pos_x;
    *y = W()->zoom2x_pos_y;
}
static void zoom2x_pad_set(int x, int y) {
    W()->zoom2x_pos_x = x;
    W()->zoom2x_pos_y = y;
}

// Taking asks the next chain run for the picture; freeing lets the slot run again.
static int screenshot_get() { return W()->screenshot_shown ? 1 : 0; }
static void screenshot_set(int v) {
    if (v && !W()->screenshot_shown)
        W()->screenshot_request = 1;
    else if (!v)
        W()->screenshot_shown = W()->screenshot_request = 0;
}

// The GN knobs work on the generator the selector shows.
static int gen_selected;
static Generator* gen() { return &W()->generators[gen_selected & 3]; }
static int gen_select_get() { return gen_selected; }
static void gen_select_set(int i) { gen_selected = clamp_int(i, 0, 3); }
static int gen_rand_get() { return gen()->rand; }
static void gen_rand_set(int v) { gen()->rand = v; }
static int gen_sin_get() { return gen()->sin; }
static void gen_sin_set(int v) { gen()->sin = v; }
static int gen_freq_get() { return gen()->freq; }
static void gen_freq_set(int v) { gen()->freq = v; }
static int gen_hold_get() { return gen()->hold; }
static void gen_hold_set(int v) { gen()->hold = v; }

static const char* font_caption(int i) {
    return i >= 0 && i < posteffect_font_count ? posteffect_fonts[i].name : "";
}

// The counter reloads from the frame count while GAPPER is off, as the parameter line does.
static int gapper_frames_get() { return W()->gapper_frames; }
static void gapper_frames_set(int v) { W()->gapper_frames = W()->gapper_count = clamp_int(v, 2, 64); }

// The lens and twirl levels are one module-wide pair; the kind picks which the knob turns.
static int lens_kind_get() { return W()->lens_twirl_kind ? 1 : 0; }
static void lens_kind_set(int i) { W()->lens_twirl_kind = (uint8_t)(i != 0); }
static int lens_level_get() { return W()->lens_twirl_kind ? twirl_level : lens_level; }
static void lens_level_set(int v) {
    if (W()->lens_twirl_kind)
        twirl_level = clamp_int(v, 0, 255);
    else
        lens_level = clamp_int(v, 0, 255);
}

// off, clockwise, counter-clockwise
static int rotation_get() { return W()->rotate_90 ? 1 + (W()->rotate_90_dir ? 1 : 0) : 0; }
static void rotation_set(int i) {
    W()->rotate_90 = (uint8_t)(i != 0);
    if (i) W()->rotate_90_dir = (uint8_t)(i == 2);
}

static int offset_icon_shown = -2;
static void offset_icon_update(GuiPictureRecord* r) {
    int map = W()->offset_map;
    r->picture = map >= 0 && map < offset_map_count ? &offset_maps[map].icon : nullptr;
    if (map != offset_icon_shown) r->redraw = gui_redraw_count;
    offset_icon_shown = map;
}

static void link_click(int i) { gui_fx_subpage_select(gui_selected_fx, i); }

}  // namespace master_fx_page_callbacks

static GuiNumberRecord master_fx_offset_map_number = {"", 0, 0, &posteffect_working_state.offset_map, 0};
static GuiPictureRecord master_fx_offset_icon = {nullptr, nullptr, master_fx_page_callbacks::offset_icon_update, 0};
static const GuiChoiceItem master_fx_link_items[] = {
    {0, 0, "#0b#page1", nullptr}, {7, 0, "#0b#page2", nullptr}, {14, 0, "#0b#chain", nullptr}, {21, 0, "#0b#combo", nullptr}};
static GuiLinkListRecord master_fx_links = {4, master_fx_page_callbacks::link_click, master_fx_link_items};
static GuiButtonRecord master_fx_rst_button = {"#09#~175~RST~134~", master_fx_page_rst};

// ---- the master pages' widgets, group by group down three columns ----

static const GuiCaption captions_normal_light_shadow[] = {{"normal", nullptr}, {"light", nullptr}, {"shadow", nullptr}};
static const GuiCaption captions_fader[] = {{"cross", nullptr}, {"lumakey", nullptr}, {"lumashade", nullptr}, {"colorize", nullptr}, {"add", nullptr}, {"addsatur", nullptr}, {"dif", nullptr}, {"offset", nullptr}, {"lumacut", nullptr}, {"lumacutinv", nullptr}};
static const GuiCaption captions_luma_rgb[] = {{"luma", nullptr}, {"rgb", nullptr}};
static const GuiCaption captions_gn1_gn2_gn3_gn4[] = {{"gn1", nullptr}, {"gn2", nullptr}, {"gn3", nullptr}, {"gn4", nullptr}};
static const GuiCaption captions_n8_16[] = {{"8", nullptr}, {"16", nullptr}};
static const GuiCaption captions_n0_1_2_3_4_5_6_7[] = {{"0", nullptr}, {"1", nullptr}, {"2", nullptr}, {"3", nullptr}, {"4", nullptr}, {"5", nullptr}, {"6", nullptr}, {"7", nullptr}};
static const GuiCaption captions_screenshot[] = {{"#05#~160~~161~#00# take", nullptr}, {"#01#~162~~163~#00# free", nullptr}};
static const GuiCaption captions_switch[] = {{"#05#~160~~161~", nullptr}, {"#01#~162~~163~", nullptr}};
static const GuiCaption captions_v1_v2[] = {{"v1", nullptr}, {"v2", nullptr}};
static const GuiCaption captions_x_y_z[] = {{"x", nullptr}, {"y", nullptr}, {"z", nullptr}};
static const GuiCaption captions_light_dark[] = {{"light", nullptr}, {"dark", nullptr}};
static const GuiCaption captions_r_b_r_g[] = {{"r-b", nullptr}, {"r-g", nullptr}};
static const GuiCaption captions_copper[] = {{"left", nullptr}, {"right", nullptr}, {"top", nullptr}, {"bottom", nullptr}, {"all", nullptr}, {"left_right", nullptr}, {"top_bottom", nullptr}};
static const GuiCaption captions_countour[] = {{"cntr_luma", nullptr}, {"light_luma", nullptr}, {"dark_luma", nullptr}, {"cntr_rgb", nullptr}, {"light_rgb", nullptr}, {"dark_rgb", nullptr}};
static const GuiCaption captions_n1_2_3_4_5[] = {{"1", nullptr}, {"2", nullptr}, {"3", nullptr}, {"4", nullptr}, {"5", nullptr}};
static const GuiCaption captions_lens_twirl[] = {{"lens", nullptr}, {"twirl", nullptr}};
static const GuiCaption captions_luma[] = {{"light_luma", nullptr}, {"dark_luma", nullptr}, {"light_rgb", nullptr}, {"dark_rgb", nullptr}};
static const GuiCaption captions_rotation[] = {{"#05#~160~~161~#00# off", nullptr}, {"#01#~162~~163~#00# cw ", nullptr}, {"#01#~162~~163~#00# ccw", nullptr}};
static const GuiCaption captions_hor_ver_skew_hor_skew_ver[] = {{"hor", nullptr}, {"ver", nullptr}, {"skew_hor", nullptr}, {"skew_ver", nullptr}};
static const GuiCaption captions_wire_luma_flat_luma[] = {{"wire_luma", nullptr}, {"flat_luma", nullptr}};
static const GuiCaption captions_vertical3d[] = {{"line_luma", nullptr}, {"line_rgb", nullptr}, {"wire_luma", nullptr}, {"wire_rgb", nullptr}, {"alfa_luma", nullptr}};
static const GuiCaption captions_down_up_right_master[] = {{"down", nullptr}, {"up", nullptr}, {"right", nullptr}, {"master", nullptr}};
static const char* master_fx_page1_label1 = "#0e#BCGR";
static GuiRgbRecord master_fx_page1_rgb2 = {low_byte(&posteffect_working_state.low_color_r), low_byte(&posteffect_working_state.low_color_g), low_byte(&posteffect_working_state.low_color_b), -1, 0, {}, 0, 0};
static const char* master_fx_page1_label3 = "#03#r";
static GuiNumberRecord master_fx_page1_number4 = {"", 0, 255, &posteffect_working_state.low_color_r, 0};
static const char* master_fx_page1_label5 = "#03#g";
static GuiNumberRecord master_fx_page1_number6 = {"", 0, 255, &posteffect_working_state.low_color_g, 0};
static const char* master_fx_page1_label7 = "#03#b";
static GuiNumberRecord master_fx_page1_number8 = {"", 0, 255, &posteffect_working_state.low_color_b, 0};
static const char* master_fx_page1_label9 = "#0e#BLUR";
static GuiToggleRecord master_fx_page1_toggle10 = {&posteffect_working_state.blur, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label11 = "#03#size";
static GuiNumberRecord master_fx_page1_number12 = {"", 1, 6, &posteffect_working_state.blur_size, 0};
static const char* master_fx_page1_label13 = "#0e#DIFFERENCE";
static GuiToggleRecord master_fx_page1_toggle14 = {&posteffect_working_state.difference, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label15 = "#03#type";
static GuiSelectorRecord master_fx_page1_selector16 = {3, &posteffect_working_state.difference_type, -1, captions_normal_light_shadow};
static const char* master_fx_page1_label17 = "#0e#EMBOSS";
static GuiToggleRecord master_fx_page1_toggle18 = {&posteffect_working_state.emboss, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label19 = "#03#type";
static GuiSelectorRecord master_fx_page1_selector20 = {3, &posteffect_working_state.emboss_type, -1, captions_normal_light_shadow};
static GuiBarRecord master_fx_page1_bar21 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 127, &posteffect_working_state.emboss_level, 0, 0, nullptr, {}};
static GuiXyPadRecord master_fx_page1_pad22 = {64, 24, -32, 32, -32, 32, &posteffect_working_state.emboss_x, &posteffect_working_state.emboss_y, 0, 0, nullptr, 0, {}};
static GuiNumberRecord master_fx_page1_number23 = {"", -32, 32, &posteffect_working_state.emboss_x, 0};
static GuiNumberRecord master_fx_page1_number24 = {"", -32, 32, &posteffect_working_state.emboss_y, 0};
static const char* master_fx_page1_label25 = "#0e#FEEDBACK";
static GuiToggleRecord master_fx_page1_toggle26 = {&posteffect_working_state.feedback, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page1_bar27 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 255, &posteffect_working_state.feedback_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page1_modsrc28 = {{1, 2}, &posteffect_working_state.feedback_level_gen, 0, 0, -1, 0};
static const char* master_fx_page1_label29 = "#03#fadr";
static GuiSelectorRecord master_fx_page1_selector30 = {10, &posteffect_working_state.feedback_fader, -1, captions_fader};
static const char* master_fx_page1_label31 = "#03#down";
static GuiToggleRecord master_fx_page1_toggle32 = {&posteffect_working_state.feedback_level_dir, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label33 = "#0e#FLIP";
static const char* master_fx_page1_label34 = "#03#hor";
static GuiToggleRecord master_fx_page1_toggle35 = {&posteffect_working_state.flip_hor, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label36 = "#03#ver";
static GuiToggleRecord master_fx_page1_toggle37 = {&posteffect_working_state.flip_ver, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label38 = "#0e#FONT";
static GuiToggleRecord master_fx_page1_toggle39 = {&posteffect_working_state.font, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label40 = "#03#face";
static GuiSelectorTextRecord master_fx_font_face_selector = {0, &posteffect_working_state.font_face, -1, master_fx_page_callbacks::font_caption};
static const char* master_fx_page1_label42 = "#03#mix";
static GuiSelectorRecord master_fx_page1_selector43 = {2, &posteffect_working_state.font_mix, -1, captions_luma_rgb};
static const char* master_fx_page1_label44 = "#0e#FRNT";
static GuiRgbRecord master_fx_page1_rgb45 = {low_byte(&posteffect_working_state.high_color_r), low_byte(&posteffect_working_state.high_color_g), low_byte(&posteffect_working_state.high_color_b), -1, 0, {}, 0, 0};
static const char* master_fx_page1_label46 = "#03#r";
static GuiNumberRecord master_fx_page1_number47 = {"", 0, 255, &posteffect_working_state.high_color_r, 0};
static const char* master_fx_page1_label48 = "#03#g";
static GuiNumberRecord master_fx_page1_number49 = {"", 0, 255, &posteffect_working_state.high_color_g, 0};
static const char* master_fx_page1_label50 = "#03#b";
static GuiNumberRecord master_fx_page1_number51 = {"", 0, 255, &posteffect_working_state.high_color_b, 0};
static const char* master_fx_page1_label52 = "#0e#GN";
static GuiSelectorCbRecord master_fx_page1_selcb53 = {4, master_fx_page_callbacks::gen_select_get, master_fx_page_callbacks::gen_select_set, -1, captions_gn1_gn2_gn3_gn4};
static GuiKnobCbRecord master_fx_page1_knobcb54 = {0, 255, master_fx_page_callbacks::gen_rand_get, master_fx_page_callbacks::gen_rand_set, 0, 0, {}};
static GuiKnobCbRecord master_fx_page1_knobcb55 = {0, 255, master_fx_page_callbacks::gen_sin_get, master_fx_page_callbacks::gen_sin_set, 0, 0, {}};
static GuiKnobCbRecord master_fx_page1_knobcb56 = {0, 255, master_fx_page_callbacks::gen_freq_get, master_fx_page_callbacks::gen_freq_set, 0, 0, {}};
static GuiKnobCbRecord master_fx_page1_knobcb57 = {0, 255, master_fx_page_callbacks::gen_hold_get, master_fx_page_callbacks::gen_hold_set, 0, 0, {}};
static const char* master_fx_page1_label58 = "#03#rnd";
static const char* master_fx_page1_label59 = "#03#sin";
static const char* master_fx_page1_label60 = "#03#frq";
static const char* master_fx_page1_label61 = "#03#hld";
static const char* master_fx_page1_label62 = "#0e#GRAY";
static GuiToggleRecord master_fx_page1_toggle63 = {&posteffect_working_state.gray, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label64 = "#0e#LEVELS";
static GuiBarRecord master_fx_page1_bar65 = {GUI_BAR_HORIZONTAL, "#03#r ", 5, 1, 0, 255, &posteffect_working_state.red_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page1_modsrc66 = {{1, 2}, &posteffect_working_state.red_level_gen, 0, 0, -1, 0};
static GuiBarRecord master_fx_page1_bar67 = {GUI_BAR_HORIZONTAL, "#03#g ", 5, 1, 0, 255, &posteffect_working_state.green_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page1_modsrc68 = {{1, 2}, &posteffect_working_state.green_level_gen, 0, 0, -1, 0};
static GuiBarRecord master_fx_page1_bar69 = {GUI_BAR_HORIZONTAL, "#03#b ", 5, 1, 0, 255, &posteffect_working_state.blue_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page1_modsrc70 = {{1, 2}, &posteffect_working_state.blue_level_gen, 0, 0, -1, 0};
static const char* master_fx_page1_label71 = "#0e#MIRROR";
static const char* master_fx_page1_label72 = "#03#hor";
static GuiToggleRecord master_fx_page1_toggle73 = {&posteffect_working_state.mirror_hor, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label74 = "#03#ver";
static GuiToggleRecord master_fx_page1_toggle75 = {&posteffect_working_state.mirror_ver, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label76 = "#0e#MIRROR SMOOTH";
static const char* master_fx_page1_label77 = "#03#hor";
static GuiToggleRecord master_fx_page1_toggle78 = {&posteffect_working_state.mirror_hor_cross, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label79 = "#03#ver";
static GuiToggleRecord master_fx_page1_toggle80 = {&posteffect_working_state.mirror_ver_cross, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label81 = "#0e#MOSAIC";
static GuiToggleRecord master_fx_page1_toggle82 = {&posteffect_working_state.mosaic, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page1_bar83 = {GUI_BAR_HORIZONTAL, "#03#size ", 5, 1, 0, 255, &posteffect_working_state.mosaic_size, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page1_modsrc84 = {{1, 2}, &posteffect_working_state.mosaic_size_gen, 0, 0, -1, 0};
static const char* master_fx_page1_label85 = "#03#8/16";
static GuiToggleRecord master_fx_page1_toggle86 = {&posteffect_working_state.mosaic_8_16, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label87 = "#03#type";
static GuiSelectorRecord master_fx_page1_selector88 = {2, &posteffect_working_state.mosaic_8_16_type, -1, captions_n8_16};
static const char* master_fx_page1_label89 = "#0e#NEGA";
static GuiToggleRecord master_fx_page1_toggle90 = {&posteffect_working_state.nega, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label91 = "#0e#OFFSET";
static GuiToggleRecord master_fx_page1_toggle92 = {&posteffect_working_state.offset, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page1_bar93 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 255, &posteffect_working_state.offset_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page1_modsrc94 = {{1, 2}, &posteffect_working_state.offset_level_gen, 0, 0, -1, 0};
static const char* master_fx_page1_label95 = "#03#aa";
static GuiToggleRecord master_fx_page1_toggle96 = {&posteffect_working_state.offset_antialias, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label97 = "#03#map";
static const char* master_fx_page1_label98 = "#0e#POSITION";
static GuiScopeRecord master_fx_page1_scope99 = {8, 2, &posteffect_working_state.shift_x, &posteffect_working_state.shift_x, 8, {}};
static GuiNumberRecord master_fx_page1_number100 = {"", -64, 64, &posteffect_working_state.shift_x, 0};
static GuiScopeRecord master_fx_page1_scope101 = {8, 2, &posteffect_working_state.shift_y, &posteffect_working_state.shift_y, 8, {}};
static GuiNumberRecord master_fx_page1_number102 = {"", -64, 64, &posteffect_working_state.shift_y, 0};
static const char* master_fx_page1_label103 = "#03#dly";
static GuiKnobRecord master_fx_page1_knob104 = {0, 255, &posteffect_working_state.shift_delay, 0, 0, {}};
static const char* master_fx_page1_label105 = "#0e#RASTER";
static GuiToggleRecord master_fx_page1_toggle106 = {&posteffect_working_state.raster, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label107 = "#03#type";
static GuiSelectorRecord master_fx_page1_selector108 = {8, &posteffect_working_state.raster_type, -1, captions_n0_1_2_3_4_5_6_7};
static const char* master_fx_page1_label109 = "#0e#SCREENSHOT";
static GuiCycleRecord master_fx_page1_cycle110 = {2, 0, master_fx_page_callbacks::screenshot_get, master_fx_page_callbacks::screenshot_set, captions_screenshot};
static const char* master_fx_page1_label111 = "#0e#STROBO";
static GuiCycleRecord master_fx_page1_cycle112 = {2, 0, master_fx_page_callbacks::strobo_get, master_fx_page_callbacks::strobo_set, captions_switch};
static const char* master_fx_page1_label113 = "#03#dly";
static GuiNumberRecord master_fx_page1_number114 = {"", 0, 255, &posteffect_working_state.strobo_delay, 0};
static const char* master_fx_page1_label115 = "#03#xfd";
static GuiToggleRecord master_fx_page1_toggle116 = {&posteffect_working_state.strobo_xfd, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page1_label117 = "#0e#ZOOM";
static GuiToggleRecord master_fx_page1_toggle118 = {&posteffect_working_state.zoom, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page1_bar119 = {GUI_BAR_HORIZONTAL, "#03#size ", 5, 1, 0, 320, &posteffect_working_state.zoom_size, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page1_modsrc120 = {{1, 2}, &posteffect_working_state.zoom_size_gen, 0, 0, -1, 0};
static const char* master_fx_page1_label121 = "#03#2x";
static GuiCycleRecord master_fx_page1_cycle122 = {2, 0, master_fx_page_callbacks::zoom2x_get, master_fx_page_callbacks::zoom2x_set, captions_switch};
static GuiXyPadCbRecord master_fx_zoom2x_pad = {64, 24, 0, 1, 0, 1, master_fx_page_callbacks::zoom2x_pad_update, master_fx_page_callbacks::zoom2x_pad_set, nullptr, 0, {}, 0, 0, -1, -1};
static const char* master_fx_page1_label124 = "#03#mouse";
static GuiToggleRecord master_fx_page1_toggle125 = {&posteffect_working_state.zoom2x_mouse, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page2_label126 = "#0e#GAMMA";
static GuiToggleRecord master_fx_page2_toggle127 = {&posteffect_working_state.gamma, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar128 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 255, &posteffect_working_state.gamma_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc129 = {{1, 2}, &posteffect_working_state.gamma_level_gen, 0, 0, -1, 0};
static const char* master_fx_page2_label130 = "#0e#KALEIDO";
static GuiToggleRecord master_fx_page2_toggle131 = {&posteffect_working_state.kaleido, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_kaleido_size_bar = {GUI_BAR_HORIZONTAL, "#03#size ", 5, 1, 32, 720, &posteffect_working_state.kaleido_size, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc133 = {{1, 2}, &posteffect_working_state.kaleido_size_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector134 = {2, &posteffect_working_state.kaleido_type, -1, captions_v1_v2};
static GuiKnobRecord master_fx_page2_knob135 = {-64, 64, &posteffect_working_state.kaleido_rot, 0, 0, {}};
static GuiXyPadRecord master_fx_page2_pad136 = {64, 24, -64, 64, -64, 64, &posteffect_working_state.kaleido_pos_x, &posteffect_working_state.kaleido_pos_y, 0, 0, nullptr, 0, {}};
static const char* master_fx_page2_label137 = "#0e#MERGE";
static GuiToggleRecord master_fx_page2_toggle138 = {&posteffect_working_state.merge, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar139 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 255, &posteffect_working_state.merge_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc140 = {{1, 2}, &posteffect_working_state.merge_level_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector141 = {10, &posteffect_working_state.merge_fader, -1, captions_fader};
static const char* master_fx_page2_label142 = "#03#down";
static GuiToggleRecord master_fx_page2_toggle143 = {&posteffect_working_state.merge_level_dir, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page2_label144 = "#0e#MERGE SWAP";
static GuiToggleRecord master_fx_page2_toggle145 = {&posteffect_working_state.merge_swap, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page2_label146 = "#0e#MODULO";
static GuiToggleRecord master_fx_page2_toggle147 = {&posteffect_working_state.modulo, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page2_label148 = "#0e#3D PLANE";
static GuiToggleRecord master_fx_page2_toggle149 = {&posteffect_working_state.plane3d, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiKnobRecord master_fx_page2_knob150 = {0, 511, &posteffect_working_state.plane3d_angle_x, 0, 0, {}};
static GuiKnobRecord master_fx_page2_knob151 = {0, 511, &posteffect_working_state.plane3d_angle_y, 0, 0, {}};
static GuiKnobRecord master_fx_page2_knob152 = {0, 511, &posteffect_working_state.plane3d_angle_z, 0, 0, {}};
static const char* master_fx_page2_label153 = "#03#scl";
static GuiNumberRecord master_fx_page2_number154 = {"", 0, 255, &posteffect_working_state.plane3d_scale, 0};
static GuiModSrcRecord master_fx_page2_modsrc155 = {{1, 2}, &posteffect_working_state.plane3d_angle_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector156 = {3, &posteffect_working_state.plane3d_angle_control, -1, captions_x_y_z};
static GuiXyPadRecord master_fx_page2_pad157 = {64, 24, -64, 64, -64, 64, &posteffect_working_state.plane3d_pos_x, &posteffect_working_state.plane3d_pos_y, 0, 0, nullptr, 0, {}};
static const char* master_fx_page2_label158 = "#0e#3D SPHERE";
static GuiToggleRecord master_fx_page2_toggle159 = {&posteffect_working_state.sphere3d, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar160 = {GUI_BAR_HORIZONTAL, "#03#size ", 5, 1, 0, 255, &posteffect_working_state.sphere3d_size, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc161 = {{1, 2}, &posteffect_working_state.sphere3d_size_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector162 = {2, &posteffect_working_state.sphere3d_type, -1, captions_light_dark};
static const char* master_fx_page2_label163 = "#0e#ANAGLYPH";
static GuiToggleRecord master_fx_page2_toggle164 = {&posteffect_working_state.anaglyph, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar165 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 320, &posteffect_working_state.anaglyph_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc166 = {{1, 2}, &posteffect_working_state.anaglyph_level_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector167 = {2, &posteffect_working_state.anaglyph_type, -1, captions_r_b_r_g};
static const char* master_fx_page2_label168 = "#0e#COPPER";
static GuiToggleRecord master_fx_page2_toggle169 = {&posteffect_working_state.copper, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar170 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 255, &posteffect_working_state.copper_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc171 = {{1, 2}, &posteffect_working_state.copper_level_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector172 = {7, &posteffect_working_state.copper_type, -1, captions_copper};
static const char* master_fx_page2_label173 = "#03#shade";
static GuiToggleRecord master_fx_page2_toggle174 = {&posteffect_working_state.copper_shade, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page2_label175 = "#0e#COUNTOUR";
static GuiToggleRecord master_fx_page2_toggle176 = {&posteffect_working_state.countour, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar177 = {GUI_BAR_HORIZONTAL, "#03#step ", 5, 1, 16, 255, &posteffect_working_state.countour_step, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc178 = {{1, 2}, &posteffect_working_state.countour_step_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector179 = {6, &posteffect_working_state.countour_type, -1, captions_countour};
static const char* master_fx_page2_label180 = "#0e#DITHER";
static GuiToggleRecord master_fx_page2_toggle181 = {&posteffect_working_state.dither, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar182 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 127, &posteffect_working_state.dither_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc183 = {{1, 2}, &posteffect_working_state.dither_level_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector184 = {5, &posteffect_working_state.dither_type, -1, captions_n1_2_3_4_5};
static const char* master_fx_page2_label185 = "#0e#EMBOSS BLUR";
static GuiToggleRecord master_fx_page2_toggle186 = {&posteffect_working_state.emboss_blur, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar187 = {GUI_BAR_HORIZONTAL, "#03#size ", 5, 1, 0, 255, &posteffect_working_state.emboss_blur_size, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc188 = {{1, 2}, &posteffect_working_state.emboss_blur_size_gen, 0, 0, -1, 0};
static const char* master_fx_page2_label189 = "#0e#GAPPER";
static GuiToggleRecord master_fx_page2_toggle190 = {&posteffect_working_state.gapper, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page2_label191 = "#03#frms";
static GuiNumberCbRecord master_fx_page2_numbercb192 = {"", 2, 64, master_fx_page_callbacks::gapper_frames_get, master_fx_page_callbacks::gapper_frames_set, 0};
static const char* master_fx_page2_label193 = "#03#xfd";
static GuiToggleRecord master_fx_page2_toggle194 = {&posteffect_working_state.gapper_xfd, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page2_label195 = "#0e#GAUSIAN";
static GuiToggleRecord master_fx_page2_toggle196 = {&posteffect_working_state.gausian, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar197 = {GUI_BAR_HORIZONTAL, "#03#size ", 5, 1, 0, 32, &posteffect_working_state.gausian_size, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc198 = {{1, 2}, &posteffect_working_state.gausian_size_gen, 0, 0, -1, 0};
static const char* master_fx_page2_label199 = "#0e#HISTO DIST";
static GuiToggleRecord master_fx_page2_toggle200 = {&posteffect_working_state.histodistort, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar201 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 320, &posteffect_working_state.histodistort_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc202 = {{1, 2}, &posteffect_working_state.histodistort_level_gen, 0, 0, -1, 0};
static const char* master_fx_page2_label203 = "#0e#HUE";
static GuiToggleRecord master_fx_page2_toggle204 = {&posteffect_working_state.hue, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar205 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 383, &posteffect_working_state.hue_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc206 = {{1, 2}, &posteffect_working_state.hue_level_gen, 0, 0, -1, 0};
static const char* master_fx_page2_label207 = "#0e#LENS/TWIRL";
static GuiToggleRecord master_fx_page2_toggle208 = {&posteffect_working_state.lens_twirl, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiSelectorCbRecord master_fx_page2_selcb209 = {2, master_fx_page_callbacks::lens_kind_get, master_fx_page_callbacks::lens_kind_set, -1, captions_lens_twirl};
static GuiKnobCbRecord master_fx_page2_knobcb210 = {0, 255, master_fx_page_callbacks::lens_level_get, master_fx_page_callbacks::lens_level_set, 0, 0, {}};
static const char* master_fx_page2_label211 = "#0e#LUMA BLUR";
static GuiToggleRecord master_fx_page2_toggle212 = {&posteffect_working_state.luma_blur, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar213 = {GUI_BAR_HORIZONTAL, "#03#size ", 5, 1, 0, 255, &posteffect_working_state.luma_blur_size, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc214 = {{1, 2}, &posteffect_working_state.luma_blur_size_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector215 = {4, &posteffect_working_state.luma_blur_type, -1, captions_luma};
static const char* master_fx_page2_label216 = "#0e#LUMA PIXEL";
static GuiToggleRecord master_fx_page2_toggle217 = {&posteffect_working_state.luma_pixel, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar218 = {GUI_BAR_HORIZONTAL, "#03#size ", 5, 1, 0, 255, &posteffect_working_state.luma_pixel_size, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc219 = {{1, 2}, &posteffect_working_state.luma_pixel_size_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector220 = {4, &posteffect_working_state.luma_pixel_type, -1, captions_luma};
static const char* master_fx_page2_label221 = "#0e#PIX. INTERPOL";
static GuiToggleRecord master_fx_page2_toggle222 = {&posteffect_working_state.pixelate_interpol, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar223 = {GUI_BAR_HORIZONTAL, "#03#size ", 5, 1, 0, 255, &posteffect_working_state.pixelate_interpol_size, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc224 = {{1, 2}, &posteffect_working_state.pixelate_interpol_size_gen, 0, 0, -1, 0};
static const char* master_fx_page2_label225 = "#0e#POSTERIZE";
static GuiToggleRecord master_fx_page2_toggle226 = {&posteffect_working_state.posterize, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar227 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 255, &posteffect_working_state.posterize_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc228 = {{1, 2}, &posteffect_working_state.posterize_level_gen, 0, 0, -1, 0};
static const char* master_fx_page2_label229 = "#0e#ROTATE 90";
static GuiCycleRecord master_fx_page2_cycle230 = {3, 0, master_fx_page_callbacks::rotation_get, master_fx_page_callbacks::rotation_set, captions_rotation};
static const char* master_fx_page2_label231 = "#03#fit";
static GuiToggleRecord master_fx_page2_toggle232 = {&posteffect_working_state.rotate_90_fit, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page2_label233 = "#0e#SATURATION";
static GuiToggleRecord master_fx_page2_toggle234 = {&posteffect_working_state.saturation, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar235 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 127, &posteffect_working_state.saturation_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc236 = {{1, 2}, &posteffect_working_state.saturation_level_gen, 0, 0, -1, 0};
static const char* master_fx_page2_label237 = "#0e#SNAP FMAP";
static GuiToggleRecord master_fx_page2_toggle238 = {&posteffect_working_state.fader_snap, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page2_label239 = "#0e#STRETCH";
static GuiToggleRecord master_fx_page2_toggle240 = {&posteffect_working_state.stretch, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar241 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 255, &posteffect_working_state.stretch_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc242 = {{1, 2}, &posteffect_working_state.stretch_level_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector243 = {4, &posteffect_working_state.stretch_type, -1, captions_hor_ver_skew_hor_skew_ver};
static const char* master_fx_page2_label244 = "#0e#THRESHOLD";
static GuiToggleRecord master_fx_page2_toggle245 = {&posteffect_working_state.trashhold, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar246 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 0, 255, &posteffect_working_state.trashhold_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc247 = {{1, 2}, &posteffect_working_state.trashhold_level_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector248 = {2, &posteffect_working_state.trashhold_mix, -1, captions_luma_rgb};
static const char* master_fx_page2_label249 = "#0e#TILE";
static GuiToggleRecord master_fx_page2_toggle250 = {&posteffect_working_state.tile, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar251 = {GUI_BAR_HORIZONTAL, "#03#size ", 5, 1, 0, 255, &posteffect_working_state.tile_size, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc252 = {{1, 2}, &posteffect_working_state.tile_size_gen, 0, 0, -1, 0};
static const char* master_fx_page2_label253 = "#0e#VECTORIZE";
static GuiToggleRecord master_fx_page2_toggle254 = {&posteffect_working_state.vectorize, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar255 = {GUI_BAR_HORIZONTAL, "#03#lev ", 5, 1, 200, 1000, &posteffect_working_state.vectorize_level, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc256 = {{1, 2}, &posteffect_working_state.vectorize_level_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector257 = {2, &posteffect_working_state.vectorize_type, -1, captions_wire_luma_flat_luma};
static const char* master_fx_page2_label258 = "#0e#VERTICAL 3D";
static GuiToggleRecord master_fx_page2_toggle259 = {&posteffect_working_state.vertical3d, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiBarRecord master_fx_page2_bar260 = {GUI_BAR_HORIZONTAL, "#03#size ", 5, 1, 0, 255, &posteffect_working_state.vertical3d_size, 0, 0, nullptr, {}};
static GuiModSrcRecord master_fx_page2_modsrc261 = {{1, 2}, &posteffect_working_state.vertical3d_size_gen, 0, 0, -1, 0};
static GuiSelectorRecord master_fx_page2_selector262 = {5, &posteffect_working_state.vertical3d_type, -1, captions_vertical3d};
static const char* master_fx_page2_label263 = "#0e#ALLFX";
static GuiToggleRecord master_fx_page2_toggle264 = {&posteffect_working_state.allfx_on, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static const char* master_fx_page2_label265 = "#03#plusfx";
static GuiToggleRecord master_fx_page2_toggle266 = {&posteffect_working_state.plusfx_on, 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
static GuiSelectorRecord master_fx_page2_selector267 = {4, &posteffect_working_state.plusfx_pos, -1, captions_down_up_right_master};

const GuiPageEntry master_fx_page1_table[] = {
    {GUI_KIND_LABEL, 1, 1, (void*)&master_fx_page1_label1},
    {GUI_KIND_RGB, 1, 2, &master_fx_page1_rgb2},
    {GUI_KIND_LABEL, 7, 2, (void*)&master_fx_page1_label3},
    {GUI_KIND_NUMBER, 9, 2, &master_fx_page1_number4},
    {GUI_KIND_LABEL, 7, 7, (void*)&master_fx_page1_label5},
    {GUI_KIND_NUMBER, 9, 7, &master_fx_page1_number6},
    {GUI_KIND_LABEL, 7, 8, (void*)&master_fx_page1_label7},
    {GUI_KIND_NUMBER, 9, 8, &master_fx_page1_number8},
    {GUI_KIND_LABEL, 1, 11, (void*)&master_fx_page1_label9},
    {GUI_KIND_TOGGLE, 14, 11, &master_fx_page1_toggle10},
    {GUI_KIND_LABEL, 1, 12, (void*)&master_fx_page1_label11},
    {GUI_KIND_NUMBER, 7, 12, &master_fx_page1_number12},
    {GUI_KIND_LABEL, 1, 13, (void*)&master_fx_page1_label13},
    {GUI_KIND_TOGGLE, 14, 13, &master_fx_page1_toggle14},
    {GUI_KIND_LABEL, 1, 14, (void*)&master_fx_page1_label15},
    {GUI_KIND_SELECTOR, 6, 14, &master_fx_page1_selector16},
    {GUI_KIND_LABEL, 1, 15, (void*)&master_fx_page1_label17},
    {GUI_KIND_TOGGLE, 14, 15, &master_fx_page1_toggle18},
    {GUI_KIND_LABEL, 1, 16, (void*)&master_fx_page1_label19},
    {GUI_KIND_SELECTOR, 6, 16, &master_fx_page1_selector20},
    {GUI_KIND_BAR, 5, 17, &master_fx_page1_bar21},
    {GUI_KIND_XYPAD, 1, 18, &master_fx_page1_pad22},
    {GUI_KIND_NUMBER, 12, 18, &master_fx_page1_number23},
    {GUI_KIND_NUMBER, 12, 22, &master_fx_page1_number24},
    {GUI_KIND_LABEL, 1, 25, (void*)&master_fx_page1_label25},
    {GUI_KIND_TOGGLE, 14, 25, &master_fx_page1_toggle26},
    {GUI_KIND_BAR, 5, 26, &master_fx_page1_bar27},
    {GUI_KIND_MODSRC_GEN, 12, 26, &master_fx_page1_modsrc28},
    {GUI_KIND_LABEL, 1, 27, (void*)&master_fx_page1_label29},
    {GUI_KIND_SELECTOR, 6, 27, &master_fx_page1_selector30},
    {GUI_KIND_LABEL, 2, 28, (void*)&master_fx_page1_label31},
    {GUI_KIND_TOGGLE, 11, 28, &master_fx_page1_toggle32},
    {GUI_KIND_LABEL, 1, 29, (void*)&master_fx_page1_label33},
    {GUI_KIND_LABEL, 2, 30, (void*)&master_fx_page1_label34},
    {GUI_KIND_TOGGLE, 11, 30, &master_fx_page1_toggle35},
    {GUI_KIND_LABEL, 2, 31, (void*)&master_fx_page1_label36},
    {GUI_KIND_TOGGLE, 11, 31, &master_fx_page1_toggle37},
    {GUI_KIND_LABEL, 1, 32, (void*)&master_fx_page1_label38},
    {GUI_KIND_TOGGLE, 14, 32, &master_fx_page1_toggle39},
    {GUI_KIND_LABEL, 1, 33, (void*)&master_fx_page1_label40},
    {GUI_KIND_SELECTOR_TEXT, 6, 33, &master_fx_font_face_selector},
    {GUI_KIND_LABEL, 1, 34, (void*)&master_fx_page1_label42},
    {GUI_KIND_SELECTOR, 6, 34, &master_fx_page1_selector43},
    {GUI_KIND_LABEL, 1, 35, (void*)&master_fx_page1_label44},
    {GUI_KIND_RGB, 1, 36, &master_fx_page1_rgb45},
    {GUI_KIND_LABEL, 7, 36, (void*)&master_fx_page1_label46},
    {GUI_KIND_NUMBER, 9, 36, &master_fx_page1_number47},
    {GUI_KIND_LABEL, 7, 41, (void*)&master_fx_page1_label48},
    {GUI_KIND_NUMBER, 9, 41, &master_fx_page1_number49},
    {GUI_KIND_LABEL, 7, 42, (void*)&master_fx_page1_label50},
    {GUI_KIND_NUMBER, 9, 42, &master_fx_page1_number51},
    {GUI_KIND_LABEL, 1, 45, (void*)&master_fx_page1_label52},
    {GUI_KIND_SELECTOR_CB, 4, 45, &master_fx_page1_selcb53},
    {GUI_KIND_KNOB_CB, 1, 46, &master_fx_page1_knobcb54},
    {GUI_KIND_KNOB_CB, 5, 46, &master_fx_page1_knobcb55},
    {GUI_KIND_KNOB_CB, 9, 46, &master_fx_page1_knobcb56},
    {GUI_KIND_KNOB_CB, 13, 46, &master_fx_page1_knobcb57},
    {GUI_KIND_LABEL, 1, 49, (void*)&master_fx_page1_label58},
    {GUI_KIND_LABEL, 5, 49, (void*)&master_fx_page1_label59},
    {GUI_KIND_LABEL, 9, 49, (void*)&master_fx_page1_label60},
    {GUI_KIND_LABEL, 13, 49, (void*)&master_fx_page1_label61},
    {GUI_KIND_LABEL, 1, 50, (void*)&master_fx_page1_label62},
    {GUI_KIND_TOGGLE, 14, 50, &master_fx_page1_toggle63},
    {GUI_KIND_LABEL, 16, 1, (void*)&master_fx_page1_label64},
    {GUI_KIND_BAR, 20, 2, &master_fx_page1_bar65},
    {GUI_KIND_MODSRC_GEN, 27, 2, &master_fx_page1_modsrc66},
    {GUI_KIND_BAR, 20, 3, &master_fx_page1_bar67},
    {GUI_KIND_MODSRC_GEN, 27, 3, &master_fx_page1_modsrc68},
    {GUI_KIND_BAR, 20, 4, &master_fx_page1_bar69},
    {GUI_KIND_MODSRC_GEN, 27, 4, &master_fx_page1_modsrc70},
    {GUI_KIND_LABEL, 16, 5, (void*)&master_fx_page1_label71},
    {GUI_KIND_LABEL, 17, 6, (void*)&master_fx_page1_label72},
    {GUI_KIND_TOGGLE, 26, 6, &master_fx_page1_toggle73},
    {GUI_KIND_LABEL, 17, 7, (void*)&master_fx_page1_label74},
    {GUI_KIND_TOGGLE, 26, 7, &master_fx_page1_toggle75},
    {GUI_KIND_LABEL, 16, 8, (void*)&master_fx_page1_label76},
    {GUI_KIND_LABEL, 17, 9, (void*)&master_fx_page1_label77},
    {GUI_KIND_TOGGLE, 26, 9, &master_fx_page1_toggle78},
    {GUI_KIND_LABEL, 17, 10, (void*)&master_fx_page1_label79},
    {GUI_KIND_TOGGLE, 26, 10, &master_fx_page1_toggle80},
    {GUI_KIND_LABEL, 16, 11, (void*)&master_fx_page1_label81},
    {GUI_KIND_TOGGLE, 29, 11, &master_fx_page1_toggle82},
    {GUI_KIND_BAR, 20, 12, &master_fx_page1_bar83},
    {GUI_KIND_MODSRC_GEN, 27, 12, &master_fx_page1_modsrc84},
    {GUI_KIND_LABEL, 17, 13, (void*)&master_fx_page1_label85},
    {GUI_KIND_TOGGLE, 26, 13, &master_fx_page1_toggle86},
    {GUI_KIND_LABEL, 16, 14, (void*)&master_fx_page1_label87},
    {GUI_KIND_SELECTOR, 21, 14, &master_fx_page1_selector88},
    {GUI_KIND_LABEL, 16, 15, (void*)&master_fx_page1_label89},
    {GUI_KIND_TOGGLE, 29, 15, &master_fx_page1_toggle90},
    {GUI_KIND_LABEL, 16, 16, (void*)&master_fx_page1_label91},
    {GUI_KIND_TOGGLE, 29, 16, &master_fx_page1_toggle92},
    {GUI_KIND_BAR, 20, 17, &master_fx_page1_bar93},
    {GUI_KIND_MODSRC_GEN, 27, 17, &master_fx_page1_modsrc94},
    {GUI_KIND_LABEL, 17, 18, (void*)&master_fx_page1_label95},
    {GUI_KIND_TOGGLE, 26, 18, &master_fx_page1_toggle96},
    {GUI_KIND_LABEL, 16, 19, (void*)&master_fx_page1_label97},
    {GUI_KIND_NUMBER, 21, 19, &master_fx_offset_map_number},
    {GUI_KIND_PICTURE, 25, 19, &master_fx_offset_icon},
    {GUI_KIND_LABEL, 16, 24, (void*)&master_fx_page1_label98},
    {GUI_KIND_SCOPE, 18, 25, &master_fx_page1_scope99},
    {GUI_KIND_NUMBER, 27, 25, &master_fx_page1_number100},
    {GUI_KIND_SCOPE, 18, 28, &master_fx_page1_scope101},
    {GUI_KIND_NUMBER, 27, 28, &master_fx_page1_number102},
    {GUI_KIND_LABEL, 16, 31, (void*)&master_fx_page1_label103},
    {GUI_KIND_KNOB, 20, 31, &master_fx_page1_knob104},
    {GUI_KIND_LABEL, 16, 36, (void*)&master_fx_page1_label105},
    {GUI_KIND_TOGGLE, 29, 36, &master_fx_page1_toggle106},
    {GUI_KIND_LABEL, 16, 37, (void*)&master_fx_page1_label107},
    {GUI_KIND_SELECTOR, 21, 37, &master_fx_page1_selector108},
    {GUI_KIND_LABEL, 16, 38, (void*)&master_fx_page1_label109},
    {GUI_KIND_CYCLE, 17, 39, &master_fx_page1_cycle110},
    {GUI_KIND_LABEL, 16, 40, (void*)&master_fx_page1_label111},
    {GUI_KIND_CYCLE, 17, 41, &master_fx_page1_cycle112},
    {GUI_KIND_LABEL, 16, 42, (void*)&master_fx_page1_label113},
    {GUI_KIND_NUMBER, 21, 42, &master_fx_page1_number114},
    {GUI_KIND_LABEL, 17, 43, (void*)&master_fx_page1_label115},
    {GUI_KIND_TOGGLE, 26, 43, &master_fx_page1_toggle116},
    {GUI_KIND_LABEL, 31, 1, (void*)&master_fx_page1_label117},
    {GUI_KIND_TOGGLE, 44, 1, &master_fx_page1_toggle118},
    {GUI_KIND_BAR, 35, 2, &master_fx_page1_bar119},
    {GUI_KIND_MODSRC_GEN, 42, 2, &master_fx_page1_modsrc120},
    {GUI_KIND_LABEL, 31, 3, (void*)&master_fx_page1_label121},
    {GUI_KIND_CYCLE, 36, 3, &master_fx_page1_cycle122},
    {GUI_KIND_XYPAD_CB, 31, 4, &master_fx_zoom2x_pad},
    {GUI_KIND_LABEL, 32, 11, (void*)&master_fx_page1_label124},
    {GUI_KIND_TOGGLE, 41, 11, &master_fx_page1_toggle125},
    {GUI_KIND_LINK_LIST, 1, 51, &master_fx_links},
    {GUI_KIND_BUTTON, 38, 51, &master_fx_rst_button},
    {-1, 0, 0, nullptr},
};

const GuiPageEntry master_fx_page2_table[] = {
    {GUI_KIND_LABEL, 1, 1, (void*)&master_fx_page2_label126},
    {GUI_KIND_TOGGLE, 14, 1, &master_fx_page2_toggle127},
    {GUI_KIND_BAR, 5, 2, &master_fx_page2_bar128},
    {GUI_KIND_MODSRC_GEN, 12, 2, &master_fx_page2_modsrc129},
    {GUI_KIND_LABEL, 1, 3, (void*)&master_fx_page2_label130},
    {GUI_KIND_TOGGLE, 14, 3, &master_fx_page2_toggle131},
    {GUI_KIND_BAR, 5, 4, &master_fx_kaleido_size_bar},
    {GUI_KIND_MODSRC_GEN, 10, 4, &master_fx_page2_modsrc133},
    {GUI_KIND_SELECTOR, 2, 5, &master_fx_page2_selector134},
    {GUI_KIND_KNOB, 1, 6, &master_fx_page2_knob135},
    {GUI_KIND_XYPAD, 5, 6, &master_fx_page2_pad136},
    {GUI_KIND_LABEL, 1, 13, (void*)&master_fx_page2_label137},
    {GUI_KIND_TOGGLE, 14, 13, &master_fx_page2_toggle138},
    {GUI_KIND_BAR, 5, 14, &master_fx_page2_bar139},
    {GUI_KIND_MODSRC_GEN, 12, 14, &master_fx_page2_modsrc140},
    {GUI_KIND_SELECTOR, 2, 15, &master_fx_page2_selector141},
    {GUI_KIND_LABEL, 2, 16, (void*)&master_fx_page2_label142},
    {GUI_KIND_TOGGLE, 11, 16, &master_fx_page2_toggle143},
    {GUI_KIND_LABEL, 1, 17, (void*)&master_fx_page2_label144},
    {GUI_KIND_TOGGLE, 14, 17, &master_fx_page2_toggle145},
    {GUI_KIND_LABEL, 1, 18, (void*)&master_fx_page2_label146},
    {GUI_KIND_TOGGLE, 14, 18, &master_fx_page2_toggle147},
    {GUI_KIND_LABEL, 1, 19, (void*)&master_fx_page2_label148},
    {GUI_KIND_TOGGLE, 14, 19, &master_fx_page2_toggle149},
    {GUI_KIND_KNOB, 1, 20, &master_fx_page2_knob150},
    {GUI_KIND_KNOB, 5, 20, &master_fx_page2_knob151},
    {GUI_KIND_KNOB, 9, 20, &master_fx_page2_knob152},
    {GUI_KIND_LABEL, 1, 25, (void*)&master_fx_page2_label153},
    {GUI_KIND_NUMBER, 5, 25, &master_fx_page2_number154},
    {GUI_KIND_MODSRC_GEN, 10, 25, &master_fx_page2_modsrc155},
    {GUI_KIND_SELECTOR, 2, 26, &master_fx_page2_selector156},
    {GUI_KIND_XYPAD, 1, 27, &master_fx_page2_pad157},
    {GUI_KIND_LABEL, 1, 34, (void*)&master_fx_page2_label158},
    {GUI_KIND_TOGGLE, 14, 34, &master_fx_page2_toggle159},
    {GUI_KIND_BAR, 5, 35, &master_fx_page2_bar160},
    {GUI_KIND_MODSRC_GEN, 12, 35, &master_fx_page2_modsrc161},
    {GUI_KIND_SELECTOR, 2, 36, &master_fx_page2_selector162},
    {GUI_KIND_LABEL, 1, 37, (void*)&master_fx_page2_label163},
    {GUI_KIND_TOGGLE, 14, 37, &master_fx_page2_toggle164},
    {GUI_KIND_BAR, 5, 38, &master_fx_page2_bar165},
    {GUI_KIND_MODSRC_GEN, 12, 38, &master_fx_page2_modsrc166},
    {GUI_KIND_SELECTOR, 2, 39, &master_fx_page2_selector167},
    {GUI_KIND_LABEL, 1, 40, (void*)&master_fx_page2_label168},
    {GUI_KIND_TOGGLE, 14, 40, &master_fx_page2_toggle169},
    {GUI_KIND_BAR, 5, 41, &master_fx_page2_bar170},
    {GUI_KIND_MODSRC_GEN, 12, 41, &master_fx_page2_modsrc171},
    {GUI_KIND_SELECTOR, 2, 42, &master_fx_page2_selector172},
    {GUI_KIND_LABEL, 2, 43, (void*)&master_fx_page2_label173},
    {GUI_KIND_TOGGLE, 11, 43, &master_fx_page2_toggle174},
    {GUI_KIND_LABEL, 1, 44, (void*)&master_fx_page2_label175},
    {GUI_KIND_TOGGLE, 14, 44, &master_fx_page2_toggle176},
    {GUI_KIND_BAR, 5, 45, &master_fx_page2_bar177},
    {GUI_KIND_MODSRC_GEN, 12, 45, &master_fx_page2_modsrc178},
    {GUI_KIND_SELECTOR, 2, 46, &master_fx_page2_selector179},
    {GUI_KIND_LABEL, 1, 47, (void*)&master_fx_page2_label180},
    {GUI_KIND_TOGGLE, 14, 47, &master_fx_page2_toggle181},
    {GUI_KIND_BAR, 5, 48, &master_fx_page2_bar182},
    {GUI_KIND_MODSRC_GEN, 12, 48, &master_fx_page2_modsrc183},
    {GUI_KIND_SELECTOR, 2, 49, &master_fx_page2_selector184},
    {GUI_KIND_LABEL, 16, 1, (void*)&master_fx_page2_label185},
    {GUI_KIND_TOGGLE, 29, 1, &master_fx_page2_toggle186},
    {GUI_KIND_BAR, 20, 2, &master_fx_page2_bar187},
    {GUI_KIND_MODSRC_GEN, 27, 2, &master_fx_page2_modsrc188},
    {GUI_KIND_LABEL, 16, 3, (void*)&master_fx_page2_label189},
    {GUI_KIND_TOGGLE, 29, 3, &master_fx_page2_toggle190},
    {GUI_KIND_LABEL, 16, 4, (void*)&master_fx_page2_label191},
    {GUI_KIND_NUMBER_CB, 21, 4, &master_fx_page2_numbercb192},
    {GUI_KIND_LABEL, 17, 5, (void*)&master_fx_page2_label193},
    {GUI_KIND_TOGGLE, 26, 5, &master_fx_page2_toggle194},
    {GUI_KIND_LABEL, 16, 6, (void*)&master_fx_page2_label195},
    {GUI_KIND_TOGGLE, 29, 6, &master_fx_page2_toggle196},
    {GUI_KIND_BAR, 20, 7, &master_fx_page2_bar197},
    {GUI_KIND_MODSRC_GEN, 27, 7, &master_fx_page2_modsrc198},
    {GUI_KIND_LABEL, 16, 8, (void*)&master_fx_page2_label199},
    {GUI_KIND_TOGGLE, 29, 8, &master_fx_page2_toggle200},
    {GUI_KIND_BAR, 20, 9, &master_fx_page2_bar201},
    {GUI_KIND_MODSRC_GEN, 27, 9, &master_fx_page2_modsrc202},
    {GUI_KIND_LABEL, 16, 10, (void*)&master_fx_page2_label203},
    {GUI_KIND_TOGGLE, 29, 10, &master_fx_page2_toggle204},
    {GUI_KIND_BAR, 20, 11, &master_fx_page2_bar205},
    {GUI_KIND_MODSRC_GEN, 27, 11, &master_fx_page2_modsrc206},
    {GUI_KIND_LABEL, 16, 12, (void*)&master_fx_page2_label207},
    {GUI_KIND_TOGGLE, 29, 12, &master_fx_page2_toggle208},
    {GUI_KIND_SELECTOR_CB, 16, 13, &master_fx_page2_selcb209},
    {GUI_KIND_KNOB_CB, 27, 13, &master_fx_page2_knobcb210},
    {GUI_KIND_LABEL, 16, 18, (void*)&master_fx_page2_label211},
    {GUI_KIND_TOGGLE, 29, 18, &master_fx_page2_toggle212},
    {GUI_KIND_BAR, 20, 19, &master_fx_page2_bar213},
    {GUI_KIND_MODSRC_GEN, 27, 19, &master_fx_page2_modsrc214},
    {GUI_KIND_SELECTOR, 17, 20, &master_fx_page2_selector215},
    {GUI_KIND_LABEL, 16, 21, (void*)&master_fx_page2_label216},
    {GUI_KIND_TOGGLE, 29, 21, &master_fx_page2_toggle217},
    {GUI_KIND_BAR, 20, 22, &master_fx_page2_bar218},
    {GUI_KIND_MODSRC_GEN, 27, 22, &master_fx_page2_modsrc219},
    {GUI_KIND_SELECTOR, 17, 23, &master_fx_page2_selector220},
    {GUI_KIND_LABEL, 16, 24, (void*)&master_fx_page2_label221},
    {GUI_KIND_TOGGLE, 29, 24, &master_fx_page2_toggle222},
    {GUI_KIND_BAR, 20, 25, &master_fx_page2_bar223},
    {GUI_KIND_MODSRC_GEN, 27, 25, &master_fx_page2_modsrc224},
    {GUI_KIND_LABEL, 16, 26, (void*)&master_fx_page2_label225},
    {GUI_KIND_TOGGLE, 29, 26, &master_fx_page2_toggle226},
    {GUI_KIND_BAR, 20, 27, &master_fx_page2_bar227},
    {GUI_KIND_MODSRC_GEN, 27, 27, &master_fx_page2_modsrc228},
    {GUI_KIND_LABEL, 16, 28, (void*)&master_fx_page2_label229},
    {GUI_KIND_CYCLE, 17, 29, &master_fx_page2_cycle230},
    {GUI_KIND_LABEL, 17, 30, (void*)&master_fx_page2_label231},
    {GUI_KIND_TOGGLE, 26, 30, &master_fx_page2_toggle232},
    {GUI_KIND_LABEL, 16, 31, (void*)&master_fx_page2_label233},
    {GUI_KIND_TOGGLE, 29, 31, &master_fx_page2_toggle234},
    {GUI_KIND_BAR, 20, 32, &master_fx_page2_bar235},
    {GUI_KIND_MODSRC_GEN, 27, 32, &master_fx_page2_modsrc236},
    {GUI_KIND_LABEL, 16, 33, (void*)&master_fx_page2_label237},
    {GUI_KIND_TOGGLE, 29, 33, &master_fx_page2_toggle238},
    {GUI_KIND_LABEL, 16, 34, (void*)&master_fx_page2_label239},
    {GUI_KIND_TOGGLE, 29, 34, &master_fx_page2_toggle240},
    {GUI_KIND_BAR, 20, 35, &master_fx_page2_bar241},
    {GUI_KIND_MODSRC_GEN, 27, 35, &master_fx_page2_modsrc242},
    {GUI_KIND_SELECTOR, 17, 36, &master_fx_page2_selector243},
    {GUI_KIND_LABEL, 16, 37, (void*)&master_fx_page2_label244},
    {GUI_KIND_TOGGLE, 29, 37, &master_fx_page2_toggle245},
    {GUI_KIND_BAR, 20, 38, &master_fx_page2_bar246},
    {GUI_KIND_MODSRC_GEN, 27, 38, &master_fx_page2_modsrc247},
    {GUI_KIND_SELECTOR, 17, 39, &master_fx_page2_selector248},
    {GUI_KIND_LABEL, 16, 40, (void*)&master_fx_page2_label249},
    {GUI_KIND_TOGGLE, 29, 40, &master_fx_page2_toggle250},
    {GUI_KIND_BAR, 20, 41, &master_fx_page2_bar251},
    {GUI_KIND_MODSRC_GEN, 27, 41, &master_fx_page2_modsrc252},
    {GUI_KIND_LABEL, 16, 42, (void*)&master_fx_page2_label253},
    {GUI_KIND_TOGGLE, 29, 42, &master_fx_page2_toggle254},
    {GUI_KIND_BAR, 20, 43, &master_fx_page2_bar255},
    {GUI_KIND_MODSRC_GEN, 27, 43, &master_fx_page2_modsrc256},
    {GUI_KIND_SELECTOR, 17, 44, &master_fx_page2_selector257},
    {GUI_KIND_LABEL, 16, 45, (void*)&master_fx_page2_label258},
    {GUI_KIND_TOGGLE, 29, 45, &master_fx_page2_toggle259},
    {GUI_KIND_BAR, 20, 46, &master_fx_page2_bar260},
    {GUI_KIND_MODSRC_GEN, 27, 46, &master_fx_page2_modsrc261},
    {GUI_KIND_SELECTOR, 17, 47, &master_fx_page2_selector262},
    {GUI_KIND_LABEL, 16, 48, (void*)&master_fx_page2_label263},
    {GUI_KIND_TOGGLE, 29, 48, &master_fx_page2_toggle264},
    {GUI_KIND_LABEL, 17, 49, (void*)&master_fx_page2_label265},
    {GUI_KIND_TOGGLE, 26, 49, &master_fx_page2_toggle266},
    {GUI_KIND_SELECTOR, 17, 50, &master_fx_page2_selector267},
    {GUI_KIND_LINK_LIST, 1, 51, &master_fx_links},
    {GUI_KIND_BUTTON, 38, 51, &master_fx_rst_button},
    {-1, 0, 0, nullptr},
};

// ---- the instance panels ----

static Picture gui_fx_tab_strip;  // four 48 x 8 tabs: the chosen look above, the others 8 rows below
static const GuiRegion gui_fx_tab_regions[4] = {
    {0, 0, 47, 7, nullptr}, {48, 0, 95, 7, nullptr}, {96, 0, 143, 7, nullptr}, {144, 0, 191, 7, nullptr}};
static void tab_select_0(int t) { gui_fx_subpage_select(0, t); }
static void tab_select_1(int t) { gui_fx_subpage_select(1, t); }
static void tab_select_2(int t) { gui_fx_subpage_select(2, t); }
static void tab_select_3(int t) { gui_fx_subpage_select(3, t); }
static GuiImageRadioRecord gui_fx_tabs[4] = {
    {4, 0, 0, &gui_fx_tab_strip, 8, 0, tab_select_0, 0, gui_fx_tab_regions},
    {4, 0, 0, &gui_fx_tab_strip, 8, 0, tab_select_1, 0, gui_fx_tab_regions},
    {4, -16, 0, &gui_fx_tab_strip, 8, 0, tab_select_2, 0, gui_fx_tab_regions},
    {4, -16, 0, &gui_fx_tab_strip, 8, 0, tab_select_3, 0, gui_fx_tab_regions},
};
static GuiFocusRecord gui_fx_focus = {gui_fx_tab_keys, 0};

static void instance_frame_draw(int column, int row, GuiCustomRecord* record);
static GuiCustomRecord gui_fx_frames[4] = {
    {0, nullptr, instance_frame_draw, nullptr, 0}, {0, nullptr, instance_frame_draw, nullptr, 0},
    {0, nullptr, instance_frame_draw, nullptr, 0}, {0, nullptr, instance_frame_draw, nullptr, 0}};
static GuiPanel* gui_fx_nested[4] = {&master_fx_panel1, &master_fx_panel1, &master_fx_panel1, &master_fx_panel1};

#define GUI_FX_INSTANCE_TABLE(i)                                                                              \
    {                                                                                                         \
        {GUI_KIND_FOCUS, 0, 0, &gui_fx_focus}, {GUI_KIND_IMAGE_RADIO, 2, 0, &gui_fx_tabs[i]},                  \
            {GUI_KIND_CUSTOM, 0, 0, &gui_fx_frames[i]}, {GUI_KIND_SUBPANEL, 0, 1, &gui_fx_nested[i]}, {-1, 0, 0, nullptr} \
    }
const GuiPageEntry gui_fx_instance_tables[4][5] = {GUI_FX_INSTANCE_TABLE(0), GUI_FX_INSTANCE_TABLE(1),
                                                   GUI_FX_INSTANCE_TABLE(2), GUI_FX_INSTANCE_TABLE(3)};

// The frame in the instance's colour from 8 pixels down, its inside cleared of cells and pixels.
static void instance_frame_draw(int column, int row, GuiCustomRecord* record) {
    int instance = (int)(record - gui_fx_frames) & 3;
    static const uint8_t black[3] = {0, 0, 0};
    uint8_t rgb[3];
    gui_fx_colour_rgb(instance, rgb);
    int x = column * 8, y = row * 8 + 8;
    gui_fill(x + 1, y + 1, 374, 422, black);
    gui_rect(x, y, 376, 424, rgb);
    gui_cells_clear(column + 1, row + 2, 45, 51);
}

static GuiPanel* subpage_panel(int tab) {
    switch (tab) {
    case 0: return &master_fx_panel1;
    case 1: return &master_fx_panel2;
    case 2: return &fx_chain_panel;
    default: return &combo_panel;
    }
}

int gui_fx_subpage(int instance) { return instance >= 0 && instance < 4 ? gui_fx_tabs[instance].current : 0; }

void gui_fx_subpage_select(int instance, int tab) {
    if (instance < 0 || instance > 3 || tab < 0 || tab >= GUI_FX_SUBPAGES) return;
    GuiPanel* panel = &gui_fx_panels[instance];
    GuiImageRadioRecord* tabs = &gui_fx_tabs[instance];
    if (tabs->current != tab) {
        tabs->current = tab;
        tabs->redraw = gui_redraw_count;
    }
    GuiPanel* page = subpage_panel(tab);
    if (gui_fx_nested[instance] == page) return;
    // a hidden panel only remembers the choice; showing it draws the page
    if (panel->visible) gui_widget_hide(panel, &gui_fx_nested[instance]);
    gui_fx_nested[instance] = page;
    if (panel->visible) {
        // the frame paints over what the old page left, then the new page goes on it
        gui_widget_hide(panel, &gui_fx_frames[instance]);
        gui_widget_show(panel, &gui_fx_frames[instance]);
        gui_widget_show(panel, &gui_fx_nested[instance]);
    }
}

void gui_fx_tab_show(int instance) {
    if (instance < 0 || instance > 3) return;
    for (int i = 0; i < 4; i++)
        if (i != instance) gui_panel_hide(&gui_fx_panels[i]);
    gui_set_fg_color(14, gui_fx_colours[instance]);
    gui_panel_show(&gui_fx_panels[instance]);
}

void gui_fx_tab_select(int tab) {
    if (tab < 0 || tab > 7) return;
    int from_slot_tabs = tab >= 4;
    int instance = tab & 3;
    posteffect_state_store(gui_selected_fx);
    gui_selected_fx = instance;
    posteffect_state_load(instance);
    gui_fx_tab_show(instance);
    gui_fx_pages_redraw();
    if (gui_fx_link && !from_slot_tabs && instance <= 2 && gui_fx_link_slot_tab) gui_fx_link_slot_tab(instance + 4);
}

// Alt + F5..F8. A held key repeats; the repeat of the tab already chosen by key is dropped, but a
// key that comes back after the mouse chose another tab is not.
void gui_fx_tab_keys(int mode, GuiFocusRecord* record) {
    (void)record;
    if (mode != GUI_MODE_INPUT || gui_input.event != GUI_EVENT_KEY_DOWN || !gui_input.alt) return;
    if (gui_input.scan < 0x3F || gui_input.scan > 0x42) return;
    int tab = gui_input.scan - 0x3F;
    if (tab == gui_fx_key_tab && tab == gui_selected_fx) return;
    gui_fx_key_tab = tab;
    gui_fx_key_time = time_of_day_ms();
    gui_fx_tab_select(tab);
}

// The focus page: a 640 x 264 box, three pattern areas, a dotted 160 x 264 rectangle and dotted
// grid lines every 40 pixels.
void focus_page_draw(int x, int y) {
    static const uint8_t box[3] = {0x20, 0x20, 0x20};
    static const uint8_t edge[3] = {0x80, 0x80, 0x80};
    static const uint8_t dots[3] = {0xC0, 0xC0, 0xC0};
    gui_fill(x, y, 640, 264, box);
    gui_rect(x, y, 640, 264, edge);
    gui_pattern_fill(x + 1, y + 1, 158, 262, 0);
    gui_pattern_fill(x + 160, y + 1, 159, 262, 1);
    gui_pattern_fill(x + 320, y + 1, 319, 210, 2);
    gui_rect_dotted(x + 160, y, 160, 264, 2, dots);
    for (int gx = 40; gx < 640; gx += 40) gui_line_dotted(x + gx, y + 1, x + gx, y + 262, 4, dots);
    for (int gy = 40; gy < 264; gy += 40) gui_line_dotted(x + 1, y + gy, x + 638, y + gy, 4, dots);
}

// Reset writes the working state; it goes back to the instance at once.
void master_fx_page_rst(int mode, GuiButtonRecord* button) {
    (void)mode;
    (void)button;
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.slot = (uint8_t)gui_selected_fx;
    posteffects_entry(MODULE_MSG_RESET, &call);
    posteffect_state_store(gui_selected_fx);
    gui_fx_pages_redraw();
}

void gui_fx_pages_redraw() {
    fx_chain_redraw_request();
    combo_page_redraw_request();
}

static void tab_strip_build() {
    picture_create32(&gui_fx_tab_strip, 192, 16);
    uint32_t* p = (uint32_t*)gui_fx_tab_strip.pixels;
    if (!p) return;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 192; x++) {
            int edge = x % 48 == 0 || x % 48 == 47 || y % 8 == 0;
            uint32_t face = y < 8 ? 0xE0E0E0 : 0x606060;
            p[y * 192 + x] = edge ? 0x202020 : face;
        }
}

static int gui_fx_built;

void gui_fx_pages_build() {
    if (!gui_fx_built) {
        gui_fx_built = 1;
        tab_strip_build();
        gui_panel_build(&master_fx_panel1, "master posteffects 1", 0, 0, 46, 52, master_fx_page1_table);
        gui_panel_build(&master_fx_panel2, "master posteffects 2", 0, 0, 46, 52, master_fx_page2_table);
        fx_chain_page_build();
        combo_page_build();
        static const char* names[4] = {"posteffects down", "posteffects up", "posteffects right", "posteffects master"};
        for (int i = 0; i < 4; i++) gui_panel_build(&gui_fx_panels[i], names[i], 80, 4, 48, 55, gui_fx_instance_tables[i]);
    }
    // ranges that follow the render size and the loaded tables
    master_fx_offset_map_number.max = offset_map_count > 0 ? offset_map_count - 1 : 0;
    master_fx_font_face_selector.count = posteffect_font_count;
    master_fx_zoom2x_pad.x_max = render_width > 1 ? render_width - 1 : 1;
    master_fx_zoom2x_pad.y_max = render_height > 1 ? render_height - 1 : 1;
    master_fx_kaleido_size_bar.max = render_height > 32 ? render_height : 32;
    for (GuiPanel& p : gui_fx_panels) {
        int registered = 0;
        for (GuiPanelCell* c = gui_panel_list; c; c = c->next) registered |= c->panel == &p;
        if (!registered) gui_panel_register(&p);
    }
}
