// Overlay effects: short enveloped treatments of the finished output picture, started by the
// command "fx_overlay" and applied by the mixer frame to output_frame after the scene fade.
#pragma once
#include <cstdint>

struct Picture;

// A row-local effect's work for one frame, worked out once (its random draws included); rows
// y0 .. y1 - 1 are then drawn by rows(frame, work, y0, y1), in any bands.
struct OverlayRows {
    void (*rows)(uint32_t* frame, const OverlayRows& work, int y0, int y1);
    int a, b, c;
};

struct OverlayEffect {
    const char* name;
    // level: the envelope value 0..2047; param: the parsed argument
    void (*frame)(uint32_t* frame, uint32_t* buffer, int level, int param);
    int (*param_parser)(const char* text);  // null: the argument is read as a number
    uint8_t active;
    uint8_t needs_snapshot;  // the mixer copies the output into buffer before the first frame
    uint8_t started;         // 0: the envelope runs but nothing is drawn
    uint32_t* buffer;
    int32_t param;
    int32_t start_ms;  // -1 = start at the next mixer frame
    int32_t total;     // attack + hold + release, ms
    int32_t attack, hold, release;
    int32_t low, high;  // percent
    // a row-local effect's frame work, false when it draws nothing; null: the effect reads other
    // rows and draws the whole frame at once
    bool (*prepare)(int level, int param, OverlayRows* work);
};
constexpr int OVERLAY_EFFECTS = 7;
extern OverlayEffect overlay_effects[OVERLAY_EFFECTS + 1];

extern Picture* overlay_picture;  // the "pic" effect's picture, set by its parser
extern uint8_t overlay_count;     // effects running; the mixer frame skips the step at 0

// The row of that name, null when there is none.
OverlayEffect* overlay_find(const char* name);
// "on", "off" or "end" for a running effect; 0 when the effect is not running or the word is
// another one.
int overlay_switch(const char* name, const char* word);
// Starts the named effect with its envelope (attack, hold, release ms), level range (percent) and
// argument text; nothing when it runs already or there is no such row.
void overlay_start(const char* name, const int envelope[3], const int range[2], const char* arg);

// Called by mixer_init: a render-size buffer for each row that wants a snapshot.
void overlayfx_alloc_buffers();
// The envelopes of the running effects at this frame: the effects that draw, in table order, and
// their levels; returns how many (at most OVERLAY_EFFECTS).
int overlay_frame_levels(OverlayEffect** draw, int* level);
// Envelopes and drawing of the running effects on output_frame, each over the whole frame (the
// mixer frame takes the row-local ones into its row pass instead).
void overlay_step();
// The envelope value 0..2047 of a row at show time t, or -1 when its envelope has run out.
int overlay_level(const OverlayEffect* fx, int t);

void overlayfx_fade(uint32_t* frame, uint32_t* buffer, int level, int param);
void overlayfx_flash(uint32_t* frame, uint32_t* buffer, int level, int param);
int overlayfx_rgb_split_param(const char* text);
void overlayfx_rgb_split(uint32_t* frame, uint32_t* buffer, int level, int param);
int overlayfx_fft_osci_param(const char* text);
void overlayfx_fft_osci(uint32_t* frame, uint32_t* buffer, int level, int param);
int overlayfx_xy_param(const char* text);
void overlayfx_fft_hex(uint32_t* frame, uint32_t* buffer, int level, int param);
void overlayfx_fft_lines_draw(uint32_t* frame, int x, int y, float angle, int length, int level, int depth);
void overlayfx_fft_lines(uint32_t* frame, uint32_t* buffer, int level, int param);
int overlayfx_pic_param(const char* text);
void overlayfx_pic(uint32_t* frame, uint32_t* buffer, int level, int param);
