// The chain editor's default layout, the run order it defines, and the combo grid's name labels:
// the pieces of the posteffect pages that every build runs.
#include <cstring>

#include "gfx/font.h"
#include "posteffects/posteffects.h"

void posteffect_chain_layout(PosteffectState* state) {
    for (int i = 0; i < POSTEFFECT_COUNT; i++) {
        int w = 0, h = 0;
        font_measure(&w, &h, FONT_6X6_PROP, "%s", posteffect_entries[i].title);
        w += 3;
        int c = (i + 2) % 5;
        int x = c == 0 ? 0 : c == 4 ? 360 - w : 74 * c + 30 - w / 2;
        // single precision, as the editor places titles: 7.06 x 49 truncates to 345
        int y = i == 50 ? 353 : (int)((float)i * 7.06f);
        state->pipeline[i][0] = x;
        state->pipeline[i][1] = y;
    }
}

void posteffect_order_sort(PosteffectState* state) {
    int32_t* order = state->order;
    // a state that came from elsewhere (a combo, a crossfade) may not hold a permutation of the rows
    uint8_t seen[POSTEFFECT_COUNT] = {};
    int valid = 1;
    for (int i = 0; i < POSTEFFECT_COUNT && valid; i++) {
        int r = order[i];
        if (r < 0 || r >= POSTEFFECT_COUNT || seen[r]) valid = 0;
        else seen[r] = 1;
    }
    if (!valid)
        for (int i = 0; i < POSTEFFECT_COUNT; i++) order[i] = i;
    // insertion sort: stable, so rows of equal y keep their places from run to run
    for (int i = 1; i < POSTEFFECT_COUNT; i++) {
        int32_t row = order[i];
        int32_t y = state->pipeline[row][1];
        int j = i - 1;
        while (j >= 0 && state->pipeline[order[j]][1] > y) {
            order[j + 1] = order[j];
            j--;
        }
        order[j + 1] = row;
    }
}

void combo_name_label(int slot) {
    if (slot < 0 || slot >= COMBO_SLOTS) return;
    ComboSlot* c = &combo_slots[slot];
    int w = 0, h = 0;
    font_measure(&w, &h, FONT_6X6_PROP, "%s", c->name);
    picture_free(&c->label);
    if (w < 1) return;  // an empty name has no label
    picture_create8(&c->label, w, 7);
    if (c->label.pixels) font_printf(&c->label, 255, 0, 0, FONT_6X6_PROP, "%s", c->name);
}
