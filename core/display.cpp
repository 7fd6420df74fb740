/*
 * Keeps the list of displays, prepares them for their roles and puts pictures on them.
 * displays_init enumerates the adapters, stores a mode and draw callback for each role, then
 * starts each display: display_init opens the device and sets the mode, and
 * display_create_surfaces makes it presentable. display_present then draws, flips and, for
 * offscreen output displays, may write the picture to a TGA file. The list owns its Display nodes,
 * and current_display merely points at one of them. Modes must be stored before a display starts,
 * because display_init reads them from the node.
 */
#include "core/display.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "core/windows.h"
#include "platform/plat.h"
#include "platform/plat_video.h"

DisplayList display_list;
// The display that display_start handled last, whether or not it started. display_delete_chain
// clears it when it deletes that node.
Display* current_display = nullptr;
// Set at the end of displays_init even if a display failed to start; it stays as it was when no
// adapter could be enumerated.
uint8_t displays_set_up = 0;

DisplayList::~DisplayList() {
    // at process exit the platform layer has already let go of the devices
    Display* d = first;
    while (d) {
        Display* next = d->next;
        delete d;
        d = next;
    }
    first = nullptr;
    count = 0;
}

// An all-zero identity stands for the default adapter.
static int guid_is_zero(const uint8_t* guid) {
    for (int i = 0; i < 16; i++)
        if (guid[i]) return 0;
    return 1;
}

// The identity we give SDL display i: a tag and the index, never all zero.
static void adapter_guid(int index, uint8_t* guid) {
    memset(guid, 0, 16);
    memcpy(guid, "VDSP", 4);
    // Stored as index + 1 so that 0 can mean "not one of ours"; display 1 gets the tag followed by
    // 2. It is a single byte, so the index must stay below 255.
    guid[4] = (uint8_t)(index + 1);
}

// Reverses adapter_guid: a 2 after the tag gives index 1. The default adapter and any identity
// without the tag fall back to index 0.
int display_adapter_index(const Display* d) {
    if (!d->guid_ptr) return 0;
    if (memcmp(d->guid, "VDSP", 4) != 0 || d->guid[4] == 0) return 0;
    return d->guid[4] - 1;
}

// Closes each device before its node goes, and clears current_display so that it can't point at
// freed memory.
static void display_delete_chain() {
    Display* d = display_list.first;
    while (d) {
        Display* next = d->next;
        if (current_display == d) current_display = nullptr;
        display_release(d);
        delete d;
        d = next;
    }
    display_list.first = nullptr;
    display_list.count = 0;
}

// Appends a new display, or returns DISPLAY_E_FAIL and leaves the list as it is when the identity
// is already there. Only the head is tested for being the default entry, and replacing it drops
// the whole chain.
int display_list_add(const uint8_t* guid) {
    Display* d = new Display();
    display_set_adapter(d, guid);
    // a listed real adapter replaces the default entry
    if (display_list.first && guid_is_zero(display_list.first->guid)) display_delete_chain();
    // Walking the links rather than the nodes lets one assignment append to an empty list and to a
    // long one.
    Display** link = &display_list.first;
    while (*link) {
        if (!memcmp((*link)->guid, d->guid, 16)) {
            delete d;
            return DISPLAY_E_FAIL;
        }
        link = &(*link)->next;
    }
    *link = d;
    display_list.count++;
    return 0;
}

int display_list_enum_callback(const uint8_t* guid, const char* description, const char* name, void* context,
                               int monitor) {
    // A null identity means the default adapter, stored as sixteen zero bytes.
    display_list_add(guid ? guid : display_list.zero_guid);
    // Counts calls, not nodes, so a duplicate still uses up one of the three.
    display_list.enum_counter++;
    return display_list.enum_counter < 3 ? 1 : 0;  // the default adapter and two displays at most
}

