/*
 * Lets the user edit the effect settings of four instances through one set of pages. The widgets
 * of the two master pages point into posteffect_working_state or reach it through callbacks, so
 * choosing an instance means storing the working state to the old one, loading the new one and
 * showing its panel. Each instance panel has a tab strip, a frame and a nested page taken from
 * four shared pages, and gui_fx_nested says which page it holds now. gui_fx_pages_build has to run
 * before the panels are shown, and again when the render size or the loaded tables change, since
 * several widget ranges are set there.
 */
#include "gui/page_fx.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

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
#include "posteffects/effect_keys.h"
#include "posteffects/fx_anaglyph.h"
#include "posteffects/fx_blocks.h"
#include "posteffects/fx_blur.h"
#include "posteffects/fx_colour.h"
#include "posteffects/fx_geometry.h"
#include "posteffects/fx_histogram.h"
#include "posteffects/fx_pixelate.h"
#include "posteffects/fx_quads.h"
#include "posteffects/fx_relief.h"
#include "posteffects/fx_stores.h"
#include "posteffects/fx_vectorize.h"
#include "posteffects/fx_warps.h"
#include "posteffects/posteffects.h"

// Packed as 0xRRGGBB and indexed by instance.
const uint32_t gui_fx_colours[4] = {0xFFD8D8, 0xD8FFD8, 0xD8D8FF, 0xC8C8C8};
uint8_t gui_fx_link;
// The tab last chosen by key; -1 matches no tab, so the first key press gets through.
int gui_fx_key_tab = -1;
int gui_fx_key_time;
// May stay null; gui_fx_tab_select tests it before the call.
void (*gui_fx_link_slot_tab)(int tab);

// There are four instance panels but only one panel for each master page, so the instance panels
// share them. That works because gui_fx_tab_show hides the other three before it shows one.
GuiPanel gui_fx_panels[4];
GuiPanel master_fx_panel1, master_fx_panel2;

void gui_fx_colour_rgb(int instance, uint8_t* rgb) {
    // The mask keeps the index inside the table, so 5 reads entry 1. That entry, 0xD8FFD8, comes
    // out as the bytes D8, FF, D8.
    uint32_t c = gui_fx_colours[instance & 3];
    rgb[0] = (uint8_t)(c >> 16);
    rgb[1] = (uint8_t)(c >> 8);
    rgb[2] = (uint8_t)c;
}

// ---- master_fx_page_callbacks: the master pages' get/set pairs, each on the working state ----

// The colour pickers take bytes: the low byte of a colour field that always holds 0..255.
static_assert(std::endian::native == std::endian::little, "the pickers write the low byte of the colour fields");
// Only the lowest of the four bytes gets written through this pointer, so the upper three must
// already be zero. If a field held 0x100, writing 0x20 would leave 0x120, not 0x20.
static uint8_t* low_byte(int32_t* field) { return reinterpret_cast<uint8_t*>(field); }

namespace master_fx_page_callbacks {

// Edits made through this pointer reach the instance only when posteffect_state_store copies the
// working state back, as the tab change and the reset do.
static PosteffectState* W() { return &posteffect_working_state; }

// strobo_ramp_dir goes with the switch, as the keys and the parameter lines set them
static int strobo_get() { return W()->strobo ? 1 : 0; }
static void strobo_set(int v) { W()->strobo = W()->strobo_ramp_dir = (uint8_t)(v != 0); }

static int zoom2x_get() { return W()->zoom2x ? 1 : 0; }
// zoom2x_target gets the same 0 or 1, so the two fields agree after a click.
static void zoom2x_set(int v) { W()->zoom2x = W()->zoom2x_target = (uint8_t)(v != 0); }

static void zoom2x_pad_update(int* x, int* y) {
    *x = W()->zoom2x_pos_x;
    *y = W()->zoom2x_pos_y;
}
// Nothing is clamped here: the limits are those in the pad's record, which gui_fx_pages_build
// takes from the render size.
static void zoom2x_pad_set(int x, int y) {
    W()->zoom2x_pos_x = x;
    W()->zoom2x_pos_y = y;
}

// Taking asks the next chain run for the picture; freeing lets the slot run again.
static int screenshot_get() { return W()->screenshot_shown ? 1 : 0; }
// A request leaves screenshot_get at 0 until screenshot_shown is set, and asking again meanwhile
// changes nothing. Setting 0 clears both fields, so it also withdraws a request that has not been
// served. Setting 1 while a picture is shown does nothing.
static void screenshot_set(int v) {
    if (v && !W()->screenshot_shown)
        W()->screenshot_request = 1;
    else if (!v)
        W()->screenshot_shown = W()->screenshot_request = 0;
}

// The GN knobs work on the generator the selector shows.
static int gen_selected;
// Looked up anew at each call, which is why the four knobs use callbacks instead of a fixed field
// address.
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
    // An index outside the loaded fonts gives an empty caption, so the selector gets a valid
    // string even when no font is loaded.
    return i >= 0 && i < posteffect_font_count ? posteffect_fonts[i].name : "";
}

// The counter reloads from the frame count while GAPPER is off, as the parameter line does.
static int gapper_frames_get() { return W()->gapper_frames; }
// Both fields take the clamped value: 100 stores 64 in each, and 1 stores 2.
static void gapper_frames_set(int v) { W()->gapper_frames = W()->gapper_count = clamp_int(v, 2, 64); }

// The lens and twirl levels are one module-wide pair; the kind picks which the knob turns.
static int lens_kind_get() { return W()->lens_twirl_kind ? 1 : 0; }
static void lens_kind_set(int i) { W()->lens_twirl_kind = (uint8_t)(i != 0); }
// The levels lie outside the working state, so a turn of the knob is seen by all instances, while
// the kind that picks between them belongs to the instance. With the twirl kind set, a value of
// 300 stores 255 in twirl_level and leaves lens_level alone.
static int lens_level_get() { return W()->lens_twirl_kind ? twirl_level : lens_level; }
static void lens_level_set(int v) {
    if (W()->lens_twirl_kind)
        twirl_level = clamp_int(v, 0, 255);
    else
        lens_level = clamp_int(v, 0, 255);
}

