/*
 * Holds the non-template half of the module tests' toolkit: global setup, test pictures and one
 * function per dispatcher message. The message helpers take the ModuleCall by value, so what they
 * or the module set in it does not reach the caller's copy.
 */
#include "tests/support/module_harness.h"

#include <cstring>

#include "core/engine.h"
#include "base/fft.h"
#include "core/input.h"
#include "base/util.h"
#include "gfx/gfxlib.h"

void use_render_size(int width, int height) {
    render_width = width;
    render_height = height;
}

void restore_render_size() { use_render_size(640, 480); }

void coltab_formula_once() {
    if (coltab) return;
    alloc_mem(&coltab, (size_t)COLTAB_ROWS * 256);
    coltab_build_formula();
}

void coltab_formula_fresh() {
    if (!coltab) alloc_mem(&coltab, (size_t)COLTAB_ROWS * 256);
    coltab_build_formula();
}

// Only the pointers are stored, so both arrays must outlive every use of the spectrum.
void use_one_spectrum(int32_t* time, float* values) {
    fft_data.count = 1;
    fft_data.times = time;
    fft_data.values = values;
    fft_data.spectrum_index = 0;
}

void make_picture32(Picture* picture, int width, int height, const std::function<uint32_t(int c, int r)>& texel) {
    picture_create32(picture, width, height);
    uint32_t* px = (uint32_t*)picture->pixels;
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++) px[r * width + c] = texel(c, r);
}

void register_picture(Picture* picture, const std::string& file_name, const char* owner, PictureList* list, int index) {
    piclib_add(picture, file_name.c_str(), owner);
    if (list) list->pictures[index] = picture;
}

std::vector<uint32_t> frame_buffer(uint32_t fill) {
    // At 37 x 23 this makes 37 x 24 = 888 pixels, of which the first 851 are the picture.
    return std::vector<uint32_t>((size_t)render_width * (render_height + 1), fill);
}

uint8_t module_load(ModuleDispatch dispatch, const char* name) {
    ModuleCall call = {};
    call.name = name;
    dispatch(MODULE_MSG_LOAD, &call);
    return call.load_failed;
}

ModuleCall module_call(uint8_t slot, void* params, uint32_t** frame) {
    ModuleCall call = {};
    call.slot = slot;
    call.params = params;
    call.frame = frame;
    return call;
}

void module_reset(ModuleDispatch dispatch, ModuleCall call, void* params, size_t size) {
    dispatch(MODULE_MSG_RESET, &call);
    // On a mismatch ASSERT_EQ returns from this helper only: nothing is copied, and the calling
    // test goes on with its old params.
    ASSERT_EQ(call.params_size, (int32_t)size);
    memcpy(params, call.static_params, size);
}

void module_read(ModuleDispatch dispatch, ModuleCall call, const std::string& line) {
    call.line = line.c_str();
    dispatch(MODULE_MSG_READ_PARAM, &call);
}

namespace {
// collect receives nothing but the line, so it finds its target through this global. module_write
// sets it for the length of one dispatch, so two writes must not overlap.
std::vector<std::string>* written = nullptr;
void collect(const char* line) { written->push_back(line); }
}  // namespace

std::vector<std::string> module_write(ModuleDispatch dispatch, ModuleCall call) {
    std::vector<std::string> lines;
    written = &lines;
    call.write_line = collect;
    dispatch(MODULE_MSG_WRITE_PARAMS, &call);
    written = nullptr;
    return lines;
}

void module_key(ModuleDispatch dispatch, ModuleCall call, uint8_t k, int ctrl) {
    InputState in = {};
    in.kind = 2;
    in.key_char = k;
    in.ctrl = (uint8_t)ctrl;
    // The event lives on this stack frame and is valid only during the dispatch.
    call.event = &in;
    dispatch(MODULE_MSG_KEY, &call);
}
