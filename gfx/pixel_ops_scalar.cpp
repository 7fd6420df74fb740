// Scalar forms of the whole-frame pixel operations: one byte at a time, straight from the
// formulas. Every wider form must give the same bytes; the forms test compares them.
#include <cstring>

#include "base/frame.h"
#include "base/util.h"
#include "gfx/pixel_ops_scalar.h"

namespace pixel_ops_scalar {

// Only -1 asks for the whole frame. Any other negative count becomes 0, so the callers' loops do
// not run.
int pixel_count(int count) {
    if (count == -1) return render_width * render_height;
    return count < 0 ? 0 : count;
}

// Turns a row band into a pixel count and moves the caller's pointers to the band's first pixel.
// Rows are clamped into the frame and y1 is never below y0, so a reversed or outside range gives
// 0. whole is where the whole-frame call stops, and both ends are cut to it so that bands together
// write exactly its pixels. In a 5 x 3 frame with whole = 14, rows 0 and 1 give 10 and row 2 gives
// 14 - 10 = 4.
int row_pixels(int y0, int y1, size_t whole, uint32_t** dst, const uint32_t** src) {
    y0 = clamp_int(y0, 0, render_height);
    y1 = clamp_int(y1, y0, render_height);
    const size_t begin = (size_t)y0 * (size_t)render_width, end = (size_t)y1 * (size_t)render_width;
    *dst += begin;
    if (src) *src += begin;
    return (int)((end < whole ? end : whole) - (begin < whole ? begin : whole));
}

int luma(uint32_t p) {
    int b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    // the two products are shifted separately, so white gives 253
    return ((28 * b + 151 * g) >> 8) + ((76 * r) >> 8);
}

static int sat(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
static int byte_of(uint32_t p, int k) { return (p >> (8 * k)) & 0xFF; }

// dst + floor((src - dst) x level / 256) for level 0..256: the 16-bit product shifted as an
// unsigned value and added modulo 256 lands on exactly this floor.
static int blend_byte(int d, int s, int level) { return d + (((s - d) * level) >> 8); }

static uint32_t blend_pixel(uint32_t d, uint32_t s, int level) {
    uint32_t out = 0;
    // The bytes can be joined with OR only because blend_byte stays in 0..255. A negative value
    // would set all the bytes above its own.
    for (int k = 0; k < 4; k++) out |= uint32_t(blend_byte(byte_of(d, k), byte_of(s, k), level)) << (8 * k);
    return out;
}

void mmx_blend_const(uint32_t* dst, const uint32_t* src, int level, int count) {
    level = clamp_int(level, 0, 256);
    // Clearing the low bit rounds down to a pair: 7 becomes 6, and a count of 1 writes nothing.
    int n = pixel_count(count) & ~1;
    for (int i = 0; i < n; i++) dst[i] = blend_pixel(dst[i], src[i], level);
}

void mmx_blend_const_stride(uint32_t* dst, const uint32_t* src, int level, int src_skip) {
    level = clamp_int(level, 0, 256);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
    // The width is made even per row, so an odd width leaves the last column of every row
    // unwritten, whereas mmx_blend_const leaves one pixel at the end of the frame.
    int w = render_width & ~1;
    for (int y = 0; y < render_height; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t sp;
            // src_skip is in bytes and need not be a multiple of 4, so a row may start unaligned;
            // memcpy reads such a pixel validly.
            std::memcpy(&sp, s + size_t(x) * 4, 4);
            dst[x] = blend_pixel(dst[x], sp, level);
        }
        dst += render_width;
        // The step uses the full render_width rather than w, so that an unwritten odd column is
        // still passed over.
        s += size_t(render_width) * 4 + src_skip;
    }
}

void mmx_blend_indexed(uint32_t* dst, const uint32_t* src, const uint8_t* index, const uint8_t* table) {
    int n = (int)frame_pixels() & ~1;
    // A table byte ends at 255, so the level needs no clamp but never reaches 256 either: d = 0, s
    // = 255 at 255 gives 254, one short of src.
    for (int i = 0; i < n; i++) dst[i] = blend_pixel(dst[i], src[i], table[index[i]]);
}

static int channel_sum(uint32_t p) { return (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF); }

void mmx_blend_luma_ramp(const uint32_t* ramp, uint32_t* dst, const uint32_t* src, int ramp_offset, int count) {
    // 6 x 255 + 765 is the last entry of a 2304-entry set
    const uint32_t* row = ramp + 6 * clamp_int(ramp_offset, 0, 255);
    int n = pixel_count(count);
    for (int i = 0; i < n; i++) {
        // The upper half of the entry is ignored. The clamp keeps a larger low half from carrying
        // the blend past src, which would break the byte range blend_pixel relies on.
        int level = clamp_int(int(row[channel_sum(src[i])] & 0xFFFF), 0, 256);
        dst[i] = blend_pixel(dst[i], src[i], level);
    }
}

void mmx_invert_blend(uint32_t* frame, int level) {
    level = clamp_int(level, 0, 256);
    int n = (int)frame_pixels() & ~1;
    for (int i = 0; i < n; i++) {
        uint32_t p = frame[i], out = 0;
        for (int k = 0; k < 4; k++) {
            int c = byte_of(p, k);
            // Level 256 is the full inverse. At level 128 every byte value lands on 127: 0 gives 0
            // + 127, and 255 gives 255 - 128.
            out |= uint32_t(blend_byte(c, 255 - c, level)) << (8 * k);
        }
        frame[i] = out;
    }
}

void mmx_add_crossfade(uint32_t* dst, const uint32_t* src, int level, int count) {
    level = clamp_int(level, 0, 255);
    int n = pixel_count(count) & ~1;
    for (int i = 0; i < n; i++) {
        uint32_t d = dst[i], s = src[i], out = 0;
        for (int k = 0; k < 4; k++) {
            int a = byte_of(d, k), b = byte_of(s, k);
            // Each half keeps one picture at full strength while the other fades, so level 0
            // leaves dst and level 255 gives src exactly. At the split both are almost whole: 127
            // scales src by 127/128, and 128 scales dst by the same.
            int v = level < 128 ? a + ((b * level) >> 7) : b + ((a * (255 - level)) >> 7);
            out |= uint32_t(sat(v)) << (8 * k);
        }
        dst[i] = out;
    }
}

void mmx_add_fold_crossfade(uint32_t* dst, const uint32_t* src, int level, int count) {
    level = clamp_int(level, 0, 255);
    int n = pixel_count(count);
    for (int i = 0; i < n; i++) {
        uint32_t d = dst[i], s = src[i], out = 0;
        for (int k = 0; k < 4; k++) {
            int a = byte_of(d, k), b = byte_of(s, k);
            // At 127 the second branch multiplies by 128 and shifts by 7, so the middle of the
            // fade is exactly a + b.
            int v = level < 127 ? a + ((b * level) >> 7) : b + ((a * (255 - level)) >> 7);
            // The largest sum is 510, which folds to 1, so the result always fits a byte. For
            // example, 200 + 100 = 300 becomes 211, and 256 becomes 255.
            out |= uint32_t(v <= 255 ? v : 511 - v) << (8 * k);
        }
        dst[i] = out;
    }
}

void mmx_dif_crossfade(uint32_t* dst, const uint32_t* src, int level) {
    mmx_dif_crossfade_rows(dst, src, level, 0, render_height);
}

void mmx_dif_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1) {
    level = clamp_int(level, 0, 255);
    const int n = row_pixels(y0, y1, frame_pixels(), &dst, &src);
    for (int i = 0; i < n; i++) {
        uint32_t d = dst[i], s = src[i], out = 0;
        for (int k = 0; k < 4; k++) {
            int a = byte_of(d, k), b = byte_of(s, k);
            int v = level < 127 ? a - ((b * level) >> 7) : ((a * (255 - level)) >> 7) - b;
            // v lies in -255..255, so the folded value is at most 254. 10 - 30 = -20 becomes 19,
            // and at level 255, where the dst term is 0, a src byte of 30 gives 29.
            out |= uint32_t(v >= 0 ? v : -v - 1) << (8 * k);
        }
        dst[i] = out;
    }
}