// off, clockwise, counter-clockwise
static int rotation_get() { return W()->rotate_90 ? 1 + (W()->rotate_90_dir ? 1 : 0) : 0; }
// Reverses rotation_get: 1 sets the switch with direction 0, and 2 sets it with direction 1.
// Switching off keeps the last direction in the state, but rotation_get ignores it and returns 0.
static void rotation_set(int i) {
    W()->rotate_90 = (uint8_t)(i != 0);
    if (i) W()->rotate_90_dir = (uint8_t)(i == 2);
}

// -2 differs from the first real map and from -1 alike, so the first update asks for a redraw.
static int offset_icon_shown = -2;
static void offset_icon_update(GuiPictureRecord* r) {
    int map = W()->offset_map;
    // The picture pointer is set at each update, not just when the number changes, so it follows a
    // reloaded table. A number outside the table shows no icon.
    r->picture = map >= 0 && map < offset_map_count ? &offset_maps[map].icon : nullptr;
    // The redraw is asked for only when the map number changes, and offset_icon_shown is updated
    // after the test; the other way round no change would be noticed.
    if (map != offset_icon_shown) r->redraw = gui_redraw_count;
    offset_icon_shown = map;
}

// The link's index is passed on as the subpage number, so the order of master_fx_link_items has to
// match the cases of subpage_panel.
static void link_click(int i) { gui_fx_subpage_select(gui_selected_fx, i); }

}  // namespace master_fx_page_callbacks

// The upper limit of 0 stands until gui_fx_pages_build sets it from the number of loaded maps.
static GuiNumberRecord master_fx_offset_map_number = {"", 0, 0, &posteffect_working_state.offset_map, 0};
static GuiPictureRecord master_fx_offset_icon = {nullptr, nullptr, master_fx_page_callbacks::offset_icon_update, 0};
static const GuiChoiceItem master_fx_link_items[] = {
    {0, 0, "#0b#page1", nullptr}, {7, 0, "#0b#page2", nullptr}, {14, 0, "#0b#chain", nullptr}, {21, 0, "#0b#combo", nullptr}};
// Both master pages use this record. It needs no instance of its own, since link_click works on
// gui_selected_fx.
static GuiLinkListRecord master_fx_links = {4, master_fx_page_callbacks::link_click, master_fx_link_items};
static GuiButtonRecord master_fx_rst_button = {"#09#~175~RST~134~", master_fx_page_rst};

// ---- the master pages' widgets, group by group down three columns ----

// A widget bound to one field of the working state is named by what it binds: one record per
// kind, field and range, made where its row names it.
namespace {

using S = PosteffectState;
// Short names for the templates below, which form a field's address from this object and a pointer
// to member.
PosteffectState& ws = posteffect_working_state;

// A string literal can't be a template argument, but an object of this type can. N counts the
// terminator, so s is a complete C string.
template <size_t N>
struct Text {
    char s[N];
    constexpr Text(const char (&t)[N]) {
        for (size_t i = 0; i < N; i++) s[i] = t[i];
    }
};

// The template argument object has static storage, so T.s stays valid for the whole run. This is a
// pointer variable, not the text itself, because label rows hold the address of a pointer.
template <Text T> const char* fx_label = T.s;
// The template arguments identify the record: naming the same field in two rows would give both
// rows one record, with its redraw state shared.
template <uint8_t S::*F> GuiToggleRecord fx_toggle = {&(ws.*F), 0, "#05#~160~~161~", nullptr, "#01#~162~~163~", nullptr};
template <uint8_t S::*F> GuiModSrcRecord fx_gen = {{1, 2}, &(ws.*F), 0, 0, -1, 0};
template <int32_t S::*F, int LO, int HI, Text C>
GuiBarRecord fx_bar = {GUI_BAR_HORIZONTAL, C.s, 5, 1, LO, HI, &(ws.*F), 0, 0, nullptr, {}};
// The captions are taken by reference to the array, so the count comes from its size and can't
// drift from the list.
template <uint8_t S::*F, const auto& C> GuiSelectorRecord fx_select = {(int32_t)std::size(C), &(ws.*F), -1, C};
template <int32_t S::*F, int LO, int HI> GuiNumberRecord fx_number = {"", LO, HI, &(ws.*F), 0};
template <int32_t S::*F, int LO, int HI> GuiKnobRecord fx_knob = {LO, HI, &(ws.*F), 0, 0, {}};
// One LO and HI pair serves both axes; a pad whose axes differ needs a record of its own, as
// master_fx_zoom2x_pad has.
template <int32_t S::*X, int32_t S::*Y, int LO, int HI>
GuiXyPadRecord fx_pad = {64, 24, LO, HI, LO, HI, &(ws.*X), &(ws.*Y), 0, 0, nullptr, 0, {}};

// A group's title and a selector's words come from the row's descriptor and key words, so a rename
// there reaches the page.
template <const PosteffectEntry* E> const char* title_text() {
    // A local static keeps the joined text alive after the return, so the pointer handed out does
    // not dangle.
    static const std::string text = std::string("#0e#") + E->title;
    return text.c_str();
}
// Holds the pointer in a variable so that a title row can pass its address just as a label row
// does.
template <const PosteffectEntry* E> const char* fx_title = title_text<E>();
// Counts up to the entry whose word is null, so each word table needs that end mark. The count is
// a compile-time constant and sizes the caption array below.
template <const PosteffectWord* W> constexpr size_t word_count() {
    size_t n = 0;
    while (W[n].word) n++;
    return n;
}
// The lambda is called on the spot and fills the array while compiling. The end mark of the word
// table is not copied, so captions and words share the same indices.
template <const PosteffectWord* W> constexpr auto word_captions = [] {
    std::array<GuiCaption, word_count<W>()> c{};
    for (size_t i = 0; i < c.size(); i++) c[i] = {W[i].word, nullptr};
    return c;
}();
// The selector's count and captions both come from the same word table, so a word added there
// lengthens the selector without an edit here.
template <uint8_t S::*F, const PosteffectWord* W>
GuiSelectorRecord fx_words = {(int32_t)word_count<W>(), &(ws.*F), -1, word_captions<W>.data()};

}  // namespace

