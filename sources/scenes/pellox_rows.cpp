// pellox's row kernels. The vector form is written once; it is compiled for AVX2 alone: every
// kernel here streams whole rows through byte blends, where AVX-512 gains nothing worth a form.
#include "sources/scenes/pellox_rows.h"

// (this file is read once per vector target: the reference once)
#ifndef PELLOX_ROWS_SCALAR
#define PELLOX_ROWS_SCALAR
namespace pellox_scalar {

// The scalar kernels are the reference and also finish the columns left over by the vector loops,
// so both must give the same bytes for each pixel.
void fade(uint32_t* out, const uint32_t* x, const uint32_t* y, int keep, int x0, int x1) {
    for (int i = x0; i < x1; i++) out[i] = pellox_fade_bytes(x[i], y[i], keep);
}

// The order of a and b matters: main is scaled down twice, a once and b not at all, with
// saturation after each addition.
void blend_twice(uint32_t* main, const uint32_t* a, const uint32_t* b, int x0, int x1) {
    for (int i = x0; i < x1; i++) main[i] = pellox_blend1(pellox_blend1(main[i], a[i]), b[i]);
}

// r1 and r2 must be rows other than work. Column x reads its left neighbour, which would already
// be smeared if the pass overwrote its own source.
void smear(uint32_t* work, uint32_t* main, const uint32_t* t2, const uint32_t* r1, const uint32_t* r2, int x0,
           int x1) {
    for (int x = x0; x < x1; x++) {
        work[x] = pellox_smear1(r1, r2, x);
        main[x] = pellox_blend1(pellox_blend1(work[x], t2[x]), t2[x]);
    }
}

// The half-open range lit_a..lit_b bounds the nonzero work pixels: lit columns 5 and 9 give 5 and
// 10. With nothing lit it comes back reversed, as x1 and x0, so test a < b before using it. Alpha
// counts as lit too, since the whole word is tested.
void trail(uint32_t* work, uint32_t* main, const uint32_t* t2, const uint32_t* ring, const uint32_t* r1,
           const uint32_t* r2, int x0, int x1, int* lit_a, int* lit_b) {
    int a = x1, b = x0;
    for (int x = x0; x < x1; x++) {
        work[x] = pellox_smear1(r1, r2, x);
        if (work[x]) a = a < x ? a : x, b = x + 1;
        main[x] = pellox_blend1(pellox_blend1(pellox_blend1(pellox_blend1(work[x], t2[x]), t2[x]), ring[x]), t2[x]);
    }
    *lit_a = a, *lit_b = b;
}

void cut_mask(uint32_t* m, const uint32_t* row, int x0, int x1) {
    for (int x = x0; x < x1; x++) m[x] = 0u - (uint32_t)pellox_cut_passes(row[x]);
}

// A passing pixel is copied from in, a failing one beside a passing one turns 0, and the others
// keep what out held. The left and right tests read mid[x0 - 1] and mid[x1], so the mask row needs
// a valid column at both ends.
void cut(uint32_t* out, const uint32_t* in, const uint32_t* up, const uint32_t* mid, const uint32_t* down, int x0,
         int x1) {
    for (int x = x0; x < x1; x++)
        out[x] = mid[x] ? in[x] : (up[x] | down[x] | mid[x - 1] | mid[x + 1]) ? 0u : out[x];
}

void copy_passing(uint32_t* out, const uint32_t* in, const uint32_t* mid, int x0, int x1) {
    for (int x = x0; x < x1; x++)
        if (mid[x]) out[x] = in[x];
}

// off may be negative, so the caller picks x0 and x1 such that x + off stays inside the source
// row. The destination's own alpha byte is kept.
void shift(const uint32_t* src, uint32_t* dst, int off, int x0, int x1) {
    constexpr uint32_t A = 0xFF000000u;
    for (int x = x0; x < x1; x++) dst[x] = (dst[x] & A) | (src[x + off] & ~A);
}

// All four bytes are scaled, alpha included, and rounded down: with f = 128 a byte of 200 becomes
// 100, and with f = 255 a byte of 255 becomes 254.
void gradient(uint32_t* out, const uint32_t* src, int f, int x0, int x1) {
    for (int x = x0; x < x1; x++) {
        uint32_t o = 0;
        for (int b = 0; b < 32; b += 8) o |= (uint32_t)((((src[x] >> b) & 255) * (uint32_t)f) >> 8) << b;
        out[x] = o;
    }
}

}  // namespace pellox_scalar
#endif

