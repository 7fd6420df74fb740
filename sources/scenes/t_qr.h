// t_qr: a client's QR code over an animated data background of flickering scan lines, scrolling
// code text and drifting stripes; the code assembles itself from four-pixel strips, holds with
// breathing white frames and falls apart again in a 20-second cycle.
#pragma once
#include <cstdint>

#include "base/forms.h"
#include "gfx/picture.h"
#include "mixer/module.h"

struct TQrParams {
    int32_t colour_b, colour_g, colour_r;  // background fill
    int32_t unused;
    float phase;  // of the QR cycle, 0..5000
    uint8_t qr;
    uint8_t qr_only;
};

// The background reads this many bytes of lines.tga.
constexpr int QR_LINE_BYTES = 9000;

struct QrData {
    Picture qr, code, code_col, lines, stripe;
    uint8_t line_bytes[QR_LINE_BYTES];  // lines.tga's first bytes; zero past a shorter file
};
extern QrData qrdata;

// How a frame's background and code are drawn: in bands of 64 rows in vector lanes, or the
// reference, primitive by primitive over the whole frame.
using QrDrawFn = void (*)(uint32_t* T, const TQrParams* p);
constexpr int QR_DRAW_FORMS = 3;
extern const Form<QrDrawFn> qr_draw_forms[QR_DRAW_FORMS];
extern QrDrawFn qr_draw_form;

void t_qr_dispatch(uint8_t message, ModuleCall* call);
