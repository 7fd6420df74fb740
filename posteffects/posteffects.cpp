/*
 * Builds and owns what the posteffects share: lookup tables, fonts, offset maps and one set of
 * frame stores per instance, and routes the module's numbered messages to their handlers. Init
 * releases earlier buffers, allocates stores at the current render size, fills the tables, then
 * loads the fonts, offset pairs and combos. Reset writes the defaults into the one working state
 * that the instances share and clears the calling instance's runtime and three of its stores. The
 * stores remember the size they were made at, so code that touches them must first ask
 * posteffect_stores_fit. The frame, parameter, tick and input work is only forwarded from here.
 */
#include "posteffects/posteffects.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/gui_calls.h"
#include "base/files.h"
#include "base/band_pool.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/options.h"
#include "base/util.h"
#include "gfx/picture_files.h"
#include "gfx/scale.h"
#include "posteffects/fx_warps.h"
#include "platform/plat.h"
#include "posteffects/fx_vectorize.h"

PosteffectState posteffect_working_state;
PosteffectRuntime posteffect_runtimes[POSTEFFECT_INSTANCES];
PosteffectStores posteffect_stores[POSTEFFECT_INSTANCES];

PosteffectFont posteffect_fonts[POSTEFFECT_FONTS_MAX];
int posteffect_font_count;
OffsetMapPair offset_maps[OFFSET_MAPS_MAX];
int offset_map_count;
uint8_t grey_triple_table[768];
int32_t* row_offsets_bytes;
int32_t* row_offsets_pixels;
uint8_t bilinear_corner_weights[4][16][16];
uint8_t* difference_table;
int32_t* polar_rays;
int32_t polar_ray_length[512];
int32_t* polar_pixel_ray;
int32_t* polar_pixel_distance;
uint8_t* divide_tables[17];
Picture emboss_light;
// Init builds the maps at strengths 0.25 and 0.5 and records 64 for both (64 / 255 = 0.251).
int lens_level = 64, twirl_level = 64;
int lens_built_level[POSTEFFECT_INSTANCES] = {64, 64, 64, 64};
int twirl_built_level[POSTEFFECT_INSTANCES] = {64, 64, 64, 64};
uint8_t posteffect_gens_all_flag;

static uint8_t posteffect_gui_display;

void posteffects_set_gui_display(int on) { posteffect_gui_display = on ? 1 : 0; }
int posteffects_gui_display() { return posteffect_gui_display; }

// The answer turns to 0 as soon as the render size differs from the one recorded by init, and
// stays so until init runs again or the size returns. An instance number out of range also gets 0,
// so a caller may pass a slot unchecked.
int posteffect_stores_fit(int instance) {
    if (instance < 0 || instance >= POSTEFFECT_INSTANCES) return 0;
    const PosteffectStores& s = posteffect_stores[instance];
    return s.width == render_width && s.height == render_height;
}

// 440 x 440 gives 193600 cells, so each lens or twirl map of int32_t takes 774400 bytes whatever
// the render size is.
static const int LENS_CELLS = POSTEFFECT_LENS_SIZE * POSTEFFECT_LENS_SIZE;

// ---- builders ----

void fx_font_build_luma_map(PosteffectFont* font) {
    // Glyphs hold one bit a pixel, so a cell row is cell_width / 8 bytes: 8 bytes for an 8x8
    // glyph, 16 for 8x16, 32 for 16x16. The caller must supply a nonzero cell size, because the
    // sum below is divided by this.
    int bytes = (font->cell_width / 8) * font->cell_height;
    int glyph_of[256];
    // -1 marks a brightness that no glyph has; the later pass replaces these marks before the
    // table is read.
    for (int& g : glyph_of) g = -1;
    int hi = 0, lo = 256;
    for (int i = 0; i < font->glyph_count; i++) {
        const uint8_t* p = font->glyphs + (size_t)i * bytes;
        int sum = 0;
        for (int k = 0; k < bytes; k++) sum += p[k];
        // Brightness is the mean byte value, not the number of lit bits: a byte 0x80 weighs 128
        // and a byte 0x01 weighs 1, though each lights one pixel. The mean of bytes stays within
        // 0..255 and so can index glyph_of.
        int v = sum / bytes;
        // Among glyphs of equal brightness the first in the file wins.
        if (glyph_of[v] < 0) glyph_of[v] = i;
        if (v > hi) hi = v;
        // Blank glyphs are kept out of the low end, so lo is the darkest glyph that has ink.
        if (v && v < lo) lo = v;
    }
    // In that case hi is still 0 and lo still 256; lowering lo to 0 keeps the lookup at the end
    // inside glyph_of.
    if (lo > hi) lo = hi;  // no glyph with ink
    // Gaps take the glyph of the nearest darker brightness, and gaps below the first one found
    // take glyph 0. After this pass no entry is -1.
    int last = 0;
    for (int v = 0; v < 256; v++) {
        if (glyph_of[v] < 0)
            glyph_of[v] = last;
        else
            last = glyph_of[v];
    }
    // Stretches 0..255 over the range lo..hi the font really covers. With lo = 40 and hi = 168, k
    // = 0 reads brightness 40, k = 128 reads 40 + 128 * 128 / 255 = 104, and k = 255 reads 168.
    for (int k = 0; k < 256; k++) font->luma_map[k] = (uint8_t)glyph_of[lo + k * (hi - lo) / 255];
}

