// noise: a picture's pixels read as a long strip of screen-wide rows that scrolls with time, each
// row optionally sheared, mixed into a persistent per-slot image so that fast scrolling smears.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "base/frame.h"
#include "gfx/picture.h"
#include "sources/media/picture_sources.h"

constexpr int NOISE_PICTURES_MAX = 256;

// One record per list position: the picture's scroll position and how it is mixed.
struct NoiseAttr {
    double attr_pos;         // read offset in pixels into the strip
    int32_t attr_add;        // scroll speed, rows
    int32_t attr_addw;       // scroll speed, row width
    int32_t attr_hadd;       // extra pixels skipped after each row (shear)
    uint8_t attr_hadd_rand;  // random shear
    uint8_t attr_blur;       // weight of the picture in the mix, 0..127
    uint8_t blur_rand;       // random weight
    uint8_t attr_blur_type;  // 0 crossfade, 1 additive
};
static_assert(sizeof(NoiseAttr) == 24, "one record is 24 bytes");

// The parameter block: one static block, copied per slot.
struct NoiseParams {
    int32_t pic;       // current picture (list index)
    uint8_t pic_rand;  // pick pictures at random
    uint8_t pic_seq;   // pick pictures at random from the sequence
    uint8_t seq[8];    // recorded picture indices
    uint8_t seq_pos;   // next sequence slot to record, 0..7
    NoiseAttr attr[NOISE_PICTURES_MAX];
};

// Module-wide: the list is shared by every slot that shows noise, fixed after post-load; each slot
// keeps its own persistent image.
extern PictureList noise_pictures;
inline constexpr uint32_t* (&noise_slot_frames)[FRAME_SLOTS] = per_slot_frames.kept[SLOT_KEEPER_NOISE];

// The strip of a picture: its pixels as whole rows of the render width, never more rows than the
// picture has. The strip scrolls over rows - 8 of them; 0 when the picture is too small for it.
int noise_strip_rows(const Picture* picture);

// One row of w pixels mixed through the blend table's rows a and b, which hold the formula
// trunc(v x k / 127); every form gives the scalar reference's bytes (the table's last row).
using NoiseMixRow = void (*)(uint8_t* out, const uint8_t* src, bool grey, int a, int b, int w);
constexpr int NOISE_MIX_FORMS = 3;
extern const Form<NoiseMixRow> noise_mix_forms[NOISE_MIX_FORMS];
extern NoiseMixRow noise_mix_form;

void noise_dispatch(uint8_t message, ModuleCall* call);
