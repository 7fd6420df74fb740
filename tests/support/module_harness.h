// The pieces every source-module test builds the same way: a small render size, 32-bit test
// pictures in the picture library, frame buffers, and the calls through a module's dispatcher
// (RESET into a parameter block, FRAME, parameter lines read and written, keys).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/picture.h"
#include "mixer/module.h"
#include "sources/media/picture_sources.h"

// Sets the render size for a test; restore_render_size puts back the engine's 640 x 480.
void use_render_size(int width, int height);
void restore_render_size();

// The blend table with the formula's values: coltab_formula_once builds it only where there is
// none yet, coltab_formula_fresh builds it again every time.
void coltab_formula_once();
void coltab_formula_fresh();

// The spectrum track: one spectrum of `values` at *time, the one in use; the test fills it.
void use_one_spectrum(int32_t* time, float* values);

// A 32-bit picture whose pixel (c, r) is texel(c, r).
void make_picture32(Picture* picture, int width, int height, const std::function<uint32_t(int c, int r)>& texel);
// Puts the picture in the library under file_name owned by `owner`, and at `index` of the list
// when there is one.
void register_picture(Picture* picture, const std::string& file_name, const char* owner, PictureList* list, int index);

// A frame buffer of the render size with its one spare row, every pixel `fill`.
std::vector<uint32_t> frame_buffer(uint32_t fill);

// LOAD under the module's name; the answer's load_failed.
uint8_t module_load(ModuleDispatch dispatch, const char* name);
// A call for `slot` with the parameter block and frame pointer set.
ModuleCall module_call(uint8_t slot, void* params, uint32_t** frame);
// RESET through `call`; the answer's block, which must be `size` bytes, is copied into params.
void module_reset(ModuleDispatch dispatch, ModuleCall call, void* params, size_t size);
// One parameter line read through `call`.
void module_read(ModuleDispatch dispatch, ModuleCall call, const std::string& line);
// The parameter lines written through `call`, in order.
std::vector<std::string> module_write(ModuleDispatch dispatch, ModuleCall call);
// A key press (character k, ctrl held or not) through `call`.
void module_key(ModuleDispatch dispatch, ModuleCall call, uint8_t k, int ctrl);

// A fixture base for one module: its parameter block, the frame pointer the calls carry and the
// usual calls, all for slot 1 unless told.
template <typename Params>
class ModuleTest : public ::testing::Test {
protected:
    explicit ModuleTest(ModuleDispatch dispatch) : dispatch_(dispatch) {}

    uint32_t* frame = nullptr;
    Params params = {};
    std::vector<std::string> lines;  // the last write()

    ModuleCall call_for(uint8_t slot = 1) { return module_call(slot, &params, &frame); }
    // RESET with an empty call; reset_with takes the call to send.
    void reset_params() { reset_with(ModuleCall{}); }
    void reset_with(ModuleCall call) { module_reset(dispatch_, call, &params, sizeof params); }
    void render() { render_as(1, &params, &frame); }
    // FRAME for any slot's block and frame pointer: two threads may do it at once.
    void render_as(uint8_t slot, Params* block, uint32_t** target_frame) {
        ModuleCall call = module_call(slot, block, target_frame);
        dispatch_(MODULE_MSG_FRAME, &call);
    }
    void tick(int elapsed) {
        ModuleCall call = call_for();
        call.elapsed = (uint8_t)elapsed;
        dispatch_(MODULE_MSG_TICK, &call);
    }
    void read(const std::string& line) { module_read(dispatch_, call_for(), line); }
    std::vector<std::string> write() {
        lines = module_write(dispatch_, call_for());
        return lines;
    }
    void key(uint8_t k, int ctrl = 0) { module_key(dispatch_, call_for(), k, ctrl); }

    ModuleDispatch dispatch_;
};
