#include "sources/media/picture_panels.h"

#include "base/frame.h"
#include "gfx/scale.h"
#include "mixer/sources.h"
#include "sources/media/picture_sources.h"

void picture_panel_step_click(int, GuiButtonRecord* button) {
    PicturePanelStep* s = (PicturePanelStep*)button;
    if (!s->index || !s->list) return;
    const int count = s->list->count;
    *s->index = s->dir < 0 ? picture_step_prev(*s->index, count) : picture_step_next(*s->index, count);
}

int picture_panel_preview_grab(PicturePanelPreview* preview) {
    const int slot = preview->slot < 0 ? input_focus : preview->slot;
    if (slot < 0 || slot >= FRAME_SLOTS || slot != input_focus) return 0;
    const uint32_t* frame = slot_frames[slot][0];
    // the sampling steps by render size / 80: smaller frames have nothing to sample
    if (!frame || render_width < PICTURE_PANEL_PREVIEW_W || render_height < PICTURE_PANEL_PREVIEW_H) return 0;
    if (!preview->picture.pixels) return 0;
    gfx_sample_80x60((uint32_t*)preview->picture.pixels, frame);
    return 1;
}

void picture_panel_preview_update(GuiPictureRecord* record) {
    PicturePanelPreview* p = (PicturePanelPreview*)record;
    // made at the first pass, so the widget never draws a picture without pixels
    if (!p->picture.pixels) picture_create32(&p->picture, PICTURE_PANEL_PREVIEW_W, PICTURE_PANEL_PREVIEW_H);
    if (picture_panel_preview_grab(p) && p->record.redraw < 1) p->record.redraw = 1;
}