// Each macro makes one table row: TOGGLE(14, 11, blur) becomes {GUI_KIND_TOGGLE, 14, 11,
// &fx_toggle<&S::blur>}. They are undefined again after the two tables.
#define LABEL(x, y, text) {GUI_KIND_LABEL, x, y, (void*)&fx_label<text>}
#define TITLE(x, y, entry) {GUI_KIND_LABEL, x, y, (void*)&fx_title<&entry>}
#define TOGGLE(x, y, f) {GUI_KIND_TOGGLE, x, y, &fx_toggle<&S::f>}
#define GEN(x, y, f) {GUI_KIND_MODSRC_GEN, x, y, &fx_gen<&S::f>}
#define BAR(x, y, f, lo, hi, caption) {GUI_KIND_BAR, x, y, &fx_bar<&S::f, lo, hi, caption>}
#define SELECT(x, y, f, captions) {GUI_KIND_SELECTOR, x, y, &fx_select<&S::f, captions>}
#define WORDS(x, y, f, words) {GUI_KIND_SELECTOR, x, y, &fx_words<&S::f, words>}
#define NUMBER(x, y, f, lo, hi) {GUI_KIND_NUMBER, x, y, &fx_number<&S::f, lo, hi>}
#define KNOB(x, y, f, lo, hi) {GUI_KIND_KNOB, x, y, &fx_knob<&S::f, lo, hi>}
#define PAD(x, y, fx, fy, lo, hi) {GUI_KIND_XYPAD, x, y, &fx_pad<&S::fx, &S::fy, lo, hi>}
// For records written out by hand; the kind is pasted onto the prefix, so ROW(RGB, ...) gives
// GUI_KIND_RGB.
#define ROW(kind, x, y, record) {GUI_KIND_##kind, x, y, &record}

static const GuiCaption captions_gn1_gn2_gn3_gn4[] = {{"gn1", nullptr}, {"gn2", nullptr}, {"gn3", nullptr}, {"gn4", nullptr}};
static const GuiCaption captions_n8_16[] = {{"8", nullptr}, {"16", nullptr}};
static const GuiCaption captions_n0_1_2_3_4_5_6_7[] = {{"0", nullptr}, {"1", nullptr}, {"2", nullptr}, {"3", nullptr}, {"4", nullptr}, {"5", nullptr}, {"6", nullptr}, {"7", nullptr}};
// Ordered by what screenshot_get returns: 0, no picture held, offers "take", and 1 offers "free".
static const GuiCaption captions_screenshot[] = {{"#05#~160~~161~#00# take", nullptr}, {"#01#~162~~163~#00# free", nullptr}};
static const GuiCaption captions_switch[] = {{"#05#~160~~161~", nullptr}, {"#01#~162~~163~", nullptr}};
static const GuiCaption captions_n1_2_3_4_5[] = {{"1", nullptr}, {"2", nullptr}, {"3", nullptr}, {"4", nullptr}, {"5", nullptr}};
static const GuiCaption captions_lens_twirl[] = {{"lens", nullptr}, {"twirl", nullptr}};
// In the order of rotation_get's values 0, 1 and 2.
static const GuiCaption captions_rotation[] = {{"#05#~160~~161~#00# off", nullptr}, {"#01#~162~~163~#00# cw ", nullptr}, {"#01#~162~~163~#00# ccw", nullptr}};
static const GuiCaption captions_down_up_right_master[] = {{"down", nullptr}, {"up", nullptr}, {"right", nullptr}, {"master", nullptr}};
// The picker writes the low bytes of the same fields that the NUMBER rows beside it edit as whole
// integers. Those rows must keep their range of 0..255, or the upper bytes would no longer be
// zero.
static GuiRgbRecord master_fx_low_color_rgb = {low_byte(&posteffect_working_state.low_color_r), low_byte(&posteffect_working_state.low_color_g), low_byte(&posteffect_working_state.low_color_b), -1, 0, {}, 0, 0};
// The count is 0 until gui_fx_pages_build has the number of loaded fonts.
static GuiSelectorTextRecord master_fx_font_face_selector = {0, &posteffect_working_state.font_face, -1, master_fx_page_callbacks::font_caption};
static GuiRgbRecord master_fx_high_color_rgb = {low_byte(&posteffect_working_state.high_color_r), low_byte(&posteffect_working_state.high_color_g), low_byte(&posteffect_working_state.high_color_b), -1, 0, {}, 0, 0};
static GuiSelectorCbRecord master_fx_gen_select_selector = {4, master_fx_page_callbacks::gen_select_get, master_fx_page_callbacks::gen_select_set, -1, captions_gn1_gn2_gn3_gn4};
static GuiKnobCbRecord master_fx_gen_rand_knob = {0, 255, master_fx_page_callbacks::gen_rand_get, master_fx_page_callbacks::gen_rand_set, 0, 0, {}};
static GuiKnobCbRecord master_fx_gen_sin_knob = {0, 255, master_fx_page_callbacks::gen_sin_get, master_fx_page_callbacks::gen_sin_set, 0, 0, {}};
static GuiKnobCbRecord master_fx_gen_freq_knob = {0, 255, master_fx_page_callbacks::gen_freq_get, master_fx_page_callbacks::gen_freq_set, 0, 0, {}};
static GuiKnobCbRecord master_fx_gen_hold_knob = {0, 255, master_fx_page_callbacks::gen_hold_get, master_fx_page_callbacks::gen_hold_set, 0, 0, {}};
static GuiScopeRecord master_fx_shift_x_scope = {8, 2, &posteffect_working_state.shift_x, &posteffect_working_state.shift_x, 8, {}};
static GuiScopeRecord master_fx_shift_y_scope = {8, 2, &posteffect_working_state.shift_y, &posteffect_working_state.shift_y, 8, {}};
static GuiCycleRecord master_fx_screenshot_cycle = {2, 0, master_fx_page_callbacks::screenshot_get, master_fx_page_callbacks::screenshot_set, captions_screenshot};
static GuiCycleRecord master_fx_strobo_cycle = {2, 0, master_fx_page_callbacks::strobo_get, master_fx_page_callbacks::strobo_set, captions_switch};
static GuiCycleRecord master_fx_zoom2x_cycle = {2, 0, master_fx_page_callbacks::zoom2x_get, master_fx_page_callbacks::zoom2x_set, captions_switch};
// The upper limits of 1 are replaced in gui_fx_pages_build by the last column and row of the
// render size.
static GuiXyPadCbRecord master_fx_zoom2x_pad = {64, 24, 0, 1, 0, 1, master_fx_page_callbacks::zoom2x_pad_update, master_fx_page_callbacks::zoom2x_pad_set, nullptr, 0, {}, 0, 0, -1, -1};
// Written out by hand, not with BAR, because gui_fx_pages_build needs a name through which to
// replace the upper limit of 720.
static GuiBarRecord master_fx_kaleido_size_bar = {GUI_BAR_HORIZONTAL, "#03#size ", 5, 1, 32, 720, &posteffect_working_state.kaleido_size, 0, 0, nullptr, {}};
// The range repeats the clamp in gapper_frames_set; change the two together.
static GuiNumberCbRecord master_fx_gapper_frames_number = {"", 2, 64, master_fx_page_callbacks::gapper_frames_get, master_fx_page_callbacks::gapper_frames_set, 0};
static GuiSelectorCbRecord master_fx_lens_kind_selector = {2, master_fx_page_callbacks::lens_kind_get, master_fx_page_callbacks::lens_kind_set, -1, captions_lens_twirl};
static GuiKnobCbRecord master_fx_lens_level_knob = {0, 255, master_fx_page_callbacks::lens_level_get, master_fx_page_callbacks::lens_level_set, 0, 0, {}};
static GuiCycleRecord master_fx_rotation_cycle = {3, 0, master_fx_page_callbacks::rotation_get, master_fx_page_callbacks::rotation_set, captions_rotation};