// A list's file name goes into a data path: only a bare name, never a folder or a drive.
static int bare_name(const char* name) {
    // An empty name would address the folder itself. Two dots in a row are refused anywhere in the
    // name, so "a..b" is turned down too.
    if (!name[0] || strstr(name, "..")) return 0;
    for (const char* p = name; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':') return 0;
    return 1;
}

// Reads the font list into consecutive slots of posteffect_fonts. The count rises only after a
// font is complete, so a row that is skipped leaves no hole and its slot goes to the next usable
// row. A list that cannot be opened leaves the module with zero fonts.
static void posteffects_load_fonts() {
    posteffect_font_count = 0;
    ListFile list = {"POSTEFFECTS-FONT", "vellantrope\\posteffects\\font\\", "list.txt", nullptr, POSTEFFECT_FONTS_MAX};
    if (!list_file_open(&list)) return;
    char file[256], cell[32];
    const ListField fields[] = {
        {LIST_FIELD_TEXT, file, 0, sizeof file},
        {LIST_FIELD_TEXT, cell, 0, sizeof cell},
        {LIST_FIELD_END, nullptr, 0, 0},
    };
    while (posteffect_font_count < POSTEFFECT_FONTS_MAX) {
        // Emptied before each row so that text of the previous row cannot pass for a field of this
        // one.
        file[0] = cell[0] = 0;
        if (!list_file_next(&list, fields)) break;
        int cw, ch;
        // Only these three cell sizes pass, which keeps the width a multiple of 8 as the byte
        // arithmetic on glyph rows requires.
        if (!strcmp(cell, "8x8")) {
            cw = 8, ch = 8;
        } else if (!strcmp(cell, "16x16")) {
            cw = 16, ch = 16;
        } else if (!strcmp(cell, "8x16")) {
            cw = 8, ch = 16;
        } else {
            continue;
        }
        if (!bare_name(file)) {
            log_line("POSTEFFECTS-FONT: not a bare file name: %s", file);
            continue;
        }
        char path[FILE_NAME_MAX];
        snprintf(path, sizeof path, "vellantrope\\posteffects\\font\\%s", file);
        uint8_t* data = nullptr;
        int size = file_load(path, &data);
        if (size < 0) continue;
        // Counts whole glyphs only; bytes left over at the end are ignored. A 2048-byte file of
        // 8x8 cells gives 2048 / 8 = 256 glyphs.
        int count = size / ((cw / 8) * ch);
        if (count < 1) {
            // the brightness table needs at least one whole glyph
            log_line("POSTEFFECTS-FONT: %s holds no whole glyph", file);
            free_mem(&data);
            continue;
        }
        PosteffectFont* f = &posteffect_fonts[posteffect_font_count];
        // The slot's old glyph buffer was already freed by posteffects_release at the start of
        // init, so wiping the record loses no memory.
        memset(f, 0, sizeof *f);
        f->cell_width = (uint8_t)cw;
        f->cell_height = (uint8_t)ch;
        f->glyph_count = count;
        // The font takes over the loaded buffer; it is freed in posteffects_release, not here.
        f->glyphs = data;
        // The display name is the file name up to its first dot, cut to 8 characters so that the
        // terminator still fits in name[9].
        size_t n = strcspn(file, ".");
        if (n > 8) n = 8;
        memcpy(f->name, file, n);
        f->name[n] = 0;
        // Must come after the cell size, glyph count and glyph pointer are set, since the builder
        // reads all of them.
        fx_font_build_luma_map(f);
        posteffect_font_count++;
    }
    list_file_close(&list);
}

// Sample (x, y) of a grey map, held inside the picture.
static int map_sample(const uint8_t* m, int w, int h, int x, int y) {
    x = clamp_int(x, 0, w - 1);
    y = clamp_int(y, 0, h - 1);
    return m[(size_t)y * w + x];
}