// The default adapter first, then, with more than one display, each display's own identity: one
// display leaves the default entry alone in the list.
int display_list_enumerate() {
    int n = plat_display_count();
    if (n < 1) return DISPLAY_E_FAIL;
    display_list.enum_counter = 0;
    if (!display_list_enum_callback(nullptr, "Primary Display Driver", "display", nullptr, 0)) return 0;
    if (n < 2) return 0;
    for (int i = 0; i < n; i++) {
        uint8_t guid[16];
        adapter_guid(i, guid);
        if (!display_list_enum_callback(guid, plat_display_name(i), "display", nullptr, i)) break;
    }
    return 0;
}

// Returns null for a negative index or one past the end, so callers have to check.
Display* display_list_at(int index) {
    if (index < 0) return nullptr;
    Display* d = display_list.first;
    for (int i = 0; d && i < index; i++) d = d->next;
    return d;
}

// Only records the mode; the device changes when display_init next runs. An index with no display
// is ignored.
void display_list_set_mode(int index, int width, int height, int bits, int mode_flag) {
    Display* d = display_list_at(index);
    if (!d) return;
    d->width = width;
    d->height = height;
    d->bits = bits;
    d->mode_flag = mode_flag;
}

void display_list_set_callback(int index, void (*draw)(uint32_t* pixels, int pitch)) {
    Display* d = display_list_at(index);
    if (d) d->draw = draw;
}

// Closes the devices but keeps the nodes with their modes and callbacks, unlike
// display_list_clear.
void display_list_release_all() {
    for (Display* d = display_list.first; d; d = d->next) display_release(d);
}

void display_list_clear() {
    display_delete_chain();
    display_list.enum_counter = 0;
}

void display_set_adapter(Display* d, const uint8_t* guid) {
    memcpy(d->guid, guid, 16);
    // guid_ptr points into the display's own guid field, so a Display copied by value would still
    // point into the original.
    d->guid_ptr = guid_is_zero(d->guid) ? nullptr : d->guid;
}

int display_init(Display* d, int window) {
    if (!plat_window_valid(window)) {
        log_line("Screen_Init_Fail");
        return DISPLAY_E_FAIL;
    }
    d->window = window;
    // An open device is kept, so calling this again just sets the mode and the keyboard grab. To
    // reopen on another adapter, release the display first.
    if (!d->device) d->device = plat_display_open(display_adapter_index(d), window);
    if (!d->device) return DISPLAY_E_FAIL;
    int result = plat_display_set_mode(d->device, d->width, d->height, d->bits);
    if (result != 0) return DISPLAY_E_FAIL;
    log_line("SetDisplayMode ok");
    // full screen keeps the keyboard to itself unless the operator may switch programs
    plat_display_set_keyboard_grab(d->device, engine.app_switch_on ? 0 : 1);
    return 0;
}

int display_create_surfaces(Display* d) {
    if (!d->device) return DISPLAY_E_FAIL;
    if (plat_display_create_surfaces(d->device) != 0) {
        log_line("CreateSurface failed");
        return DISPLAY_E_FAIL;
    }
    // These are flags, not surfaces: display_present does nothing until both are set, and
    // display_release clears them.
    d->primary = 1;
    d->back_buffer = 1;
    log_line("createSurfaces OK");
    return 0;
}

// VELL_DUMP=DIR writes every VELL_DUMP_EVERY-th (default 1) presented picture of an output display
// as DIR/frame_NNNNNN.tga, NNNNNN being the present's number from 0.
static int dump_checked = 0;
static const char* dump_dir = nullptr;
static int dump_every = 1;

// Makes the next presented picture read VELL_DUMP and VELL_DUMP_EVERY again.
void display_dump_reset() { dump_checked = 0; }

