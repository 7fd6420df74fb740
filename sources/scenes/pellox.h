// The logo source: the maker's animated logo, shown by the mixer in place of the mix while the
// logo is switched on (the command "pellox"). It is always loaded and never put into a slot.
#pragma once
#include <cstdint>

#include "gfx/model3d.h"
#include "gfx/picture.h"
#include "gfx/sys3d.h"
#include "mixer/module.h"

struct PelloxState {
    float angle_z, angle_x, phase, pulse;
    uint8_t counter32;   // 0..31, one step a TICK
    int32_t counter128;  // 0..127, the texture window's row
    Matrix4 camera;
};

// The three text lines, null-terminated: "_" draws the rest white, "!" red, other markers leave
// the line empty.
extern const char* const LOGO_TEXT_LINES[];

// Resources, loaded once.
struct PelloxData {
    Picture texture;          // pellox\txt3.tga; height set to the 128-row window
    void* texture_pixels;     // its own pixel pointer, the window's row 0
    uint8_t texture_ok;       // 256 wide and at least 255 rows: the window stays inside it
    Model3d model;
    uint32_t* work;           // the trail, kept from frame to frame
    Picture font;
    Picture logo;
};
extern PelloxState pellox_state;
extern PelloxData pellox_data;

int pellox_texture_poly(uint32_t* frame, int context, Face3d* face);
int pellox_shrink_wire_poly(uint32_t* frame, int context, Face3d* face);
// Moves the face's corners and takes its colour; the frame's pass draws the lines after the faces.
int pellox_draw_lightning(uint32_t* frame, int context, Face3d* face);
// The upward smear of the trail frame (render size).
void pellox_blur(uint32_t* w);
// The trail in one pass: work = lines + work x 125 / 128 (mmx_add_crossfade level 130),
// pellox_blur(work), main = work, then main (+) t2 twice; scratch holds three rows. The same bytes
// as those steps one after another.
void pellox_trail(uint32_t* work, uint32_t* lines_and_main, const uint32_t* t2, uint32_t* scratch);
// main = (main (+) a) (+) b, each an mmx_add_crossfade at level 128, in one pass.
void pellox_blend_twice(uint32_t* main, const uint32_t* a, const uint32_t* b);
// The luma cut of the frame: lumacut_outline(a, b, 250, 0), then lumacut_copy_above(a, b, 250),
// in one pass.
void pellox_cut(uint32_t* a, const uint32_t* b);
// row_shift_zero of the B, G and R bytes of one row of render_width pixels by d; alpha stays.
void pellox_shift_row(const uint32_t* src, uint32_t* dst, int d);
// The dotted step of the lightning for a counter32 value.
int pellox_lightning_step(int counter32);

void pellox_dispatch(uint8_t message, ModuleCall* call);