// Positions are in cells, with the groups in columns that start at 1, 16 and 31. Rows that use ROW
// have a setter with more to do than one write, a limit set at run time, or a kind without a
// macro. The row of kind -1 ends the table and must stay last.
const GuiPageEntry master_fx_page1_table[] = {
    LABEL(1, 1, "#0e#BCGR"), ROW(RGB, 1, 2, master_fx_low_color_rgb), LABEL(7, 2, "#03#r"),
    NUMBER(9, 2, low_color_r, 0, 255), LABEL(7, 7, "#03#g"), NUMBER(9, 7, low_color_g, 0, 255), LABEL(7, 8, "#03#b"),
    NUMBER(9, 8, low_color_b, 0, 255),
    TITLE(1, 11, fx_blur_entry), TOGGLE(14, 11, blur), LABEL(1, 12, "#03#size"), NUMBER(7, 12, blur_size, 1, 6),
    TITLE(1, 13, fx_difference_entry), TOGGLE(14, 13, difference), LABEL(1, 14, "#03#type"),
    WORDS(6, 14, difference_type, relief_words),
    TITLE(1, 15, fx_emboss_entry), TOGGLE(14, 15, emboss), LABEL(1, 16, "#03#type"),
    WORDS(6, 16, emboss_type, relief_words), BAR(5, 17, emboss_level, 0, 127, "#03#lev "),
    PAD(1, 18, emboss_x, emboss_y, -32, 32), NUMBER(12, 18, emboss_x, -32, 32), NUMBER(12, 22, emboss_y, -32, 32),
    LABEL(1, 25, "#0e#FEEDBACK"), TOGGLE(14, 25, feedback), BAR(5, 26, feedback_level, 0, 255, "#03#lev "),
    GEN(12, 26, feedback_level_gen), LABEL(1, 27, "#03#fadr"), WORDS(6, 27, feedback_fader, fader_words),
    LABEL(2, 28, "#03#down"), TOGGLE(11, 28, feedback_level_dir),
    TITLE(1, 29, fx_flip_entry), LABEL(2, 30, "#03#hor"), TOGGLE(11, 30, flip_hor), LABEL(2, 31, "#03#ver"),
    TOGGLE(11, 31, flip_ver),
    TITLE(1, 32, fx_font_entry), TOGGLE(14, 32, font), LABEL(1, 33, "#03#face"),
    ROW(SELECTOR_TEXT, 6, 33, master_fx_font_face_selector), LABEL(1, 34, "#03#mix"),
    WORDS(6, 34, font_mix, mix_words),
    LABEL(1, 35, "#0e#FRNT"), ROW(RGB, 1, 36, master_fx_high_color_rgb), LABEL(7, 36, "#03#r"),
    NUMBER(9, 36, high_color_r, 0, 255), LABEL(7, 41, "#03#g"), NUMBER(9, 41, high_color_g, 0, 255),
    LABEL(7, 42, "#03#b"), NUMBER(9, 42, high_color_b, 0, 255),
    LABEL(1, 45, "#0e#GN"), ROW(SELECTOR_CB, 4, 45, master_fx_gen_select_selector),
    ROW(KNOB_CB, 1, 46, master_fx_gen_rand_knob), ROW(KNOB_CB, 5, 46, master_fx_gen_sin_knob),
    ROW(KNOB_CB, 9, 46, master_fx_gen_freq_knob), ROW(KNOB_CB, 13, 46, master_fx_gen_hold_knob),
    LABEL(1, 49, "#03#rnd"), LABEL(5, 49, "#03#sin"), LABEL(9, 49, "#03#frq"), LABEL(13, 49, "#03#hld"),
    TITLE(1, 50, fx_gray_entry), TOGGLE(14, 50, gray),
    TITLE(16, 1, fx_levels_entry), BAR(20, 2, red_level, 0, 255, "#03#r "), GEN(27, 2, red_level_gen),
    BAR(20, 3, green_level, 0, 255, "#03#g "), GEN(27, 3, green_level_gen), BAR(20, 4, blue_level, 0, 255, "#03#b "),
    GEN(27, 4, blue_level_gen),
    TITLE(16, 5, fx_mirror_entry), LABEL(17, 6, "#03#hor"), TOGGLE(26, 6, mirror_hor), LABEL(17, 7, "#03#ver"),
    TOGGLE(26, 7, mirror_ver),
    TITLE(16, 8, fx_mirror_smooth_entry), LABEL(17, 9, "#03#hor"), TOGGLE(26, 9, mirror_hor_cross),
    LABEL(17, 10, "#03#ver"), TOGGLE(26, 10, mirror_ver_cross),
    TITLE(16, 11, fx_mosaic_entry), TOGGLE(29, 11, mosaic), BAR(20, 12, mosaic_size, 0, 255, "#03#size "),
    GEN(27, 12, mosaic_size_gen), LABEL(17, 13, "#03#8/16"), TOGGLE(26, 13, mosaic_8_16), LABEL(16, 14, "#03#type"),
    SELECT(21, 14, mosaic_8_16_type, captions_n8_16),
    TITLE(16, 15, fx_nega_entry), TOGGLE(29, 15, nega),
    TITLE(16, 16, fx_offset_entry), TOGGLE(29, 16, offset), BAR(20, 17, offset_level, 0, 255, "#03#lev "),
    GEN(27, 17, offset_level_gen), LABEL(17, 18, "#03#aa"), TOGGLE(26, 18, offset_antialias), LABEL(16, 19, "#03#map"),
    ROW(NUMBER, 21, 19, master_fx_offset_map_number), ROW(PICTURE, 25, 19, master_fx_offset_icon),
    LABEL(16, 24, "#0e#POSITION"), ROW(SCOPE, 18, 25, master_fx_shift_x_scope), NUMBER(27, 25, shift_x, -64, 64),
    ROW(SCOPE, 18, 28, master_fx_shift_y_scope), NUMBER(27, 28, shift_y, -64, 64), LABEL(16, 31, "#03#dly"),
    KNOB(20, 31, shift_delay, 0, 255),
    TITLE(16, 36, fx_raster_entry), TOGGLE(29, 36, raster), LABEL(16, 37, "#03#type"),
    SELECT(21, 37, raster_type, captions_n0_1_2_3_4_5_6_7),
    TITLE(16, 38, fx_screenshot_entry), ROW(CYCLE, 17, 39, master_fx_screenshot_cycle),
    TITLE(16, 40, fx_strobo_entry), ROW(CYCLE, 17, 41, master_fx_strobo_cycle), LABEL(16, 42, "#03#dly"),
    NUMBER(21, 42, strobo_delay, 0, 255), LABEL(17, 43, "#03#xfd"), TOGGLE(26, 43, strobo_xfd),
    TITLE(31, 1, fx_zoom_entry), TOGGLE(44, 1, zoom), BAR(35, 2, zoom_size, 0, 320, "#03#size "),
    GEN(42, 2, zoom_size_gen), LABEL(31, 3, "#03#2x"), ROW(CYCLE, 36, 3, master_fx_zoom2x_cycle),
    ROW(XYPAD_CB, 31, 4, master_fx_zoom2x_pad), LABEL(32, 11, "#03#mouse"), TOGGLE(41, 11, zoom2x_mouse),
    ROW(LINK_LIST, 1, 51, master_fx_links), ROW(BUTTON, 38, 51, master_fx_rst_button),
    {-1, 0, 0, nullptr},
};