void mmx_multiply_crossfade(uint32_t* dst, const uint32_t* src, int level) {
    mmx_multiply_crossfade_rows(dst, src, level, 0, render_height);
}

void mmx_multiply_crossfade_rows(uint32_t* dst, const uint32_t* src, int level, int y0, int y1) {
    level = clamp_int(level, 0, 255);
    const int n = row_pixels(y0, y1, frame_pixels() & ~(size_t)1, &dst, &src);
    for (int i = 0; i < n; i++) {
        uint32_t d = dst[i], s = src[i], out = 0;
        for (int k = 0; k < 4; k++) {
            int a = byte_of(d, k), b = byte_of(s, k);
            int m = (a * b) >> 8;
            // Both branches meet at m: 127 blends by 254 towards it and 128 blends by 0 away from
            // it. The top level also blends by 254 rather than 256, so a = 0, b = 255 ends at 253.
            int v = level < 128 ? blend_byte(a, m, 2 * level) : blend_byte(m, b, 2 * level - 256);
            out |= uint32_t(v) << (8 * k);
        }
        dst[i] = out;
    }
}

void mmx_add_saturate(uint32_t* dst, const uint32_t* src, int count) {
    int n = pixel_count(count) & ~1;
    for (int i = 0; i < n; i++) {
        uint32_t d = dst[i], s = src[i], out = 0;
        for (int k = 0; k < 4; k++) out |= uint32_t(sat(byte_of(d, k) + byte_of(s, k))) << (8 * k);
        dst[i] = out;
    }
}

