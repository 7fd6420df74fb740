/*
 * Lays out the mixer's settings as a table of widgets at cell positions and hands that table to
 * the panel code. Bars, numbers and colour pickers hold addresses of fields in the global mixer
 * state, while switches and lists go through small get and set callbacks. Setters mostly write by
 * row name through mixer_value_set; choosing a transition or a blur also puts a record on the
 * timeline. The widget records are static because the table keeps their addresses.
 * mixer_page_build must run once the pictures are wanted: it gives the two fader map pictures
 * their pixels, then builds and registers the panel.
 */
#include "gui/page_mixer.h"
#include "gui/page_fx.h"

#include <cstdio>
#include <cstring>

#include "base/frame.h"
#include "base/midi.h"
#include "base/util.h"
#include "core/engine.h"
#include "core/timeline.h"
#include "gui/cells.h"
#include "gui/panel.h"
#include "mixer/blur.h"
#include "mixer/faders.h"
#include "mixer/mixer.h"
#include "mixer/mixer_frame.h"
#include "mixer/sources.h"
#include "mixer/transitions.h"

GuiPanel mixer_page_panel;

// Switches: a cycle of two captions, off first.
#define SWITCH_CAPTIONS(name, help_off, help_on) \
    {{"#03#" name "~166~#05#~160~~161~", help_off}, {"#03#" name "~166~#01#~162~~163~", help_on}}

// The macro joins its name to the neighbouring string literals, so the argument must itself be a
// literal. The getters return 0 or 1 to pick one of the two captions.
static const GuiCaption gen_captions[2] = SWITCH_CAPTIONS("gen", nullptr, nullptr);
static const GuiCaption seq_captions[2] = SWITCH_CAPTIONS("seq", nullptr, nullptr);
static const GuiCaption out_captions[2] = SWITCH_CAPTIONS("out", nullptr, nullptr);
static const GuiCaption fade_captions[2] = SWITCH_CAPTIONS("fad", nullptr, nullptr);
static const GuiCaption ms3_captions[2] = SWITCH_CAPTIONS("ms3", nullptr, nullptr);
static const GuiCaption rot_captions[2] = SWITCH_CAPTIONS("rot", nullptr, nullptr);
static const GuiCaption gray_captions[2] = SWITCH_CAPTIONS("gray", nullptr, nullptr);
static const GuiCaption clear_captions[2] = SWITCH_CAPTIONS("clr", nullptr, nullptr);
static const GuiCaption on_captions[2] = SWITCH_CAPTIONS("on", nullptr, nullptr);
static const GuiCaption blur_seq_captions[2] =
    SWITCH_CAPTIONS("seq", "blur sequencing is turned off", "blur sequencing is turned on");
static const GuiCaption td_captions[2] = SWITCH_CAPTIONS("td", "time distort is turned off", "TD is ON");
// Direction switches: up for a positive direction, down otherwise.
static const GuiCaption dir_captions[2] = {{"#03#dir~166~#01#~24~", nullptr}, {"#03#dir~166~#01#~25~", nullptr}};
// The mix switch shows that fader's mix in the preview.
static const GuiCaption mix_captions[2] = {{"~136~~137~", nullptr}, {"~138~~139~", nullptr}};

// Names of the rows of the value table: fader 1's carry no number.
static void fader_value_set(int fader, const char* field, int v) {
    // Prefix and field make the row name: outline_fade_dir for fader 2 gives
    // fader2_outline_fade_dir, 23 characters and the longest name built here, so 48 leaves ample
    // room.
    char name[48];
    snprintf(name, sizeof name, fader == 2 ? "fader2_%s" : "fader_%s", field);
    mixer_value_set(name, v);
}
// In these four helpers a number other than 2 means fader 1. Fader 3 must not be passed in: the
// caller would silently read or change fader 1.
static FaderGroup* group_of(int fader) { return fader == 2 ? &mixer.fader2 : &mixer.fader; }
static Generator* fader_gen_of(int fader) { return fader == 2 ? &mixer.cross_fade2_gen : &mixer.cross_fade_gen; }
static int32_t* level_of(int fader) { return fader == 2 ? &mixer.cross_fade2 : &mixer.cross_fade; }
static int32_t* map_of(int fader) { return fader == 2 ? &mixer.fader2_map : &mixer.fader_map; }

