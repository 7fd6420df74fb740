/*
 * Turns four text tables and two pictures into an animated map. Loading fills one data block that
 * the draw functions then only read. Each tick turns the show time, through the camera keys or the
 * fixed view values plus three sine wobbles, into a window in degrees stored in the parameter
 * block. The frame handler builds one projection from that window and draws layer upon layer with
 * it, from the ground up to the city names, so a tick has to come before the first frame that
 * shows a map. The panel edits the static parameter block directly.
 */
#include "sources/scenes/vecwrl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/files.h"
#include "base/frame.h"
#include "base/log.h"
#include "base/util.h"
#include "gfx/font.h"
#include "gfx/gfxlib.h"
#include "gfx/line_batch.h"
#include "gfx/model3d.h"
#include "gfx/picture_files.h"
#include "gfx/pixel_ops.h"
#include "gfx/raster.h"
#include "gfx/sys3d.h"
#include "mixer/module_panel.h"
#include "sources/scenes/scene_table.h"

// The panel's bars and toggles hold pointers into this block, and reset and the camera log use it
// directly, while tick and frame work on the block that comes with the call.
static VecwrlParams vecwrl_params;

VecwrlData vecwrl_data;

static const char* const VECWRL_KEY_FILE = "vectorworld\\int.txt";
static const char* const VECWRL_OUTLINE_FILE = "vectorworld\\vvv2.txt";
static const char* const VECWRL_SEISMIC_FILE = "vectorworld\\seismic.txt";
static const char* const VECWRL_CITY_FILE = "vectorworld\\cities.txt";

// Parameter keys in the order they are written.
#define VECWRL_INT(name) PARAM_KEY(VecwrlParams, name, PARAM_INT, .lo = 0, .hi = 100000)
#define VECWRL_BYTE(name, hi_) PARAM_KEY(VecwrlParams, name, PARAM_BYTE, .lo = 0, .hi = hi_)
// The tilts, the layer height, camera_path and col_link have no key here. The empty entry closes
// the list.
static const ParamKey vecwrl_keys[] = {
    VECWRL_INT(v1), VECWRL_INT(v2), VECWRL_INT(v3), VECWRL_INT(v4), VECWRL_INT(v5),
    VECWRL_INT(v6), VECWRL_INT(v7), VECWRL_INT(v8), VECWRL_INT(v9), VECWRL_INT(alfa),
    VECWRL_INT(levels), VECWRL_BYTE(keep_bg, 1), VECWRL_BYTE(col_r, 255), VECWRL_BYTE(col_g, 255),
    VECWRL_BYTE(col_b, 255), {},
};
#undef VECWRL_INT
#undef VECWRL_BYTE

constexpr double VECWRL_PI = 3.141592653589793;
constexpr double VECWRL_2PI = 2.0 * VECWRL_PI;
// The foreshortening centre and the ghost-layer divisor belong to a 1280 x 720 frame.
constexpr double VECWRL_CX = 640.0, VECWRL_CY = 360.0, VECWRL_LAYER = 640.0;
// Used for the quake label, and for city names while v3 is below 256; wider views use font 0.
constexpr int VECWRL_LIST_FONT = 2;

// ---- the data files ----

void vecwrl_free_lists() {
    // The counts go to zero together with the arrays, because the draw loops are bounded by the
    // counts alone. The two pictures are not released here.
    VecwrlData& d = vecwrl_data;
    d.key_count = 0;
    d.total = 0;
    free_mem(&d.cities);
    d.city_count = 0;
    // The whole array is zeroed, not just the loaded part: the marker picks its record by a
    // counter that runs over all VECWRL_QUAKES entries and does not look at quake_count.
    memset(d.quakes, 0, sizeof d.quakes);
    d.quake_count = 0;
    free_mem(&d.points);
    d.point_count = 0;
}

// Each line holds seven comma-separated integers: the duration, then the six view values in the
// order of CameraKey::k. The durations add up to the length of the loop that the tick runs
// through.
void vecwrl_read_keyframes(const char* text, int size) {
    VecwrlData& d = vecwrl_data;
    d.key_count = 0;
    d.total = 0;
    int position = 0;
    char line[1023];
    // the first three lines are the keys, whatever they hold
    while (d.key_count < VECWRL_KEYS_MAX && buf_read_line(text, size, &position, line, sizeof line, 0)) {
        char* f[7];
        table_split(line, ',', f, 7);
        CameraKey& k = d.keys[d.key_count++];
        k.duration = table_atoi(f[0]);
        for (int i = 0; i < 6; i++) k.k[i] = table_atoi(f[i + 1]);
        d.total += k.duration;
    }
}

