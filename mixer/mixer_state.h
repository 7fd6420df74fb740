// Every value that steers the mix, in one record. The mixer value table names 94 of its integers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/frame.h"  // slot_frames
#include "base/generator.h"
#include "gfx/picture.h"

constexpr int MIXER_NAME_MAX = 30;  // transition, argument and blur names: char[30]
constexpr int MIXER_SEQ_LEN = 8;    // sequence entries per fader and for the blur
constexpr int TIME_DISTORT_HISTORY = 17;

// The fields of one fader group; fader 1's fields carry no number (fader_invert), the others fader2_/fader3_.
struct FaderGroup {
    int32_t invert;
    int32_t outline;
    int32_t outline_fade;
    int32_t outline_fade_dir;
    int32_t rotate;
    int32_t rotate_dir;
    float rotate_angle;
    uint8_t rotate_angle_byte;
    int32_t rotate_add;
    char seq_names[MIXER_SEQ_LEN][MIXER_NAME_MAX];
    char seq_args[MIXER_SEQ_LEN][MIXER_NAME_MAX];
    int32_t seq_write;
    int32_t seq_play;
    float seq_pos;
    int32_t seq_delay;
};

struct MixerState {
    // colour stage tables, and the lumasatur tables of the master blur
    uint8_t colour_table_b[256];
    uint8_t colour_table_g[256];
    uint8_t colour_table_r[256];
    uint8_t lumasatur_table[256];
    Picture monoscope;        // 640 x 480, 32-bit; nothing loads it
    Picture monoscope_digits; // 8-bit, 24 wide, 50-row glyphs 0..9, colon at row 500
    Picture corner_picture;   // added onto the output while corner_picture_on; nothing loads it

    // Output and preview settings: read from the options at start-up, changed by keys and commands
    // through the mixer's functions; cleared by mixer_init, kept by mixer_reset.
    uint8_t view_mode;          // which picture the previews show (0 none)
    uint8_t monoscope_on;       // the test picture in place of the mix
    uint8_t logo_show;          // the maker logo in place of the mix
    uint8_t corner_picture_on;
    uint8_t master_with_fx;     // posteffects instance 3 works on the master slot, not on the mix
    int32_t output_shift_x;
    int32_t output_shift_y;
    Picture output_shader;      // multiplied onto the output when it is a 32-bit render-size picture

    // The value block, zeroed as a whole by mixer_reset: from rendered up to blur_prev_frame.
    uint8_t rendered[4];      // slot rendered this frame
    uint8_t slot_uses[4][4];  // [user slot][used slot]: set by modules that texture with another slot
    uint8_t needed[4];        // per slot the sum of its column of slot_uses
    int32_t cross_fade;       // fader levels 0..255
    int32_t cross_fade2;
    int32_t cross_fade3;
    int32_t fader_map;
    int32_t fader_map_3rd;
    int32_t fader2_map;
    int32_t fader3_map;
    int32_t blur;
    int32_t blur_gen;
    int32_t time_distort;
    int32_t time_distort_gen;
    int32_t time_distort_map;
    int32_t contrast;
    int32_t contrast_gen;
    int32_t brightness;
    int32_t brightness_gen;
    int32_t colorize;
    int32_t colorize_gen;
    int32_t colorize_color;
    int32_t colorize_color_gen;
    int32_t key_down;
    int32_t key_up;
    int32_t key_color;
    char fader_name[MIXER_NAME_MAX];
    char fader_arg[MIXER_NAME_MAX];
    char fader2_name[MIXER_NAME_MAX];
    char fader2_arg[MIXER_NAME_MAX];
    char fader3_name[MIXER_NAME_MAX];
    char fader3_arg[MIXER_NAME_MAX];
    FaderGroup fader;   // fader_invert ... fader_seq_delay
    FaderGroup fader2;  // fader2_invert ... fader2_seq_delay
    FaderGroup fader3;  // fader3_invert ... fader3_seq_delay
    int32_t fader_key_level;
    int32_t fader2_key_level;
    int32_t fader3_key_level;
    char blur_name[MIXER_NAME_MAX];
    char blur_seq_names[MIXER_SEQ_LEN][MIXER_NAME_MAX];
    int32_t blur_seq_write;
    int32_t blur_seq_play;
    float blur_seq_pos;
    int32_t fader_outline_r, fader_outline_g, fader_outline_b;
    int32_t fader2_outline_r, fader2_outline_g, fader2_outline_b;
    int32_t fader3_outline_r, fader3_outline_g, fader3_outline_b;
    uint8_t outline_colour[3];   // R, G, B of fader 1's outline this frame; the next two: faders 2 and 3
    uint8_t outline_colour2[3];
    uint8_t outline_colour3[3];
    Generator cross_fade_gen;
    Generator cross_fade2_gen;
    Generator cross_fade3_gen;
    Generator mouse_gen;
    Generator gen;  // the mixer generator
    int32_t output_scanline_blank;
    int32_t output_scanline_blank_top;
    int32_t output_scanline_blank_bottom;
    int32_t key_level_clear;
    int32_t time_distort_type;
    int32_t gray;
    int32_t effect_row_start;
    int32_t effect_row_start_add;
    int32_t effect_row_start_add_rand;
    int32_t effect_row_pos;
    int32_t effect_row_pos_add;
    int32_t effect_row_pos_add_rand;
    int32_t effect_row_size;
    int32_t effect_row_size_rand;
    int32_t master_levels;

    // After the value block.
    uint32_t* blur_prev_frame;                          // frame size, spare row included: it trades places with main_screen
    Picture motionblur_mask;                            // "vellantrope\motionblur\mask.tga"
    uint32_t* time_distort_history[TIME_DISTORT_HISTORY];
    uint8_t* time_distort_map_bytes;                    // one byte per pixel
    uint8_t clamp_table[512];                           // entry k = min(k, 255)
    uint8_t div3_table[768];                            // entry k = k / 3
};
extern MixerState mixer;

// Start and size of the value block that mixer_reset zeroes.
constexpr size_t MIXER_VALUE_BLOCK_BEGIN = offsetof(MixerState, rendered);
constexpr size_t MIXER_VALUE_BLOCK_SIZE = offsetof(MixerState, blur_prev_frame) - offsetof(MixerState, rendered);

// The mixer value table: 94 named, range-checked ints of the value block, ending with a null name.
// The command "mixer", the timeline recorder, MIDI and the operator GUI address the mix through it.
struct MixerValue {
    const char* name;
    int32_t* value;
    int32_t last_recorded;  // -1 at start
    int32_t min, max;
};
constexpr int MIXER_VALUES = 94;
extern MixerValue mixer_values[MIXER_VALUES + 1];