// The widget callbacks receive no fader number, so it is a template parameter: gen_get<1> and
// gen_get<2> are two separate functions that a widget can point to.
template <int F> static int gen_get() { return fader_gen_of(F)->on ? 1 : 0; }
// The generator rows do not start with the fader prefix, so this setter picks the whole name
// instead of going through fader_value_set.
template <int F> static void gen_set(int i) { mixer_value_set(F == 2 ? "cross_fade2_gen" : "cross_fade_gen", i); }
template <int F> static int seq_get() { return group_of(F)->seq_play ? 1 : 0; }
template <int F> static void seq_set(int i) { fader_value_set(F, "seq_play", i); }
template <int F> static int outline_get() { return group_of(F)->outline ? 1 : 0; }
template <int F> static void outline_set(int i) { fader_value_set(F, "outline", i); }
template <int F> static int fade_get() { return group_of(F)->outline_fade ? 1 : 0; }
template <int F> static void fade_set(int i) { fader_value_set(F, "outline_fade", i); }
// The value is a sign while the switch wants a caption index: above 0 gives index 0 (up), and 0 or
// below gives index 1 (down). The setter writes only 1 or -1, so a stored 0 shows as down until
// the switch is used.
template <int F> static int fade_dir_get() { return group_of(F)->outline_fade_dir > 0 ? 0 : 1; }
template <int F> static void fade_dir_set(int i) { fader_value_set(F, "outline_fade_dir", i ? -1 : 1); }
template <int F> static int rotate_get() { return group_of(F)->rotate ? 1 : 0; }
template <int F> static void rotate_set(int i) { fader_value_set(F, "rotate", i); }
template <int F> static int rotate_dir_get() { return group_of(F)->rotate_dir > 0 ? 0 : 1; }
template <int F> static void rotate_dir_set(int i) { fader_value_set(F, "rotate_dir", i ? -1 : 1); }
// Preview selections 5 and 6 show the mix of fader 1 and fader 2.
template <int F> static int mix_get() { return mixer.view_mode == (F == 2 ? 6 : 5); }
// Both mix switches read the one view_mode, so turning on fader 2's (6) makes fader 1's (5) read
// as off. Turning either off selects view 0 and does not return to the view shown before.
template <int F> static void mix_set(int i) { mixer_set_view_mode(i ? (F == 2 ? 6 : 5) : 0); }
// The flag sits in the mixer itself and not in a FaderGroup, so this pair needs no fader
// parameter.
static int ms3_get() { return mixer.fader_map_3rd ? 1 : 0; }
static void ms3_set(int i) { mixer_value_set("fader_map_3rd", i); }

// Transitions.

static const char* fader_name_of(int fader) {
    return fader == 3 ? mixer.fader3_name : fader == 2 ? mixer.fader2_name : mixer.fader_name;
}

static const char* transition_caption(int fader, char* text, size_t size) {
    int row = fader_transition_find(fader_name_of(fader));
    if (row < 0)
        snprintf(text, size, "~154~#01#???");
    else
        snprintf(text, size, "~154~#01#%s", fader_transitions[row].name);
    return text;
}

const char* mixer_page_fader1_transition_caption(int, int*) {
    // The caption is returned by pointer, so the buffer has to outlive the call. One buffer per
    // fader keeps the captions apart; a second call for the same fader overwrites the first text.
    static char text[64];
    return transition_caption(1, text, sizeof text);
}
const char* mixer_page_fader2_transition_caption(int, int*) {
    static char text[64];
    return transition_caption(2, text, sizeof text);
}
const char* mixer_page_fader3_transition_caption(int, int*) {
    static char text[64];
    return transition_caption(3, text, sizeof text);
}

// Gives the row in fader_transitions, or a negative number when the current name is unknown;
// transition_set ignores such a number if it comes back.
int mixer_page_fader1_transition_get() { return fader_transition_find(mixer.fader_name); }
int mixer_page_fader2_transition_get() { return fader_transition_find(mixer.fader2_name); }

// The selection as the mixer keys record it: the name, and ",argument" only when there is one.
static void transition_set(int fader, int i) {
    // Guards the table access below; a rejected index changes nothing and records nothing.
    if (i < 0 || i >= FADER_TRANSITIONS) return;
    const char* name = fader_transitions[i].name;
    if (fader == 2)
        fader2_select(name);
    else
        fader1_select(name);
    // Read after the select call, so the record carries the argument that is in force once the new
    // transition has been selected.
    const char* arg = fader == 2 ? mixer.fader2_arg : mixer.fader_arg;
    // Room for a name, a comma, an argument cut to MIXER_NAME_MAX - 1 characters and the end mark.
    // The name map with the argument 12 is recorded as "map,12"; with an empty argument it is just
    // "map".
    char text[2 * MIXER_NAME_MAX + 2];
    if (arg[0])
        snprintf(text, sizeof text, "%s,%.*s", name, MIXER_NAME_MAX - 1, arg);
    else
        snprintf(text, sizeof text, "%s", name);
    timeline_record(show_time, fader == 2 ? "fader2" : "fader", text, 1);
}
void mixer_page_fader1_transition_set(int i) { transition_set(1, i); }
void mixer_page_fader2_transition_set(int i) { transition_set(2, i); }

int mixer_page_blur_get() {
    // The lookup returns a pointer into blur_types, so subtracting the start of the array gives
    // the index. An unknown name gives -1, which mixer_page_blur_set would ignore.
    const BlurType* b = blur_type_find(mixer.blur_name);
    return b ? (int)(b - blur_types) : -1;
}

void mixer_page_blur_set(int i) {
    // Choosing a blur does three things: it makes the blur current, appends it to the sequence
    // ring and records it on the timeline. Choosing the same one twice therefore fills two ring
    // entries.
    if (i < 0 || i >= BLUR_TYPES) return;
    const char* name = blur_types[i].name;
    text_copy(mixer.blur_name, name, MIXER_NAME_MAX);
    // a write index from a loaded state may be out of range: the ring is 8 entries whatever it holds
    int w = ((mixer.blur_seq_write % MIXER_SEQ_LEN) + MIXER_SEQ_LEN) % MIXER_SEQ_LEN;
    // With 8 entries a write index of -3 becomes -3 + 8 = 5, and 13 becomes 5 as well; the second
    // modulo is needed because % keeps the sign of a negative number.
    text_copy(mixer.blur_seq_names[w], name, MIXER_NAME_MAX);
    // Stores the index back in range; after entry 7 it returns to 0, so the ninth choice replaces
    // the oldest name.
    mixer.blur_seq_write = (w + 1) % MIXER_SEQ_LEN;
    timeline_record(show_time, "blur", name, 1);
}