#undef HWY_TARGET_INCLUDE
// Highway includes this path again to compile the vector part for its target, so it has to follow
// the file when that is moved or renamed.
#define HWY_TARGET_INCLUDE "sources/scenes/pellox_rows.cpp"
// This must stay ahead of the Highway includes, which read it to choose the targets.
#define HWY_TARGETS (HWY_AVX2)
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "gfx/byte_lanes-inl.h"

// only the targets of the table: the build's own baseline has no form here
#if HWY_TARGET == HWY_AVX2
HWY_BEFORE_NAMESPACE();
namespace pellox_rows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using D8 = hn::ScalableTag<uint8_t>;
using D16 = hn::ScalableTag<uint16_t>;
using D32 = hn::ScalableTag<uint32_t>;
using V8 = hn::Vec<D8>;
using V16 = hn::Vec<D16>;
using V32 = hn::Vec<D32>;

// Unaligned access is required: x0 can be any column, and the neighbour reads start one pixel to
// either side.
HWY_INLINE V32 load(const uint32_t* p) { return hn::LoadU(D32(), p); }
HWY_INLINE void store(uint32_t* p, V32 v) { hn::StoreU(v, D32(), p); }
HWY_INLINE V8 bytes(V32 v) { return hn::BitCast(D8(), v); }
HWY_INLINE V32 words(V8 v) { return hn::BitCast(D32(), v); }
// Eight pixels with AVX2.
HWY_INLINE int lanes() { return (int)hn::Lanes(D32()); }

using byte_lanes::HWY_NAMESPACE::even_bytes;
using byte_lanes::HWY_NAMESPACE::join_bytes;
using byte_lanes::HWY_NAMESPACE::odd_bytes;
HWY_INLINE V16 even(V32 v) { return even_bytes(v); }
HWY_INLINE V16 odd(V32 v) { return odd_bytes(v); }
HWY_INLINE V32 join(V16 e, V16 o) { return join_bytes(e, o); }

// y + x 127 / 128 without widening: x 127 >> 7 is x - ceil(x / 128), and ceil(x / 128) is
// (x > 0) + (x > 128).
HWY_INLINE V32 blend(V32 x, V32 y) {
    const D8 d;
    const V8 xb = bytes(x), one = hn::Set(d, 1);
    // Min with 1 turns any nonzero byte into 1. For x = 200 both terms are 1, giving 198, the same
    // as 200 x 127 >> 7; for x = 128 only the first is, giving 127. The count is at most x, so the
    // subtraction below can't wrap.
    const V8 up = hn::Add(hn::Min(xb, one), hn::Min(hn::SaturatedSub(xb, hn::Set(d, 128)), one));
    return words(hn::SaturatedAdd(bytes(y), hn::Sub(xb, up)));
}

// The products must fit 16 bits, so k may be at most 257. The clamp to 255 matters once k exceeds
// 128; with k = 125 a byte of 200 fades to 195 before y is added with saturation.
HWY_INLINE V32 fade_of(V32 x, V32 y, V16 k) {
    const V16 top = hn::Set(D16(), 255);
    const V16 e = hn::Min(hn::ShiftRight<7>(hn::Mul(even(x), k)), top);
    const V16 o = hn::Min(hn::ShiftRight<7>(hn::Mul(odd(x), k)), top);
    return words(hn::SaturatedAdd(bytes(y), bytes(join(e, o))));
}