// An uncompressed true-colour TGA, 24 bits, rows top first; 0, or -1 when it was not written.
int display_write_tga(const char* path, const uint32_t* pixels, int w, int h, int pitch) {
    FILE* f = fopen(path, "wb");
    if (!f) return -1;
    // Sizes are stored low byte first: a width of 1440 becomes 0xA0, 0x05. The final 0x20 marks
    // the first row as the top one.
    uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          (uint8_t)(w & 255), (uint8_t)(w >> 8), (uint8_t)(h & 255), (uint8_t)(h >> 8), 24, 0x20};
    int ok = fwrite(header, 1, sizeof header, f) == sizeof header;
    uint8_t* row = (uint8_t*)malloc((size_t)w * 3);
    if (row) {
        for (int y = 0; y < h; y++) {
            // The pitch is in bytes and may be larger than w * 4, so rows are found through a byte
            // pointer.
            const uint8_t* src = (const uint8_t*)pixels + (size_t)y * pitch;
            for (int x = 0; x < w; x++) {
                // TGA stores blue, green, red, so the first three bytes are copied in order and
                // the fourth is dropped.
                row[x * 3 + 0] = src[x * 4 + 0];
                row[x * 3 + 1] = src[x * 4 + 1];
                row[x * 3 + 2] = src[x * 4 + 2];
            }
            if (fwrite(row, 1, (size_t)w * 3, f) != (size_t)w * 3) ok = 0;
        }
        free(row);
    } else {
        ok = 0;
    }
    // Buffered data may reach the disk only now, so a failed close counts as a failed write.
    if (fclose(f) != 0) ok = 0;
    return ok ? 0 : -1;
}

// The GUI surface of a headless run, with VELL_DUMP and VELL_DUMP_GUI=1: every VELL_DUMP_EVERY-th
// GUI pass as DIR/gui_NNNNNN.tga, NNNNNN the pass's number from 0.
void display_dump_gui(const uint32_t* pixels, int w, int h, int pitch) {
    static int passes = 0;
    const char* dir = plat_env("VELL_DUMP");
    const char* on = plat_env("VELL_DUMP_GUI");
    if (!dir || !on || strcmp(on, "1") != 0 || !pixels) return;
    const char* every_text = plat_env("VELL_DUMP_EVERY");
    int every = (every_text && atoi(every_text) > 0) ? atoi(every_text) : 1;
    // Passes are counted only while GUI dumping is on. With an interval of 5, passes 0, 5 and 10
    // are written.
    int n = passes++;
    if (n % every) return;
    // Creates the last directory level only. The result is ignored because the directory may
    // already exist; if it is missing, the file simply fails to open.
    mkdir(dir, 0755);
    char path[1024];
    snprintf(path, sizeof path, "%s/gui_%06d.tga", dir, n);
    display_write_tga(path, pixels, w, h, pitch);
}

static void display_dump(Display* d) {
    // The environment is read once and kept, while display_dump_gui reads it on each call.
    if (!dump_checked) {
        dump_checked = 1;
        dump_dir = plat_env("VELL_DUMP");
        const char* every = plat_env("VELL_DUMP_EVERY");
        dump_every = (every && atoi(every) > 0) ? atoi(every) : 1;
        if (dump_dir) mkdir(dump_dir, 0755);
    }
    if (!dump_dir || d->mode_flag != 1 || !plat_display_offscreen(d->device)) return;
    // Runs after the flip, so the count already includes this picture; subtracting 1 numbers the
    // first one 0.
    int n = plat_display_presented(d->device) - 1;
    if (n < 0 || n % dump_every) return;
    int w, h, pitch;
    const uint32_t* pixels = plat_display_front(d->device, &w, &h, &pitch);
    if (!pixels) return;
    char path[1024];
    snprintf(path, sizeof path, "%s/frame_%06d.tga", dump_dir, n);
    display_write_tga(path, pixels, w, h, pitch);
}