// Laid out like page 1, but the groups fill only the first two columns. The link list and the
// reset button are the same records in the same cells as on page 1, so they stay put when the page
// changes.
const GuiPageEntry master_fx_page2_table[] = {
    TITLE(1, 1, fx_gamma_entry), TOGGLE(14, 1, gamma), BAR(5, 2, gamma_level, 0, 255, "#03#lev "),
    GEN(12, 2, gamma_level_gen),
    TITLE(1, 3, fx_kaleido_entry), TOGGLE(14, 3, kaleido), ROW(BAR, 5, 4, master_fx_kaleido_size_bar),
    GEN(10, 4, kaleido_size_gen), WORDS(2, 5, kaleido_type, kaleido_words), KNOB(1, 6, kaleido_rot, -64, 64),
    PAD(5, 6, kaleido_pos_x, kaleido_pos_y, -64, 64),
    LABEL(1, 13, "#0e#MERGE"), TOGGLE(14, 13, merge), BAR(5, 14, merge_level, 0, 255, "#03#lev "),
    GEN(12, 14, merge_level_gen), WORDS(2, 15, merge_fader, fader_words), LABEL(2, 16, "#03#down"),
    TOGGLE(11, 16, merge_level_dir),
    TITLE(1, 17, fx_merge_swap_entry), TOGGLE(14, 17, merge_swap),
    TITLE(1, 18, fx_modulo_entry), TOGGLE(14, 18, modulo),
    TITLE(1, 19, fx_3dplane_entry), TOGGLE(14, 19, plane3d), KNOB(1, 20, plane3d_angle_x, 0, 511),
    KNOB(5, 20, plane3d_angle_y, 0, 511), KNOB(9, 20, plane3d_angle_z, 0, 511), LABEL(1, 25, "#03#scl"),
    NUMBER(5, 25, plane3d_scale, 0, 255), GEN(10, 25, plane3d_angle_gen),
    WORDS(2, 26, plane3d_angle_control, axis_words), PAD(1, 27, plane3d_pos_x, plane3d_pos_y, -64, 64),
    TITLE(1, 34, fx_3dsphere_entry), TOGGLE(14, 34, sphere3d), BAR(5, 35, sphere3d_size, 0, 255, "#03#size "),
    GEN(12, 35, sphere3d_size_gen), WORDS(2, 36, sphere3d_type, sphere_words),
    TITLE(1, 37, fx_anaglyph_entry), TOGGLE(14, 37, anaglyph), BAR(5, 38, anaglyph_level, 0, 320, "#03#lev "),
    GEN(12, 38, anaglyph_level_gen), WORDS(2, 39, anaglyph_type, anaglyph_words),
    TITLE(1, 40, fx_copper_entry), TOGGLE(14, 40, copper), BAR(5, 41, copper_level, 0, 255, "#03#lev "),
    GEN(12, 41, copper_level_gen), WORDS(2, 42, copper_type, copper_words), LABEL(2, 43, "#03#shade"),
    TOGGLE(11, 43, copper_shade),
    TITLE(1, 44, fx_countour_entry), TOGGLE(14, 44, countour), BAR(5, 45, countour_step, 16, 255, "#03#step "),
    GEN(12, 45, countour_step_gen), WORDS(2, 46, countour_type, countour_words),
    TITLE(1, 47, fx_dither_entry), TOGGLE(14, 47, dither), BAR(5, 48, dither_level, 0, 127, "#03#lev "),
    GEN(12, 48, dither_level_gen), SELECT(2, 49, dither_type, captions_n1_2_3_4_5),
    TITLE(16, 1, fx_emboss_blur_entry), TOGGLE(29, 1, emboss_blur), BAR(20, 2, emboss_blur_size, 0, 255, "#03#size "),
    GEN(27, 2, emboss_blur_size_gen),
    TITLE(16, 3, fx_gapper_entry), TOGGLE(29, 3, gapper), LABEL(16, 4, "#03#frms"),
    ROW(NUMBER_CB, 21, 4, master_fx_gapper_frames_number), LABEL(17, 5, "#03#xfd"), TOGGLE(26, 5, gapper_xfd),
    TITLE(16, 6, fx_gausian_entry), TOGGLE(29, 6, gausian), BAR(20, 7, gausian_size, 0, 32, "#03#size "),
    GEN(27, 7, gausian_size_gen),
    TITLE(16, 8, fx_histo_dist_entry), TOGGLE(29, 8, histodistort), BAR(20, 9, histodistort_level, 0, 320, "#03#lev "),
    GEN(27, 9, histodistort_level_gen),
    TITLE(16, 10, fx_hue_entry), TOGGLE(29, 10, hue), BAR(20, 11, hue_level, 0, 383, "#03#lev "),
    GEN(27, 11, hue_level_gen),
    TITLE(16, 12, fx_lens_twirl_entry), TOGGLE(29, 12, lens_twirl), ROW(SELECTOR_CB, 16, 13, master_fx_lens_kind_selector),
    ROW(KNOB_CB, 27, 13, master_fx_lens_level_knob),
    TITLE(16, 18, fx_luma_blur_entry), TOGGLE(29, 18, luma_blur), BAR(20, 19, luma_blur_size, 0, 255, "#03#size "),
    GEN(27, 19, luma_blur_size_gen), WORDS(17, 20, luma_blur_type, luma_words),
    TITLE(16, 21, fx_luma_pixel_entry), TOGGLE(29, 21, luma_pixel), BAR(20, 22, luma_pixel_size, 0, 255, "#03#size "),
    GEN(27, 22, luma_pixel_size_gen), WORDS(17, 23, luma_pixel_type, luma_words),
    TITLE(16, 24, fx_pixelate_interpol_entry), TOGGLE(29, 24, pixelate_interpol),
    BAR(20, 25, pixelate_interpol_size, 0, 255, "#03#size "), GEN(27, 25, pixelate_interpol_size_gen),
    TITLE(16, 26, fx_posterize_entry), TOGGLE(29, 26, posterize), BAR(20, 27, posterize_level, 0, 255, "#03#lev "),
    GEN(27, 27, posterize_level_gen),
    TITLE(16, 28, fx_rotate_90_entry), ROW(CYCLE, 17, 29, master_fx_rotation_cycle), LABEL(17, 30, "#03#fit"),
    TOGGLE(26, 30, rotate_90_fit),
    TITLE(16, 31, fx_saturation_entry), TOGGLE(29, 31, saturation), BAR(20, 32, saturation_level, 0, 127, "#03#lev "),
    GEN(27, 32, saturation_level_gen),
    LABEL(16, 33, "#0e#SNAP FMAP"), TOGGLE(29, 33, fader_snap),
    TITLE(16, 34, fx_stretch_entry), TOGGLE(29, 34, stretch), BAR(20, 35, stretch_level, 0, 255, "#03#lev "),
    GEN(27, 35, stretch_level_gen), WORDS(17, 36, stretch_type, stretch_words),
    TITLE(16, 37, fx_threshold_entry), TOGGLE(29, 37, trashhold), BAR(20, 38, trashhold_level, 0, 255, "#03#lev "),
    GEN(27, 38, trashhold_level_gen), WORDS(17, 39, trashhold_mix, mix_words),
    TITLE(16, 40, fx_tile_entry), TOGGLE(29, 40, tile), BAR(20, 41, tile_size, 0, 255, "#03#size "),
    GEN(27, 41, tile_size_gen),
    TITLE(16, 42, fx_vectorize_entry), TOGGLE(29, 42, vectorize), BAR(20, 43, vectorize_level, 200, 1000, "#03#lev "),
    GEN(27, 43, vectorize_level_gen), WORDS(17, 44, vectorize_type, vectorize_words),
    TITLE(16, 45, fx_vertical3d_entry), TOGGLE(29, 45, vertical3d), BAR(20, 46, vertical3d_size, 0, 255, "#03#size "),
    GEN(27, 46, vertical3d_size_gen), WORDS(17, 47, vertical3d_type, vertical_words),
    LABEL(16, 48, "#0e#ALLFX"), TOGGLE(29, 48, allfx_on), LABEL(17, 49, "#03#plusfx"), TOGGLE(26, 49, plusfx_on),
    SELECT(17, 50, plusfx_pos, captions_down_up_right_master), ROW(LINK_LIST, 1, 51, master_fx_links),
    ROW(BUTTON, 38, 51, master_fx_rst_button),
    {-1, 0, 0, nullptr},
};