void posteffect_offset_pair_build(OffsetMapPair* pair, const uint8_t* xm, const uint8_t* ym, int w, int h) {
    picture_create8(&pair->icon, 32, 24);
    if (pair->icon.pixels) {
        uint8_t* icon = (uint8_t*)pair->icon.pixels;
        for (int r = 0; r < 24; r++)
            for (int c = 0; c < 32; c++) {
                // Two samples per 20 x 20 block, at its corner and its middle. 32 x 24 such blocks
                // cover 640 x 480; on a smaller map map_sample holds the coordinates at the edge,
                // and on a larger one the icon shows only the top left part.
                int x1 = map_sample(xm, w, h, 20 * c, 20 * r), x2 = map_sample(xm, w, h, 20 * c + 10, 20 * r + 10);
                int y1 = map_sample(ym, w, h, 20 * c, 20 * r), y2 = map_sample(ym, w, h, 20 * c + 10, 20 * r + 10);
                // The mean of both samples lies in 0..31, and the mask with the fold below turns
                // it into a triangle wave of 0..7, so the icon shows bands. A grey of 100 gives
                // 100 * 31 / 255 = 12, folded to 15 - 12 = 3.
                int u = ((x1 * 31 / 255 + x2 * 31 / 255) >> 1) & 15;
                if (u > 7) u = 15 - u;
                // The vertical map folds once over its whole range: greys 0 and 255 both give 0,
                // while 128 gives the peak of 11.
                int v = (y1 * 23 / 255 + y2 * 23 / 255) >> 1;
                if (v > 11) v = 23 - v;
                // The two parts reach at most 128 and 127, so their sum peaks at 255 and fits the
                // byte.
                icon[r * 32 + c] = (uint8_t)(u * 128 / 7 + v * 127 / 11);
            }
    }
    // The former maps go first, so a pair can be built again over an older one.
    picture_free(&pair->x_map);
    picture_free(&pair->y_map);
    picture_create8(&pair->x_map, w, h);
    picture_create8(&pair->y_map, w, h);
    if (pair->x_map.pixels) memcpy(pair->x_map.pixels, xm, (size_t)w * h);
    if (pair->y_map.pixels) memcpy(pair->y_map.pixels, ym, (size_t)w * h);
    // Without a table the pair still has its icon and its grey maps; only the full-strength
    // offsets are left out.
    if (!pair->table) return;
    // rows apart: in bands where a pool runs
    band_rows(h, [&](int y0, int y1) {
        // Each thread keeps its own scratch row, so bands running at once do not share it, and
        // later rows of the same width need no new allocation. The first w entries are x targets,
        // the next w are y targets.
        thread_local std::vector<int32_t> targets;
        targets.resize(2 * (size_t)w);
        int32_t *tx = targets.data(), *ty = tx + w;
        for (int y = y0; y < y1; y++) {
            offset_pair_targets_row(xm, ym, w, h, y, true, tx, ty);
            // Stores a byte offset into a 32-bit frame, not a pixel index. At width 640 a target
            // of (10, 2) becomes (10 + 640 * 2) * 4 = 5160.
            for (int x = 0; x < w; x++) pair->table[(size_t)y * w + x] = (int32_t)((tx[x] + (long long)w * ty[x]) * 4);
        }
    });
}

