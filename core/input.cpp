/*
 * Turns queued key events, the mouse message record and joystick readings into input_state, and
 * from there into triggers, GUI calls, module calls and quit_state. The keyboard hook queues each
 * key and answers at once whether to withhold it; input_process_keys later drains the queue in
 * order. The mouse pass maps window coordinates to render-frame coordinates of a preview zone.
 * input_frame_reset closes each frame: it saves the last key in input_rec, then clears what may
 * live for one frame only, while modifiers stay because they describe held keys.
 */
#include "core/input.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/display.h"
#include "core/engine.h"
#include "base/options.h"
#include "base/gui_calls.h"
#include "core/splash.h"
#include "core/timeline.h"
#include "core/trigger.h"
#include "base/util.h"
#include "mixer/mixer.h"
#include "mixer/mixer_state.h"
#include "mixer/module.h"
#include "mixer/sources.h"
#include "platform/plat.h"
#include "platform/plat_audio.h"
#include "platform/plat_input.h"
#include "platform/plat_video.h"

KeyQueue key_queue;
InputRecord input_rec;

// Which side of Shift is held: the record keeps one Shift byte, releasing one side keeps it while
// the other is held.
static uint8_t shift_left, shift_right;

// Virtual keys of the keys the key processing looks at.
constexpr uint8_t VK_BACK = 0x08, VK_RETURN = 0x0D, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20;
constexpr uint8_t VK_SNAPSHOT = 0x2C, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_F4 = 0x73, VK_F12 = 0x7B, VK_TAB = 0x09;
constexpr uint8_t VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3;
constexpr uint8_t VK_LMENU = 0xA4, VK_RMENU = 0xA5;