// The smear of the pixels from column x: sums reach 8 x 255, so the 16-bit lanes never wrap.
HWY_INLINE V32 smear_at(const uint32_t* r1, const uint32_t* r2, int x) {
    // r1 gives its left and right neighbours with weight 1, r2 all three columns with weight 2.
    // The weights sum to 8, so a flat area keeps its value, while rounding down lets faint pixels
    // die: a lone 3 in r2 gives 6 >> 3 = 0.
    const V32 a = load(r1 + x - 1), b = load(r1 + x + 1), c = load(r2 + x - 1), d = load(r2 + x), e = load(r2 + x + 1);
    // A lambda doesn't inherit the target attributes of the function around it, so HWY_ATTR is
    // needed for the vector calls inside.
    const auto part = [&](V16 (*half)(V32)) HWY_ATTR {
        const V16 two = hn::Add(hn::Add(half(c), half(d)), half(e));
        return hn::ShiftRight<3>(hn::Add(hn::Add(half(a), half(b)), hn::Add(two, two)));
    };
    return join(part(even), part(odd));
}

void fade(uint32_t* out, const uint32_t* x, const uint32_t* y, int keep, int x0, int x1) {
    const V16 k = hn::Set(D16(), (uint16_t)keep);
    int i = x0;
    for (; i + lanes() <= x1; i += lanes()) store(out + i, fade_of(load(x + i), load(y + i), k));
    // The scalar form takes over where the whole vectors end, so nothing is written at or past x1.
    // A range of 20 pixels runs as two vectors and 4 single pixels; one shorter than a vector is
    // all scalar.
    pellox_scalar::fade(out, x, y, keep, i, x1);
}

void blend_twice(uint32_t* main, const uint32_t* a, const uint32_t* b, int x0, int x1) {
    int i = x0;
    for (; i + lanes() <= x1; i += lanes()) store(main + i, blend(blend(load(main + i), load(a + i)), load(b + i)));
    pellox_scalar::blend_twice(main, a, b, i, x1);
}

// The last whole vector reads r1 and r2 up to column x1, and the first from x0 - 1, so both rows
// must be readable one pixel beyond the range.
void smear(uint32_t* work, uint32_t* main, const uint32_t* t2, const uint32_t* r1, const uint32_t* r2, int x0,
           int x1) {
    int x = x0;
    for (; x + lanes() <= x1; x += lanes()) {
        const V32 s = smear_at(r1, r2, x), q = load(t2 + x);
        store(work + x, s);
        store(main + x, blend(blend(s, q), q));
    }
    pellox_scalar::smear(work, main, t2, r1, r2, x, x1);
}

// The lit range can be wider than the scalar form's: from x0 = 0, a lone lit column 11 reports
// 8..16 here and 11..12 there. Callers may rely on it only as a cover of the lit pixels.
void trail(uint32_t* work, uint32_t* main, const uint32_t* t2, const uint32_t* ring, const uint32_t* r1,
           const uint32_t* r2, int x0, int x1, int* lit_a, int* lit_b) {
    const D32 d;
    int a = x1, b = x0, x = x0;
    for (; x + lanes() <= x1; x += lanes()) {
        const V32 s = smear_at(r1, r2, x), q = load(t2 + x);
        store(work + x, s);
        // the lit columns in whole steps: a step's zero pixels are zero all the same
        if (!hn::AllTrue(d, hn::Eq(s, hn::Zero(d)))) a = a < x ? a : x, b = x + lanes();
        store(main + x, blend(blend(blend(blend(s, q), q), load(ring + x)), q));
    }
    int ta, tb;
    pellox_scalar::trail(work, main, t2, ring, r1, r2, x, x1, &ta, &tb);
    // An unlit or empty tail returns ta >= tb and must not disturb the range. A lit tail lies to
    // the right of the vectors, so its end always becomes b, while a keeps an earlier start if
    // there was one.
    if (ta < tb) a = a < ta ? a : ta, b = tb;
    *lit_a = a, *lit_b = b;
}

void cut_mask(uint32_t* m, const uint32_t* row, int x0, int x1) {
    const D32 d;
    const V32 byte = hn::Set(d, 0xFF), low = hn::Set(d, 15);
    int x = x0;
    for (; x + lanes() <= x1; x += lanes()) {
        const V32 p = load(row + x);
        // The three colour bytes are summed in 32-bit lanes and alpha is left out. A sum of 15
        // fails and 16 passes; the mask is then all ones, which the bitwise selects in cut and
        // copy_passing depend on.
        const V32 sum = hn::Add(hn::Add(hn::And(p, byte), hn::And(hn::ShiftRight<8>(p), byte)),
                                hn::And(hn::ShiftRight<16>(p), byte));
        store(m + x, hn::VecFromMask(d, hn::Gt(sum, low)));
    }
    pellox_scalar::cut_mask(m, row, x, x1);
}