// The capacity comes from the line count, so blank and separator lines reserve room that stays
// unused. If the allocation fails, the count is still 0 and no outlines are drawn.
void vecwrl_read_outlines(const char* text, int size) {
    VecwrlData& d = vecwrl_data;
    free_mem(&d.points);
    d.point_count = 0;
    const int capacity = std::min(table_line_count(text, size), VECWRL_POINTS_MAX);
    alloc_mem(&d.points, sizeof(OutlinePoint) * (size_t)capacity);
    if (!d.points) return;
    int position = 0;
    char line[255];
    while (d.point_count < capacity && buf_read_line(text, size, &position, line, sizeof line, 1)) {
        if (!line[0]) continue;
        // A separator ends the stroke at the last stored point; before the first point it has no
        // effect. With two points, a separator and a third point, point 1 gets the flag, and the
        // draw loop starts afresh at point 2 with no segment from 1 to 2.
        if (!strcmp(line, "----")) {
            if (d.point_count > 0) d.points[d.point_count - 1].break_after = 1;
            continue;
        }
        char* f[3];
        const int fields = table_split(line, ',', f, 3);
        OutlinePoint* p = &d.points[d.point_count++];
        p->longitude = (float)table_atof(f[0]);
        p->latitude = (float)table_atof(f[1]);
        p->break_after = 0;
        // A third field starting with '!' lifts the pen: the segment leading to this point is not
        // drawn, but the next one starts from it.
        p->mark = fields > 2 && table_trim(f[2])[0] == '!' ? 1 : 0;
    }
}

// Fields are tab-separated and counted from 0: magnitude in 10, place in 18, latitude in 19,
// longitude in 20. Old records are zeroed first, so a shorter list leaves nothing behind.
void vecwrl_read_seismic(const char* text, int size) {
    VecwrlData& d = vecwrl_data;
    memset(d.quakes, 0, sizeof d.quakes);
    d.quake_count = 0;
    int position = 0, number = 0;
    char line[1023];
    while (d.quake_count < VECWRL_QUAKES && buf_read_line(text, size, &position, line, sizeof line, 1)) {
        if (++number == 1) continue;  // the header
        char* f[21];
        table_split(line, '\t', f, 21);
        QuakeRecord* q = &d.quakes[d.quake_count++];
        text_copy(q->place, table_trim(f[18]), sizeof q->place);
        q->magnitude = (float)table_atof(f[10]);
        q->latitude = (float)table_atof(f[19]);
        q->longitude = (float)table_atof(f[20]);
    }
}

// Fields 2, 4, 5 and 6 hold name, number, latitude and longitude; the others are ignored. No line
// is treated as a header, so the first one read is a city too.
void vecwrl_read_cities(const char* text, int size) {
    VecwrlData& d = vecwrl_data;
    free_mem(&d.cities);
    d.city_count = 0;
    const int capacity = std::min(table_line_count(text, size), VECWRL_CITIES_MAX);
    alloc_mem(&d.cities, sizeof(CityRecord) * (size_t)capacity);
    if (!d.cities) return;
    int position = 0;
    char line[1023];
    while (d.city_count < capacity && buf_read_line(text, size, &position, line, sizeof line, 0)) {
        char* f[7];
        table_split(line, ',', f, 7);
        CityRecord* c = &d.cities[d.city_count++];
        text_copy(c->name, f[2], sizeof c->name);
        c->number = table_atoi(f[4]);
        c->latitude = (float)table_atof(f[5]);
        c->longitude = (float)table_atof(f[6]);
    }
}

// Reads one text file whole through the reader; a missing file leaves the list empty.
static void vecwrl_load_text(const char* name, void (*reader)(const char*, int)) {
    // The buffer is freed as soon as the reader returns, so a reader must copy what it keeps. On a
    // negative size the reader still runs, on empty text, because that is what clears the previous
    // list.
    char* text = nullptr;
    int size = file_load(name, &text);
    if (size < 0) {
        reader("", 0);
        return;
    }
    reader(text, size);
    free_mem(&text);
}

// ---- the tick ----

static double vecwrl_wobble(int t, int period, int amplitude) {
    // a period of 0 holds the view still
    if (period <= 0) return 0.0;
    // Taking the remainder first keeps the sine's argument within one turn however long the show
    // runs. With period 20000 and amplitude 10, t = 25000 leaves 5000, a quarter turn, and gives
    // +10.
    return amplitude * sin(VECWRL_2PI * (t % period) / period);
}

