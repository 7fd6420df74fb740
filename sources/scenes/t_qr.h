// t_qr: a client's QR code over an animated data background of flickering scan lines, scrolling
// code text and drifting stripes; the code assembles itself from four-pixel strips, holds with
// breathing white frames and falls apart again in a 20-second cycle.
#pragma once
#include <cstdint>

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

// How the background is drawn: the reference, primitive by primitive over the whole frame, or in
// bands of 32 rows in AVX-512 lanes. Set by tests; starts at the best the processor has.
enum QrForm { QR_FORM_REFERENCE = 0, QR_FORM_AVX512 = 1 };
extern int qr_form;
int qr_form_best();

void t_qr_dispatch(uint8_t message, ModuleCall* call);