// Gives the same numbers as offset_pair_target called pixel by pixel; the vector part only speeds
// up the interior. A change to the sampling ring or the divisor must be made for both ways, or
// targets would differ between columns of one row.
void offset_pair_targets_row(const uint8_t* xm, const uint8_t* ym, int w, int h, int y, bool mean, int32_t* tx,
                             int32_t* ty) {
    int x = 0;
#if defined(__SSE2__)
    // The ring reaches two rows up and down, so rows in the border go to the plain loop. The width
    // limit follows from the loop below: it starts at x = 2 and needs 16 pixels plus 2 columns on
    // the right, which makes 20.
    if (mean && y >= 2 && y < h - 2 && w >= 20) {
        // (w - 1) s / 4335 and (h - 1) s / 4335 of every sum s, per thread for the size last asked
        thread_local std::vector<int32_t> quotients;
        // The -1 sizes match no picture, so a thread's first call fills the table; later calls
        // refill it only when the size changes.
        thread_local int qw = -1, qh = -1;
        // Seventeen samples of at most 255 add up to at most 4335, and the extra entry makes that
        // largest sum a valid index. A sum of 4335 maps to w - 1, the last column.
        constexpr int SUMS = 17 * 255 + 1;
        if (qw != w || qh != h) {
            quotients.resize(2 * SUMS);
            for (int s = 0; s < SUMS; s++)
                quotients[s] = (int32_t)((long long)(w - 1) * s / 4335), quotients[SUMS + s] = (int32_t)((long long)(h - 1) * s / 4335);
            qw = w, qh = h;
        }
        const int32_t *qx = quotients.data(), *qy = qx + SUMS;
        // The first two columns lack neighbours two to the left, so offset_pair_target falls back
        // to the pixel's own value there.
        for (; x < 2; x++) {
            long long a, b;
            offset_pair_target(xm, ym, w, h, x, y, true, &a, &b);
            tx[x] = (int32_t)a, ty[x] = (int32_t)b;
        }
        // sixteen pixels a step: the sums of 17 bytes stay below 65536 in 16-bit lanes; the last
        // tap read is x + 17 < w
        const __m128i zero = _mm_setzero_si128();
        const uint8_t* rx = xm + (size_t)y * w + x;
        const uint8_t* ry = ym + (size_t)y * w + x;
        // Stops while at least two columns remain, because those and any remainder shorter than 16
        // belong to the plain loop at the end.
        for (; x + 16 <= w - 2; x += 16, rx += 16, ry += 16) {
            __m128i sx0 = zero, sx1 = zero, sy0 = zero, sy1 = zero;
#pragma GCC unroll 17
            for (const auto& d : OFFSET_PAIR_RING) {
                // Signed on purpose, since taps above or to the left lie before the current pixel:
                // at width 640 the tap (-2, -2) is -1282 bytes away.
                const ptrdiff_t j = (ptrdiff_t)d[1] * w + d[0];
                const __m128i a = _mm_loadu_si128((const __m128i*)(rx + j)), b = _mm_loadu_si128((const __m128i*)(ry + j));
                // Interleaving with zero widens bytes to 16 bits. The low half holds pixels 0..7
                // and the high half 8..15, so storing both halves in that order below puts pixel l
                // at index l.
                sx0 = _mm_add_epi16(sx0, _mm_unpacklo_epi8(a, zero)), sx1 = _mm_add_epi16(sx1, _mm_unpackhi_epi8(a, zero));
                sy0 = _mm_add_epi16(sy0, _mm_unpacklo_epi8(b, zero)), sy1 = _mm_add_epi16(sy1, _mm_unpackhi_epi8(b, zero));
            }
            alignas(16) uint16_t a[16], b[16];
            _mm_store_si128((__m128i*)a, sx0), _mm_store_si128((__m128i*)(a + 8), sx1);
            _mm_store_si128((__m128i*)b, sy0), _mm_store_si128((__m128i*)(b + 8), sy1);
            // Each sum is looked up on its own; the table stands in for the division by 4335.
            for (int l = 0; l < 16; l++) tx[x + l] = qx[a[l]], ty[x + l] = qy[b[l]];
        }
    }
#endif
    // Carries on from wherever the vector part stopped. It does the whole row when mean is off, in
    // border rows, for narrow pictures and in builds without SSE2.
    for (; x < w; x++) {
        long long a, b;
        offset_pair_target(xm, ym, w, h, x, y, mean, &a, &b);
        tx[x] = (int32_t)a, ty[x] = (int32_t)b;
    }
}

static int offset_picture_fits(const Picture* p, const char* name) {
    // The builder reads exactly width x height single bytes from each map, so both the format and
    // the size have to match.
    if (p->kind == PICTURE_KIND_GRAY8 && p->width == render_width && p->height == render_height) return 1;
    log_line("POSTEFFECTS-OFFSET: %s is not an 8-bit grey picture of %d x %d", name, render_width, render_height);
    return 0;
}

