// Keyboard and joystick of our own layer.
#pragma once
#include <cstdint>

// A key as the engine knows it: the PC set-1 scan code, the extended-key flag (the E0 prefix) and the
// Windows virtual-key code of the US layout. Keys are given by their USB usage number, which is the
// SDL scan code. Returns 0, or -1 for a key the table does not hold.
struct PlatKey {
    uint8_t scan;
    uint8_t extended;
    uint8_t vk;
};
int plat_key_translate(int usb_usage, PlatKey* out);
// The reverse lookup (tests and injected keys): the usage of a virtual key, or -1.
int plat_key_usage_of_vk(int vk, int extended);

// Caps Lock as the keyboard reports it, and setting our view of it.
int plat_caps_lock();
void plat_set_caps_lock(int on);

// Joystick 0. Axes 0..65535 (centre 32767), one bit per button. Returns 0, or -1 when no joystick is
// there. The UI thread's event service keeps the values; any thread may read them.
int plat_joystick_read(int* x, int* y, uint32_t* buttons);
// Tests and headless runs: a joystick with these values (present 0 takes it away).
void plat_joystick_inject(int present, int x, int y, uint32_t buttons);