void mmx_sub_saturate(uint32_t* dst, const uint32_t* src, int count) {
    int n = pixel_count(count) & ~1;
    for (int i = 0; i < n; i++) {
        uint32_t d = dst[i], s = src[i], out = 0;
        // Alpha is subtracted like the colours, so two pixels with alpha 255 leave alpha 0.
        for (int k = 0; k < 4; k++) out |= uint32_t(sat(byte_of(d, k) - byte_of(s, k))) << (8 * k);
        dst[i] = out;
    }
}

void mmx_add_color(uint32_t* frame, uint32_t colour, int count) {
    int n = pixel_count(count) & ~1;
    for (int i = 0; i < n; i++) {
        uint32_t p = frame[i], out = p & 0xFF000000u;
        // The loop stops before the fourth byte, so the top byte of colour has no effect.
        for (int k = 0; k < 3; k++) out |= uint32_t(sat(byte_of(p, k) + byte_of(colour, k))) << (8 * k);
        frame[i] = out;
    }
}

void mmx_gray(uint32_t* frame) {
    int n = (int)frame_pixels() & ~1;
    // The multiplication copies Y into all four bytes; Y is at most 253, so no byte carries into
    // the next.
    for (int i = 0; i < n; i++) frame[i] = uint32_t(luma(frame[i])) * 0x01010101u;
}

void mmx_luma8(uint8_t* dst, const uint32_t* src) {
    // Up to seven pixels at the end of each row stay unwritten (a width of 644 writes 640), yet
    // both pointers advance by render_width, so columns still line up with the frame.
    int w = render_width & ~7;
    for (int y = 0; y < render_height; y++) {
        const uint32_t* s = src + size_t(y) * render_width;
        uint8_t* d = dst + size_t(y) * render_width;
        for (int x = 0; x < w; x++) d[x] = uint8_t(luma(s[x]));
    }
}

void mmx_saturation(uint32_t* frame, int level) {
    level = clamp_int(level, 0, 127);
    int n = (int)frame_pixels() & ~1;
    for (int i = 0; i < n; i++) {
        uint32_t p = frame[i], out = 0;
        int y = luma(p);
        // (c - Y) x level may be negative: >> is the floor the formula asks for
        for (int k = 0; k < 4; k++) out |= uint32_t(sat(y + (((byte_of(p, k) - y) * level) >> 6))) << (8 * k);
        frame[i] = out;
    }
}

void mmx_threshold_sum(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high) {
    mmx_threshold_sum_rows(frame, level, colour_low, colour_high, 0, render_height);
}

void mmx_threshold_sum_rows(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high, int y0, int y1) {
    int t3 = 3 * (255 - (level & 0xFF));
    // Comparing with t3 - 1 makes the test "sum at least t3": level 0 gives T = 764, so only white
    // is high. At level 255 a T of -1 would make black high as well; holding it at 0 keeps black
    // low.
    int t = t3 == 0 ? 0 : t3 - 1;
    const int n = row_pixels(y0, y1, frame_pixels() & ~(size_t)1, &frame);
    for (int i = 0; i < n; i++) frame[i] = channel_sum(frame[i]) > t ? colour_high : colour_low;
}

void mmx_threshold_channels(uint32_t* frame, int level, uint32_t colour_low, uint32_t colour_high) {
    int t = 255 - (level & 0xFF);
    int n = (int)frame_pixels() & ~1;
    for (int i = 0; i < n; i++) {
        uint32_t p = frame[i], out = 0;
        for (int k = 0; k < 4; k++) {
            uint32_t mask = 0xFFu << (8 * k);
            // Each byte chooses on its own, so one pixel can mix bytes of both colours. At level 0
            // the limit is 255 and nothing is above it, so even white takes colour_low.
            out |= (byte_of(p, k) > t ? colour_high : colour_low) & mask;
        }
        frame[i] = out;
    }
}

