/*
 * Feeds hand-built key, mouse and knob events to the post-effect module and checks which fields of
 * its state change. SetUp copies the freshly reset working state into the fixture, and send hands
 * that copy to posteffects_entry, so the tests can both preset fields and read the result. Changes
 * add up from one event to the next until SetUp runs again, which some tests call themselves
 * between table rows. Only the key message is sent here, so nothing that happens during a frame
 * takes part.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mixer/input_state.h"
#include "posteffects/posteffects.h"
#include "tests/support/module_harness.h"

namespace {

class PosteffectInput : public ::testing::Test {
protected:
    PosteffectState s;
    // The render size is set before the reset because starting values can follow it: the mouse
    // test counts on a zoom centre of 32, half of the width 64.
    void SetUp() override {
        use_render_size(64, 48);
        ModuleCall call{};
        call.slot = POSTEFFECT_INSTANCES;
        posteffects_reset(&call);
        s = posteffect_working_state;
    }
    void TearDown() override { restore_render_size(); }
    // One key down with the modifiers named in mods ("r" rctrl, "l" lctrl, "s" shift, "a" lalt, "A" ralt).
    void key(char k, const char* mods) {
        InputState in{};
        in.kind = 2;
        in.key_char = (uint8_t)k;
        set_mods(&in, mods);
        send(&in, 0);
    }
    // A sided modifier also sets its general flag, so "ra" gives rctrl, ctrl, lalt and alt. mods
    // must be a terminated string, "" for none.
    static void set_mods(InputState* in, const char* mods) {
        for (const char* p = mods; *p; p++) {
            if (*p == 'r') in->rctrl = in->ctrl = 1;
            if (*p == 'l') in->lctrl = in->ctrl = 1;
            if (*p == 's') in->shift = 1;
            if (*p == 'a') in->lalt = in->alt = 1;
            if (*p == 'A') in->ralt = in->alt = 1;
        }
    }
    // Keys (kind 2), mouse (3) and knobs (4) all travel under the one key message; the event's
    // kind tells them apart.
    void send(InputState* in, int slot) {
        ModuleCall call{};
        call.slot = (uint8_t)slot;
        call.params = &s;
        call.event = in;
        posteffects_entry(MODULE_MSG_KEY, &call);
    }
    // Each slot owns eight consecutive entries: slot 1, axis 4 is entry 12. The delta is stored as
    // a two's complement byte, so -4 becomes 252.
    void knob(int slot, int axis, int delta, const char* mods) {
        InputState in{};
        in.kind = 4;
        set_mods(&in, mods);
        in.midi_delta[slot * 8 + axis] = (uint8_t)(int8_t)delta;
        in.midi_delta_arrived[slot * 8 + axis] = 1;
        send(&in, slot);
    }
};

TEST_F(PosteffectInput, LensAndTwirlShareTheirRow) {
    key('0', "r");
    EXPECT_EQ(s.lens_twirl, 1);
    key('0', "r");
    EXPECT_EQ(s.lens_twirl, 0);
    key('J', "r");
    key('0', "r");  // TWIRL on: stays on as LENS
    EXPECT_EQ(s.lens_twirl, 1);
    EXPECT_EQ(s.lens_twirl_kind, 0);
}

TEST_F(PosteffectInput, ColourRowsExcludeEachOther) {
    key('1', "r");
    EXPECT_EQ(s.dither_type, 0);
    s.trashhold = s.dither = 1;
    key('3', "r");
    EXPECT_EQ(s.dither_type, 2);
    key('A', "r");
    // Posterize clears the other two; switching it off again does not bring them back.
    EXPECT_EQ(s.posterize, 1);
    EXPECT_EQ(s.trashhold, 0);
    EXPECT_EQ(s.dither, 0);
    key('A', "r");
    EXPECT_EQ(s.posterize, 0);
    EXPECT_EQ(s.trashhold + s.dither, 0);
}

TEST_F(PosteffectInput, ChordsOfTheThreeSections) {
    // G stands here three times, with r, rs and ra, to show that the modifiers alone choose the
    // field.
    const struct {
        char k;
        const char* mods;
        uint8_t PosteffectState::*field;
        int expected;
    } toggles[] = {
        {'G', "r", &PosteffectState::gray, 1},           {'H', "r", &PosteffectState::flip_hor, 1},
        {'X', "r", &PosteffectState::zoom2x_target, 1},  {'Z', "r", &PosteffectState::zoom, 0},
        {'0', "rs", &PosteffectState::sphere_remap, 1},  {'F', "rs", &PosteffectState::feedback, 1},
        {'T', "rs", &PosteffectState::offset, 1},        {'D', "rs", &PosteffectState::feedback_fader, 1},
        {'C', "ra", &PosteffectState::copper, 1},        {'P', "ra", &PosteffectState::countour_type, 1},
        {'V', "ra", &PosteffectState::copper_type, 1},   {'W', "ra", &PosteffectState::stretch_type, 1},
        {'9', "ra", &PosteffectState::kaleido_type, 1},  {'S', "ra", &PosteffectState::fader_snap, 1},
        {'G', "rs", &PosteffectState::gausian, 1},       {'E', "rs", &PosteffectState::luma_blur_type, 1},
        // with alt, section 1 does not run
        {'G', "ra", &PosteffectState::gapper, 1},
    };
    for (const auto& t : toggles) {
        SetUp();
        key(t.k, t.mods);
        EXPECT_EQ(s.*t.field, t.expected) << t.k << " " << t.mods;
    }
    SetUp();
    key('G', "ra");
    EXPECT_EQ(s.gray, 0);
    key('1', "rs");
    EXPECT_EQ(s.vertical3d_type, 4);
    key('2', "rs");
    EXPECT_EQ(s.vertical3d_type, 0);
    // Moved off 0 first, so that the return to 0 can be seen.
    s.pos_x = 9;
    key('Q', "r");
    EXPECT_EQ(s.pos_x, 0);
    key('8', "rs");
    EXPECT_EQ(s.blur_size, 6);
    key('7', "r");
    EXPECT_EQ(s.blur_size, 3);
}

TEST_F(PosteffectInput, ThreeWaySelects) {
    // The odd number of presses leaves sphere3d on, so the next chord has to change the type
    // without switching it off.
    const int expected_on[] = {1, 0, 1};
    for (int on : expected_on) {
        key('4', "rs");
        EXPECT_EQ(s.sphere3d, on);
        EXPECT_EQ(s.sphere3d_type, 0);
    }
    key('5', "rs");
    EXPECT_EQ(s.sphere3d, 1);
    EXPECT_EQ(s.sphere3d_type, 1);
    key('M', "rs");
    EXPECT_EQ(s.emboss, 1);
    EXPECT_EQ(s.emboss_type, 2);
}

TEST_F(PosteffectInput, ResetScreenshotAndSpace) {
    s.gray = 1;
    key('I', "r");
    EXPECT_EQ(s.gray, 0);
    key('S', "r");
    EXPECT_EQ(s.screenshot_request, 1);
    // Set by hand, since it takes a frame to turn the request into a shown screenshot.
    s.screenshot_shown = 1;
    key('S', "r");
    EXPECT_EQ(s.screenshot_shown, 0);
    key(' ', "lr");
    EXPECT_EQ(s.nega, 1);
    EXPECT_EQ(s.strobo, 1);
    EXPECT_EQ(s.strobo_ramp_dir, 1);
    // With lctrl alone only nega flips back; strobo keeps its state because its rctrl is not held.
    key(' ', "l");
    EXPECT_EQ(s.nega, 0);
    EXPECT_EQ(s.strobo, 1);
}

TEST_F(PosteffectInput, MouseMovesTheZoomCentreOnlyWhileOn) {
    InputState in{};
    in.kind = 3;
    in.mouse_x = 900;
    in.mouse_y = -5;
    send(&in, 0);
    EXPECT_EQ(s.zoom2x_pos_x, 32);
    s.zoom2x = 1;
    // The position is taken as it comes, even outside the 64 x 48 picture.
    send(&in, 0);
    EXPECT_EQ(s.zoom2x_pos_x, 900);
    EXPECT_EQ(s.zoom2x_pos_y, -5);
    s.zoom2x_mouse = 0;
    in.mouse_x = 1;
    send(&in, 0);
    EXPECT_EQ(s.zoom2x_pos_x, 900);
}

TEST_F(PosteffectInput, KnobsByModifier) {
    // Starts near a limit show the clamping: 318 + 3 stops at 320. Hue wraps instead, at 4 a step
    // over 384 values: 380 + 8 gives 4, and 2 - 4 gives 382. The vertical axis counts backwards,
    // so +3 takes pos_y to -3.
    const struct {
        int axis, delta;
        const char* mods;
        int32_t PosteffectState::*field;
        int start, expected;
    } cases[] = {
        {4, 3, "", &PosteffectState::zoom_size, 318, 320},
        {4, 2, "sl", &PosteffectState::sphere3d_size, 0, 0},     // lctrl makes ctrl: not S
        {4, 2, "s", &PosteffectState::sphere3d_size, 10, 12},
        {4, 5, "rs", &PosteffectState::countour_step, 20, 25},
        {4, -1, "a", &PosteffectState::high_color_b, 255, 239},
        {4, -1, "as", &PosteffectState::low_color_b, 8, 0},
        {4, 1, "r", &PosteffectState::blue_level, 100, 104},
        {3, -2, "", &PosteffectState::mosaic_size, 1, 0},
        {3, 2, "rs", &PosteffectState::luma_pixel_size, 126, 127},
        {2, 3, "", &PosteffectState::pos_y, 0, -3},
        {2, 2, "ra", &PosteffectState::red_level, 10, 18},       // rctrl with alt: still red
        {2, 1, "s", &PosteffectState::shift_y, -64, -64},
        {1, 2, "r", &PosteffectState::saturation_level, 10, 14},
        {1, 3, "A", &PosteffectState::gausian_size, 238, 239},
        {1, -4, "s", &PosteffectState::shift_x, 0, -4},
        {0, 2, "r", &PosteffectState::hue_level, 380, 4},
        {0, -1, "r", &PosteffectState::hue_level, 2, 382},
        {0, 3, "", &PosteffectState::feedback_level, 0, 6},
        {0, 1, "rs", &PosteffectState::emboss_blur_size, 0, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        s.*c.field = c.start;
        knob(1, c.axis, c.delta, c.mods);
        EXPECT_EQ(s.*c.field, c.expected) << "axis " << c.axis << " mods " << c.mods;
    }
    // lctrl makes the steps 4 wide
    SetUp();
    InputState in{};
    in.kind = 4;
    in.lctrl = 1;
    in.midi_delta[2 * 8 + 3] = 2;
    in.midi_delta_arrived[2 * 8 + 3] = 1;
    // From 0, two steps of 4 give 8.
    send(&in, 2);
    EXPECT_EQ(s.mosaic_size, 8);
    // another slot's knob is not this instance's
    knob(1, 3, 5, "");
    // The event still holds only slot 2's entry, 19, so slot 0 ignores it and the size stays at 8
    // + 5 = 13.
    send(&in, 0);
    EXPECT_EQ(s.mosaic_size, 13);
    SetUp();
    // Both levels start at 10, so a turn that reached the wrong one would show; with trashhold on,
    // only its level moves.
    s.trashhold = 1, s.trashhold_level = 10;
    s.posterize_level = 10;
    knob(0, 0, 2, "s");
    EXPECT_EQ(s.trashhold_level, 12);
    EXPECT_EQ(s.posterize_level, 10);
}

}  // namespace
