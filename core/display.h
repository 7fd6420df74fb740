// Display devices: up to two full-screen displays (0 primary, 1 secondary), each with a role, a
// mode, a back buffer that a draw callback fills every frame, and a flip.
#pragma once
#include <cstdint>

#include "core/engine.h"  // DisplayRole

struct PlatDisplay;

constexpr int DISPLAY_E_FAIL = -2147467259;  // the failure code of the display calls (0x80004005)

// What the last lock of the back buffer gave.
struct DisplaySurfaceDesc {
    uint32_t* pixels;
    int pitch;  // bytes
    int width;
    int height;
};

// One adapter. Plain record, no virtual operations; the list is a chain through next.
struct Display {
    uint8_t guid[16];            // adapter identity; all zero for the default adapter
    const uint8_t* guid_ptr;     // null for the default adapter, else guid
    int window;                  // the window the display is taken for
    PlatDisplay* device = nullptr;  // the opened display
    int primary;                 // the primary surface is there
    int back_buffer;             // the back buffer is there
    DisplaySurfaceDesc last_desc;
    int width = 640;
    int height = 480;
    int bits = 32;
    int mode_flag = 0;           // 1 output, 0 GUI
    void (*pre_draw)() = nullptr;
    void (*draw)(uint32_t* pixels, int pitch) = nullptr;
    int keep_desc = 0;
    Display* next = nullptr;
};

struct DisplayList {
    Display* first = nullptr;
    int count = 0;
    uint8_t zero_guid[16] = {};
    int enum_counter = 0;
    ~DisplayList();
};
extern DisplayList display_list;
extern Display* current_display;
extern uint8_t displays_set_up;  // displays_init has run (ESC during start-up releases them)

int display_list_enumerate();
int display_list_enum_callback(const uint8_t* guid, const char* description, const char* name, void* context, int monitor);
int display_list_add(const uint8_t* guid);
Display* display_list_at(int index);
void display_list_set_mode(int index, int width, int height, int bits, int mode_flag);
void display_list_set_callback(int index, void (*draw)(uint32_t* pixels, int pitch));
void display_list_release_all();
void display_list_clear();

void display_set_adapter(Display* d, const uint8_t* guid);
int display_init(Display* d, int window);
int display_create_surfaces(Display* d);
int display_present(Display* d);
void display_release(Display* d);
// The SDL display an adapter identity stands for (0 for the default adapter).
int display_adapter_index(const Display* d);

int displays_init();
// VELL_DUMP and VELL_DUMP_EVERY are read at the first present; this reads them again (tests).
void display_dump_reset();
int display_write_tga(const char* path, const uint32_t* pixels, int w, int h, int pitch);
void display_dump_gui(const uint32_t* pixels, int w, int h, int pitch);