static void posteffects_load_offset_maps() {
    offset_map_count = 0;
    // Allocated before the list is opened, so the instances get their offset stores even when no
    // pair can be loaded.
    for (PosteffectStores& s : posteffect_stores) alloc_mem(&s.offset_map, frame_bytes());
    ListFile list = {"POSTEFFECTS-OFFSET", "vellantrope\\posteffects\\offset\\", "list.txt", nullptr, OFFSET_MAPS_MAX};
    if (!list_file_open(&list)) return;
    char xname[256], yname[256];
    const ListField fields[] = {
        {LIST_FIELD_TEXT, xname, 0, sizeof xname},
        {LIST_FIELD_TEXT, yname, 0, sizeof yname},
        {LIST_FIELD_END, nullptr, 0, 0},
    };
    while (offset_map_count < OFFSET_MAPS_MAX) {
        xname[0] = yname[0] = 0;
        if (!list_file_next(&list, fields)) break;
        if (!bare_name(xname) || !bare_name(yname)) {
            log_line("POSTEFFECTS-OFFSET: not a pair of bare file names: %s %s", xname, yname);
            continue;
        }
        OffsetMapPair* pair = &offset_maps[offset_map_count];
        // The table has to exist before the build, which writes the offsets into it; if either
        // picture fails, it is freed again below and the slot is reused by the next row.
        alloc_mem(&pair->table, frame_bytes());
        Picture xp = {}, yp = {};
        char path[FILE_NAME_MAX];
        snprintf(path, sizeof path, "vellantrope\\posteffects\\offset\\%s", xname);
        int ok = load_picture(path, &xp) == 0 && offset_picture_fits(&xp, xname);
        snprintf(path, sizeof path, "vellantrope\\posteffects\\offset\\%s", yname);
        // ok stands last so that the second picture is still loaded and checked when the first has
        // failed, and a wrong format is logged for both.
        ok = load_picture(path, &yp) == 0 && offset_picture_fits(&yp, yname) && ok;
        // a pair that cannot be read whole is left out, so the indices stay consecutive
        if (ok && pair->table) {
            posteffect_offset_pair_build(pair, (const uint8_t*)xp.pixels, (const uint8_t*)yp.pixels, render_width,
                                         render_height);
            offset_map_count++;
        } else {
            free_mem(&pair->table);
        }
        // The build copied the pixels into the pair's own maps, so both source pictures can go,
        // whether the pair was kept or not.
        picture_free(&xp);
        picture_free(&yp);
        plat_sleep_ms(1);
    }
    list_file_close(&list);
}

static void fx_emboss_load_light() {
    picture_free(&emboss_light);
    static const char* name = "vellantrope\\posteffects\\emboss_light_.tga";
    if (load_picture(name, &emboss_light) != 0) return;
    if (emboss_light.kind != PICTURE_KIND_GRAY8 || emboss_light.width != 256 || emboss_light.height != 256) {
        // EMBOSS reads the light at (127 - x, 127 - y) for offsets up to 32: only 256 x 256 grey fits
        log_line("posteffects: %s is not a 256 x 256 grey picture", name);
        picture_free(&emboss_light);
    }
}

static void fx_difference_build_table() {
    alloc_mem(&difference_table, 256 * 256);
    if (!difference_table)
        return;
    // The first operand selects the row of 256. For 200 and 50 entry 200 * 256 + 50 = 51250 holds
    // 150; the other way round the result is held at 0 instead of wrapping.
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++) difference_table[a * 256 + b] = (uint8_t)(a > b ? a - b : 0);
}

// Builds both directions of the polar mapping around the frame's centre: polar_rays leads from ray
// and distance to a pixel index, and the two per-pixel tables lead from a pixel to its ray and
// distance. Each part is skipped if its memory is missing.
static void fx_build_polar_tables() {
    alloc_mem(&polar_rays, 512 * 512 * sizeof(int32_t));
    alloc_mem(&polar_pixel_ray, frame_pixels() * sizeof(int32_t));
    alloc_mem(&polar_pixel_distance, frame_pixels() * sizeof(int32_t));
    int cx = render_width / 2, cy = render_height / 2;
    if (polar_rays) {
        for (int k = 0; k < 512; k++) {
            // The circle is split into 511 steps, so ray 511 comes back to the direction of ray 0
            // and the table closes on itself.
            double angle = M_PI * (2.0 * k) * (1.0 / 511.0);
            int length = 0, leading = 1;
            for (int r = 0; r < 512; r++) {
                // Truncation goes toward zero, so a coordinate between -1 and 0 lands on 0 and
                // counts as inside.
                int x = (int)std::trunc(cx + std::cos(angle) * r), y = (int)std::trunc(cy + std::sin(angle) * r);
                int inside = x >= 0 && x < render_width && y >= 0 && y < render_height;
                polar_rays[k * 512 + r] = inside ? x + render_width * y : -1;
                // Only the unbroken run from the centre is counted, so the first
                // polar_ray_length[k] entries of ray k are valid indices. In a frame 640 wide ray
                // 0 starts at x = 320 and leaves after x = 639, which gives 320 if the height is
                // not zero.
                if (!inside) leading = 0;
                if (leading) length++;
            }
            polar_ray_length[k] = length;
        }
    }
    if (polar_pixel_ray && polar_pixel_distance) {
        for (int y = 0; y < render_height; y++)
            for (int x = 0; x < render_width; x++) {
                size_t i = (size_t)y * render_width + x;
                int dx = x - cx, dy = y - cy;
                int centre = dx == 0 && dy == 0;
                // The centre has no direction and is put on ray 0 at distance 0. The ray is stored
                // already multiplied by 512, so adding a distance below 512 gives an index into
                // polar_rays.
                polar_pixel_ray[i] = centre ? 0 : angle_512(cx, cy, x, y) * 512;
                // Distances are cut to whole pixels: offsets (3, 4) give 5 and (1, 1) gives 1.
                polar_pixel_distance[i] = centre ? 0 : (int)std::sqrt((double)dx * dx + (double)dy * dy);
            }
    }
}

