// A parameter block with a key-table row of every kind, and its picture list, for the key-table
// test and its fuzz target.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/picture.h"
#include "gfx/picture_list.h"
#include "mixer/module.h"

namespace param_block {

struct Block {
    int32_t count;
    uint8_t level;
    uint8_t loop;
    uint8_t red_on;
    uint8_t spare;  // no padding, so whole blocks compare
    int32_t period;
    float pos;
    int32_t pic;
    int32_t named;
    int32_t index;
    int32_t plain;
};

inline Picture picture_a, picture_b, picture_c;
inline Picture* list_array[4];
inline PictureList list = {list_array, 4, 0};

inline const ParamKey keys[] = {
    PARAM_KEY(Block, count, PARAM_INT, .lo = -10, .hi = 1000, .alias = "n"),
    PARAM_KEY(Block, level, PARAM_BYTE, .lo = 0, .hi = 127),
    PARAM_KEY(Block, loop, PARAM_FLAG),
    {.key = "red_off", .offset = offsetof(Block, red_on), .kind = PARAM_FLAG_OFF},
    PARAM_KEY(Block, period, PARAM_TIMED),
    PARAM_KEY(Block, pos, PARAM_REAL),
    PARAM_KEY(Block, pic, PARAM_PICTURE, .pictures = &list),
    PARAM_KEY(Block, named, PARAM_PICTURE_NAME, .pictures = &list),
    PARAM_KEY(Block, index, PARAM_PICTURE_INDEX, .lo = 0, .hi = 100, .pictures = &list),
    PARAM_KEY(Block, plain, PARAM_INT),
    {},
};

}  // namespace param_block