struct LayoutRow {
    uint8_t scan;
    char plain;
    char shifted;
};
// The row with scan 0 ends the search, so new rows must go before it.
static const LayoutRow key_layout[] = {
    {0x29, '`', '~'}, {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'},
    {0x0D, '=', '+'}, {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x2B, '\\', '|'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'}, {0, 0, 0},
};

// Scan 0 gives 0, because the loop stops at the end row before comparing. Scan 0x03 gives '2', or
// '@' with Shift.
char input_layout_char(int scan, int shift) {
    for (const LayoutRow* r = key_layout; r->scan; r++)
        if (r->scan == scan) return shift ? r->shifted : r->plain;
    return 0;
}

// The keyboard hook.

void input_sync_capslock() {
    // the keyboard light cannot be switched from here; our view of Caps Lock follows the setting
    if (plat_caps_lock() != (engine.caps_lock ? 1 : 0)) plat_set_caps_lock(engine.caps_lock);
}

void input_install_hook() {
    input_rec.hook_installed = 1;
    input_sync_capslock();
}

void input_remove_hook() { input_rec.hook_installed = 0; }

// While a loop runs, ESC only sets the flag that the loop tests. Before that no loop would see it,
// so the process is taken down here, displays before the video layer.
void input_escape() {
    if (app_state.app_running) {
        quit_state = 2;
        return;
    }
    // during start-up ESC ends the process at once
    splash_stop();
    if (displays_set_up) display_list_release_all();
    plat_instance_close(app_state.instance_event);
    plat_video_shutdown();  // gives the displays their modes back
    plat_audio_shutdown();
    // _exit skips the usual stdio flush, so buffered log text would be lost without this.
    fflush(nullptr);
    _exit(1);
}

// Returns nonzero when the key is to be kept from other programs. The answer does not affect our
// own queue: a withheld key is still queued and processed.
int input_keyboard_hook(int code, uintptr_t wparam, const KeyHookEvent* event) {
    if (code != 0) return 0;
    uint8_t down = (event->flags & KEY_HOOK_UP) ? 0 : 1;
    uint8_t vk = (uint8_t)event->vk;
    // A full queue drops the key, and so does a window in the background; the ESC and snapshot
    // actions below still happen.
    if (key_queue.count < KEY_QUEUE_MAX && !app_state.not_foreground)
        key_queue.events[key_queue.count++] = {down, (uint8_t)event->scan, (uint8_t)(event->flags & 0x0F), vk};
    if (vk == VK_ESCAPE && down) input_escape();
    // engine_step serves this later and picks the action by Ctrl: none takes a snapshot, left
    // starts saving frames, right toggles fixed-step time.
    if (vk == VK_SNAPSHOT && down) engine.snap_key = 1;
    input_rec.last_vk = event->vk;
    input_rec.last_scan = event->scan;

    // Which keys are kept from other programs. Here only our own windows get keys at all; in full
    // screen the displays hold the keyboard grab unless app_switch_on is set.
    int alt = (event->flags & KEY_HOOK_ALTDOWN) ? 1 : 0;
    int win_key = vk == VK_LWIN || vk == VK_RWIN;
    if (win_key && !app_state.setup_mode) return 1;
    if (vk == VK_F12) return 1;
    // Full screen withholds every key unless app_switch_on is set; then only Alt+Tab, Alt+ESC and
    // the Windows keys, which get this far in setup mode only. Windowed, just Alt+F4 is withheld.
    if (!engine.gui_windowed) {
        if (!engine.app_switch_on) return 1;
        return (alt && (vk == VK_TAB || vk == VK_ESCAPE)) || win_key;
    }
    return alt && vk == VK_F4;
}

// The key pass of the setup loop.

static void modifiers_update() {
    input_state.ctrl = (input_state.lctrl || input_state.rctrl) ? 1 : 0;
    input_state.alt = (input_state.lalt || input_state.ralt) ? 1 : 0;
    input_state.shift = (shift_left || shift_right) ? 1 : 0;
    // Built last, since it reads the combined bytes set above. Left Ctrl with Shift gives 1 + 2 +
    // 4 = 7.
    input_state.modifiers = (uint8_t)((input_state.shift ? 1 : 0) | (input_state.ctrl ? 2 : 0) | (input_state.lctrl ? 4 : 0) |
                                      (input_state.rctrl ? 8 : 0) | (input_state.alt ? 16 : 0) | (input_state.lalt ? 32 : 0) |
                                      (input_state.ralt ? 64 : 0) | (input_state.win ? 128 : 0));
}

void input_clear_modifiers() {
    input_state.ctrl = input_state.lctrl = input_state.rctrl = 0;
    input_state.alt = input_state.lalt = input_state.ralt = 0;
    input_state.shift = 0;
    input_state.win = 0;
    // These must go too, or the next modifier event would make modifiers_update set Shift again.
    shift_left = shift_right = 0;
    input_state.modifiers = 0;
}

// Keeps each side's state apart, so that releasing one Ctrl leaves ctrl set while the other is
// held.
static void key_modifier(uint8_t vk, uint8_t down) {
    switch (vk) {
    case VK_LCONTROL: input_state.lctrl = down; break;
    case VK_RCONTROL: input_state.rctrl = down; break;
    case VK_LMENU: input_state.lalt = down; break;
    case VK_RMENU: input_state.ralt = down; break;
    case VK_LSHIFT: shift_left = down; break;
    case VK_RSHIFT: shift_right = down; break;
    case VK_LWIN: input_state.win = down; break;
    case VK_RETURN: input_state.enter = down; break;
    default: return;
    }
    modifiers_update();
}

// The character of a key: letters lower-case without Shift, the 21 layout keys by their scan code,
// and the blank, backspace, Enter and ESC as they are; 0 for every other key.
static int key_character(uint8_t vk, uint8_t scan) {
    // Caps Lock plays no part in the case: 'A' (65) becomes 'a' (97) unless Shift is held.
    if (vk >= 'A' && vk <= 'Z') return input_state.shift ? vk : vk + 32;
    int c = input_layout_char(scan, input_state.shift);
    if (c) return c;
    if (vk == VK_SPACE || vk == VK_BACK || vk == VK_RETURN || vk == VK_ESCAPE) return vk;
    return 0;
}

void input_process_keys() {
    for (int i = 0; i < key_queue.count; i++) {
        KeyEvent e = key_queue.events[i];
        // Remapped before anything reads the event, so modifiers, triggers and handlers all see
        // the replacement key.
        if (engine.mac_keyb) {
            if (e.vk == VK_RETURN && (e.flags & KEY_HOOK_EXTENDED)) e.vk = VK_RCONTROL;
            if (e.vk == VK_RWIN) {
                e.vk = VK_RMENU;
                e.flags |= KEY_HOOK_EXTENDED;
                e.scan = 0;
            }
        }
        // key_code holds the scan code and key_char the virtual key, not the typed character.
        input_state.key_code = e.scan;
        input_state.key_char = e.vk;
        input_state.kind = e.down ? 2 : 1;

        if (e.vk == VK_CAPITAL && e.down) {
            input_state.caps ^= 1;
            engine.caps_lock = input_state.caps;
        }
        // Must precede key_character, which reads the Shift state.
        key_modifier(e.vk, e.down);

        // A callback takes the character ahead of the GUI. Requiring quit_state 0 keeps the Y or N
        // that answers the closing question from being typed as text.
        if (e.down && quit_state == 0 && (engine.char_callback || gui_keyboard_claimed())) {
            int c = key_character(e.vk, e.scan);
            if ((c >= 32 && c <= 127) || c == VK_BACK || c == VK_RETURN || c == VK_ESCAPE) {
                if (engine.char_callback)
                    engine.char_callback(c);
                else if (engine.gui_screen)
                    gui_input_char(c);
            }
        }

        if (e.down && !engine.launcher_active) {
            if (e.vk == VK_ESCAPE)
                quit_state = option_present(OPT_FASTQUIT) ? 2 : 1;
            else if (quit_state == 1 && e.vk == 'Y')
                quit_state = 2;
            else if (quit_state == 1 && e.vk == 'N')
                quit_state = 0;
        }

        // Without interactive mode, or with Caps Lock on, keys play the show through triggers and
        // the overcontrol module. Otherwise they operate the engine and the GUI.
        if (!engine.interactive || engine.caps_lock) {
            trigger_list_fire(e.down ? TRIGGER_KEY_DOWN : TRIGGER_KEY_UP, trigger_check);
            if (sources.overcontrol_row) {
                ModuleCall call = {};
                call.event = &input_state;
                source_overcontrol_call(MODULE_MSG_KEY, &call);
            }
            input_state.kind = -1;
        } else if (quit_state == 0) {
            // while a GUI text field claims the keyboard, keys go to the GUI instead of the engine
            int claimed = engine.gui_screen && gui_keyboard_claimed();
            if (!engine.launcher_active && !claimed) {
                if (e.down)
                    key_down_event();
                else
                    key_up_event();
            }
            // The GUI gets presses only, whether or not a text field claims them.
            if (engine.gui_screen && e.down)
                gui_input_key(e.vk, e.scan, input_state.ctrl, input_state.alt, input_state.shift);
        }
    }
    key_queue.count = 0;
}

// Preview zones and the mouse pass.

int input_mouse_init() {
    input_rec.msg = {320, 240, 0, 0, 0, 0};
    input_rec.mouse_disabled = 0;
    if (engine.dinput_mouse) {
        // there is no system mouse device to take here: the mouse stays silent
        input_rec.mouse_disabled = 1;
        return -1;
    }
    return 0;
}

// input_mouse_init takes no system device, so there is nothing to give back.
void input_mouse_release() {}

int input_mouse_disabled() { return input_rec.mouse_disabled; }

void input_process_mouse() {
    MessageMouse m = input_rec.msg;
    m.x = clamp_int(m.x, 0, 1020);
    m.y = clamp_int(m.y, 0, 763);
    int changed = m.x != input_rec.seen.x || m.y != input_rec.seen.y || m.left != input_rec.seen.left ||
                  m.right != input_rec.seen.right || m.wheel != input_rec.seen.wheel || m.middle != input_rec.seen.middle;
    if (changed && engine.gui_screen) gui_input_mouse(m.x, m.y, m.left, m.right, m.wheel, m.middle);
    input_rec.seen = m;
    input_rec.msg.wheel = 0;  // a wheel step is passed on once

    // Last pass's buttons count as held, so that the pass with the release still gets through and
    // clears the zone's button.
    int held = m.left || m.right || m.middle || input_rec.last_left || input_rec.last_right || input_rec.last_middle;
    input_rec.last_left = m.left;
    input_rec.last_right = m.right;
    input_rec.last_middle = m.middle;
    if (m.x >= 640 || m.y >= 480 || render_width <= 0 || render_height <= 0) return;
    // the preview picture: 640 wide, as high as the render frame's shape gives, centred vertically
    int pic_h = 640 * render_height / render_width;
    // A height below 2 would make the quarter picture's height 0, a divisor further down.
    if (pic_h < 2) return;
    // For a 1280x720 frame pic_h is 360 and top 60, so in a single view the point (320, 240) maps
    // to (640, 360).
    int top = (480 - pic_h) / 2;
    int zone = input_view_zone(mixer.view_mode);
    int four_way = zone == -1;
    // The quarters are zone 4 top left, 3 bottom left and 5 top right. Bottom right is 0, or 1
    // with right Alt, or 2 with right Ctrl; Alt wins if both are held.
    if (four_way) {
        if (m.x < 320)
            zone = m.y < 240 ? 4 : 3;
        else if (m.y < 240)
            zone = 5;
        else
            zone = input_state.ralt ? 1 : input_state.rctrl ? 2 : 0;
    }
    if (engine.gui_screen && !held) return;

    int rx, ry, inside;
    if (!four_way) {
        rx = m.x * render_width / 640;
        ry = (m.y - top) * render_height / pic_h;
        inside = m.y >= top && m.y < top + pic_h;
    } else {
        // With the 1280x720 frame, q_h is 180 and q_top 30: (480, 120) lies at (160, 120) in its
        // quarter and maps to (640, 360).
        int qx = m.x % 320, qy = m.y % 240;
        int q_h = pic_h / 2, q_top = (240 - q_h) / 2;
        rx = qx * render_width / 320;
        ry = (qy - q_top) * render_height / q_h;
        inside = qy >= q_top && qy < q_top + q_h;
    }
    if (m.wheel) input_state.zone_wheel[zone] = m.wheel;
    // Stored even outside the picture, so a button released over the border does not stay down.
    input_state.zone_left[zone] = m.left;
    input_state.zone_right[zone] = m.right;
    if (input_state.zone_wheel_button[zone] != m.middle)
        timeline_record(show_time, "mouse_wheel_button", m.middle ? "1" : "0", 1);
    input_state.zone_wheel_button[zone] = m.middle;
    if (inside) {
        input_state.zone_x[zone] = rx;
        input_state.zone_y[zone] = ry;
        input_state.kind = 3;
        input_select_zone(-1);
        input_send_to_zone_slot(zone);
        if (zone <= 2) faders_zone_input(zone);
    }
    // The wheel step is visible only to the calls made above in this pass.
    input_state.zone_wheel[zone] = 0;
}

// Per frame.

void input_state_reset() {
    memset(&input_state, 0, sizeof input_state);
    // -1 means no event; 1 is key up, 2 key down and 3 mouse.
    input_state.kind = -1;
    input_state.mouse_x = render_width / 2;
    input_state.mouse_y = render_height / 2;
    for (int z = 0; z < INPUT_ZONES; z++) {
        input_state.zone_x[z] = render_width / 2;
        input_state.zone_y[z] = render_height / 2;
    }
    // Kept outside input_state, so the memset does not reach them.
    shift_left = shift_right = 0;
}

// Zeros are skipped, so the last key survives frames without one, and a second call in the same
// frame changes nothing.
void input_remember_last_key() {
    if (input_state.key_char) input_rec.last_char = input_state.key_char;
    if (input_state.key_code) input_rec.last_code = input_state.key_code;
}

void input_frame_reset() {
    memset(input_state.midi_pad_flags, 0, sizeof input_state.midi_pad_flags);
    memset(input_state.joy_button_states, 0, sizeof input_state.joy_button_states);
    // Must run before key_char and key_code are cleared below.
    input_remember_last_key();
    input_state.kind = -1;
    input_state.key_char = 0;
    input_state.key_code = 0;
    input_state.wheel = 0;
    input_state.enter = 0;
}

void input_ctrl_bytes(uint8_t* ctrl, uint8_t* lctrl, uint8_t* rctrl) {
    *ctrl = input_state.ctrl;
    *lctrl = input_state.lctrl;
    *rctrl = input_state.rctrl;
}

// Joystick 0: two axes move two faders, buttons 1..8 fire the button triggers on their edges.
void joystick_poll() {
    int x, y;
    uint32_t buttons;
    if (plat_joystick_read(&x, &y, &buttons) != 0) return;
    // The deflection is a speed, added at every poll. The centre, 32767, gives 0, as does anything
    // less than 2048 away from it; y = 65535 lowers the fader by 16 a poll, down to 0 at the
    // lowest.
    mixer.cross_fade = clamp_int(mixer.cross_fade - (y - 32767) / 2048, 0, 255);
    mixer.cross_fade2 = clamp_int(mixer.cross_fade2 + (x - 32767) / 2048, 0, 255);
    input_state.joy_buttons = buttons;
    // No edge, no trigger: the states were already zeroed by input_frame_reset, so each edge shows
    // for one frame.
    if (buttons == input_state.joy_last_buttons) return;
    int pressed = 0, released = 0;
    for (int b = 0; b < 8; b++) {
        uint32_t bit = 1u << b;
        int now = (buttons & bit) != 0, before = (input_state.joy_last_buttons & bit) != 0;
        // 1 is a press, 2 a release, 0 no change. From mask 5 to mask 6, button 0 gets 2, button 1
        // gets 1 and button 2 gets 0.
        int state = (now && !before) ? 1 : (!now && before) ? 2 : 0;
        input_state.joy_button_states[b] = state;
        pressed |= state == 1;
        released |= state == 2;
    }
    // Fired once however many buttons changed, after all states are filled in, so that the
    // triggers find the complete set.
    if (pressed) trigger_list_fire(TRIGGER_JOY_BUTTON_DOWN, trigger_check);
    if (released) trigger_list_fire(TRIGGER_JOY_BUTTON_UP, trigger_check);
    input_state.joy_last_buttons = buttons;
}
