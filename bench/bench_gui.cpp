// One GUI pass over a typical page: 40 text rows of labels, bars, knobs and numbers whose values
// move every pass (gui/frame), and the same page with every cell marked for a full redraw
// (gui/frame_full_redraw). The surface is the 1024 x 768 GUI.
#include <vector>

#include "bench/bench_util.h"
#include "core/windows.h"
#include "gui/cells.h"
#include "gui/draw.h"
#include "gui/panel.h"
#include "gui/widgets.h"

namespace {

// Measures a GUI pass over one panel, with and without marking every cell first. The constructor
// sets up the GUI, fills the panel and then initialises, registers and shows it, while each pass
// moves the values and draws into the surface. The panel is given addresses of this object's own
// arrays, so the object must stay in place until the destructor resets the panels.
struct GuiBench {
    std::vector<uint32_t> surface = std::vector<uint32_t>((size_t)1024 * 768);
    GuiPanel panel = {};
    // Bars read entries 0 to 7, knobs 8 to 11 and numbers 12 to 15.
    int32_t values[16] = {};
    GuiBarRecord bars[8] = {};
    GuiKnobRecord knobs[4] = {};
    GuiNumberRecord numbers[4] = {};
    const char* labels[40] = {};
    char label_text[40][64] = {};
    GuiBench() {
        gui_main_setup(0);
        gui_panel_create(&panel, "BENCH", 0, 0, 128, 96);
        for (int i = 0; i < 40; i++) {
            snprintf(label_text[i], sizeof label_text[i], "#0%x#LINE %02d ~16~ SOME TEXT OF A PAGE #10#HERE", i % 16, i);
            labels[i] = label_text[i];
            gui_panel_add(&panel, 1, i * 2, &labels[i], GUI_KIND_LABEL);
        }
        for (int i = 0; i < 8; i++) {
            bars[i] = {GUI_BAR_VERTICAL, "BAR", 2, 8, 0, 255, &values[i]};
            gui_panel_add(&panel, 60 + i * 4, 4, &bars[i], GUI_KIND_BAR);
        }
        for (int i = 0; i < 4; i++) {
            knobs[i] = {0, 255, &values[8 + i]};
            gui_panel_add(&panel, 60 + i * 4, 20, &knobs[i], GUI_KIND_KNOB);
            numbers[i] = {"%", 0, 999, &values[12 + i]};
            gui_panel_add(&panel, 60 + i * 6, 30, &numbers[i], GUI_KIND_NUMBER);
        }
        gui_panel_init(&panel);
        gui_panel_register(&panel);
        gui_panel_show(&panel);
    }
    ~GuiBench() { gui_panels_reset(); }
    void pass(int step) {
        // Each value steps by its own amount and wraps within 0 to 255: at step 100, value 0 is
        // 300 & 255 = 44.
        for (int i = 0; i < 16; i++) values[i] = (step * (i + 3)) & 255;
        gui_dirty_count = 0;
        // 4096 is the surface's row length in bytes, 1024 pixels of 4 bytes.
        gui_main_frame(surface.data(), 4096);
    }
};

void gui_frame_bench(benchmark::State& state) {
    GuiBench b;
    int step = 0;
    for (auto _ : state) {
        b.pass(step++);
        benchmark::ClobberMemory();
    }
}

void gui_frame_full_redraw_bench(benchmark::State& state) {
    GuiBench b;
    int step = 0;
    for (auto _ : state) {
        // Marked inside the loop, so the cost of marking is timed along with the redraw.
        gui_cells_mark(0, 0, GUI_COLUMNS, GUI_ROWS);
        b.pass(step++);
        benchmark::ClobberMemory();
    }
}

const int registered = [] {
    bench_defaults(benchmark::RegisterBenchmark("gui/frame", gui_frame_bench));
    bench_defaults(benchmark::RegisterBenchmark("gui/frame_full_redraw", gui_frame_full_redraw_bench));
    return 0;
}();

}  // namespace