// On the camera path this overwrites v3, both tilts and the height, so panel changes to those last
// only until the next tick; v1 and v2 are read but not written. The window depends on t alone,
// while the counter moves on with each call.
void vecwrl_tick_at(VecwrlParams* p, int t) {
    const VecwrlData& d = vecwrl_data;
    double A = p->v1, B = p->v2, C = p->v3;
    // without keys (or with keys of no length) the path falls back on v1 to v3
    if (p->camera_path && d.key_count > 0 && d.total > 0) {
        // The subtraction is done in 64 bits so that it cannot overflow. A time before start gives
        // a negative remainder, which is moved up into 0..total - 1.
        int64_t g = ((int64_t)t - p->start) % d.total;
        if (g < 0) g += d.total;
        // Finds the key that g falls in and leaves g as the time within it. With durations 1000,
        // 2000 and 3000, g = 1500 passes key 0 and leaves 500 in key 1, so s is 0.25. Afterwards 0
        // <= g <= duration holds, which keeps every blend between its two keys.
        int f = 0;
        while (f < d.key_count - 1 && g > d.keys[f].duration) g -= d.keys[f++].duration;
        // The last key blends back into the first, which closes the loop. With a single key both
        // ends are the same and the view rests on it.
        const int n = (f + 1) % d.key_count;
        const CameraKey& kf = d.keys[f];
        const CameraKey& kn = d.keys[n];
        const int64_t dur = kf.duration;
        const double s = dur > 0 ? (double)g / dur : 0.0;
        // the differences of two int32 in double, the steps in 128 bits (times a time past the
        // int32 range): keys at the ends of the range do not overflow
        A = kf.k[0] + s * ((double)kn.k[0] - kf.k[0]);
        B = kf.k[1] + s * ((double)kn.k[1] - kf.k[1]);
        C = kf.k[2] + s * ((double)kn.k[2] - kf.k[2]);
        // Tilts and height move in whole units, and the division drops the fraction toward zero:
        // from 0 to -512 over 1000 ms, g = 250 gives -128.
        auto step = [&](int i) {
            const __int128 v = kf.k[i] + (dur > 0 ? ((__int128)kn.k[i] - kf.k[i]) * g / dur : 0);
            return (int32_t)(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
        };
        p->tilt_x = step(3);
        p->tilt_y = step(4);
        p->height = step(5);
    }
    // The drawing code takes its zoom-dependent sizes from this whole number; the window below
    // uses the unrounded C.
    p->v3 = sys3d_trunc(C);
    // X is the right edge and Y the bottom edge; the window spans D / 2 degrees across and D / 4
    // down. With v1 to v3 at 220, 214 and 91 and no wobble, X = -140, Y = 34 and D = 91, so the
    // window runs from -185.5 to -140 and from 56.75 down to 34.
    const double X = A - 360.0 + vecwrl_wobble(t, p->v4, p->v5);
    const double Y = B - 180.0 + vecwrl_wobble(t, p->v6, p->v7);
    const double D = C + vecwrl_wobble(t, p->v8, p->v9);
    p->distance = (float)D;
    p->left = (float)(X - 0.5 * D);
    p->right = (float)(p->left + 0.5 * D);
    p->top = (float)(Y + 0.25 * D);
    p->bottom = (float)(p->top - 0.25 * D);
    // Clamped before the step, so a block holding a counter outside the range still gives a valid
    // index. After 4095 it returns to 0, and it also passes through the zero records beyond the
    // loaded ones.
    p->counter = (clamp_int(p->counter, 0, VECWRL_QUAKES - 1) + 1) % VECWRL_QUAKES;
}

// ---- the frame ----

struct ScreenPoint {
    // Frame pixels, kept fractional through the layer arithmetic and cut to whole pixels only when
    // drawn.
    double x, y;
};

// The projection of one frame: the window mapped onto the frame, foreshortened by the tilts, and
// the ghost layers above and below.
struct VecwrlView {
    // kx and ky are divisors and must be finite and non-zero; the frame handler checks this before
    // it builds a view.
    double W, H, left, top, kx, ky;  // kx, ky: the window width and height in degrees
    // Cosine and sine of the two tilts, the layer height in pixels, and the size factors of the
    // upper and lower ghost layers.
    double cax, cay, sax, say, h, m1, m2;
    // Maps the window linearly onto the frame, then shrinks the distance from the centre by the
    // tilt's cosine. A point at x = 640 stays there at any tilt. Latitude grows upward and rows
    // grow downward, hence top - lat.
    ScreenPoint P(double lon, double lat) const {
        const double ox = W * (lon - left) / kx - VECWRL_CX, oy = H * (top - lat) / ky - VECWRL_CY;
        return {VECWRL_CX + cax * ox, VECWRL_CY + cay * oy};
    }
    // Expects a point that P has already projected, so the tilt's cosine applies a second time.
    // The layer is shifted right and up by the sines and scaled by m1, which is 1.5 for a height
    // of 320.
    ScreenPoint U(ScreenPoint q) const {
        return {VECWRL_CX + h * sax + m1 * cax * (q.x - VECWRL_CX), VECWRL_CY - h * say + m1 * cay * (q.y - VECWRL_CY)};
    }
    // The mirror of U: shifted the opposite way and scaled by m2, which is 0.5 for a height of 320
    // and falls to 0 at 640, where the whole layer shrinks to one point.
    ScreenPoint D(ScreenPoint q) const {
        return {VECWRL_CX - h * sax + m2 * cax * (q.x - VECWRL_CX), VECWRL_CY + h * say + m2 * cay * (q.y - VECWRL_CY)};
    }
};

static int scr(double v) { return sys3d_trunc(v); }

// thousands of short lines a frame: they go a batch at a time
static void vecwrl_line(LineAlphaBatch& lines, ScreenPoint a, ScreenPoint b, const uint8_t* rgb, int alpha) {
    lines.add(scr(a.x), scr(a.y), scr(b.x), scr(b.y), rgb, alpha);
}

// Without a 32-bit picture the map is simply drawn with no ground. P treats each axis on its own,
// so the whole globe stays an upright rectangle, and two triangles sharing the tr-bl diagonal
// cover it. The faces point at vertices on the stack, so they are filled before this returns.
static void vecwrl_draw_ground(uint32_t* frame, int context, const VecwrlView& v) {
    Picture* tex = &vecwrl_data.heightmap;
    if (tex->kind != PICTURE_KIND_BGRA32 || !tex->pixels) return;
    auto corner = [&](double lon, double lat, float u, float w) {
        Vertex3d c = {};
        ScreenPoint s = v.P(lon, lat);
        c.sx = scr(s.x);
        c.sy = scr(s.y);
        c.cz = 10.0f;
        c.u = u;
        c.v = w;
        return c;
    };
    Vertex3d tl = corner(-180, 90, 0, 0), tr = corner(180, 90, 1, 0), bl = corner(-180, -90, 0, 1);
    Vertex3d br = corner(180, -90, 1, 1);
    Face3d first = {&tl, &tr, &bl, nullptr, 0.0f, tex, FACE_INSIDE, 0};
    Face3d second = {&tr, &br, &bl, nullptr, 0.0f, tex, FACE_INSIDE, 1};
    tri_fill_textured(frame, context, &first);
    tri_fill_textured(frame, context, &second);
}

// Draws the grey picture as a net: one pass joins neighbours along the rows, the other along the
// columns. A sample of 0 is a hole, and no segment touching it is drawn.
static void vecwrl_draw_heightfield(uint32_t* frame, const VecwrlView& v, int v3) {
    const Picture* dp = &vecwrl_data.deepness;
    if (dp->kind != PICTURE_KIND_GRAY8 || !dp->pixels || dp->width <= 0) return;
    const int wd = dp->width;
    // a picture shorter than Wd / 2 rows is read only as far as it goes
    int rows = std::min(wd / 2, dp->height);
    const uint8_t* px = (const uint8_t*)dp->pixels;
    // Degrees per sample, the same both ways; each sample sits in the middle of its cell. A
    // picture 360 wide gives s = 1, with columns from -179.5 to 179.5 and rows from 89.5 down to
    // -89.5.
    const double s = 360.0 / wd;
    // The relief flattens as the view widens. At v3 = 91 the scale is 32 - 2 = 30, so a grey of
    // 128 moves its point by 3840 >> 6 = 60 pixels down the screen. At v3 = 1024 the scale reaches
    // 0, and beyond 1055 it turns negative and the shift points up.
    const int scale = 32 - (int)floor(v3 / 32.0);
    static const uint8_t rgb[3] = {128, 192, 255};
    int columns = 0;
    while (columns < wd && -180.0 + s / 2 + columns * s < 180.0) columns++;
    int r_end = 0;
    while (r_end < rows && 90.0 - s / 2 - r_end * s > -90.0) r_end++;
    rows = r_end;
    if (rows <= 0 || columns <= 0) return;
    // The projection is separable: a sample's x follows its column alone, its y its row and its
    // lift; both passes read the same positions, so they are worked out once a frame.
    thread_local std::vector<int> xs, ys;
    thread_local std::vector<double> yrow;
    // The buffers keep their storage from one frame to the next, so old values may remain after
    // the resize; the loops below write every entry before it is read.
    xs.resize((size_t)columns);
    yrow.resize((size_t)rows);
    ys.resize((size_t)rows * columns);
    for (int c = 0; c < columns; c++) xs[c] = scr(v.P(-180.0 + s / 2 + c * s, 0.0).x);
    for (int r = 0; r < rows; r++) yrow[r] = v.P(0.0, 90.0 - s / 2 - r * s).y;
    double lift[256];
    for (int value = 0; value < 256; value++) lift[value] = (double)((scale * value) >> 6);
    for (int r = 0; r < rows; r++) {
        const uint8_t* line = px + (size_t)r * wd;
        int* out = ys.data() + (size_t)r * columns;
        for (int c = 0; c < columns; c++) out[c] = scr(yrow[r] + lift[line[c]]);
    }
    LineAlphaBatch segments(frame, 1);
    for (int r = 0; r < rows; r++) {
        const uint8_t* line = px + (size_t)r * wd;
        const int* y = ys.data() + (size_t)r * columns;
        for (int c = 1; c < columns; c++)
            if (line[c] && line[c - 1]) segments.add(xs[c], y[c], xs[c - 1], y[c - 1], rgb, 64);
    }
    for (int c = 0; c < columns; c++) {
        const int x = xs[c];
        for (int r = 1; r < rows; r++)
            if (px[(size_t)r * wd + c] && px[(size_t)(r - 1) * wd + c])
                segments.add(x, ys[(size_t)r * columns + c], x, ys[(size_t)(r - 1) * columns + c], rgb, 64);
    }
    // Queued segments must reach the frame before the grid is drawn, or the layers would stack in
    // the wrong order.
    segments.flush();
}

// Lines lie 22.5 degrees apart, giving 17 meridians and 9 parallels. The 153 pillars at their
// crossings are drawn first, so the lines lie over them. Each line is drawn three times: at full
// alpha on the ground and faintly in both ghost layers.
static void vecwrl_draw_grid(uint32_t* frame, const VecwrlView& v) {
    static const uint8_t colour_a[3] = {128, 255, 0}, colour_b[3] = {0, 255, 128};
    auto dotted = [&](ScreenPoint a, ScreenPoint b, const uint8_t* rgb, int alpha) {
        line_alpha_dotted(frame, scr(a.x), scr(a.y), scr(b.x), scr(b.y), 2, rgb, alpha, 0);
    };
    for (int i = 0; i <= 16; i++) {
        const double lon = -180.0 + 22.5 * i;
        for (int j = 0; j <= 8; j++) {
            const double lat = -90.0 + 22.5 * j;
            const double ox = v.W * (lon - v.left) / v.kx - VECWRL_CX, oy = v.H * (v.top - lat) / v.ky - VECWRL_CY;
            // the tilt cosine once: the pillar joins the layers above and below the unprojected point
            const ScreenPoint up = {VECWRL_CX + v.h * v.sax + v.m1 * v.cax * ox, VECWRL_CY - v.h * v.say + v.m1 * v.cay * oy};
            const ScreenPoint dn = {VECWRL_CX - v.h * v.sax + v.m2 * v.cax * ox, VECWRL_CY + v.h * v.say + v.m2 * v.cay * oy};
            dotted(up, dn, colour_a, 128);
        }
    }
    for (int i = 0; i <= 16; i++) {
        const double lon = -180.0 + 22.5 * i;
        const ScreenPoint a = v.P(lon, -90.0), b = v.P(lon, 90.0);
        dotted(a, b, colour_a, 255);
        dotted(v.U(a), v.U(b), colour_b, 96);
        dotted(v.D(a), v.D(b), colour_b, 96);
    }
    for (int j = 0; j <= 8; j++) {
        const double lat = -90.0 + 22.5 * j;
        const ScreenPoint a = v.P(-180.0, lat), b = v.P(180.0, lat);
        dotted(a, b, colour_b, 255);
        dotted(v.U(a), v.U(b), colour_b, 96);
        dotted(v.D(a), v.D(b), colour_b, 96);
    }
}

// A ring of a radius that the tables may make as large as they like (a negative one draws its
// four points as gfx_ring does). A ring wholly outside the frame, or around all of it, touches no
// pixel and is not walked; past a million pixels the radius holds, which bounds the walk.
static void vecwrl_ring(uint32_t* frame, int x, int y, int64_t r, const uint8_t* rgb) {
    constexpr int64_t RING_MAX = 1 << 20;
    r = std::clamp<int64_t>(r, -RING_MAX, RING_MAX);
    const int64_t a = r < 0 ? -r : r, W = render_width, H = render_height;
    // Besides skipping rings outside the frame, this holds x and y to within about the radius of
    // the frame, so the squares below fit in 64 bits. It must stay ahead of them.
    if (x + a + 1 < 0 || x - a - 1 >= W || y + a + 1 < 0 || y - a - 1 >= H) return;
    // fx and fy reach to the frame corner farthest from the centre. If even that corner lies
    // inside the ring, nothing of the ring shows. In a 1280 x 720 frame with the centre at 640,
    // 360 the corner is about 734.3 pixels away, so rings are skipped from radius 736 up.
    const int64_t fx = std::max<int64_t>(x, W - 1 - (int64_t)x), fy = std::max<int64_t>(y, H - 1 - (int64_t)y);
    if (fx * fx + fy * fy < (a - 1) * (a - 1) && a > 1) return;
    gfx_ring(frame, x, y, (int)r, rgb);
}

static void vecwrl_draw_quake_marker(uint32_t* frame, const VecwrlView& v, const VecwrlParams* p) {
    // Clamped again because the block may not have passed through a tick. A record past the loaded
    // ones is all zeros: radius 0 at longitude 0, latitude 0, with an empty label. A magnitude of
    // 6.5 gives a ring of 65 pixels.
    const QuakeRecord* q = &vecwrl_data.quakes[clamp_int(p->counter, 0, VECWRL_QUAKES - 1)];
    const ScreenPoint c = v.P(q->longitude, q->latitude);
    const uint8_t rgb[3] = {p->col_r, p->col_g, p->col_b};
    // the product in f32 as ever; near the f32 limit it turns infinite, which the clamp holds
    const float r = q->magnitude * 10.0f;
    // A double outside the int64 range has no defined conversion, so the value is bounded before
    // the cast; vecwrl_ring then narrows it further.
    vecwrl_ring(frame, scr(c.x), scr(c.y), (int64_t)std::clamp((double)r, -1e18, 1e18), rgb);
    font_plot_printf(frame, scr(c.x), scr(c.y), VECWRL_LIST_FONT, "%s", q->place);
}

static void vecwrl_draw_outlines(uint32_t* frame, const VecwrlView& v, const VecwrlParams* p) {
    const uint8_t colour[3] = {p->col_r, p->col_g, p->col_b};
    // The ghost value is halved before masking, so the two can differ in an unexpected way above
    // 255: an alfa of 300 gives 44 for the outline and 150 for the ghosts.
    const int alpha = p->alfa & 255, ghost = (p->alfa / 2) & 255;
    const OutlinePoint* pts = vecwrl_data.points;
    // prev is the last point passed. The other state belongs to the links and rungs and is cleared
    // at each stroke start, so that they do not bridge two strokes.
    int prev = 0, o = 0;
    ScreenPoint r10 = {}, ru = {}, rd = {};
    bool has_r10 = false, has_ru = false, has_rd = false;
    LineAlphaBatch lines(frame, 1);
    for (int i = 0; i < vecwrl_data.point_count; i++) {
        if (i == 0 || pts[i - 1].break_after) {
            prev = i;
            has_r10 = has_ru = has_rd = false;
            o = 0;
            continue;
        }
        const ScreenPoint a = v.P(pts[prev].longitude, pts[prev].latitude);
        const ScreenPoint b = v.P(pts[i].longitude, pts[i].latitude);
        prev = i;
        // prev has already moved to this point, so the next segment starts here. The links and
        // rungs below are skipped as well when their index falls on such a point.
        if (pts[i].mark) continue;
        vecwrl_line(lines, a, b, colour, alpha);
        // Every tenth index joins its segment's start to the previous one so chosen, a chord
        // across the outline in the link colour. The index counts through the whole list, not from
        // the start of the stroke.
        if (i % 10 == 0) {
            if (has_r10) vecwrl_line(lines, a, r10, p->col_link, alpha);
            r10 = a;
            has_r10 = true;
        }
        const ScreenPoint ua = v.U(a), da = v.D(a);
        vecwrl_line(lines, ua, v.U(b), colour, ghost);
        // Builds a zigzag between the ground and the upper layer; the block below does the same
        // with the lower one. In an unbroken stroke, 100 sets the ground anchor, 200 draws from it
        // to the ghost point and 300 draws back to the ground.
        if (i % 100 == 0) {
            const ScreenPoint e = o ? a : ua;
            if (has_ru) {
                vecwrl_line(lines, ru, e, colour, ghost);
                ru = e;
            } else {
                ru = a;
                has_ru = true;
            }
        }
        vecwrl_line(lines, da, v.D(b), colour, ghost);
        if (i % 100 == 0) {
            const ScreenPoint e = o ? a : da;
            if (has_rd) {
                vecwrl_line(lines, rd, e, colour, ghost);
                rd = e;
                // Flipped only here, after both zigzags have used it, so that they change layers
                // in step.
                o = !o;
            } else {
                rd = a;
                has_rd = true;
            }
        }
    }
    lines.flush();
}

static void vecwrl_draw_cities(uint32_t* frame, const VecwrlView& v, const VecwrlParams* p) {
    const int64_t v3 = p->v3;
    // Zooming out shrinks the rings and raises the bar for names. At v3 = 91, F is 32 - 5 = 27, so
    // a number of 10000000 gets radius 13 + 2 = 15, and names show above 364000. From v3 = 512 on,
    // every ring has radius 2.
    const int64_t F = std::max<int64_t>(0, 32 - v3 / 16);
    const int64_t threshold = 4000 * v3;
    const int font = v3 < 256 ? VECWRL_LIST_FONT : 0;
    const int W = render_width, H = render_height;
    for (int i = 0; i < vecwrl_data.city_count; i++) {
        const CityRecord* c = &vecwrl_data.cities[i];
        const ScreenPoint s = v.P(c->longitude, c->latitude);
        const int x = scr(s.x), y = scr(s.y);
        // A city centred outside the frame is dropped whole, even if its ring would reach in.
        if (x < 0 || x >= W || y < 0 || y >= H) continue;
        // in 64 bits: F x number passes the 32-bit range for the larger cities
        vecwrl_ring(frame, x, y, F * c->number / 20000000 + 2, p->col_link);
        if (c->number > threshold) {
            // The black copy, one pixel right and down, goes first and acts as a shadow under the
            // white one. font_colour is shared state and is left white afterwards.
            font_colour = 0;
            font_plot_printf(frame, x + 1, y + 9, font, "%s", c->name);
            font_colour = 0xFFFFFF;
            font_plot_printf(frame, x, y + 8, font, "%s", c->name);
        }
    }
}

// Handlers, in message order.

static int vecwrl_load(ModuleCall*) {
    vecwrl_load_text(VECWRL_KEY_FILE, vecwrl_read_keyframes);
    vecwrl_load_text(VECWRL_OUTLINE_FILE, vecwrl_read_outlines);
    vecwrl_load_text(VECWRL_SEISMIC_FILE, vecwrl_read_seismic);
    vecwrl_load_text(VECWRL_CITY_FILE, vecwrl_read_cities);
    // The results are not tested here; the ground and height field check each picture's kind and
    // pixels before drawing.
    load_picture("vectorworld\\heightmap_.tga", &vecwrl_data.heightmap);
    load_picture("vectorworld\\deepness_.tga", &vecwrl_data.deepness);
    return 0;
}

static int vecwrl_reset(ModuleCall*) {
    // Clearing the block sets all three wobble amplitudes to 0, so the view does not sway in spite
    // of the 20000 ms periods. It also leaves a window of no size until the next tick.
    VecwrlParams& p = vecwrl_params;
    memset(&p, 0, sizeof p);
    // The camera path is timed from here, so a reset starts it at its first key.
    p.start = show_time;
    p.v1 = 220;
    p.v2 = 214;
    p.v3 = 91;
    p.v4 = p.v6 = p.v8 = 20000;
    p.height = 320;
    p.keep_bg = 1;
    p.camera_path = 1;
    p.levels = 255;
    p.alfa = 255;
    p.col_r = p.col_g = p.col_b = 255;
    p.col_link[0] = 255;
    p.col_link[1] = 255;
    p.col_link[2] = 0;
    return 0;
}

static int vecwrl_tick(ModuleCall* call) {
    VecwrlParams* p = (VecwrlParams*)call->params;
    if (p) vecwrl_tick_at(p, show_time);
    return 0;
}

static int vecwrl_frame(ModuleCall* call) {
    const VecwrlParams* p = (const VecwrlParams*)call->params;
    if (!p || !call->frame || !*call->frame) return 0;
    uint32_t* frame = *call->frame;
    // A non-zero keep_bg clears the frame; at 0 the map is drawn over what the frame already
    // holds.
    if (p->keep_bg) frame_clear(frame);
    // The level is repeated in three bytes, so 128 becomes 0x808080. This runs before the layers
    // are drawn, so it dims only the picture underneath and not the map.
    if (p->levels < 255) mmx_scale(frame, (uint32_t)clamp_int(p->levels, 0, 255) * 0x010101u);
    const double width = (double)p->right - p->left, height = (double)p->top - p->bottom;
    // a window of no size (before the first tick, or a width of 0) maps nothing
    if (!(width != 0.0 && height != 0.0 && std::isfinite(width) && std::isfinite(height))) return 0;
    // 1024 units make half a turn. At 512, the end of the panel's range, the cosine is practically
    // 0 and the map folds onto its centre line.
    const double ax = p->tilt_x * VECWRL_PI / 1024, ay = p->tilt_y * VECWRL_PI / 1024;
    const double h = p->height;
    // Filled by position, so the values must follow the order of the fields in VecwrlView.
    const VecwrlView v = {(double)render_width, (double)render_height, p->left, p->top, width, height,
                          cos(ax), cos(ay), sin(ax), sin(ay), h, 1.0 + h / VECWRL_LAYER, 1.0 - h / VECWRL_LAYER};
    vecwrl_draw_ground(frame, call->slot, v);
    vecwrl_draw_heightfield(frame, v, p->v3);
    vecwrl_draw_grid(frame, v);
    vecwrl_draw_quake_marker(frame, v, p);
    vecwrl_draw_outlines(frame, v, p);
    vecwrl_draw_cities(frame, v, p);
    return 0;
}

// The panel: the nine view values, the tilts and layer height, levels and outline alpha, the
// switches, a button that logs the camera as a key line for int.txt and the outline colour.
static void vecwrl_panel_bg(int column, int row, GuiCustomRecord*) {
    panel_background(column, row, panel_colour);
    panel_clear_cells(column, row);
}
static GuiCustomRecord vecwrl_background = {0, nullptr, vecwrl_panel_bg, nullptr, 0};

void vecwrl_log_camera(int, GuiButtonRecord*) {
    const VecwrlParams& p = vecwrl_params;
    // These are the values of CameraKey::k in order; the key reader expects a duration in front of
    // them.
    log_line("%d,%d,%d,%d,%d,%d", p.v1, p.v2, p.v3, p.tilt_x, p.tilt_y, p.height);
}

// The widget edits this copy, and the callback carries it into the parameters. A reset sets the
// parameters to white but does not touch the copy.
static uint8_t vecwrl_picked[3] = {255, 255, 255};
void vecwrl_copy_colour(GuiRgbRecord*) {
    vecwrl_params.col_r = vecwrl_picked[0];
    vecwrl_params.col_g = vecwrl_picked[1];
    vecwrl_params.col_b = vecwrl_picked[2];
}

#define VECWRL_BAR(caption, lo, hi, field) {GUI_BAR_HORIZONTAL, caption, 12, 1, lo, hi, &vecwrl_params.field}
// The order counts, because the page places bars by index. The period bars start at 1, so the
// panel itself cannot set a period of 0.
static GuiBarRecord vecwrl_bars[14] = {
    VECWRL_BAR("v1", 0, 720, v1),         VECWRL_BAR("v2", 0, 360, v2),         VECWRL_BAR("v3", 0, 720, v3),
    VECWRL_BAR("v4", 1, 60000, v4),       VECWRL_BAR("v5", 0, 360, v5),         VECWRL_BAR("v6", 1, 60000, v6),
    VECWRL_BAR("v7", 0, 180, v7),         VECWRL_BAR("v8", 1, 60000, v8),       VECWRL_BAR("v9", 0, 360, v9),
    VECWRL_BAR("tx", -512, 512, tilt_x),  VECWRL_BAR("ty", -512, 512, tilt_y),  VECWRL_BAR("hgt", 0, 640, height),
    VECWRL_BAR("lvl", 0, 255, levels),    VECWRL_BAR("alf", 0, 255, alfa),
};
#undef VECWRL_BAR
static GuiToggleRecord vecwrl_toggles[2] = {
    {&vecwrl_params.keep_bg, 0, "keep bg~166~#05#~160~~161~", nullptr, "keep bg~166~#01#~162~~163~", nullptr},
    {&vecwrl_params.camera_path, 0, "path~166~#05#~160~~161~", nullptr, "path~166~#01#~162~~163~", nullptr},
};
static GuiButtonRecord vecwrl_log_button = {"#09#log cam", vecwrl_log_camera};
static GuiRgbRecord vecwrl_colour = {&vecwrl_picked[0], &vecwrl_picked[1], &vecwrl_picked[2], 0, 0, {}, 0, 0,
                                     vecwrl_copy_colour};
// Bars in two columns of seven rows.
#define VECWRL_AT(i) {GUI_KIND_BAR, 4 + 20 * ((i) / 7), 1 + (i) % 7, &vecwrl_bars[i]}
// Bar 9, for example, lands at column 4 + 20 = 24 and row 1 + 2 = 3. The entry with kind -1 ends
// the list.
static const GuiPageEntry vecwrl_page[] = {
    {GUI_KIND_CUSTOM, 0, 0, &vecwrl_background},
    VECWRL_AT(0), VECWRL_AT(1), VECWRL_AT(2), VECWRL_AT(3), VECWRL_AT(4), VECWRL_AT(5), VECWRL_AT(6),
    VECWRL_AT(7), VECWRL_AT(8), VECWRL_AT(9), VECWRL_AT(10), VECWRL_AT(11), VECWRL_AT(12), VECWRL_AT(13),
    {GUI_KIND_TOGGLE, 1, 9, &vecwrl_toggles[0]},
    {GUI_KIND_TOGGLE, 13, 9, &vecwrl_toggles[1]},
    {GUI_KIND_BUTTON, 1, 11, &vecwrl_log_button},
    {GUI_KIND_RGB, 38, 1, &vecwrl_colour},
    {-1, 0, 0, nullptr},
};
#undef VECWRL_AT
static GuiPanel vecwrl_panel;

static const ModuleHandlers vecwrl_handlers = {
    .load = vecwrl_load, .reset = vecwrl_reset, .tick = vecwrl_tick, .key = empty_handler, .frame = vecwrl_frame,
    .keys = vecwrl_keys, .panel = {&vecwrl_panel, "VECWRL", vecwrl_page},
};

void vecwrl_dispatch(uint8_t message, ModuleCall* call) {
    module_dispatch(vecwrl_handlers, message, call, &vecwrl_params, (int32_t)sizeof vecwrl_params);
}