#undef LABEL
#undef TITLE
#undef TOGGLE
#undef GEN
#undef BAR
#undef SELECT
#undef WORDS
#undef NUMBER
#undef KNOB
#undef PAD
#undef ROW

// ---- the instance panels ----

static Picture gui_fx_tab_strip;  // four 48 x 8 tabs: the chosen look above, the others 8 rows below
// Edges are inclusive, so 0 to 47 is one tab of 48 pixels and tab i starts at 48 * i. The regions
// have to match the strip drawn by tab_strip_build.
static const GuiRegion gui_fx_tab_regions[4] = {
    {0, 0, 47, 7, nullptr}, {48, 0, 95, 7, nullptr}, {96, 0, 143, 7, nullptr}, {144, 0, 191, 7, nullptr}};
// The callback receives only the tab number, so each instance needs its own function to say whose
// tab was clicked.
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
// The place in this array is the instance number: instance_frame_draw works it out from the
// record's address, so the frames have to stay together in one array.
static GuiCustomRecord gui_fx_frames[4] = {
    {0, nullptr, instance_frame_draw, nullptr, 0}, {0, nullptr, instance_frame_draw, nullptr, 0},
    {0, nullptr, instance_frame_draw, nullptr, 0}, {0, nullptr, instance_frame_draw, nullptr, 0}};
