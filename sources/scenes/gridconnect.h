// gridconnect: one grid model placed six times as the faces of a slowly tumbling cube, with
// translucent lines joining the matching grid points of different faces.
#pragma once
#include <cstdint>

#include "gfx/model3d.h"
#include "mixer/module.h"

// The parameter block: one static block, copied per slot.
struct GridconnectParams {
    int32_t type;  // 0 swinging lines between opposite faces, 1 loops through all six faces
    int32_t col_bg_b, col_bg_g, col_bg_r;
    int32_t col_pen_b, col_pen_g, col_pen_r;
    int32_t distance;  // camera position along z
};

constexpr int GRIDCONNECT_SETS = 6;
constexpr int GRIDCONNECT_SLOTS = 4;

struct GridconnectPoint {
    float x, y;
};

// What one slot renders with: its own copy of the grid object (file vertices only) and its six
// point sets, so two slots showing gridconnect on two threads share nothing they write.
struct GridconnectSlot {
    Object3d object;
    GridconnectPoint* sets[GRIDCONNECT_SETS];  // screen positions, one per file vertex
    int32_t count;                             // file vertices of the grid
};

// Module-wide: the model as loaded, and the per-slot render state made from it at load.
extern Model3d gridconnect_model;
extern GridconnectSlot gridconnect_slots[GRIDCONNECT_SLOTS];

// The face callback the frame registers; it is never reached, since no face is rendered.
int gridconnect_draw_edge(uint32_t* frame, int context, Face3d* face);

void gridconnect_dispatch(uint8_t message, ModuleCall* call);
