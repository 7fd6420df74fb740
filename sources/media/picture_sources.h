// What the picture sources share: picture lists filled from list files and by adoption, the
// reading and writing of their parameter lines, key events, picture stepping, periodic motion,
// the exchange with the slot's work frame and the two-layer blend modes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/picture.h"
#include "gfx/picture_list.h"
#include "mixer/layer_blend.h"  // the two-layer blends of alfapic and rotozoom
#include "mixer/module.h"

// Which pictures a module takes: 1 when the picture suits it.
using PictureFilter = int (*)(const Picture* picture);
int picture_fits_32bit(const Picture* picture);         // 32-bit with pixels
int picture_fits_any(const Picture* picture);           // any kind with pixels
int picture_fits_screen_32bit(const Picture* picture);  // 32-bit, at least the render size both ways
int picture_fits_1024_32bit(const Picture* picture);    // 32-bit, exactly 1024 x 1024

// How a module reads its list file.
struct PictureListFile {
    const char* list_name;      // "rotozoom\\list.txt"
    const char* path_format;    // "rotozoom\\%s": the line in place of %s
    const char* error_format;   // the module's message for a picture that fails, with the path
    const char* missing_message;  // logged when the list cannot be read; null for none
    int line_max;               // 512, or 256 where a module says 255 characters
    uint8_t skip_comments;      // empty lines and lines starting with '#' or ';' are skipped
    PictureFilter filter;       // own pictures that do not fit are refused like failed ones
};

// Loads the pictures the list file names while the list has room, registers each in the picture
// library under its path with `owner` as the owner tag, and appends it. A picture that fails to
// load or does not fit is logged with the module's message and not added. Returns the number of
// pictures added, or -1 when the list file cannot be read (the list stays as it was).
int picture_list_load(PictureList* list, const PictureListFile* file, const char* owner);

// Post-load adoption: the pictures other modules registered (owner tag not `owner`), in library
// order, that pass the filter are appended while the list has room. Returns the number adopted.
int PICTURE_LIST_ADOPT(PictureList* list, const char* owner, PictureFilter filter);

// Writes "key,<library name of the picture>" ("unknown" when not in the library).
void param_write_picture(ModuleCall* call, const char* key, const Picture* picture);

// The upper-case key of a key-down event without Ctrl, else 0 (KEY handlers).
uint8_t picture_source_key_down(const ModuleCall* call);

// Controller n (0..7) of the call's slot in a controller event (kind 4): 1 with its signed delta
// in *delta when its changed flag is set, else 0.
int picture_source_controller(const ModuleCall* call, int n, int* delta);

// Picture stepping by key: previous wraps below 0 to count - 1, next is (index + 1) mod count;
// with an empty list the index stays.
int picture_step_prev(int index, int count);
int picture_step_next(int index, int count);

// Periodic motion at show time t: A x sin(2 pi (t mod P) / P), 0 when P is 0.
double periodic_swing(int t, int period, double amplitude);
// The angle a rotation of period P has turned: 2 pi (t mod P) / P, 0 when P is 0.
double periodic_turn(int t, int period);
// sin(2 pi (x mod P) / P). A period below 1 comes only from a parameter line and would divide by
// zero: it counts as 1, where the sine is 0.
double periodic_sine(int64_t x, int32_t period);

constexpr double PICTURE_PI = 3.141592653;
constexpr double PICTURE_2PI = 6.283185306;


// A source origin before the picture is cut the way a destination origin before the frame is:
// the rectangle moves right (down) and narrows by as much, so nothing outside the picture is read.
// False when nothing is left.
bool picture_origin_cut(int* x, int* y, int* w, int* h, int* sx, int* sy);

// The frame prologue of the sources that draw over a kept image of their slot (picliner,
// picslicer): without pictures the target is cleared and null returned. Else, with keep_bg and
// the slot's image, the image is copied into the target and *kept is set to it (null otherwise),
// and the picture of index `photo` is returned (the list's first for an index outside it).
const Picture* picture_source_frame_begin(ModuleCall* call, const PictureList* list, uint32_t* const* slot_frames,
                                          int keep_bg, int photo, uint32_t** kept);
// The same without the copy, for a source that copies the rows in its own pass.
const Picture* picture_source_frame_pick(ModuleCall* call, const PictureList* list, uint32_t* const* slot_frames,
                                         int keep_bg, int photo, uint32_t** kept);
// The epilogue: the drawn target is kept in the slot's image for the next frame.
void picture_source_frame_end(const uint32_t* target, uint32_t* kept);

// Exchanges the slot's target frame pointer (*call->frame) with its work frame for good: the
// slot's frame buffers alternate from then on.
void picture_source_swap_work(ModuleCall* call);

// The blend selector stepped by Z (previous, 0 wraps to 9) and X (next, 9 wraps to 0).
int layer_blend_prev(int mode);
int layer_blend_next(int mode);
// The keys of the two-layer sources (alfapic, rotozoom): Q/W step layer 1's picture, A/S layer 2's,
// Z/X the blend mode.
void layer_keys(const ModuleCall* call, int count, int32_t* pic1, int32_t* pic2, int32_t* blend);