// The tables hold the address of an entry here, not of a page, so a page is swapped by changing
// the pointer while the tables stay constant.
static GuiPanel* gui_fx_nested[4] = {&master_fx_panel1, &master_fx_panel1, &master_fx_panel1, &master_fx_panel1};

// The nested page starts one cell down, leaving row 0 to the tabs. The frame stands before it
// because the frame clears the area that the page is painted on.
#define GUI_FX_INSTANCE_TABLE(i)                                                                              \
    {                                                                                                         \
        {GUI_KIND_FOCUS, 0, 0, &gui_fx_focus}, {GUI_KIND_IMAGE_RADIO, 2, 0, &gui_fx_tabs[i]},                  \
            {GUI_KIND_CUSTOM, 0, 0, &gui_fx_frames[i]}, {GUI_KIND_SUBPANEL, 0, 1, &gui_fx_nested[i]}, {-1, 0, 0, nullptr} \
    }
const GuiPageEntry gui_fx_instance_tables[4][5] = {GUI_FX_INSTANCE_TABLE(0), GUI_FX_INSTANCE_TABLE(1),
                                                   GUI_FX_INSTANCE_TABLE(2), GUI_FX_INSTANCE_TABLE(3)};

// The frame in the instance's colour from 8 pixels down, its inside cleared of cells and pixels.
static void instance_frame_draw(int column, int row, GuiCustomRecord* record) {
    // Gives the instance number only for a record inside gui_fx_frames; the difference counts
    // records, not bytes.
    int instance = (int)(record - gui_fx_frames) & 3;
    static const uint8_t black[3] = {0, 0, 0};
    uint8_t rgb[3];
    gui_fx_colour_rgb(instance, rgb);
    int x = column * 8, y = row * 8 + 8;
    gui_fill(x + 1, y + 1, 374, 422, black);
    gui_rect(x, y, 376, 424, rgb);
    // Text cells are kept apart from the pixels, so the fill above does not remove the old page's
    // text; this call does.
    gui_cells_clear(column + 1, row + 2, 45, 51);
}

static GuiPanel* subpage_panel(int tab) {
    switch (tab) {
    case 0: return &master_fx_panel1;
    case 1: return &master_fx_panel2;
    case 2: return &fx_chain_panel;
    // Serves tab 3 and any number beyond it; gui_fx_subpage_select refuses numbers out of range
    // before it calls this.
    default: return &combo_panel;
    }
}

// An instance out of range reports subpage 0.
int gui_fx_subpage(int instance) { return instance >= 0 && instance < 4 ? gui_fx_tabs[instance].current : 0; }

void gui_fx_subpage_select(int instance, int tab) {
    if (instance < 0 || instance > 3 || tab < 0 || tab >= GUI_FX_SUBPAGES) return;
    GuiPanel* panel = &gui_fx_panels[instance];
    GuiImageRadioRecord* tabs = &gui_fx_tabs[instance];
    // The strip and the nested page are compared separately, because the choice can come from the
    // links inside a page, when the strip does not yet show it.
    if (tabs->current != tab) {
        tabs->current = tab;
        tabs->redraw = gui_redraw_count;
    }
    GuiPanel* page = subpage_panel(tab);
    // Choosing the page already nested ends here, without a repaint.
    if (gui_fx_nested[instance] == page) return;
    // a hidden panel only remembers the choice; showing it draws the page
    if (panel->visible) gui_widget_hide(panel, &gui_fx_nested[instance]);
    // The pointer changes between the hide above and the show below: the hide has to find the old
    // page behind it, and the show the new one.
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
    // Colour 14 takes the instance's colour before the panel is shown, so what is painted with it
    // comes out right the first time.
    gui_set_fg_color(14, gui_fx_colours[instance]);
    gui_panel_show(&gui_fx_panels[instance]);
}

void gui_fx_tab_select(int tab) {
    if (tab < 0 || tab > 7) return;
    int from_slot_tabs = tab >= 4;
    int instance = tab & 3;
    // The order matters: the edits are stored while gui_selected_fx still names the old instance,
    // and only then is the new one loaded. Loading first would overwrite the edits, and changing
    // the number first would store them to the wrong instance.
    posteffect_state_store(gui_selected_fx);
    gui_selected_fx = instance;
    posteffect_state_load(instance);
    gui_fx_tab_show(instance);
    gui_fx_pages_redraw();
    // Tabs 0 to 3 are this window's own and 4 to 7 mean the same instances chosen from the slot
    // tabs. With the link on, tab 1 passes on 5, while tab 5 selects instance 1 and passes nothing
    // on, so the two sets of tabs can't call each other in a circle. Instance 3 is not passed on.
    if (gui_fx_link && !from_slot_tabs && instance <= 2 && gui_fx_link_slot_tab) gui_fx_link_slot_tab(instance + 4);
}