static void fx_table_divide_build() {
    // Slot 0 stays null, as its divisor would be zero. With a = 3 the table has 9216 entries and
    // the divisor is 36, so the last one is 9215 / 36 = 255 and the results fit a byte.
    for (int a = 1; a <= 16; a++) {
        size_t n = (size_t)1024 * a * a;
        alloc_mem(&divide_tables[a], n);
        if (!divide_tables[a]) continue;
        for (size_t j = 0; j < n; j++) divide_tables[a][j] = (uint8_t)(j / (4 * (size_t)a * a));
    }
}

static void posteffects_build_bilinear_weights() {
    // (1 - fx/16)(1 - fy/16) x 255 is 255 (16 - fx)(16 - fy) / 256 exactly, so integers truncate it
    for (int fy = 0; fy < 16; fy++)
        for (int fx = 0; fx < 16; fx++) {
            // Each weight is truncated by itself, so four weights may add up to less than 255: at
            // fx = fy = 8 each is 255 * 64 / 256 = 63, together 252. At fx = fy = 0 the first
            // corner has the full 255.
            bilinear_corner_weights[0][fy][fx] = (uint8_t)(255 * (16 - fx) * (16 - fy) / 256);
            bilinear_corner_weights[1][fy][fx] = (uint8_t)(255 * fx * (16 - fy) / 256);
            bilinear_corner_weights[2][fy][fx] = (uint8_t)(255 * (16 - fx) * fy / 256);
            bilinear_corner_weights[3][fy][fx] = (uint8_t)(255 * fx * fy / 256);
        }
}

// The zero fill also drops marks, selections, a running crossfade and its saved start state; only
// the three fields set afterwards have nonzero defaults.
static void runtime_clear(PosteffectRuntime* r) {
    memset(r, 0, sizeof *r);
    r->autochange_time = 1;
    r->autochange_last_step = -1;
    r->fade_time = 5;
}

// A second init (tests) releases what the first one built.
static void posteffects_release() {
    // On the first init these globals are still zero, so the calls below also meet null pointers
    // and empty pictures.
    for (PosteffectStores& s : posteffect_stores) {
        free_mem(&s.screenshot);
        free_mem(&s.zoom_map);
        free_mem(&s.offset_map);
        free_mem(&s.feedback);
        free_mem(&s.merge);
        free_mem(&s.gapper[0]);
        free_mem(&s.gapper[1]);
        free_mem(&s.lens_map);
        free_mem(&s.twirl_map);
        free_mem(&s.emboss_relief);
    }
    for (int i = 0; i < POSTEFFECT_FONTS_MAX; i++) free_mem(&posteffect_fonts[i].glyphs);
    posteffect_font_count = 0;
    for (OffsetMapPair& p : offset_maps) {
        free_mem(&p.table);
        picture_free(&p.icon);
        picture_free(&p.x_map);
        picture_free(&p.y_map);
    }
    offset_map_count = 0;
    free_mem(&row_offsets_bytes);
    free_mem(&row_offsets_pixels);
    free_mem(&difference_table);
    free_mem(&polar_rays);
    free_mem(&polar_pixel_ray);
    free_mem(&polar_pixel_distance);
    for (uint8_t*& t : divide_tables) free_mem(&t);
    picture_free(&emboss_light);
    fx_warps_release();
    delaunay_free();
}

// ---- messages ----

