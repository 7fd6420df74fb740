// libFuzzer target: the GUI font loader and the text escape grammar. Byte 0's bit 0 chooses the
// part: set, the rest of the input is the font file vellantrope\gui\guidev4.fnt, loaded and
// rendered with a line of every glyph; clear, bytes 1 and 2 are a signed cell column and row and
// the rest is a text printed there directly, through the origin of a widget, and converted.
// Every pass renders the cells.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "fuzz_dat.h"
#include "gui/cells.h"
#include "gui/draw.h"

static std::vector<uint32_t> fuzz_surface;

static void gui_text_fuzz_setup() {
    static bool done = false;
    if (done) return;
    done = true;
    log_set_echo(0);
    fuzz_dat_enter();
    fuzz_surface.assign((size_t)GUI_WIDTH * GUI_HEIGHT, 0);
    gui_redraw_count = 2;
    gui_windowed_on = 0;
    gui_font_load();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    log_reset();
    gui_text_fuzz_setup();
    if (data[0] & 1) {
        fuzz_dat_write("vellantrope/gui/guidev4.fnt", data + 1, size - 1);
        gui_font_load();
        char line[257];
        for (int g = 1; g < 256; g++) line[g - 1] = (char)(g == '~' || g == '#' ? ' ' : g);
        line[255] = 0;
        gui_cells_write(0, 0, line);
        gui_cells_render(fuzz_surface.data(), GUI_WIDTH * 4);
        return 0;
    }
    if (size < 3) return 0;
    int column = (int8_t)data[1] * 2, row = (int8_t)data[2];
    std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    text = text.substr(0, strlen(text.c_str()));
    gui_cells_write(column, row, text.c_str());
    gui_cells_printf(column, row, "%s", text.c_str());
    gui_origin = {column, row, 16, 4};
    gui_printf(1, 1, "%s", text.c_str());
    gui_origin_full();
    (void)gui_text_visible_len(text.c_str());
    std::vector<char> converted(text.begin(), text.end());
    converted.push_back(0);
    gui_text_convert(converted.data());
    gui_cells_write(column, row + 1, converted.data());
    gui_cells_render(fuzz_surface.data(), GUI_WIDTH * 4);
    return 0;
}