// Alt + F5..F8. A held key repeats; the repeat of the tab already chosen by key is dropped, but a
// key that comes back after the mouse chose another tab is not.
void gui_fx_tab_keys(int mode, GuiFocusRecord* record) {
    (void)record;
    if (mode != GUI_MODE_INPUT || gui_input.event != GUI_EVENT_KEY_DOWN || !gui_input.alt) return;
    // The four scan codes 0x3F to 0x42 become tabs 0 to 3, so a choice by key counts as one of
    // this window's own tabs.
    if (gui_input.scan < 0x3F || gui_input.scan > 0x42) return;
    int tab = gui_input.scan - 0x3F;
    // Both tests are needed. After key tab 1 and a mouse click on tab 3, gui_fx_key_tab is still
    // 1, but the selected instance is 3, so the key for tab 1 works again.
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
    // The areas start and end one pixel inside the box so that the edge stays visible: 158 x 262
    // from (1, 1) ends at column 158 and row 262.
    gui_pattern_fill(x + 1, y + 1, 158, 262, 0);
    gui_pattern_fill(x + 160, y + 1, 159, 262, 1);
    gui_pattern_fill(x + 320, y + 1, 319, 210, 2);
    gui_rect_dotted(x + 160, y, 160, 264, 2, dots);
    // Drawn over the patterns. The loops start at 40 and stop before the far edge, which gives 15
    // vertical lines at 40 to 600 and 6 horizontal ones at 40 to 240.
    for (int gx = 40; gx < 640; gx += 40) gui_line_dotted(x + gx, y + 1, x + gx, y + 262, 4, dots);
    for (int gy = 40; gy < 264; gy += 40) gui_line_dotted(x + 1, y + gy, x + 638, y + gy, 4, dots);
}

// Reset writes the working state; it goes back to the instance at once.
void master_fx_page_rst(int mode, GuiButtonRecord* button) {
    (void)mode;
    (void)button;
    ModuleCall call;
    // Only slot is filled in below, so the other fields have to be zero rather than whatever the
    // stack held.
    memset(&call, 0, sizeof call);
    call.slot = (uint8_t)gui_selected_fx;
    posteffects_entry(MODULE_MSG_RESET, &call);
    // Without this the reset would exist only in the working state until the next change of tab.
    // The chain and combo pages use the same handler for their RST buttons.
    posteffect_state_store(gui_selected_fx);
    gui_fx_pages_redraw();
}

void gui_fx_pages_redraw() {
    // Both calls only raise a flag, which the page's refresh hook picks up later, so this may be
    // called while neither page is showing.
    fx_chain_redraw_request();
    combo_page_redraw_request();
}

static void tab_strip_build() {
    picture_create32(&gui_fx_tab_strip, 192, 16);
    uint32_t* p = (uint32_t*)gui_fx_tab_strip.pixels;
    // With no pixels the strip stays unpainted and the rest of the build goes on.
    if (!p) return;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 192; x++) {
            // Dark lines run along the left, right and top of each tab, with none at the bottom.
            // At x = 47, y = 3 the pixel is an edge; x = 50, y = 10 lies inside the second tab, in
            // the darker lower half.
            int edge = x % 48 == 0 || x % 48 == 47 || y % 8 == 0;
            uint32_t face = y < 8 ? 0xE0E0E0 : 0x606060;
            p[y * 192 + x] = edge ? 0x202020 : face;
        }
}

// Guards the part of gui_fx_pages_build that may run only once.
static int gui_fx_built;

void gui_fx_pages_build() {
    if (!gui_fx_built) {
        gui_fx_built = 1;
        tab_strip_build();
        // The four pages are built before the instance panels that nest them.
        gui_panel_build(&master_fx_panel1, "master posteffects 1", 0, 0, 46, 52, master_fx_page1_table);
        gui_panel_build(&master_fx_panel2, "master posteffects 2", 0, 0, 46, 52, master_fx_page2_table);
        fx_chain_page_build();
        combo_page_build();
        static const char* names[4] = {"posteffects down", "posteffects up", "posteffects right", "posteffects master"};
        // The instance panels share one position, so only one of them can be shown at a time.
        for (int i = 0; i < 4; i++) gui_panel_build(&gui_fx_panels[i], names[i], 80, 4, 48, 55, gui_fx_instance_tables[i]);
    }
    // ranges that follow the render size and the loaded tables
    master_fx_offset_map_number.max = offset_map_count > 0 ? offset_map_count - 1 : 0;
    // Set on each call, like the limits around it, so a later call picks up newly loaded tables.
    // With 5 offset maps the highest number is 4, and with none it is 0.
    master_fx_font_face_selector.count = posteffect_font_count;
    // The last valid column, so a width of 800 gives 799. The floor of 1 keeps the range from
    // shrinking to nothing.
    master_fx_zoom2x_pad.x_max = render_width > 1 ? render_width - 1 : 1;
    master_fx_zoom2x_pad.y_max = render_height > 1 ? render_height - 1 : 1;
    // Never below the bar's lower limit of 32, so the range can't turn upside down on a small
    // render size.
    master_fx_kaleido_size_bar.max = render_height > 32 ? render_height : 32;
    for (GuiPanel& p : gui_fx_panels) {
        int registered = 0;
        // Walks the whole list, so a panel already in it is not added twice when this function
        // runs again, and one that has dropped out is put back.
        for (GuiPanelCell* c = gui_panel_list; c; c = c->next) registered |= c->panel == &p;
        if (!registered) gui_panel_register(&p);
    }
}