// The stored type is 0 for off and counts from 1, while the list counts from 0. With the effect
// off the list gets -1; picking "fast", index 1, stores 2 and so also turns the effect on.
static int time_distort_type_get() { return mixer.time_distort_type - 1; }
static void time_distort_type_set(int i) { mixer_value_set("time_distort_type", i + 1); }
// The on/off switch brings back the type it turned off.
static int time_distort_last_type = TDISTORT_NORM;
static int time_distort_on_get() { return mixer.time_distort_type ? 1 : 0; }
static void time_distort_on_set(int i) {
    // Only a non-zero type is remembered. Without that test a second "off" would store 0, and the
    // next "on" would leave the effect off. The type must be saved before the write below clears
    // it.
    if (!i && mixer.time_distort_type) time_distort_last_type = mixer.time_distort_type;
    mixer_value_set("time_distort_type", i ? time_distort_last_type : 0);
}

// Focus.

static const char* focus_text(int focus) {
    // The index is the focus number. Number 4 has no text and ends up as "none", the same as a
    // number outside 0..7.
    static const char* const texts[8] = {"#80#src1", "#90#src2", "#A0#src3", "#F7#mstr",
                                         nullptr,    "#10#mix1", "#20#mix2", "#E7#mix3"};
    return (focus >= 0 && focus < 8 && texts[focus]) ? texts[focus] : "none";
}

const char* focus_caption(int, int*) {
    // The order is the priority: caps lock hides a keyboard claim by the GUI, and either one hides
    // the plain input focus.
    if (engine.caps_lock) return "#C4#TRIG";
    if (gui_keyboard_claim) return "#B7#IGUI";
    return focus_text(input_focus);
}

// The touch pad's slot, in the focus colours.
static const char* pad_focus_caption(int, int*) {
    // The slot number counts only while the pad is active; otherwise "none" is shown whatever
    // slot_target holds.
    const MidiTouchPad& pad = midi_touchpad();
    return pad.active ? focus_text(pad.slot_target) : "none";
}

// Follows gui_fx_link, the flag that ties slot tabs and fx tabs together, so the caption tells
// which of the two modes is on.
const char* fx_page_caption(int, int*) { return gui_fx_link ? "#F7#mst#00# #F7#src" : "#F7#mst#01# pfx"; }

// Fader map pictures: the selected map's 32 x 24 thumbnail, the wheel stepping through the maps.

struct MapPicture {
    GuiPictureRecord record;
    int fader;
    // The map whose thumbnail is in the picture: -1 stands for no map, and -2, set by the invert
    // button, matches nothing and so forces a fresh copy.
    int shown_map;
    Picture picture;
};
static void map_picture_input(GuiPictureRecord* r);
static void map_picture_update(GuiPictureRecord* r);
// Entry 0 belongs to fader 1 and entry 1 to fader 2; invert_click relies on this with F - 1. The
// record's picture pointer stays null until mixer_page_build sets it.
static MapPicture map_pictures[2] = {
    {{nullptr, map_picture_input, map_picture_update, 0}, 1, -1, {}},
    {{nullptr, map_picture_input, map_picture_update, 0}, 2, -1, {}},
};
// The panel code hands back only the record, so the owner is found by comparing addresses. A
// record other than the second counts as the first.
static MapPicture* map_picture_of(GuiPictureRecord* r) { return r == &map_pictures[1].record ? &map_pictures[1] : &map_pictures[0]; }

void mixer_page_map_wheel(int fader, int steps) {
    int count = fader_map_count();
    // An empty map list must stop here, since count is the divisor below.
    if (!steps || count <= 0) return;
    int level = *level_of(fader);
    // a running generator moves the fader: a map change mid-fade would jump the picture
    if (fader_gen_of(fader)->on && level > 0 && level < 255) return;
    // Wraps in both directions: with 10 maps, one step down from map 0 gives (-1 % 10 + 10) % 10 =
    // 9, and one step up from map 9 gives 0.
    int map = ((*map_of(fader) + steps) % count + count) % count;
    mixer_value_set(fader == 2 ? "fader2_map" : "fader_map", map);
}

static void map_picture_input(GuiPictureRecord* r) {
    if (gui_input.wheel && gui_mouse_in(0, 0, FADER_THUMB_W - 1, FADER_THUMB_H - 1))
        mixer_page_map_wheel(map_picture_of(r)->fader, gui_input.wheel);
}

// Keeps a private copy of the selected map's thumbnail and asks for a redraw only when that copy
// changes, so an unchanged picture costs one comparison.
static void map_picture_update(GuiPictureRecord* r) {
    MapPicture* m = map_picture_of(r);
    uint8_t* p = (uint8_t*)m->picture.pixels;
    // There are no pixels before mixer_page_build or when creating the picture failed; there is
    // then nothing to copy into.
    if (!p) return;
    const FaderMap* map = fader_map_get(*map_of(m->fader));
    const uint8_t* thumb = map ? (const uint8_t*)map->thumbnail.pixels : nullptr;
    size_t n = (size_t)FADER_THUMB_W * FADER_THUMB_H;
    // A selection that has no map counts as -1, whatever number the setting holds.
    int index = map ? *map_of(m->fader) : -1;
    // the mixer frame inverts the map after the button: the bytes tell when it has
    if (thumb && map->thumbnail.width == FADER_THUMB_W && map->thumbnail.height == FADER_THUMB_H) {
        // Both tests are needed: the index catches a new selection, and comparing the 32 x 24 =
        // 768 bytes catches a map whose content changed under the same index.
        if (index == m->shown_map && !memcmp(p, thumb, n)) return;
        memcpy(p, thumb, n);
    } else {
        // Without a thumbnail of the right size the picture is plain grey, so the index alone
        // decides. After the build shown_map is -1 and the pixels are already grey, so a missing
        // map causes no repaint.
        if (index == m->shown_map) return;
        memset(p, 64, n);
    }
    // Must follow the copy or fill; set earlier, it would claim a picture that is not there yet.
    m->shown_map = index;
    r->redraw = gui_redraw_count;
}