void mmx_scale(uint32_t* frame, uint32_t colour) { mmx_scale_rows(frame, colour, 0, render_height); }

void mmx_scale_rows(uint32_t* frame, uint32_t colour, int y0, int y1) {
    const int n = row_pixels(y0, y1, frame_pixels() & ~(size_t)1, &frame);
    for (int i = 0; i < n; i++) {
        uint32_t p = frame[i], out = 0;
        // A colour byte of 255 is not neutral: it lowers every nonzero byte by one (255 becomes
        // 254), so repeated calls darken further. A fourth byte of 0 clears alpha.
        for (int k = 0; k < 4; k++) out |= uint32_t((byte_of(p, k) * byte_of(colour, k)) >> 8) << (8 * k);
        frame[i] = out;
    }
}

void mmx_multiply(uint32_t* dst, const uint32_t* src) { mmx_multiply_rows(dst, src, 0, render_height); }

void mmx_multiply_rows(uint32_t* dst, const uint32_t* src, int y0, int y1) {
    const int n = row_pixels(y0, y1, frame_pixels() & ~(size_t)1, &dst, &src);
    for (int i = 0; i < n; i++) {
        uint32_t d = dst[i], s = src[i], out = 0;
        for (int k = 0; k < 4; k++) out |= uint32_t((byte_of(d, k) * byte_of(s, k)) >> 8) << (8 * k);
        dst[i] = out;
    }
}

void mmx_scale_quarter(uint32_t* dst, const uint32_t* src, int level) {
    level = clamp_int(level, 0, 65535);
    int n = ((int)frame_pixels() / 4) & ~1;
    for (int i = 0; i < n; i++) {
        uint32_t s = src[i], out = 0;
        // Level 256 is the identity and higher levels brighten, so 200 at 512 gives 400 and
        // saturates to 255. The largest product, 255 x 65535, fits in an int.
        for (int k = 0; k < 4; k++) out |= uint32_t(sat((byte_of(s, k) * level) >> 8)) << (8 * k);
        dst[i] = out;
    }
}

void mmx_colour_tables(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg, const uint8_t* tr) {
    mmx_colour_tables_rows(dst, src, tb, tg, tr, 0, render_height);
}

void mmx_colour_tables_rows(uint32_t* dst, const uint32_t* src, const uint8_t* tb, const uint8_t* tg,
                            const uint8_t* tr, int y0, int y1) {
    const int n = row_pixels(y0, y1, frame_pixels(), &dst, &src);
    for (int i = 0; i < n; i++) {
        const uint32_t p = src[i];
        // Each table needs 256 entries. The source pixel is read before dst is written, so the
        // remap also works in place.
        dst[i] = (dst[i] & 0xFF000000u) | tb[p & 255] | (uint32_t)tg[(p >> 8) & 255] << 8 |
                 (uint32_t)tr[(p >> 16) & 255] << 16;
    }
}

void mmx_grey_sum_table(uint32_t* dst, const uint32_t* src, const uint8_t* grey) {
    mmx_grey_sum_table_rows(dst, src, grey, 0, render_height);
}

void mmx_grey_sum_table_rows(uint32_t* dst, const uint32_t* src, const uint8_t* grey, int y0, int y1) {
    const int n = row_pixels(y0, y1, frame_pixels(), &dst, &src);
    for (int i = 0; i < n; i++) {
        const uint32_t p = src[i];
        // The sum runs from 0 to 765, so grey must hold 766 entries.
        const uint32_t g = grey[(p & 255) + ((p >> 8) & 255) + ((p >> 16) & 255)];
        dst[i] = g | g << 8 | g << 16;
    }
}

void mmx_gather(const uint8_t* src_base, uint32_t* dst, const uint32_t* index, int count) {
    int n = pixel_count(count);
    // The index counts bytes, so pixel k of a picture is at 4k; memcpy also accepts offsets that
    // are not multiples of 4. Nothing is checked against the size of the source, so the indices
    // must already be in range.
    for (int i = 0; i < n; i++) std::memcpy(&dst[i], src_base + index[i], 4);
}