// Returns 0 both after presenting and when the display isn't set up. A failed lock returns
// DISPLAY_E_FAIL, skipping the flip and the dump, though pre_draw has already run.
int display_present(Display* d) {
    if (!d->device || !d->primary || !d->back_buffer) return 0;
    if (plat_display_lost(d->device)) plat_display_restore(d->device);
    if (d->pre_draw) d->pre_draw();
    if (d->draw) {
        uint32_t* pixels;
        int pitch;
        if (plat_display_lock(d->device, &pixels, &pitch) != 0) return DISPLAY_E_FAIL;  // skipped on this display
        d->draw(pixels, pitch);
        plat_display_unlock(d->device);
        d->last_desc = {pixels, pitch, d->width, d->height};
    }
    plat_display_flip(d->device);
    display_dump(d);
    return 0;
}

// Can be called repeatedly, since the cleared device pointer makes a second call skip the close.
void display_release(Display* d) {
    if (d->device) plat_display_close(d->device);
    d->device = nullptr;
    d->primary = 0;
    d->back_buffer = 0;
}

// Sets one display up for its role; returns 0 when it can be presented.
static int display_start(int index, const char* name) {
    Display* d = display_list_at(index);
    // Set before the checks, so it becomes null when the list has no such index.
    current_display = d;
    if (!d || display_init(d, windows.render_window) != 0) {
        log_line("> %s < can't init", name);
        return -1;
    }
    if (display_create_surfaces(d) != 0) {
        log_line("> %s < can't init createSurfaces", name);
        return -1;
    }
    return 0;
}

static void display_role_mode(int index, int role, const char* name) {
    // Mode flag 1 marks an output display, and display_dump writes no others. With no role, or
    // with a windowed GUI, the entry is left untouched.
    if (role == DISPLAY_ROLE_OUTPUT) {
        display_list_set_mode(index, 1440, 900, 32, 1);
        display_list_set_callback(index, output_draw_callback);
        log_line("> %s < output: %d %d", name, 1440, 900);
    } else if (role == DISPLAY_ROLE_GUI && !engine.gui_windowed) {
        log_line("> %s < gui: %d %d", name, GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT);
        display_list_set_mode(index, GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT, 32, 0);
        display_list_set_callback(index, output_copy_frame);
    }
}

int displays_init() {
    log_line("> display(s) init <");
    // Returns 0 here as well, so the return value doesn't tell whether anything was set up;
    // displays_set_up does.
    if (display_list_enumerate() != 0) return 0;
    // Closes devices left open by an earlier setup, so that display_init opens them afresh.
    display_list_release_all();
    display_list_enumerate();

    // the output displays always run at 1440 x 900, whatever the options said
    engine.output_mode_width = 1440;
    engine.output_mode_height = 900;

    display_role_mode(0, engine.display_primary_role, "primary");
    display_role_mode(1, engine.display_secondary_role, "secondary");

    // With a windowed GUI, display 0 isn't started here and keeps its role. Otherwise a failed
    // start removes the role.
    if (engine.display_primary_role != DISPLAY_ROLE_NONE && !engine.gui_windowed)
        if (display_start(0, "primary") != 0) engine.display_primary_role = DISPLAY_ROLE_NONE;
    if (engine.display_secondary_role != DISPLAY_ROLE_NONE) {
        // A lone display leaves just the default entry in the list, so the second role has nothing
        // to run on and is dropped.
        if (display_list.count < 2) {
            log_user("DISPLAY_SECONDARY: no dual-head graphics card");
            engine.display_secondary_role = DISPLAY_ROLE_NONE;
            // the full-screen display is the show's only window: keys reach the show through it alone
            if (engine.display_primary_role == DISPLAY_ROLE_NONE)
                log_user("> secondary < no secondary display: the show runs with no picture and ESC cannot reach "
                         "it; Ctrl+C ends it");
        } else if (display_start(1, "secondary") != 0) {
            engine.display_secondary_role = DISPLAY_ROLE_NONE;
        }
    }
    displays_set_up = 1;
    return 0;
}