// Only requests the inversion by setting the row to 1; the mixer frame does the work later. The
// forced copy may therefore still show the old bytes, and the byte comparison in
// map_picture_update picks up the inverted ones afterwards.
template <int F> static void invert_click(int, GuiButtonRecord*) {
    fader_value_set(F, "invert", 1);
    map_pictures[F - 1].shown_map = -2;
    map_pictures[F - 1].record.redraw = gui_redraw_count;
}

// Painted bars.

static void paint_row_bar(Picture* pic, int lit, uint32_t on, uint32_t off) {
    // Treats the picture as 32-bit pixels with rows packed at exactly its width. Columns left of
    // lit get the first colour: lit 0 leaves the bar dark, lit equal to the width fills it.
    uint32_t* p = (uint32_t*)pic->pixels;
    if (!p) return;
    for (int y = 0; y < pic->height; y++)
        for (int x = 0; x < pic->width; x++) p[y * pic->width + x] = x < lit ? on : off;
}
static uint32_t hue_pixel(int i) {
    // The clamp keeps a colour setting outside 0..255 from reading beyond the wheel's entries.
    const uint8_t* c = mixer_hue_wheel[clamp_int(i, 0, 255)];  // R, G, B
    return (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
}
// COLORIZE in the colorize colour.
static void colorize_bar_draw(GuiBarRecord* bar) {
    int w = bar->picture.width;
    // On a bar 120 pixels wide a value of 64 lights 64 * 120 / 127 = 60 columns, and 127 lights
    // the full 120. The clamp covers values outside 0..127.
    int lit = clamp_int(mixer.colorize * w / 127, 0, w);
    paint_row_bar(&bar->picture, lit, hue_pixel(mixer.colorize_color), 0x404040);
}
// CLRZ COLOR: the hue wheel across the bar, the value marked white.
static void colour_bar_draw(GuiBarRecord* bar) {
    uint32_t* p = (uint32_t*)bar->picture.pixels;
    int w = bar->picture.width, h = bar->picture.height;
    // A width below 2 would make w - 1 zero or negative, and the hue calculation below divides by
    // it.
    if (!p || w < 2) return;
    // Maps 0..255 onto the first to the last column: on a bar 101 wide the value 128 marks column
    // 50.
    int mark = clamp_int(mixer.colorize_color * (w - 1) / 255, 0, w - 1);
    for (int x = 0; x < w; x++) {
        // The reverse mapping, so the hues at both ends are 0 and 255 at any width. At 101 wide,
        // column 50 stands for 50 * 255 / 100 = 127: rounding down can put the marked hue slightly
        // below the value.
        uint32_t v = x == mark ? 0xFFFFFF : hue_pixel(x * 255 / (w - 1));
        for (int y = 0; y < h; y++) p[y * w + x] = v;
    }
}

// Widgets of one fader.

struct FaderWidgets {
    // One fader's full set of records. FADER_ROWS takes the address of these members, so an object
    // of this type must outlive the page.
    GuiTextCbRecord caption;
    GuiBarRecord bar;
    GuiNumberRecord number;
    GuiCycleRecord gen, seq, outline, fade, fade_dir, mix, ms3, rotate, rotate_dir;
    GuiRgbRecord rgb;
    GuiBarRecord key_level;
    GuiNumberFmtRecord map_number, rotate_add, seq_delay;
    GuiButtonRecord invert;
    GuiChoiceRecord list;
};

// The list's callbacks exchange rows of fader_transitions, so the entries must stand in that
// table's order; a swapped pair would show one name and select another.
static const GuiChoiceItem transition_items[MIXER_PAGE_TRANSITIONS] = {
    {0, 0, "cross", nullptr},      {0, 1, "strobo", nullptr},    {0, 2, "stripe", nullptr},
    {0, 3, "fatstripe", nullptr},  {0, 4, "shift1", nullptr},    {0, 5, "shift2", nullptr},
    {0, 6, "map", nullptr},        {0, 7, "lumakey", nullptr},   {10, 0, "lumashade", nullptr},
    {10, 1, "1hstripe", nullptr},  {10, 2, "1vstripe", nullptr}, {10, 3, "mapalfa", nullptr},
    {10, 4, "mapalfarot", nullptr}, {10, 5, "movebox", nullptr}, {10, 6, "hstripes", nullptr},
    {10, 7, "vstripes", nullptr},
};

// Returns the filled set by value so that it can initialise a static object. It only takes
// addresses inside the mixer and reads no settings, so it can run before the mixer has been given
// its values.
template <int F> static FaderWidgets fader_widgets() {
    FaderGroup* g = group_of(F);
    FaderWidgets w = {};
    w.caption.get = F == 2 ? mixer_page_fader2_transition_caption : mixer_page_fader1_transition_caption;
    // Bar and number point at the same level, so a change through one is seen by the other without
    // any callback.
    w.bar = {GUI_BAR_VERTICAL, nullptr, 5, 8, 0, 255, level_of(F)};
    w.number = {F == 2 ? "~169~~167~~167~~170~#06#CROSSFADE#20#~2~" : "~169~~167~~167~~170~#06#CROSSFADE#10#~1~", 0,
                255, level_of(F)};
    w.gen = {2, 0, gen_get<F>, gen_set<F>, gen_captions};
    w.seq = {2, 0, seq_get<F>, seq_set<F>, seq_captions};
    w.outline = {2, 0, outline_get<F>, outline_set<F>, out_captions};
    w.fade = {2, 0, fade_get<F>, fade_set<F>, fade_captions};
    w.fade_dir = {2, 0, fade_dir_get<F>, fade_dir_set<F>, dir_captions};
    w.mix = {2, 0, mix_get<F>, mix_set<F>, mix_captions};
    w.ms3 = {2, 0, ms3_get, ms3_set, ms3_captions};
    w.rotate = {2, 0, rotate_get<F>, rotate_set<F>, rot_captions};
    w.rotate_dir = {2, 0, rotate_dir_get<F>, rotate_dir_set<F>, dir_captions};
    // the picker writes bytes: the low byte of each 0..255 setting (little-endian)
    int32_t* r = F == 2 ? &mixer.fader2_outline_r : &mixer.fader_outline_r;
    int32_t* gg = F == 2 ? &mixer.fader2_outline_g : &mixer.fader_outline_g;
    int32_t* b = F == 2 ? &mixer.fader2_outline_b : &mixer.fader_outline_b;
    // A setting of 200 lies in memory as the bytes 200, 0, 0, 0, so writing the first byte changes
    // the whole value. This holds only while the upper three bytes are 0, that is, while the
    // setting stays within 0..255.
    w.rgb.red = (uint8_t*)r;
    w.rgb.green = (uint8_t*)gg;
    w.rgb.blue = (uint8_t*)b;
    w.key_level = {GUI_BAR_HORIZONTAL, "#04#KL", 6, 1, 0, 127, F == 2 ? &mixer.fader2_key_level : &mixer.fader_key_level};
    // the widget passes the value twice; "%.0d" would print a non-zero one again
    w.map_number = {"#04#~169~FMAP~167~#00#%03d", 0, 255, 9, map_of(F)};
    w.rotate_add = {"#02#~169~lrot~166~#00#%03d", 0, 127, 9, &g->rotate_add};
    w.seq_delay = {"#02#dly#00#%03d", 0, 127, 6, &g->seq_delay};
    w.invert = {"#03#inv", invert_click<F>};
    w.list = {1, MIXER_PAGE_TRANSITIONS, 0,
              F == 2 ? mixer_page_fader2_transition_get : mixer_page_fader1_transition_get,
              F == 2 ? mixer_page_fader2_transition_set : mixer_page_fader1_transition_set,
              0x01, 0x03, transition_items};
    return w;
}
static FaderWidgets fader1_widgets = fader_widgets<1>();
static FaderWidgets fader2_widgets = fader_widgets<2>();
// A label row takes the address of this pointer, not of the text, which is why the title needs a
// variable of its own.
static const char* fader1_title = "#06#FADER#10#~1~";
static const char* fader2_title = "#06#FADER#20#~2~";

// Fader 3.
static GuiBarRecord fader3_bar = {GUI_BAR_HORIZONTAL, "#06#CROSSFADE#20#~2~~170~~167~~171~", 16, 1, 0, 255,
                                  &mixer.cross_fade3};
static GuiTextCbRecord fader3_caption = {{}, mixer_page_fader3_transition_caption};
// The caption is empty because the bar one row above already carries it.
static GuiNumberRecord fader3_number = {"", 0, 255, &mixer.cross_fade3};
// Lambdas without captures convert to plain function pointers, so they fit the same fields as the
// template callbacks above.
static GuiCycleRecord fader3_gen = {2, 0, [] { return mixer.cross_fade3_gen.on ? 1 : 0; },
                                    [](int i) { mixer_value_set("cross_fade3_gen", i); }, gen_captions};

// Master effects. The _gen flags have no row in the value table: the switches write them.
static GuiBarRecord contrast_bar = {GUI_BAR_HORIZONTAL, "#06#CONTRAST", 12, 1, 0, 127, &mixer.contrast};
static GuiNumberRecord contrast_number = {"", 0, 127, &mixer.contrast};
static GuiCycleRecord contrast_gen = {2, 0, [] { return mixer.contrast_gen ? 1 : 0; },
                                      [](int i) { mixer.contrast_gen = i ? 1 : 0; }, gen_captions};
static GuiBarRecord brightness_bar = {GUI_BAR_HORIZONTAL, "#06#BRIGHTNESS", 12, 1, 0, 127, &mixer.brightness};
static GuiNumberRecord brightness_number = {"", 0, 127, &mixer.brightness};
static GuiCycleRecord brightness_gen = {2, 0, [] { return mixer.brightness_gen ? 1 : 0; },
                                        [](int i) { mixer.brightness_gen = i ? 1 : 0; }, gen_captions};
// A painted bar still edits its value within 0..127, but its look comes from the draw callback,
// which here also depends on the chosen colour.
static GuiBarRecord colorize_bar = {GUI_BAR_PAINTED,   "#06#COLORIZE", 12, 1, 0, 127, &mixer.colorize, 0, 0,
                                    colorize_bar_draw};
static GuiNumberRecord colorize_number = {"", 0, 127, &mixer.colorize};
static GuiCycleRecord colorize_gen = {2, 0, [] { return mixer.colorize_gen ? 1 : 0; },
                                      [](int i) { mixer.colorize_gen = i ? 1 : 0; }, gen_captions};
static GuiBarRecord colour_bar = {GUI_BAR_PAINTED, "#06#CLRZ COLOR", 12, 1, 0, 255, &mixer.colorize_color, 0, 0,
                                  colour_bar_draw};
static GuiNumberRecord colour_number = {"", 0, 255, &mixer.colorize_color};
static GuiCycleRecord colour_gen = {2, 0, [] { return mixer.colorize_color_gen ? 1 : 0; },
                                    [](int i) { mixer.colorize_color_gen = i ? 1 : 0; }, gen_captions};
static GuiBarRecord blur_bar = {GUI_BAR_HORIZONTAL, "#06#BLUR", 12, 1, 0, 127, &mixer.blur};
static GuiNumberRecord blur_number = {"", 0, 127, &mixer.blur};
// mixer_page_blur_get returns an index into blur_types, so these entries must keep that table's
// order.
static const GuiChoiceItem blur_items[BLUR_TYPES] = {
    {0, 0, "motion", nullptr},     {8, 0, "lumasatur", nullptr}, {19, 0, "luma", nullptr},
    {0, 1, "horizontal", nullptr}, {12, 1, "vertical", nullptr}, {22, 1, "gausian", nullptr},
};
static GuiChoiceRecord blur_list = {0, BLUR_TYPES, 0, mixer_page_blur_get, mixer_page_blur_set, 0x01, 0x03, blur_items};
static GuiCycleRecord blur_seq = {2, 0, [] { return mixer.blur_seq_play ? 1 : 0; },
                                  [](int i) { mixer_value_set("blur_seq_play", i); }, blur_seq_captions};
static GuiCycleRecord blur_gen = {2, 0, [] { return mixer.blur_gen ? 1 : 0; },
                                  [](int i) { mixer.blur_gen = i ? 1 : 0; }, gen_captions};
static GuiBarRecord td_bar = {GUI_BAR_HORIZONTAL, "#06#TIME DISTORT", 12, 1, 0, 127, &mixer.time_distort};
static GuiNumberRecord td_number = {"", 0, 127, &mixer.time_distort};
// In table order, index 0 is stored as type 1. The list starts at column 42, so "framemap" at
// offset 12 covers columns 54 to 61, which leaves column 62 before the map number at 63.
static const GuiChoiceItem td_items[3] = {
    {0, 0, "norm", nullptr}, {6, 0, "fast", nullptr}, {12, 0, "framemap", nullptr}};
// Works on the same time_distort_type as the td switch: turning the switch off clears the list's
// selection, and picking an entry makes the switch read as on.
static GuiChoiceRecord td_list = {0, 3, 0, time_distort_type_get, time_distort_type_set, 0x01, 0x03, td_items};
static GuiNumberFmtRecord td_map = {"#04#map#00#%03d", 0, 255, 6, &mixer.time_distort_map};
static GuiCycleRecord td_on = {2, 0, time_distort_on_get, time_distort_on_set, td_captions};
static GuiCycleRecord td_gen = {2, 0, [] { return mixer.time_distort_gen ? 1 : 0; },
                                [](int i) { mixer.time_distort_gen = i ? 1 : 0; }, gen_captions};
static GuiCycleRecord gray_switch = {2, 0, [] { return mixer.gray ? 1 : 0; },
                                     [](int i) { mixer_value_set("gray", i); }, gray_captions};
static const char* master_title = "#06#MASTER";

// Generators.
struct GeneratorWidgets {
    // Kept inside the struct because the label row needs the address of a pointer that lasts as
    // long as the page.
    const char* label;
    GuiBarRecord bars[4];
    GuiNumberRecord numbers[4];
    GuiScopeRecord scope;
};
static GeneratorWidgets generator_widgets(const char* label, Generator* g) {
    GeneratorWidgets w = {};
    w.label = label;
    // The order must match the two caption arrays below, since bar i, number i and field i belong
    // together; bar and number of one index edit the same field.
    int32_t* fields[4] = {&g->rand, &g->sin, &g->freq, &g->hold};
    static const char* const bar_captions[4] = {"r", "s", "f", "h"};
    static const char* const suffixes[4] = {"#04#rnd", "#04#sin", "#04#frq", "#04#hld"};
    for (int i = 0; i < 4; i++) {
        w.bars[i] = {GUI_BAR_VERTICAL, bar_captions[i], 1, 4, 0, 127, fields[i]};
        w.numbers[i] = {suffixes[i], 0, 127, fields[i]};
    }
    w.scope = {2, 5, &g->out_sin, nullptr, 10};
    return w;
}
static GeneratorWidgets cf1_gen_widgets = generator_widgets("#04#CF~1~GEN~241~", &mixer.cross_fade_gen);
static GeneratorWidgets cf2_gen_widgets = generator_widgets("#04#CF~2~GEN~241~", &mixer.cross_fade2_gen);
static GeneratorWidgets mouse_gen_widgets = generator_widgets("#04#MOUSE~241~", &mixer.mouse_gen);
static GeneratorWidgets mixer_gen_widgets = generator_widgets("#04#GEN~241~", &mixer.gen);
// Only the mouse and mixer generators need a switch of their own here; those of the crossfade
// generators are the gen switches in the fader blocks.
static GuiCycleRecord mouse_gen_on = {2, 0, [] { return mixer.mouse_gen.on ? 1 : 0; },
                                      [](int i) { mixer_value_set("mouse_gen", i); }, on_captions};
static GuiCycleRecord mixer_gen_on = {2, 0, [] { return mixer.gen.on ? 1 : 0; },
                                      [](int i) { mixer_value_set("gen_on", i); }, on_captions};

// Key.
static GuiBarRecord key_down_bar = {GUI_BAR_VERTICAL, "dw", 2, 4, 0, 255, &mixer.key_down};
static GuiBarRecord key_up_bar = {GUI_BAR_VERTICAL, "up", 2, 4, 0, 255, &mixer.key_up};
static GuiBarRecord key_color_bar = {GUI_BAR_VERTICAL, "cl", 2, 4, 0, 255, &mixer.key_color};
static GuiNumberRecord key_down_number = {"#04#down", 0, 255, &mixer.key_down};
static GuiNumberRecord key_up_number = {"#04#up", 0, 255, &mixer.key_up};
static GuiNumberRecord key_color_number = {"#04#color", 0, 255, &mixer.key_color};
static const char* key_title = "#06#KEY";
static GuiCycleRecord key_clear = {2, 0, [] { return mixer.key_level_clear ? 1 : 0; },
                                   [](int i) { mixer_value_set("key_level_clear", i); }, clear_captions};

// Focus.
static const char* pad_focus_label = "PADfocus:";
static const char* key_focus_label = "KEYfocus:";
static GuiTextCbRecord pad_focus_text = {{}, pad_focus_caption};
static GuiTextCbRecord key_focus_text = {{}, focus_caption};
static GuiTextCbRecord fx_page_text = {{}, fx_page_caption};

// Expands to 19 table rows, with c as the block's left column: 1 for fader 1 and 21 for fader 2,
// which puts the second title at column 34. The arguments w and title must be static variables,
// since their addresses go into the table.
#define FADER_ROWS(c, w, title)                                \
    {GUI_KIND_TEXT_CB, c, 0, &w.caption},                      \
    {GUI_KIND_LABEL, c + 13, 0, (void*)&title},                \
    {GUI_KIND_BAR, c, 1, &w.bar},                              \
    {GUI_KIND_CYCLE, c + 6, 1, &w.gen},                        \
    {GUI_KIND_CYCLE, c + 12, 1, &w.seq},                       \
    {GUI_KIND_CYCLE, c + 6, 2, &w.outline},                    \
    {GUI_KIND_CYCLE, c + 12, 2, &w.mix},                       \
    {GUI_KIND_CYCLE, c + 6, 3, &w.fade},                       \
    {GUI_KIND_CYCLE, c + 12, 3, &w.fade_dir},                  \
    {GUI_KIND_RGB, c + 6, 4, &w.rgb},                          \
    {GUI_KIND_CYCLE, c + 12, 5, &w.rotate},                    \
    {GUI_KIND_CYCLE, c + 12, 6, &w.rotate_dir},                \
    {GUI_KIND_NUMBER, c, 9, &w.number},                        \
    {GUI_KIND_BAR, c + 2, 10, &w.key_level},                   \
    {GUI_KIND_NUMBER_FMT, c + 9, 10, &w.rotate_add},           \
    {GUI_KIND_NUMBER_FMT, c, 11, &w.map_number},               \
    {GUI_KIND_BUTTON, c + 10, 11, &w.invert},                  \
    {GUI_KIND_NUMBER_FMT, c, 12, &w.seq_delay},                \
    {GUI_KIND_CHOICE, c, 15, &w.list}

// Expands to 10 table rows. Only the column varies and the rows are fixed at 19 to 28, so sets can
// only stand side by side; the page places them 11 columns apart.
#define GENERATOR_ROWS(c, w)                               \
    {GUI_KIND_LABEL, c, 19, (void*)&w.label},              \
    {GUI_KIND_BAR, c, 20, &w.bars[0]},                     \
    {GUI_KIND_BAR, c + 2, 20, &w.bars[1]},                 \
    {GUI_KIND_BAR, c + 4, 20, &w.bars[2]},                 \
    {GUI_KIND_BAR, c + 6, 20, &w.bars[3]},                 \
    {GUI_KIND_SCOPE, c + 8, 20, &w.scope},                 \
    {GUI_KIND_NUMBER, c, 25, &w.numbers[0]},               \
    {GUI_KIND_NUMBER, c, 26, &w.numbers[1]},               \
    {GUI_KIND_NUMBER, c, 27, &w.numbers[2]},               \
    {GUI_KIND_NUMBER, c, 28, &w.numbers[3]}

// The rows add up to 125: 45 for the faders, 25 for the master effects, 8 for the key, 42 for the
// generators and 5 for the focus. One more entry with kind -1 ends the list and must stay last.
// Adding a row without raising MIXER_PAGE_ROWS does not compile.
const GuiPageEntry mixer_page[MIXER_PAGE_ROWS + 1] = {
    // fader 1, columns 1..19
    FADER_ROWS(1, fader1_widgets, fader1_title),
    {GUI_KIND_CYCLE, 13, 4, &fader1_widgets.ms3},
    {GUI_KIND_PICTURE, 15, 11, &map_pictures[0].record},
    // fader 2, columns 21..39
    FADER_ROWS(21, fader2_widgets, fader2_title),
    {GUI_KIND_PICTURE, 35, 11, &map_pictures[1].record},
    // fader 3
    {GUI_KIND_BAR, 14, 24, &fader3_bar},
    {GUI_KIND_TEXT_CB, 31, 24, &fader3_caption},
    {GUI_KIND_NUMBER, 14, 25, &fader3_number},
    {GUI_KIND_CYCLE, 18, 25, &fader3_gen},
    // master effects, columns 41..75
    {GUI_KIND_BAR, 54, 0, &contrast_bar},
    {GUI_KIND_NUMBER, 66, 0, &contrast_number},
    {GUI_KIND_CYCLE, 70, 0, &contrast_gen},
    {GUI_KIND_BAR, 54, 1, &brightness_bar},
    {GUI_KIND_NUMBER, 66, 1, &brightness_number},
    {GUI_KIND_CYCLE, 70, 1, &brightness_gen},
    {GUI_KIND_BAR, 54, 2, &colorize_bar},
    {GUI_KIND_NUMBER, 66, 2, &colorize_number},
    {GUI_KIND_CYCLE, 70, 2, &colorize_gen},
    // a painted bar has its caption on the row below it
    {GUI_KIND_BAR, 54, 4, &colour_bar},
    {GUI_KIND_NUMBER, 66, 4, &colour_number},
    {GUI_KIND_CYCLE, 70, 4, &colour_gen},
    {GUI_KIND_BAR, 54, 6, &blur_bar},
    {GUI_KIND_NUMBER, 66, 6, &blur_number},
    {GUI_KIND_CYCLE, 70, 6, &blur_gen},
    {GUI_KIND_CHOICE, 42, 7, &blur_list},
    {GUI_KIND_CYCLE, 70, 7, &blur_seq},
    {GUI_KIND_BAR, 54, 9, &td_bar},
    {GUI_KIND_NUMBER, 66, 9, &td_number},
    {GUI_KIND_CYCLE, 70, 9, &td_gen},
    {GUI_KIND_CHOICE, 42, 10, &td_list},
    {GUI_KIND_NUMBER_FMT, 63, 10, &td_map},  // after "framemap" and its mark
    {GUI_KIND_CYCLE, 70, 10, &td_on},
    {GUI_KIND_CYCLE, 41, 11, &gray_switch},
    {GUI_KIND_LABEL, 41, 12, (void*)&master_title},
    // key, columns 61..77
    {GUI_KIND_LABEL, 61, 12, (void*)&key_title},
    {GUI_KIND_CYCLE, 65, 12, &key_clear},
    {GUI_KIND_BAR, 61, 13, &key_down_bar},
    {GUI_KIND_BAR, 63, 13, &key_up_bar},
    {GUI_KIND_BAR, 65, 13, &key_color_bar},
    {GUI_KIND_NUMBER, 68, 13, &key_down_number},
    {GUI_KIND_NUMBER, 68, 14, &key_up_number},
    {GUI_KIND_NUMBER, 68, 15, &key_color_number},
    // generators, rows 19..31
    GENERATOR_ROWS(41, cf1_gen_widgets),
    GENERATOR_ROWS(52, cf2_gen_widgets),
    GENERATOR_ROWS(63, mouse_gen_widgets),
    GENERATOR_ROWS(74, mixer_gen_widgets),
    {GUI_KIND_CYCLE, 63, 29, &mouse_gen_on},
    {GUI_KIND_CYCLE, 74, 29, &mixer_gen_on},
    // focus
    {GUI_KIND_LABEL, 90, 0, (void*)&pad_focus_label},
    {GUI_KIND_TEXT_CB, 99, 0, &pad_focus_text},
    {GUI_KIND_LABEL, 90, 1, (void*)&key_focus_label},
    {GUI_KIND_TEXT_CB, 99, 1, &key_focus_text},
    {GUI_KIND_TEXT_CB, 90, 3, &fx_page_text},
    {-1, 0, 0, nullptr},
};
static_assert(sizeof mixer_page / sizeof mixer_page[0] == MIXER_PAGE_ROWS + 1, "the mixer page has 125 rows");

void mixer_page_build() {
    for (MapPicture& m : map_pictures) {
        // Creates the pixels only when there are none, so calling the build again keeps the
        // existing buffers.
        if (!m.picture.pixels) picture_create8(&m.picture, FADER_THUMB_W, FADER_THUMB_H);
        // Creation can fail, hence the second test. The value 64 is the same grey that
        // map_picture_update uses for a missing map.
        if (m.picture.pixels) memset(m.picture.pixels, 64, (size_t)FADER_THUMB_W * FADER_THUMB_H);
        m.record.picture = &m.picture;
        // No valid map has this index, so the first update with a map copies its thumbnail.
        m.shown_map = -1;
    }
    // Comes after the loop so that the picture records already point at their pictures when the
    // panel is built from the table; registering comes last, when the panel is complete.
    gui_panel_build(&mixer_page_panel, "mixer", MIXER_PAGE_COLUMN, MIXER_PAGE_ROW, MIXER_PAGE_WIDTH,
                    MIXER_PAGE_HEIGHT, mixer_page);
    gui_panel_register(&mixer_page_panel);
}