static int posteffects_init(ModuleCall* call) {
    // Goes before the allocations, so an init after a change of render size replaces the old
    // stores and tables with ones of the new size.
    posteffects_release();
    for (PosteffectStores& s : posteffect_stores) {
        alloc_mem(&s.zoom_map, frame_bytes());
        // ZOOM's first frame writes the whole map: its pages faulted in there cost that frame more
        // than the rest of the row
        mem_commit(s.zoom_map, frame_bytes());
        alloc_mem(&s.screenshot, frame_bytes());
        // DIFFERENCE reads this store before it writes it: untouched pages would take a zero-page
        // read and then a copy-on-write fault with a flush on every thread, in its first frame
        mem_commit(s.screenshot, frame_bytes());
        // the feedback and merge stores are exchanged with the chain's frame, so they are frames
        // in full, with the spare row
        alloc_mem(&s.feedback, frame_bytes() + (size_t)render_width * 4);
        alloc_mem(&s.merge, frame_bytes() + (size_t)render_width * 4);
        alloc_mem(&s.gapper[0], frame_bytes());
        alloc_mem(&s.gapper[1], frame_bytes());
        // Recording the size is what makes posteffect_stores_fit accept these stores.
        s.width = render_width;
        s.height = render_height;
    }
    // Each grey value is repeated three times, so the bytes for v start at 3 * v: grey 200 fills
    // entries 600 to 602.
    for (int v = 0; v < 256; v++) memset(grey_triple_table + 3 * v, v, 3);
    for (PosteffectStores& s : posteffect_stores) {
        alloc_mem(&s.lens_map, LENS_CELLS * sizeof(int32_t));
        alloc_mem(&s.twirl_map, LENS_CELLS * sizeof(int32_t));
    }
    plat_sleep_ms(1);
    for (PosteffectStores& s : posteffect_stores) {
        fx_twirl_build_map(s.twirl_map, POSTEFFECT_LENS_SIZE, POSTEFFECT_LENS_SIZE, 0.5f);
        fx_lens_build_map(s.lens_map, POSTEFFECT_LENS_SIZE, POSTEFFECT_LENS_SIZE, 0.25f);
    }
    // The shared levels and each instance's built levels are set together to agree with the maps
    // just made; a mismatch would claim a strength the maps do not have.
    lens_level = twirl_level = 64;
    for (int i = 0; i < POSTEFFECT_INSTANCES; i++) lens_built_level[i] = twirl_built_level[i] = 64;
    plat_sleep_ms(1);
    posteffects_load_fonts();
    alloc_mem(&row_offsets_bytes, (size_t)render_height * sizeof(int32_t));
    alloc_mem(&row_offsets_pixels, (size_t)render_height * sizeof(int32_t));
    // Both tables are filled or neither is. At width 640 row 2 starts at byte 5120 and at pixel
    // 1280.
    for (int y = 0; row_offsets_bytes && row_offsets_pixels && y < render_height; y++) {
        row_offsets_bytes[y] = y * render_width * 4;
        row_offsets_pixels[y] = y * render_width;
    }
    fx_emboss_load_light();
    plat_sleep_ms(1);
    for (PosteffectStores& s : posteffect_stores) alloc_mem(&s.emboss_relief, POSTEFFECT_RELIEF_BYTES);
    fx_difference_build_table();
    fx_build_polar_tables();
    plat_sleep_ms(1);
    fx_table_divide_build();
    posteffects_build_sphere_maps();
    posteffects_build_bilinear_weights();
    // The bounds are the last valid column and row, not the width and height.
    delaunay_init(1000, 0, 0, render_width - 1, render_height - 1);
    gfx_build_bilinear_weights();  // the resampler's weights
    plat_sleep_ms(1);
    posteffects_load_offset_maps();
    for (PosteffectRuntime& r : posteffect_runtimes) runtime_clear(&r);
    // The slots are emptied before the combo files are read, so the load starts from an empty set.
    combo_slots_clear();
    plat_sleep_ms(1);
    combo_load_all();
    if (option_present(OPT_POSTEFFECTS_GENS_ALL)) posteffect_gens_all_flag = 1;
    return 0;
}

// Clears as many bytes as a frame has now, so a store made at another size must not be passed in;
// posteffects_reset checks this beforehand. A missing store is skipped.
static void store_clear(uint32_t* store) {
    if (store) memset(store, 0, frame_bytes());
}

