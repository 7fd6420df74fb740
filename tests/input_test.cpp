/*
 * Follows keyboard, mouse and joystick input from the platform to the state that the show reads. A
 * key takes two steps: the hook queues it and decides whether the rest of the system may have it,
 * then the key pass empties the queue into modifiers, characters and quit requests. A mouse
 * message waits in input_rec until the mouse pass turns its preview position into frame
 * coordinates of a zone, and joystick samples are polled into fader moves and button edges. These
 * parts share globals, so the fixture resets the engine, input and queue state before its tests.
 */
#include "core/input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine.h"
#include "base/options.h"
#include "core/trigger.h"
#include "core/windows.h"
#include "mixer/mixer_state.h"
#include "mixer/sources.h"
#include "platform/plat_input.h"
#include "platform/plat_video.h"

namespace {

class InputTest : public ::testing::Test {
protected:
    // The headless choice is set between shutdown and init so that the new start of the video sees
    // it. Replacing engine as a whole drops the flags that a test before may have set.
    void SetUp() override {
        plat_video_shutdown();
        setenv("VELL_VIDEO", "headless", 1);
        plat_video_init();
        option_clear();
        engine = EngineSettings();
        engine.interactive = 1;
        // Must come before input_state_reset, which puts the zones at half this size: 640, 360.
        render_width = 1280;
        render_height = 720;
        input_state_reset();
        key_queue.count = 0;
        input_rec = InputRecord();
        input_mouse_init();
        quit_state = 0;
        // With app_running at 0, ESC in the hook would end the test process itself.
        app_state.app_running = 1;
        app_state.not_foreground = 0;
        app_state.setup_mode = 0;
        chars.clear();
    }
    void TearDown() override {
        app_state.app_running = 0;
        quit_state = 0;
        engine.char_callback = nullptr;
        // Leaves no joystick present, with both axes at their middle value 32767.
        plat_joystick_inject(0, 32767, 32767, 0);
        plat_video_shutdown();
    }
    // The callback gets only the character and no object, so the text collects in a static, which
    // SetUp empties.
    static std::string chars;
    static void take_char(int c) { chars += (char)c; }
};
std::string InputTest::chars;

// A scan code alone does not name a key: both Enter keys have 0x1C and virtual key 0x0D, and only
// extended tells usage 40 from usage 88.
struct KeyCase {
    int usage;  // USB usage, the SDL scan code
    uint8_t scan;
    uint8_t extended;
    uint8_t vk;
};

TEST(KeyTable, TranslatesToScanCodesAndVirtualKeys) {
    const KeyCase cases[] = {
        {4, 0x1E, 0, 'A'},     {29, 0x2C, 0, 'Z'},    {20, 0x10, 0, 'Q'},    {16, 0x32, 0, 'M'},
        {30, 0x02, 0, '1'},    {38, 0x0A, 0, '9'},    {39, 0x0B, 0, '0'},    {58, 0x3B, 0, 0x70},
        {67, 0x44, 0, 0x79},   {68, 0x57, 0, 0x7A},   {69, 0x58, 0, 0x7B},   {41, 0x01, 0, 0x1B},
        {70, 0x37, 1, 0x2C},   {40, 0x1C, 0, 0x0D},   {88, 0x1C, 1, 0x0D},   {44, 0x39, 0, 0x20},
        {224, 0x1D, 0, 0xA2},  {228, 0x1D, 1, 0xA3},  {225, 0x2A, 0, 0xA0},  {229, 0x36, 0, 0xA1},
        {226, 0x38, 0, 0xA4},  {230, 0x38, 1, 0xA5},  {227, 0x5B, 1, 0x5B},  {231, 0x5C, 1, 0x5C},
        {57, 0x3A, 0, 0x14},   {53, 0x29, 0, 0xC0},   {56, 0x35, 0, 0xBF},   {82, 0x48, 1, 0x26},
    };
    for (const KeyCase& c : cases) {
        PlatKey k;
        // An ASSERT, because k holds nothing useful when the translation fails.
        ASSERT_EQ(plat_key_translate(c.usage, &k), 0) << c.usage;
        EXPECT_EQ(k.scan, c.scan) << c.usage;
        EXPECT_EQ(k.extended, c.extended) << c.usage;
        EXPECT_EQ(k.vk, c.vk) << c.usage;
    }
    PlatKey k;
    EXPECT_EQ(plat_key_translate(0, &k), -1);
    EXPECT_EQ(plat_key_translate(300, &k), -1);
    EXPECT_EQ(plat_key_usage_of_vk(0x1B, 0), 41);
}

// The second argument is Shift. A result of 0 means that this table has no character for the key;
// letters are typed by another path, as the key pass test shows.
TEST(KeyLayout, GivesTheUsCharactersOfTheScanCodes) {
    EXPECT_EQ(input_layout_char(0x29, 0), '`');
    EXPECT_EQ(input_layout_char(0x29, 1), '~');
    EXPECT_EQ(input_layout_char(0x03, 1), '@');
    EXPECT_EQ(input_layout_char(0x28, 1), '"');
    EXPECT_EQ(input_layout_char(0x35, 0), '/');
    EXPECT_EQ(input_layout_char(0x1E, 0), 0);  // 'A' is no layout key
}

// Builds the event as the system would send it, with the message and the KEY_HOOK_UP flag
// agreeing. The result 1 means that the key is kept from other programs, 0 that it is passed on.
static int hook(uint8_t vk, uint8_t scan, int up, uint32_t flags = 0) {
    KeyHookEvent e = {vk, scan, flags | (up ? KEY_HOOK_UP : 0u)};
    return input_keyboard_hook(0, up ? WM_KEYUP : WM_KEYDOWN, &e);
}

TEST_F(InputTest, HookQueuesAtMost128KeysAndOnlyInTheForeground) {
    // Even turns press and odd turns release, so entry 0 has down 1 and entry 1 has down 0. The
    // last two of the 130 events find the queue full and are dropped.
    for (int i = 0; i < 130; i++) hook('A', 0x1E, i & 1);
    EXPECT_EQ(key_queue.count, KEY_QUEUE_MAX);
    EXPECT_EQ(key_queue.events[0].down, 1);
    EXPECT_EQ(key_queue.events[1].down, 0);
    EXPECT_EQ(key_queue.events[127].vk, 'A');
    key_queue.count = 0;
    app_state.not_foreground = 1;
    hook('A', 0x1E, 0);
    EXPECT_EQ(key_queue.count, 0);
    app_state.not_foreground = 0;
    hook(0xA3, 0x1D, 0, KEY_HOOK_EXTENDED | 0x10);
    EXPECT_EQ(key_queue.events[0].flags, KEY_HOOK_EXTENDED);  // only the low flag bits are kept
    EXPECT_EQ(input_rec.last_vk, 0xA3u);
    EXPECT_EQ(input_rec.last_scan, 0x1Du);
}

TEST_F(InputTest, EscEndsTheShowAndPrintScreenAsksForASnapshot) {
    hook(0x2C, 0x37, 0, KEY_HOOK_EXTENDED);
    EXPECT_EQ(engine.snap_key, 1);
    EXPECT_EQ(quit_state, 0);
    // The hook sets the end state 2 at once, before any key pass; state 1, the question, comes
    // from the key pass.
    hook(0x1B, 0x01, 0);
    EXPECT_EQ(quit_state, 2);
}

TEST_F(InputTest, EscDuringStartUpEndsTheProcessWithCodeOne) {
    app_state.app_running = 0;
    app_state.instance_event = -1;
    // EXPECT_EXIT runs the call in a child process, so the exit does not take the test program
    // with it.
    EXPECT_EXIT(hook(0x1B, 0x01, 0), ::testing::ExitedWithCode(1), "");
}

TEST_F(InputTest, FullScreenKeepsEveryKeyUnlessSwitchingIsAllowed) {
    engine.gui_windowed = 0;
    EXPECT_EQ(hook('A', 0x1E, 0), 1);
    // Ordinary keys are now passed on, but the three keys below are still held back.
    engine.app_switch_on = 1;
    EXPECT_EQ(hook('A', 0x1E, 0), 0);
    EXPECT_EQ(hook(0x09, 0x0F, 0, KEY_HOOK_ALTDOWN), 1);  // Alt+Tab
    EXPECT_EQ(hook(0x5B, 0x5B, 0, KEY_HOOK_EXTENDED), 1);
    EXPECT_EQ(hook(0x7B, 0x58, 0), 1);  // F12

    engine.gui_windowed = 1;
    EXPECT_EQ(hook('A', 0x1E, 0), 0);
    EXPECT_EQ(hook(0x73, 0x3E, 0, KEY_HOOK_ALTDOWN), 1);  // Alt+F4
    // The same key without the Alt flag goes through, so the hook looks at the combination and not
    // at F4 alone.
    EXPECT_EQ(hook(0x73, 0x3E, 0), 0);
    app_state.setup_mode = 1;
    EXPECT_EQ(hook(0x5B, 0x5B, 0, KEY_HOOK_EXTENDED), 0);
}

// Writes to the queue directly, past the hook and its limit, so a test must not queue more than
// KEY_QUEUE_MAX keys in one pass. Here 1 means pressed, while the third argument of hook() is 1
// for a release.
static void queue_key(uint8_t vk, uint8_t scan, int down, uint8_t flags = 0) {
    key_queue.events[key_queue.count++] = {(uint8_t)down, scan, flags, vk};
}

TEST_F(InputTest, KeyPassTracksModifiersAndTypedCharacters) {
    engine.char_callback = take_char;
    // No Shift is down yet, so this types 'h'. The later letters come out as capitals because
    // events are handled in queue order, each with the modifiers held at that point.
    queue_key('H', 0x23, 1);
    queue_key(0xA0, 0x2A, 1);  // left Shift
    queue_key('I', 0x17, 1);
    queue_key(0x03, 0x03, 0);
    queue_key('2', 0x03, 1);   // Shift 2 is '@'
    queue_key(0xA1, 0x36, 1);  // right Shift too
    queue_key(0xA0, 0x2A, 0);  // releasing one side keeps Shift
    queue_key('X', 0x2D, 1);
    queue_key(0xA1, 0x36, 0);
    queue_key(0x20, 0x39, 1);
    queue_key(0x70, 0x3B, 1);  // F1 types nothing
    input_process_keys();
    EXPECT_EQ(chars, "hI@X ");
    EXPECT_EQ(key_queue.count, 0);
    EXPECT_EQ(input_state.shift, 0);
    // The last key pressed is remembered by its virtual key even though F1 typed nothing. Kind 2
    // marks key input, as 3 marks the mouse and -1 no input.
    EXPECT_EQ(input_state.key_char, 0x70);
    EXPECT_EQ(input_state.key_code, 0x3B);
    EXPECT_EQ(input_state.kind, 2);

    queue_key(0xA3, 0x1D, 1, KEY_HOOK_EXTENDED);
    queue_key(0xA4, 0x38, 1);
    queue_key(0x5B, 0x5B, 1, KEY_HOOK_EXTENDED);
    input_process_keys();
    EXPECT_EQ(input_state.rctrl, 1);
    EXPECT_EQ(input_state.ctrl, 1);
    EXPECT_EQ(input_state.lalt, 1);
    EXPECT_EQ(input_state.win, 1);
    // Three held keys give five bits, since a key with a left and a right side also counts for the
    // pair: right Ctrl sets both rctrl and ctrl.
    EXPECT_EQ(input_state.modifiers, 2 | 8 | 16 | 32 | 128);
    input_clear_modifiers();
    EXPECT_EQ(input_state.modifiers, 0);
    EXPECT_EQ(input_state.rctrl, 0);
}

TEST_F(InputTest, CapsLockTogglesAndMacLayoutMapsItsKeys) {
    queue_key(0x14, 0x3A, 1);
    input_process_keys();
    EXPECT_EQ(input_state.caps, 1);
    EXPECT_EQ(engine.caps_lock, 1);
    // Only a press toggles. If the release counted too, the state would go 1, 0, 1 here and not
    // end at 0.
    queue_key(0x14, 0x3A, 0);
    queue_key(0x14, 0x3A, 1);
    input_process_keys();
    EXPECT_EQ(engine.caps_lock, 0);

    engine.mac_keyb = 1;
    // The extended flag tells this key from the main Enter, which has the same scan code. In this
    // layout both keys act purely as modifiers, so key_code and enter stay 0.
    queue_key(0x0D, 0x1C, 1, KEY_HOOK_EXTENDED);  // number-pad Enter
    queue_key(0x5C, 0x5C, 1, KEY_HOOK_EXTENDED);  // right Windows key
    input_process_keys();
    EXPECT_EQ(input_state.rctrl, 1);
    EXPECT_EQ(input_state.ralt, 1);
    EXPECT_EQ(input_state.key_code, 0);
    EXPECT_EQ(input_state.enter, 0);
}

TEST_F(InputTest, EscAsksUnlessFastquitAndTheAnswerDecides) {
    queue_key(0x1B, 0x01, 1);
    input_process_keys();
    EXPECT_EQ(quit_state, 1);
    queue_key('N', 0x31, 1);
    input_process_keys();
    EXPECT_EQ(quit_state, 0);
    // The question and its answer can arrive in one pass: ESC takes the state from 0 to 1, then Y
    // takes it to 2.
    queue_key(0x1B, 0x01, 1);
    queue_key('Y', 0x15, 1);
    input_process_keys();
    EXPECT_EQ(quit_state, 2);
    quit_state = 0;
    option_add("fastquit");
    queue_key(0x1B, 0x01, 1);
    input_process_keys();
    EXPECT_EQ(quit_state, 2);
    quit_state = 0;
    // The fastquit option is still set at this point, so a result of 0 shows that the launcher
    // check wins over it.
    engine.launcher_active = 1;  // the launcher asks nothing
    queue_key(0x1B, 0x01, 1);
    input_process_keys();
    EXPECT_EQ(quit_state, 0);
}

TEST_F(InputTest, ViewModesSelectTheirZones) {
    const int expected[8] = {0, 3, 4, 5, 6, 1, 2, -1};
    for (int v = 0; v < 8; v++) {
        EXPECT_EQ(input_view_zone(v), expected[v]) << v;
    }
    input_state.zone_x[4] = 11;
    input_state.zone_y[4] = 22;
    input_state.zone_left[4] = 1;
    input_state.zone_wheel[4] = 3;
    mixer.view_mode = 2;
    // Zone -1 means the zone of the current view: view mode 2 selects zone 4, whose position,
    // button and wheel are copied into the plain mouse fields.
    input_select_zone(-1);
    EXPECT_EQ(input_state.mouse_x, 11);
    EXPECT_EQ(input_state.mouse_y, 22);
    EXPECT_EQ(input_state.mouse_left, 1);
    EXPECT_EQ(input_state.wheel, 3);
    mixer.view_mode = 7;
    input_state.zone_x[4] = 99;
    input_select_zone(-1);  // the four-way view copies nothing
    EXPECT_EQ(input_state.mouse_x, 11);
}

// x and y are a point in the preview area, rx and ry the same point in the 1280 x 720 frame.
struct MouseCase {
    int view_mode;
    int x, y;
    int zone;
    int rx, ry;
};

// The preview picture of a 1280 x 720 frame is 640 x 360, 60 rows down the 640 x 480 area.
TEST_F(InputTest, MouseMapsIntoThePreviewZones) {
    // In the full view a preview pixel is two frame pixels: 320, 240 becomes 320 * 2 = 640 and
    // (240 - 60) * 2 = 360. The four-way points are the centres of 320 x 240 quarters, so each
    // gives the frame's centre.
    const MouseCase cases[] = {
        {0, 320, 240, 0, 640, 360},  // full view, mix 1
        {0, 0, 60, 0, 0, 0},
        {0, 639, 419, 0, 1278, 718},
        {1, 160, 150, 3, 320, 180},  // full view of slot 0
        {7, 160, 120, 4, 640, 360},  // four-way: top left is slot 1
        {7, 480, 120, 5, 640, 360},  // top right slot 2
        {7, 160, 360, 3, 640, 360},  // bottom left slot 0
        {7, 480, 360, 0, 640, 360},  // bottom right the mix
    };
    for (const MouseCase& c : cases) {
        // Clears the zones between cases, so that a position left by an earlier case cannot pass
        // for the new one.
        input_state_reset();
        mixer.view_mode = (uint8_t)c.view_mode;
        input_rec.msg = {c.x, c.y, 1, 0, 0, 0};
        input_process_mouse();
        EXPECT_EQ(input_state.zone_x[c.zone], c.rx) << c.view_mode << " " << c.x << "," << c.y;
        EXPECT_EQ(input_state.zone_y[c.zone], c.ry) << c.view_mode << " " << c.x << "," << c.y;
        EXPECT_EQ(input_state.zone_left[c.zone], 1);
        EXPECT_EQ(input_state.kind, 3);
    }
}

TEST_F(InputTest, MouseOutsideThePictureOrWithoutButtonsUnderTheGuiSendsNothing) {
    input_rec.msg = {320, 30, 1, 0, 0, 0};  // above the picture
    input_process_mouse();
    EXPECT_EQ(input_state.kind, -1);
    EXPECT_EQ(input_state.zone_x[0], 640);  // the frame centre from the reset

    engine.gui_screen = 1;
    // Forgets the button of the message before; otherwise this one would count as a release and be
    // sent.
    input_rec = InputRecord();
    input_rec.msg = {100, 100, 0, 0, 0, 0};
    input_process_mouse();
    EXPECT_EQ(input_state.kind, -1);
    input_rec.msg.left = 1;
    input_process_mouse();
    EXPECT_EQ(input_state.kind, 3);
    // the release is still passed on: the button was held last time
    input_state.kind = -1;
    input_rec.msg.left = 0;
    input_process_mouse();
    EXPECT_EQ(input_state.kind, 3);
    EXPECT_EQ(input_state.zone_left[0], 0);
}

TEST_F(InputTest, MousePositionIsLimitedAndTheWheelPassedOnce) {
    // The position is held within its limits, 5000 becoming 1020 and -20 becoming 0. The wheel is
    // taken out of the message, so a second pass would not turn it again.
    input_rec.msg = {5000, -20, 0, 0, 2, 0};
    input_process_mouse();
    EXPECT_EQ(input_rec.seen.x, 1020);
    EXPECT_EQ(input_rec.seen.y, 0);
    EXPECT_EQ(input_rec.msg.wheel, 0);
}

struct JoyCase {
    int x, y;
    int fade, fade2;  // from 128 and 128
};

TEST_F(InputTest, JoystickMovesTheTwoFaders) {
    // The stick moves the faders by steps from where they are: y works on cross_fade with its sign
    // reversed, x on cross_fade2. The division drops the fraction towards zero, so -32767 / 2048
    // gives -15 and 128 becomes 143 or 113.
    const JoyCase cases[] = {
        {32767, 32767, 128, 128},
        {65535, 0, 143, 144},  // (0 - 32767) / 2048 = -15, (65535 - 32767) / 2048 = 16
        {0, 65535, 112, 113},
        {32767 + 2047, 32767 - 2047, 128, 128},  // less than one step each way
        {32767 + 2048, 32767 + 2048, 127, 129},
    };
    for (const JoyCase& c : cases) {
        mixer.cross_fade = 128;
        mixer.cross_fade2 = 128;
        plat_joystick_inject(1, c.x, c.y, 0);
        joystick_poll();
        EXPECT_EQ(mixer.cross_fade, c.fade) << c.x << "," << c.y;
        EXPECT_EQ(mixer.cross_fade2, c.fade2) << c.x << "," << c.y;
    }
    // 250 + 15 = 265 stops at 255 and 3 - 15 = -12 stops at 0, where a byte would otherwise wrap
    // round.
    mixer.cross_fade = 250;
    mixer.cross_fade2 = 3;
    plat_joystick_inject(1, 0, 0, 0);
    joystick_poll();
    EXPECT_EQ(mixer.cross_fade, 255);
    EXPECT_EQ(mixer.cross_fade2, 0);

    mixer.cross_fade = 77;
    // With a joystick present these zero axes would have moved the fader to 77 + 15 = 92.
    plat_joystick_inject(0, 0, 0, 0);  // no joystick: nothing moves
    joystick_poll();
    EXPECT_EQ(mixer.cross_fade, 77);
}

TEST_F(InputTest, JoystickButtonEdgesLastOneFrame) {
    // 0x5 has bits 0 and 2 set, so the first and the third button go down; 1 marks a press and 2 a
    // release.
    plat_joystick_inject(1, 32767, 32767, 0x5);
    joystick_poll();
    EXPECT_EQ(input_state.joy_button_states[0], 1);
    EXPECT_EQ(input_state.joy_button_states[1], 0);
    EXPECT_EQ(input_state.joy_button_states[2], 1);
    input_frame_reset();
    joystick_poll();  // held: no new edge
    EXPECT_EQ(input_state.joy_button_states[0], 0);
    // Bit 0 is gone, which gives the release edge, while bit 2 stays held and gives none. The raw
    // mask still keeps bit 8.
    plat_joystick_inject(1, 32767, 32767, 0x4 | 0x100);
    joystick_poll();
    EXPECT_EQ(input_state.joy_button_states[0], 2);
    EXPECT_EQ(input_state.joy_button_states[2], 0);
    EXPECT_EQ(input_state.joy_button_states[8], 0);  // only buttons 1..8 give edges
    EXPECT_EQ(input_state.joy_last_buttons, 0x104u);
}

TEST_F(InputTest, FrameResetKeepsTheLastKey) {
    input_state.key_char = 'K';
    input_state.key_code = 0x25;
    input_state.kind = 2;
    input_state.wheel = 4;
    input_state.enter = 1;
    input_state.joy_button_states[3] = 1;
    // The key is saved in last_char and last_code before its fields are cleared.
    input_frame_reset();
    EXPECT_EQ(input_state.kind, -1);
    EXPECT_EQ(input_state.key_char, 0);
    EXPECT_EQ(input_state.key_code, 0);
    EXPECT_EQ(input_state.wheel, 0);
    EXPECT_EQ(input_state.enter, 0);
    EXPECT_EQ(input_state.joy_button_states[3], 0);
    EXPECT_EQ(input_rec.last_char, 'K');
    EXPECT_EQ(input_rec.last_code, 0x25);
    // This frame had no key, and the reset must not overwrite the saved one with 0.
    input_frame_reset();
    EXPECT_EQ(input_rec.last_char, 'K');
}

TEST_F(InputTest, StateResetPutsEveryZoneAtTheFrameCentre) {
    input_state_reset();
    for (int z = 0; z < INPUT_ZONES; z++) {
        EXPECT_EQ(input_state.zone_x[z], 640);
        EXPECT_EQ(input_state.zone_y[z], 360);
    }
    EXPECT_EQ(input_state.kind, -1);
    // The message counts in preview pixels, so its centre is 320, 240 of the 640 x 480 area, while
    // the zones count in frame pixels.
    EXPECT_EQ(input_rec.msg.x, 320);
    EXPECT_EQ(input_rec.msg.y, 240);
}

}  // namespace
