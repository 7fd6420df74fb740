// twister: a 1024 x 1024 texture mapped as a twisting tunnel. Each pixel takes its texture row
// from its angle around a centre moving on a ring and its texture column from a depth built from
// its distance and a detail picture; the previous pixel's depth picks the centre, which twists
// the image, and the music's spectrum can shift the depth.
#pragma once
#include <atomic>
#include <cstdint>

#include "sources/media/picture_sources.h"

// The parameter block: one static block, copied per slot.
struct TwisterParams {
    int32_t pic;  // list index of the texture
    uint8_t fft;  // shift the depth by the spectrum
};

constexpr int TWISTER_PICTURES_MAX = 64;
// The screen the centre path and the tables are made for; no other render size is supported.
constexpr int TWISTER_WIDTH = 1280;
constexpr int TWISTER_HEIGHT = 720;
constexpr int TWISTER_TEXTURE = 1024;    // texture width and height
constexpr int TWISTER_TABLE = 1536;      // side of the angle, distance and depth tables
constexpr int TWISTER_PATH = 2048;       // entries of the centre, column and twist tables

// Module-wide state, shared by every slot that shows twister.
extern PictureList twister_pictures;
extern Picture twister_detail;           // "twister\d.tga": 1536 x 1536 bytes read as a stream
extern int32_t twister_cx[TWISTER_PATH];
extern int32_t twister_cy[TWISTER_PATH];
extern int32_t twister_col[TWISTER_PATH];
extern int32_t twister_twist[TWISTER_PATH];
extern int32_t* twister_angle;           // [y][x], 1536 x 1536
extern int32_t* twister_dist;
extern int32_t* twister_depth;
extern double twister_phase_f;           // advanced by every tick of every slot, 0..1023
extern int32_t twister_phase;
// the texture the last frame drew; frames of several slots store it at once
extern std::atomic<const Picture*> twister_texture;

// The frame into T (render size 1280 x 720) from texture tex at the phase, texture columns
// shifted by s: pixel by pixel from the tables above, the form every faster one must match.
void twister_draw_reference(uint32_t* T, const uint32_t* tex, int phase, int s);
// The same frame from what each depth leads to, tabled per frame, in bands of rows on the band
// pool (0: several a pool thread); any count gives the same bytes.
void twister_draw(uint32_t* T, const uint32_t* tex, int phase, int s, int bands = 0);

void twister_dispatch(uint8_t message, ModuleCall* call);