void cut(uint32_t* out, const uint32_t* in, const uint32_t* up, const uint32_t* mid, const uint32_t* down, int x0,
         int x1) {
    int x = x0;
    for (; x + lanes() <= x1; x += lanes()) {
        const V32 near = hn::Or(hn::Or(load(up + x), load(down + x)), hn::Or(load(mid + x - 1), load(mid + x + 1)));
        // AndNot inverts its first operand, so this clears out wherever a neighbour passes. The
        // select by m comes afterwards, so a passing pixel with passing neighbours still receives
        // in.
        const V32 kept = hn::AndNot(near, load(out + x));  // the outline colour is 0
        const V32 m = load(mid + x);
        store(out + x, hn::Or(hn::And(m, load(in + x)), hn::AndNot(m, kept)));
    }
    pellox_scalar::cut(out, in, up, mid, down, x, x1);
}

void copy_passing(uint32_t* out, const uint32_t* in, const uint32_t* mid, int x0, int x1) {
    int x = x0;
    for (; x + lanes() <= x1; x += lanes()) {
        const V32 m = load(mid + x);
        store(out + x, hn::Or(hn::And(m, load(in + x)), hn::AndNot(m, load(out + x))));
    }
    pellox_scalar::copy_passing(out, in, mid, x, x1);
}

void shift(const uint32_t* src, uint32_t* dst, int off, int x0, int x1) {
    const V32 a = hn::Set(D32(), 0xFF000000u);
    int x = x0;
    // With src equal to dst and a negative off, later steps would read pixels already shifted, so
    // such a shift needs separate rows.
    for (; x + lanes() <= x1; x += lanes())
        store(dst + x, hn::Or(hn::And(a, load(dst + x)), hn::AndNot(a, load(src + x + off))));
    pellox_scalar::shift(src, dst, off, x, x1);
}

// c f fits 16 bits for the streak's factors (below 256)
void gradient(uint32_t* out, const uint32_t* src, int f, int x0, int x1) {
    const V16 k = hn::Set(D16(), (uint16_t)f);
    int x = x0;
    for (; x + lanes() <= x1; x += lanes()) {
        const V32 p = load(src + x);
        store(out + x, join(hn::ShiftRight<8>(hn::Mul(even(p), k)), hn::ShiftRight<8>(hn::Mul(odd(p), k))));
    }
    pellox_scalar::gradient(out, src, f, x, x1);
}

// The entries are positional and must follow the field order of PelloxRows, as in the scalar
// table. blend_twice and copy_passing have the same signature, so the compiler would accept them
// swapped.
const PelloxRows rows = {fade, blend_twice, smear, trail, cut_mask, cut, copy_passing, shift, gradient};

}  // namespace HWY_NAMESPACE
}  // namespace pellox_rows
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
const PelloxRows pellox_rows_scalar = {
    pellox_scalar::fade,     pellox_scalar::blend_twice,  pellox_scalar::smear,
    pellox_scalar::trail,    pellox_scalar::cut_mask,     pellox_scalar::cut,
    pellox_scalar::copy_passing, pellox_scalar::shift,    pellox_scalar::gradient,
};

// The entry count must match PELLOX_ROWS_FORMS: too many entries fail to compile, too few leave
// zeroed ones at the end.
constexpr Form<const PelloxRows*> pellox_rows_forms[PELLOX_ROWS_FORMS] = {
    {SIMD_AVX2, 0, &pellox_rows::N_AVX2::rows, "avx2"},
    {SIMD_SCALAR, 0, &pellox_rows_scalar, "scalar"},
};
FORM_FAMILY(const PelloxRows*, pellox_rows_form, pellox_rows_forms);
#endif