void mmx_offset_warp(uint32_t* dst, const uint32_t* src, const uint32_t* map, int level) {
    // (B + G) x level must stay below 65536 in the 16-bit lanes
    level = clamp_int(level, 0, 128);
    int w = render_width, h = render_height;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            size_t i = size_t(y) * w + x;
            uint32_t m = map[i];
            int b = m & 0xFF, g = (m >> 8) & 0xFF, r = (m >> 16) & 0xFF;
            // The shifts are never negative, so only the right and bottom edges need a clamp. The
            // largest is (510 x 128) >> 9 = 127 pixels; a sum of 100 at level 64 moves by 12.
            int sx = x + (((b + g) * level) >> 9);
            int sy = y + (((g + r) * level) >> 9);
            if (sx > w - 1) sx = w - 1;
            if (sy > h - 1) sy = h - 1;
            dst[i] = src[size_t(sy) * w + sx];
        }
    }
}

// Shifting the whole word drops each byte's low bit into the byte below, and the mask removes it.
// The halves add up to at most 254, so nothing carries; two bytes of 255 average to 254.
static uint32_t half_sum(uint32_t a, uint32_t b) { return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu); }

// Rows first, first + 2, ... copied and the rows between averaged, first + 2k + 2 < height.
static void deinterlace(const uint32_t* src, uint32_t* dst, int width, int height, int first) {
    if (width <= 0) return;
    size_t row = size_t(width);
    // A height of 6 runs twice: with first = 0 it fills rows 0 to 4, with first = 1 rows 1 to 5.
    // An odd height leaves one more row at the bottom unwritten, and a height below 4 writes
    // nothing.
    for (int k = 0; k <= height / 2 - 2; k++) {
        int r0 = first + 2 * k, r2 = r0 + 2;
        std::memmove(dst + r0 * row, src + r0 * row, row * 4);
        // This row is copied again as r0 of the next step, so the copy matters only for the last
        // step, which has none after it. memmove permits src and dst to be the same frame; the
        // averaged rows are never read as neighbours.
        std::memmove(dst + r2 * row, src + r2 * row, row * 4);
        const uint32_t* a = src + r0 * row;
        const uint32_t* b = src + r2 * row;
        uint32_t* d = dst + (r0 + 1) * row;
        for (int x = 0; x < width; x++) d[x] = half_sum(a[x], b[x]);
    }
}

void mmx_deinterlace_even(const uint32_t* src, uint32_t* dst, int width, int height) { deinterlace(src, dst, width, height, 0); }
void mmx_deinterlace_odd(const uint32_t* src, uint32_t* dst, int width, int height) { deinterlace(src, dst, width, height, 1); }

static uint32_t scale_pixel(uint32_t c, int f) {
    uint32_t out = 0;
    for (int k = 0; k < 4; k++) out |= uint32_t((byte_of(c, k) * f) >> 8) << (8 * k);
    return out;
}

// The ramp factor of pixel or row i: 8.8 fixed point, integer part used.
static int ramp_factor(int i, int step, int mode) { return mode == 1 ? (i * step) >> 8 : (65280 - i * step) >> 8; }

void mmx_gradient_fill(uint32_t* dst, uint32_t colour, int n, int mode) {
    if (n < 1) return;  // the step divides by n
    if (mode == 0) {
        for (int i = 0; i < n; i++) dst[i] = colour;
    } else if (mode == 1 || mode == 2) {
        int step = 65280 / n;
        for (int i = 0; i < n; i++) dst[i] = scale_pixel(colour, ramp_factor(i, step, mode));
    }
}

void mmx_gradient_rows(uint32_t* dst, const uint32_t* src_row, int rows, int mode) {
    mmx_gradient_rows_part(dst, src_row, rows, mode, 0, rows);
}

void mmx_gradient_rows_part(uint32_t* dst, const uint32_t* src_row, int rows, int mode, int j0, int j1) {
    if (rows < 1 || mode < 0 || mode > 2) return;
    int w = render_width;
    // The step comes from the full row count, not from the band, so that separate bands join into
    // one ramp. For the same reason dst is the start of all the rows, not of the band.
    int step = 65280 / rows;
    for (int j = j0 < 0 ? 0 : j0; j < j1 && j < rows; j++) {
        uint32_t* d = dst + size_t(j) * w;
        if (mode == 0) {
            std::memcpy(d, src_row, size_t(w) * 4);
        } else {
            int f = ramp_factor(j, step, mode);
            // src_row must lie outside the rows written: if it were row 0 in mode 1, that row
            // would turn black first and the later rows would scale black.
            for (int x = 0; x < w; x++) d[x] = scale_pixel(src_row[x], f);
        }
    }
}

}  // namespace pixel_ops_scalar