void posteffects_reset(ModuleCall* call) {
    PosteffectState* s = &posteffect_working_state;
    // Zero is the default for the fields not named below, so the wipe has to come before the
    // assignments.
    memset(s, 0, sizeof *s);
    s->allfx_on = 1;
    s->zoom = 1;
    // The built values record what a map was last made for. -1 stands for nothing built yet, here
    // and in the emboss and offset fields below.
    s->zoom_built_size = -1;
    s->zoom2x_pos_x = render_width / 2;
    s->zoom2x_pos_y = render_height / 2;
    s->zoom2x_mouse = 1;
    s->mosaic = 1;
    s->vectorize_level = 200;
    s->vectorize_type = 1;
    s->blur_size = 1;
    s->trashhold_level = 128;
    s->high_color_r = s->high_color_g = s->high_color_b = 255;
    s->posterize_level = 64;
    s->red_level = s->green_level = s->blue_level = 255;
    s->emboss_level = 127;
    s->emboss_built_level = s->emboss_built_x = s->emboss_built_y = -1;
    s->offset_built_level = s->offset_built_map = -1;
    s->offset_antialias = 1;
    s->offset_level = 255;
    s->gausian_size = 4;
    s->countour_step = 64;
    s->gapper_xfd = 1;
    s->gapper_frames = s->gapper_count = 8;
    s->gamma_level = 128;
    s->saturation_level = 64;
    s->plane3d_angle_control = 2;
    s->kaleido_size = 256;
    s->plane3d_angle_x = s->plane3d_angle_y = s->plane3d_angle_z = 256;
    s->plane3d_scale = 64;
    s->stretch_level = 128;
    for (Generator& g : s->generators) generator_clear(&g);
    // The chain starts in table order, with row i at place i.
    for (int i = 0; i < POSTEFFECT_COUNT; i++) s->order[i] = i;
    // Without a GUI display the layout is skipped and the pipeline coordinates stay zero from the
    // wipe.
    if (posteffect_gui_display) {
        posteffect_chain_layout(s);
        gui_refresh_request();
    }
    int instance = call->slot;
    // A slot beyond the instances still gets the defaults in the working state, but has no runtime
    // or stores to clear.
    if (instance >= POSTEFFECT_INSTANCES) return;
    runtime_clear(&posteffect_runtimes[instance]);
    PosteffectStores* st = &posteffect_stores[instance];
    // The runtime is already cleared at this point; only the frame stores depend on the size
    // check.
    if (!posteffect_stores_fit(instance)) return;
    // Just these three are blanked. The screenshot, zoom map and gapper stores keep their contents
    // through a reset.
    store_clear(st->offset_map);
    store_clear(st->feedback);
    store_clear(st->merge);
}

// This and the similar wrappers below give void functions the int result that the handler table
// expects; they answer 0 in each case.
static int posteffects_reset_message(ModuleCall* call) {
    posteffects_reset(call);
    return 0;
}

static int posteffects_frame_message(ModuleCall* call) {
    posteffects_run_chain(call);
    return 0;
}

static int posteffects_write_message(ModuleCall* call) {
    posteffects_write_params(call);
    return 0;
}

static int posteffects_read_message(ModuleCall* call) {
    posteffects_read_params(call);
    return 0;
}

// The triangulation buffers are the only thing released at shutdown.
static int posteffects_free(ModuleCall* call) {
    delaunay_free();
    return 0;
}

// Exchanges the buffers of instances 0 and 1 by pointer, without copying pixels. The lens and
// twirl maps stay where they are, which keeps them in step with lens_built_level and
// twirl_built_level, as those are not exchanged either.
static int posteffects_swap_buffers(ModuleCall* call) {
    PosteffectStores* a = &posteffect_stores[0];
    PosteffectStores* b = &posteffect_stores[1];
    swap_ptr(&a->screenshot, &b->screenshot);
    swap_ptr(&a->zoom_map, &b->zoom_map);
    swap_ptr(&a->offset_map, &b->offset_map);
    swap_ptr(&a->feedback, &b->feedback);
    swap_ptr(&a->merge, &b->merge);
    swap_ptr(&a->gapper[0], &b->gapper[0]);
    swap_ptr(&a->gapper[1], &b->gapper[1]);
    swap_ptr(&a->emboss_relief, &b->emboss_relief);
    // The sizes travel with their stores, so posteffect_stores_fit still judges the right buffers
    // afterwards.
    swap_int(&a->width, &b->width);
    swap_int(&a->height, &b->height);
    return 0;
}

static int posteffects_tick_message(ModuleCall* call) {
    posteffects_tick(call);
    return 0;
}

static int posteffects_input_message(ModuleCall* call) {
    posteffects_input(call);
    return 0;
}

// The position in the table is the message code, so entries must not be reordered, and the null
// entries hold the places of codes 7 and 8.
static const ModuleHandler posteffects_handlers[] = {
    posteffects_init,          // 0
    posteffects_reset_message, // 1
    posteffects_tick_message,  // 2
    posteffects_input_message, // 3
    posteffects_frame_message, // 4
    posteffects_write_message, // 5
    posteffects_read_message,  // 6
    nullptr,                   // 7
    nullptr,                   // 8
    posteffects_free,          // 9
    posteffects_swap_buffers,  // 10
};

void posteffects_entry(uint8_t message, ModuleCall* call) {
    // The handler count is taken from the table itself, so an added entry is counted without a
    // change here.
    module_dispatch(posteffects_handlers, (int)(sizeof posteffects_handlers / sizeof posteffects_handlers[0]), message,
                    call, &posteffect_working_state, (int32_t)sizeof(PosteffectState));
    // Read after the dispatch, so the result shows the flag as the message left it. A call without
    // an instance state keeps the result it already has.
    if (call->params) call->result = static_cast<PosteffectState*>(call->params)->screenshot_shown;
}
