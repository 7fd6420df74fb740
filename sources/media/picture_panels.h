// What the picture sources' operator panels share: the background painter, the previous/next
// picture buttons and the slot preview. The panel itself is the handlers' `panel` (mixer/module.h).
#pragma once
#include <cstdint>

#include "gfx/picture.h"
#include "gfx/picture_list.h"
#include "mixer/module.h"
#include "mixer/module_panel.h"


// The background painter, first row of every table: the modules' shared box in the panel colour
// and cell clearer (mixer/module_panel.h).
#define PICTURE_PANEL_BACKGROUND {0, nullptr, panel_background_draw, nullptr, 0}

// A previous or next picture button over a list: the button record first, so the click finds the
// index it steps (wrapping over the list's count; nothing with an empty list).
struct PicturePanelStep {
    GuiButtonRecord button;
    int32_t* index;
    const PictureList* list;
    int32_t dir;  // -1 previous, 1 next
};
void picture_panel_step_click(int mode, GuiButtonRecord* button);
#define PICTURE_PANEL_PREV(index_field, list) {{"~17~pic", picture_panel_step_click}, &(index_field), &(list), -1}
#define PICTURE_PANEL_NEXT(index_field, list) {{"pic~16~", picture_panel_step_click}, &(index_field), &(list), 1}

// An 80 x 60 preview of a slot's front frame: a picture widget whose update grabs the slot that
// has the input focus (slot -1) or the given slot while it has the focus.
constexpr int PICTURE_PANEL_PREVIEW_W = 80, PICTURE_PANEL_PREVIEW_H = 60;
struct PicturePanelPreview {
    GuiPictureRecord record;  // first: the update finds the rest
    int32_t slot;             // -1 whichever slot has the focus
    Picture picture;
};
void picture_panel_preview_update(GuiPictureRecord* record);
#define PICTURE_PANEL_PREVIEW(name, slot_, input_) \
    PicturePanelPreview name = {{&name.picture, input_, picture_panel_preview_update, 0}, slot_, {}}
// Samples the slot's front frame into the preview when the slot has the focus; 1 when it did.
int picture_panel_preview_grab(PicturePanelPreview* preview);

// The usual records: a number on an i32 field ("caption value", the wheel over the text steps
// it within lo..hi), an on/off toggle on a u8 field, a horizontal bar, an XY pad of 65 x 65 pixels
// over the cross-hair on two i32 fields, and the colour picker on three u8 fields.
#define PICTURE_PANEL_NUMBER(caption, lo, hi, field) {caption " %-6d", lo, hi, 11, &(field)}
#define PICTURE_PANEL_TOGGLE(caption, field) {&(field), 0, caption " off", nullptr, caption " on ", nullptr}
#define PICTURE_PANEL_BAR(caption, lo, hi, field) {GUI_BAR_HORIZONTAL, caption, 16, 1, lo, hi, &(field)}
constexpr int PICTURE_PANEL_PAD = 65;
#define PICTURE_PANEL_PAD(lo_x, hi_x, lo_y, hi_y, field_x, field_y) \
    {PICTURE_PANEL_PAD, PICTURE_PANEL_PAD, lo_x, hi_x, lo_y, hi_y, &(field_x), &(field_y), 0, 0, gui_crosshair_icon}
#define PICTURE_PANEL_RGB(r, g, b) {&(r), &(g), &(b)}
